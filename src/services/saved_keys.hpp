// The saved keys of the connected services: secrets.bin in the data folder, the compact JSON of
// an id -> key map (ids in byte order) sealed with the system's data protection so that only
// the same account on the same PC reads it back. An empty map is never written: it is the
// absence of the file. The plain keys are never logged and never kept between uses.
//
// Writers hold connections_lock() (services/ai_settings.hpp) around their load, change and
// save; the functions here take no lock and may run on any thread.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>

namespace velmoth {

using SavedKeys = std::map<std::string, std::string>;

enum class Protect { Seal, Open };

// The system's data protection of `bytes` (no description, entropy or prompt; never a dialog):
// new bytes, or the system's message for the failure with trailing white space removed (empty
// when the system has none). Stateless.
std::expected<std::string, std::string> dpapi_protect(std::string_view bytes, Protect direction);

// secrets.bin beside config.json.
std::string secrets_bin_path();

// The keys of `path`. A missing file is an empty map. A file that cannot be read gives "Larkspan
// could not read its saved keys (<why>). Try again."; bytes that do not open, twice 300 ms apart,
// give "Larkspan could not unlock its saved keys (<why>). Try again." (the file stays). Opened
// bytes that are no JSON object of texts (a later duplicate id wins; white space around the
// value is allowed) are damaged: the file is moved aside, the "store_damaged"/"keys" notice is
// left, and the map is empty.
std::expected<SavedKeys, std::string> load_saved_keys(std::string_view path);

// Saves the keys sealed (atomic replace); an empty map deletes the file (a missing file counts
// as deleted). The failure's text otherwise.
std::expected<void, std::string> save_saved_keys(std::string_view path, const SavedKeys& keys);

// The compact JSON text of the keys: {"id":"key",...} in id order.
std::string saved_keys_text(const SavedKeys& keys);

}  // namespace velmoth
