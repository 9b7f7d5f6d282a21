// The browser host's download reports as the signal channel reads them: one "dl" request
// ({ev, id, name, items, ok, path}) from a connected browser host, read field by field with its
// type and bounded, into a DlEvent. Outside input: nothing here trusts the request.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace velmoth {

inline constexpr std::size_t kMaxProgressItems = 40;
struct DlItem {
  std::uint64_t id = 0;
  std::uint64_t got = 0;
  std::uint64_t total = 0;
  bool paused = false;
};

// One download report as the signal channel hands it over.
struct DlEvent {
  enum class Kind { start, progress, end, poll };
  Kind kind = Kind::poll;
  std::uint32_t src = 0;            // the reporting browser host's process id
  std::uint64_t id = 0;             // start, end
  std::string name;                 // start: cleaned
  std::vector<DlItem> items;        // progress: at most 40
  std::optional<std::string> path;  // end: only when the browser reported success
  bool failed = false;              // end: only when the browser reported a failure
};

// A browser's file name made fit to show: the last component after the last "\" or "/",
// control and invisible characters removed, at most 200 characters.
std::string clean_download_name(std::string_view name);

// Reads a "dl" request ({ev, id, name, items, ok, path}) from the browser host `src`: every
// field as its type, at most 40 progress items; the error says what was wrong. An "end" path is
// kept only when `ok` is true and the path is an absolute Windows path (a drive or a share).
std::expected<DlEvent, std::string> read_dl_event(const Json& request, std::uint32_t src);

}  // namespace velmoth
