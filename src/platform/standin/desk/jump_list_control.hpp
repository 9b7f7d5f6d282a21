// The shell's automatic jump lists as files: Windows keeps one compound file per app id in the
// Recent folder's AutomaticDestinations, with a `DestList` stream of the app's destinations and
// their pin positions. The simulated shell writes them (the scenario's `jump_lists`); tests
// write them in each stream format, or break them on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoth::platform::desk::control {

struct JumpDestination {
  std::u16string path;
  std::int32_t pin = -1;  // negative: not pinned
  // Format 6 only: the data after the path, preceded there by its size.
  std::vector<std::uint8_t> extra;
};

// The `DestList` stream of format `version` (1, 3, 4 or 6; other numbers get format 6's layout
// with that number). `count` is written as the entry count when given, else the true count.
std::vector<std::uint8_t> dest_list_bytes(std::uint32_t version, const std::vector<JumpDestination>& entries,
                                          std::optional<std::uint32_t> count = std::nullopt);

// "<crc64 of the upper-cased id's UTF-16LE>.automaticDestinations-ms".
std::string jump_list_file_name(std::string_view app_id);
// %APPDATA%\Microsoft\Windows\Recent\AutomaticDestinations; none when APPDATA is unset.
std::optional<std::string> jump_list_folder();

// A compound file holding `dest_list` as its `DestList` stream (and a numbered stream per
// entry, as the shell keeps one), at the app's file name in the jump-list folder. False when
// it cannot be written.
bool write_jump_list(std::string_view app_id, const std::vector<std::uint8_t>& dest_list);

}  // namespace velmoth::platform::desk::control
