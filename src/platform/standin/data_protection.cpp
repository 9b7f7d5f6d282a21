// Data protection on libsodium: a key per machine and account in the machine folder, sealed
// boxes of the form "LKDP" + 24-byte nonce + secretbox(plain).
#include "platform/data_protection.hpp"

#include <sodium.h>

#include <mutex>
#include <optional>
#include <vector>

#include "platform/session_user.hpp"
#include "platform/standin/data_protection_control.hpp"
#include "platform/standin/machine.hpp"
#include "platform/standin/machine_file.hpp"

namespace velmoth::platform {

namespace {

constexpr std::string_view kMark = "LKDP";
// The mark and the nonce: 4 + 24 = 28 bytes before the sealed part.
constexpr std::size_t kHeader = 4 + crypto_secretbox_NONCEBYTES;

std::mutex& attempts_mutex() {
  static std::mutex m;
  return m;
}
// Shared by all threads of the process; hold attempts_mutex while touching it.
std::vector<std::chrono::steady_clock::time_point>& attempts() {
  static std::vector<std::chrono::steady_clock::time_point> list;
  return list;
}

// The account's key file: its name with every byte outside [A-Za-z0-9._-] written as %XX.
std::string key_path() {
  const std::string account = session_user_name().value_or("unknown");
  std::string name;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : account) {
    const auto u = static_cast<unsigned char>(c);
    // A leading dot is escaped, so an account called ".." becomes "%2E." and cannot name a parent
    // folder. The percent sign and the slash are escaped as well, which keeps different accounts
    // apart and the file inside its folder.
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_' ||
        (u == '.' && !name.empty())) {
      name.push_back(c);
    } else {
      name += '%';
      name += kHex[u >> 4];
      name += kHex[u & 15];
    }
  }
  return machine_folder() + "/data-protection/" + name + ".key";
}

// The account's key, made on first use; none when it cannot be read or made.
std::optional<std::string> account_key() {
  // Must come before the other libsodium calls; a positive result means it was already
  // initialised, so just a negative one is a failure.
  if (sodium_init() < 0) return std::nullopt;
  const std::string path = key_path();
  // Held from the look to the write, so that two first uses cannot each make a key and leave one
  // of them with data the stored key does not open.
  auto lock = standin::MachineFileLock::take(path + ".lock", standin::MachineFileLock::Mode::Exclusive);
  if (!lock) return std::nullopt;
  auto read = standin::read_machine_file(path, crypto_secretbox_KEYBYTES);
  if (!read) return std::nullopt;
  if (*read) {
    // A key of the wrong length is an error and is not replaced, since a new key could not open
    // what was sealed before.
    if ((*read)->size() != crypto_secretbox_KEYBYTES) return std::nullopt;
    return **read;
  }
  std::string key(crypto_secretbox_KEYBYTES, '\0');
  randombytes_buf(key.data(), key.size());
  if (!standin::write_machine_file(path, key)) return std::nullopt;
  return key;
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes_of(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

}  // namespace

std::expected<std::string, std::uint32_t> crypt_protect_data(std::string_view in, std::uint32_t) {
  const auto key = account_key();
  if (!key) return std::unexpected(kERROR_ACCESS_DENIED);
  // Three bytes of input give 28 + 16 + 3 = 47 bytes of output.
  std::string out(kHeader + crypto_secretbox_MACBYTES + in.size(), '\0');
  out.replace(0, kMark.size(), kMark);
  // A fresh nonce for each call, so sealing the same text twice gives different bytes.
  randombytes_buf(out.data() + kMark.size(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(bytes_of(out) + kHeader, bytes_of(in), in.size(), bytes_of(out) + kMark.size(),
                        bytes_of(*key));
  return out;
}

std::expected<std::string, std::uint32_t> crypt_unprotect_data(std::string_view in, std::uint32_t) {
  {
    std::lock_guard lock(attempts_mutex());
    // Recorded before the checks, so malformed input counts as an attempt too. The lock ends with
    // this block and is not held during the key file work.
    attempts().push_back(std::chrono::steady_clock::now());
  }
  // Also keeps the subtraction below from wrapping: 44 bytes is the shortest input accepted and
  // opens to an empty string.
  if (in.size() < kHeader + crypto_secretbox_MACBYTES || !in.starts_with(kMark))
    return std::unexpected(kERROR_INVALID_DATA);
  const auto key = account_key();
  if (!key) return std::unexpected(kERROR_ACCESS_DENIED);
  std::string out(in.size() - kHeader - crypto_secretbox_MACBYTES, '\0');
  // Fails when the key differs or the sealed bytes were changed; the output is then dropped.
  if (crypto_secretbox_open_easy(bytes_of(out), bytes_of(in) + kHeader, in.size() - kHeader,
                                 bytes_of(in) + kMark.size(), bytes_of(*key)) != 0)
    return std::unexpected(kNTE_BAD_KEY_STATE);
  return out;
}

// Codes other than these three give an empty text.
std::string system_message_text(std::uint32_t code) {
  switch (code) {
    case kERROR_ACCESS_DENIED: return "Access is denied.";
    case kERROR_INVALID_DATA: return "The data is invalid.";
    case kNTE_BAD_KEY_STATE: return "Key not valid for use in specified state.";
    default: return {};
  }
}

namespace standin {

std::vector<std::chrono::steady_clock::time_point> unprotect_attempts() {
  // The list is copied under the lock, so the caller can read it while other threads add to
  // theirs.
  std::lock_guard lock(attempts_mutex());
  return attempts();
}

void clear_unprotect_attempts() {
  std::lock_guard lock(attempts_mutex());
  attempts().clear();
}

}  // namespace standin

}  // namespace velmoth::platform
