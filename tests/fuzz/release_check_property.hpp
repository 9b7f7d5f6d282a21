// What must hold for any public key, signature file and base64 text: reading them never
// crashes, and no made-up signature passes the release check for the program's key. The first
// byte picks what the rest is: 0 a signature file (checked as release_sig and as the download's
// signature), 1 a public-key file, 2 a base64 field, 3 an update-attempt record. Used by the libFuzzer target
// and replayed over the committed seeds by the diagnostics tests.
#pragma once

#include <string>
#include <string_view>

#include "base/base64.hpp"
#include "maint/release_check.hpp"
#include "maint/update_attempt.hpp"

namespace velmoth::fuzz {

// The tests' release key (tests/maint/keys/release.pub), as the program is configured with it.
inline constexpr std::string_view kFuzzPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRjhFNTU2NzM0MDYwQjgwNApSV1FFdUdCQWMxYmwrRVdsSzVZWFZ2"
    "ZDNFSC9ZaXZmRlRhdE5DckQxeWxPeG53Q1F6WlNmbU03Qwo=";

// Empty when the property holds, else what went wrong.
inline std::string release_check_property_failure(std::string_view input) {
  if (input.empty()) return {};
  const std::string_view rest = input.substr(1);
  switch (static_cast<unsigned char>(input[0]) % 4) {
    case 0: {
      (void)parse_minisign_signature(rest);
      const std::string sig = base64_encode(rest);
      if (check_release(kFuzzPublicKey, sig, "0.2.0", "0.1.0", "installer bytes"))
        return "a made-up release signature was accepted";
      if (check_download_signature(kFuzzPublicKey, sig, "installer bytes"))
        return "a made-up download signature was accepted";
      return {};
    }
    case 1: {
      const auto key = parse_minisign_key(rest);
      if (key && rest.find("untrusted comment: ") != 0) return "a key file without its comment line was read";
      return {};
    }
    case 3: {
      const UpdateAttempt attempt = read_update_attempt(rest);
      if (!rest.starts_with(attempt.version)) return "the version is not the record's first line";
      if (attempt.version.find('\n') != std::string::npos || attempt.marker.find('\n') != std::string::npos)
        return "a line feed inside a line";
      return {};
    }
    default: {
      const auto text = decode_base64_field(rest, "field");
      if (!text && text.error().rfind("field: ", 0) != 0)
        return "an error without its label: " + text.error();
      return {};
    }
  }
}

}  // namespace velmoth::fuzz
