/*
 * Checks minisign signatures to decide whether an update may be used. Both checks unwrap base64
 * fields into key and signature texts, parse those into fixed-size arrays and pass them to
 * minisign_verify. check_release takes a signature over the version and the installer's hash, then
 * compares versions; check_download_signature takes one over the installer's bytes. Failures come
 * back as text naming the field or the reason, and no state is kept apart from the result of the
 * library's one-time setup.
 */
#include "maint/release_check.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/base64.hpp"
#include "base/text.hpp"
#include "maint/semver.hpp"

namespace velmoth {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// sodium_init returns 1 when the library was already set up, so only a negative value is a
// failure. The result is kept for later calls.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The lines of a file, each without its "\n" or "\r\n"; a last line without an end counts.
std::vector<std::string_view> file_lines(std::string_view file) {
  // The views point into `file`, so its text must outlive them.
  std::vector<std::string_view> lines;
  while (!file.empty()) {
    const auto lf = file.find('\n');
    std::string_view line = file.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    file.remove_prefix(lf + 1);
  }
  return lines;
}

// Copies exactly N bytes without a check of its own; the parsers test the decoded length before
// they call it.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  std::memcpy(out.data(), bytes.data(), N);
}

std::string hex(const unsigned char* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

}  // namespace

std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view file) {
  const auto lines = file_lines(file);
  if (lines.size() < 2) return std::unexpected(std::string("a public key file has two lines"));
  if (!lines[0].starts_with(kUntrusted))
    return std::unexpected(std::string("the first line is not a comment"));
  const auto bytes = base64_decode(trim_white_space(lines[1]));
  if (!bytes) return std::unexpected(std::string("the key line is not base64"));
  // 2 bytes of algorithm, 8 of key id and 32 of public key make 42, at offsets 0, 2 and 10.
  if (bytes->size() != 42) return std::unexpected(std::string("the key is not 42 bytes long"));
  if (bytes->substr(0, 2) != "Ed") return std::unexpected(std::string("the key is not an Ed25519 key"));
  MinisignKey key;
  copy_into(key.key_id, std::string_view(*bytes).substr(2, 8));
  copy_into(key.public_key, std::string_view(*bytes).substr(10, 32));
  return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view file) {
  const auto lines = file_lines(file);
  if (lines.size() < 4) return std::unexpected(std::string("a signature file has four lines"));
  if (!lines[0].starts_with(kUntrusted))
    return std::unexpected(std::string("the first line is not a comment"));
  const auto bytes = base64_decode(trim_white_space(lines[1]));
  if (!bytes || bytes->size() != 74)
    return std::unexpected(std::string("the signature line is not a signature"));
  MinisignSignature sig;
  const std::string_view algorithm = std::string_view(*bytes).substr(0, 2);
  // The case of the second letter matters: "ED" means the signature covers a hash of the message,
  // "Ed" the message itself.
  if (algorithm == "ED")
    sig.prehashed = true;
  else if (algorithm != "Ed")
    return std::unexpected(std::string("unknown signature algorithm"));
  copy_into(sig.key_id, std::string_view(*bytes).substr(2, 8));
  copy_into(sig.signature, std::string_view(*bytes).substr(10, 64));
  if (!lines[2].starts_with(kTrusted))
    return std::unexpected(std::string("the third line is not a trusted comment"));
  // Stored without its prefix, since minisign_verify appends just this text when it checks the
  // global signature.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  const auto global = base64_decode(trim_white_space(lines[3]));
  if (!global || global->size() != 64)
    return std::unexpected(std::string("the global signature is not a signature"));
  copy_into(sig.global_signature, *global);
  return sig;
}

// Two signatures must hold under the same key: one over the message, one over the first signature
// plus the trusted comment. A different key id fails before either is tried.
bool minisign_verify(const MinisignKey& key, const MinisignSignature& signature, std::string_view message) {
  if (!sodium_ready() || key.key_id != signature.key_id) return false;
  // A prehashed signature covers the 64-byte BLAKE2b hash of the message; the null key below makes
  // it a plain, unkeyed hash.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  const unsigned char* signed_bytes = reinterpret_cast<const unsigned char*>(message.data());
  std::size_t signed_size = message.size();
  if (signature.prehashed) {
    crypto_generichash(digest.data(), digest.size(), signed_bytes, signed_size, nullptr, 0);
    signed_bytes = digest.data();
    signed_size = digest.size();
  }
  if (crypto_sign_verify_detached(signature.signature.data(), signed_bytes, signed_size,
                                  key.public_key.data()) != 0)
    return false;
  // The 64 signature bytes come first, then the comment, with nothing between. This ties the
  // comment to that one signature.
  std::string global(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  global += signature.trusted_comment;
  return crypto_sign_verify_detached(signature.global_signature.data(),
                                     reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                                     key.public_key.data()) == 0;
}

// Surrounding white space is allowed. The label begins the error, as in "release_sig: not base64",
// so the reader can tell which field failed.
std::expected<std::string, std::string> decode_base64_field(std::string_view text, std::string_view label) {
  const std::string_view trimmed = trim_white_space(text);
  auto bytes = base64_decode(trimmed);
  if (!bytes) return std::unexpected(std::string(label) + ": not base64");
  if (!is_valid_utf8(*bytes)) return std::unexpected(std::string(label) + ": not UTF-8 text");
  return std::move(*bytes);
}

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  (void)sodium_ready();
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return hex(digest.data(), digest.size());
}

// This is the signed message, so it must match what the signer used byte for byte: the word, the
// version and 64 lower-case hexadecimal digits, with single spaces between. Any change here makes
// existing signatures fail.
std::string release_text(std::string_view version, std::string_view installer_sha256) {
  return std::string(kReleaseWord) + " " + std::string(version) + " " + std::string(installer_sha256);
}

namespace {

// There are two layers of base64: the field decodes to a key file, whose second line is base64
// again.
std::expected<MinisignKey, std::string> configured_key(std::string_view public_key) {
  auto text = decode_base64_field(public_key, "public key");
  if (!text) return std::unexpected(text.error());
  auto key = parse_minisign_key(*text);
  if (!key) return std::unexpected("public key: " + key.error());
  return key;
}

}  // namespace

std::expected<void, std::string> check_release(std::string_view public_key, std::string_view release_sig,
                                               std::string_view version, std::string_view running,
                                               std::string_view installer) {
  if (trim_white_space(release_sig).empty())
    return std::unexpected(std::string("refused: the feed has no release_sig"));
  auto key = configured_key(public_key);
  if (!key) return std::unexpected(key.error());
  auto sig_text = decode_base64_field(release_sig, "release_sig");
  if (!sig_text) return std::unexpected(sig_text.error());
  auto sig = parse_minisign_signature(*sig_text);
  if (!sig) return std::unexpected("release_sig: " + sig.error());
  // The hash is computed from the installer bytes at hand, so a signature made for other bytes or
  // another version does not match.
  if (!minisign_verify(*key, *sig, release_text(version, sha256_hex(installer))))
    return std::unexpected("refused: release signature does not match version " + std::string(version) +
                           " and this installer's sha256");
  // A valid signature is not enough, because an older release can carry one too and must still be
  // refused.
  if (!compare_versions(version, running))
    return std::unexpected("refused: " + std::string(version) + " is not newer than " + std::string(running));
  return {};
}

// Covers the installer's bytes alone and says nothing of the version; check_release ties the two
// together.
std::expected<void, std::string> check_download_signature(std::string_view public_key,
                                                          std::string_view signature,
                                                          std::string_view installer) {
  auto key = configured_key(public_key);
  if (!key) return std::unexpected(key.error());
  auto text = decode_base64_field(signature, "signature");
  if (!text) return std::unexpected(text.error());
  auto sig = parse_minisign_signature(*text);
  if (!sig) return std::unexpected("signature: " + sig.error());
  if (!minisign_verify(*key, *sig, installer))
    return std::unexpected(std::string("the installer's signature does not verify"));
  return {};
}

}  // namespace velmoth
