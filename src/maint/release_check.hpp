// What a downloaded installer must pass before it may run: minisign signatures (the published
// format: an Ed25519 signature over the bytes themselves, "Ed", or over their BLAKE2b-512
// digest, "ED"; the key id must match; the global signature over the trusted comment must
// verify too), and the release text "<word> <version> <sha256>" signed by the maker.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace velmoth {

// The fixed word at the head of a release text; release signing uses the same.
inline constexpr std::string_view kReleaseWord = "larkspan-release";

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": over the BLAKE2b-512 digest
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// A public-key file: "untrusted comment: ..." and the base64 of "Ed", the key id and the key.
// Lines may end with "\r\n". The error says what is wrong.
std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view file);
// A signature file: "untrusted comment: ...", the base64 of the algorithm, key id and
// signature, "trusted comment: ..." and the base64 of the global signature.
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view file);
// True when `signature` is `key`'s over `message` and its trusted comment.
bool minisign_verify(const MinisignKey& key, const MinisignSignature& signature, std::string_view message);

// Trims white space, decodes base64 (standard alphabet, padding required) and reads the bytes as
// UTF-8. The error is "{label}: {why}".
std::expected<std::string, std::string> decode_base64_field(std::string_view text, std::string_view label);

// SHA-256 as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// "<kReleaseWord> <version> <sha256_hex(installer)>".
std::string release_text(std::string_view version, std::string_view installer_sha256);

// The release check of a downloaded installer: `public_key` is the configured key (base64 of a
// public-key file), `release_sig` the feed's (base64 of a signature file). The error is the
// check's refusal:
//   "refused: the feed has no release_sig", "public key: {why}", "release_sig: {why}",
//   "refused: release signature does not match version {version} and this installer's sha256",
//   "refused: {version} is not newer than {running}".
std::expected<void, std::string> check_release(std::string_view public_key, std::string_view release_sig,
                                               std::string_view version, std::string_view running,
                                               std::string_view installer);

// The updater facility's own check of the downloaded bytes: the feed's "signature" (base64 of
// a minisign signature file over the installer bytes) by the same configured key. The error
// names the signature.
std::expected<void, std::string> check_download_signature(std::string_view public_key,
                                                          std::string_view signature,
                                                          std::string_view installer);

}  // namespace velmoth
