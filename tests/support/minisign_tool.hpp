// Signatures made by the minisign tool itself (Debian's `minisign`), so the program's verifier
// meets the format's own signer. Keys: tests/maint/keys (release.* is the program's default
// update key, other.* a stranger's).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/base64.hpp"

namespace velmoth::test {

inline std::string minisign_key_path(const std::string& name) {
  return std::string(VELMOTH_SOURCE_DIR) + "/tests/maint/keys/" + name;
}

inline std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The signature file minisign writes for `bytes` with the secret key `key` ("release.key"):
// prehashed ("ED", minisign's default) or legacy ("Ed"). Empty when the tool failed.
inline std::string minisign_sign(const std::string& bytes, bool legacy = false,
                                 const std::string& key = "release.key") {
  // Not temp_directory_path(): under the stand-in fixture TEMP holds a Windows-form path.
  const char* tmp = std::getenv("TMPDIR");
  const auto dir = std::filesystem::path(tmp && tmp[0] == '/' ? tmp : "/tmp") /
                   ("minisign-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
  std::filesystem::create_directories(dir);
  const auto message = dir / "message";
  std::ofstream(message, std::ios::binary) << bytes;
  const std::string command = "minisign -S -s '" + minisign_key_path(key) + "'" + (legacy ? " -l" : "") +
                              " -m '" + message.string() + "' -x '" + (dir / "sig").string() +
                              "' >/dev/null 2>&1";
  const int rc = std::system(command.c_str());
  std::string sig = rc == 0 ? read_whole((dir / "sig").string()) : std::string();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return sig;
}

// The configured form of a public key: the base64 of its file.
inline std::string minisign_public_key(const std::string& name = "release.pub") {
  return base64_encode(read_whole(minisign_key_path(name)));
}

}  // namespace velmoth::test
