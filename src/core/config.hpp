// config.json: the pages' own configuration object. Native code keeps it as the pages send
// it, reads a few keys, and guards it: a locked file is retried and reported, a damaged file
// is moved aside and replaced by the last good copy (config.good.json), every save is atomic
// and followed by a fresh good copy.
//
// The configuration lock: every write and every rename of config.json (and of its good copy)
// goes through lock_config(), whatever thread asks, and a repair first checks again, under
// the lock, that the file it is about to move aside is still the damaged one.
#pragma once

#include <array>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "core/events.hpp"

namespace velmoth {

inline constexpr std::string_view kConfigLockedLine =
    "Another program is using your settings file. Changes may not be saved.";
inline constexpr std::string_view kConfigRestoredLine =
    "Your layout file was damaged. Larkspan kept a copy and restored your last good layout.";
inline constexpr std::string_view kConfigFreshLine =
    "Your layout file was damaged. Larkspan kept a copy and started with a fresh layout.";
inline constexpr std::string_view kConfigFolderRestoredLine =
    "Your layout file was a folder. Larkspan moved it aside and restored your last good layout.";
inline constexpr std::string_view kConfigFolderFreshLine =
    "Your layout file was a folder. Larkspan moved it aside and started with a fresh layout.";
inline constexpr std::string_view kConfigMovedAsideText =
    "config.json was moved aside and is not rebuilt yet";
inline constexpr std::string_view kConfigDamagedText = "config.json was damaged and moved aside";

// What config.json may hold: the pages keep a layout of a few kilobytes in it. A larger file,
// or one with an object of more members, is damaged (moved aside, the good copy restored), and
// a save that would write one is refused.
inline constexpr JsonLimits kConfigLimits{.max_bytes = 4u << 20, .max_members = 20'000};

// Held for every write and rename of config.json and config.good.json.
std::unique_lock<std::recursive_mutex> lock_config();

// Cuts leading byte-order marks and parses within kConfigLimits; anything but a JSON object is
// a failure.
std::expected<Json, std::string> parse_json_object(std::string_view text);

// Applies the patch's top-level keys to `base` in order: null removes a key (the base's last
// key then takes its place), any other value replaces in place or is appended. A base that is
// not an object becomes {}; a patch that is not an object changes nothing.
void merge_config(Json& base, const Json& patch);

// The result of reading the configuration: the object, nothing (no usable file), or the
// failure text of a file that stayed unreadable.
using ConfigRead = std::expected<std::optional<Json>, std::string>;

// For load_config and bar set-up: three tries 200 ms apart (then the config_locked notice);
// a damaged file is restored from the good copy.
ConfigRead read_config();
// Moves the damaged file at `path` aside and writes the good copy in its place. The restored
// object, or nothing (the config_damaged notice says which). A folder in the file's place is
// damage too (its notice says it was a folder): it is moved aside whole.
std::optional<Json> restore_good_config(std::string_view path);
// For set_prefs and the hot-key readers: one read; a damaged or moved-aside file is rebuilt
// from the good copy when there is one.
std::expected<Json, std::string> read_prefs_config(std::string_view path);
// Writes the object pretty-printed (two blanks), then the good copy; refuses one whose text
// would pass kConfigLimits ("the configuration would not be readable: <why>").
std::expected<void, std::string> save_config_value(const Json& object);

// The refusal save_config_value would give any configuration that takes the patch's keys,
// found without building or writing anything: the patch's values other than null are kept
// whole by merge_config, so once their compact text alone passes kConfigLimits' bytes, every
// such configuration does. Costs time in proportion to at most that many bytes of the patch.
std::optional<std::string> patch_too_large(const Json& patch);

// The three hot-key texts (bar, top, search) of the configuration's "hotkeys" object.
std::array<std::string, 3> config_field(const Json& config);

// The page commands. `label` is the calling window of save_config; the other dock windows
// are told the saved configuration through `events`.
std::expected<Json, std::string> load_config_command();
std::expected<Json, std::string> save_config_command(const EventOutlet& events, const std::string& label,
                                                     const Json& cfg, const std::optional<Json>& full);

}  // namespace velmoth
