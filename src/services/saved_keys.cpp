/*
 * Turns the map of keys into sealed bytes on disk and back. Loading reads, unseals and parses;
 * saving builds the JSON text, seals it and hands the bytes to the file writer. Both overwrite
 * their plain text buffer before acting on the outcome, and errors come back as text for display.
 */
#include "services/saved_keys.hpp"

#include <chrono>
#include <thread>

#include "base/json.hpp"
#include "core/data_folder.hpp"
#include "core/notices.hpp"
#include "core/store.hpp"
#include "platform/data_protection.hpp"
#include "platform/files.hpp"

namespace velmoth {

namespace {

constexpr std::size_t kMaxSecretsBytes = 4u << 20;
constexpr std::chrono::milliseconds kUnlockAgain{300};

std::string trimmed_end(std::string text) {
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.pop_back();
  return text;
}

}  // namespace

std::expected<std::string, std::string> dpapi_protect(std::string_view bytes, Protect direction) {
  const auto out = direction == Protect::Seal
                       ? platform::crypt_protect_data(bytes, platform::kCRYPTPROTECT_UI_FORBIDDEN)
                       : platform::crypt_unprotect_data(bytes, platform::kCRYPTPROTECT_UI_FORBIDDEN);
  if (!out) return std::unexpected(trimmed_end(platform::system_message_text(out.error())));
  return *out;
}

std::string secrets_bin_path() { return data_file("secrets.bin"); }

std::string saved_keys_text(const SavedKeys& keys) {
  Json object = Json::object();
  for (const auto& [id, key] : keys) object[id] = key;
  return dump_json(object);
}

std::expected<SavedKeys, std::string> load_saved_keys(std::string_view path) {
  auto read = platform::read_file(path, kMaxSecretsBytes);
  if (!read) {
    if (read.error().kind == platform::FileErrorKind::NotFound) return SavedKeys{};
    return std::unexpected("Larkspan could not read its saved keys (" + read.error().message +
                           "). Try again.");
  }
  auto plain = dpapi_protect(*read, Protect::Open);
  if (!plain) {
    // One pause and a second try let a passing failure clear before the user sees an error.
    std::this_thread::sleep_for(kUnlockAgain);
    plain = dpapi_protect(*read, Protect::Open);
    if (!plain)
      return std::unexpected("Larkspan could not unlock its saved keys (" + plain.error() + "). Try again.");
  }
  SavedKeys keys;
  bool good = false;
  // A leading byte-order mark is made a parse failure here, so such a file is treated as damaged.
  if (auto value = plain->starts_with("\xEF\xBB\xBF") ? std::unexpected(std::string("a byte-order mark"))
                                                      : parse_json(*plain);
      value && value->is_object()) {
    good = true;
    for (const auto& [id, key] : value->items()) {
      if (!key.is_string()) {
        // One value that is not text condemns the whole file: {"a":"k","b":1} returns no keys, not
        // even "a".
        good = false;
        break;
      }
      keys[id] = key.get<std::string>();
    }
  }
  // Runs before the branch, so the opened text is overwritten for damaged files as well.
  std::fill(plain->begin(), plain->end(), '\0');
  if (!good) {
    (void)move_aside(path);
    persist_notice("store_damaged", "keys");
    // Returning an empty map instead of an error lets the caller go on and save new keys at the
    // same path.
    return SavedKeys{};
  }
  return keys;
}

std::expected<void, std::string> save_saved_keys(std::string_view path, const SavedKeys& keys) {
  if (keys.empty()) {
    auto deleted = platform::delete_file(path);
    if (!deleted && deleted.error().kind != platform::FileErrorKind::NotFound)
      return std::unexpected(deleted.error().message);
    return {};
  }
  std::string text = saved_keys_text(keys);
  auto sealed = dpapi_protect(text, Protect::Seal);
  // Wiped before the result is checked, so the error return doesn't skip it.
  std::fill(text.begin(), text.end(), '\0');
  if (!sealed) return std::unexpected(sealed.error());
  // Despite its name, save_json receives sealed bytes here, not JSON text.
  if (auto saved = save_json(path, *sealed); !saved) return std::unexpected(saved.error().message);
  return {};
}

}  // namespace velmoth
