// The browser host's download reports as the signal channel hands them over: the signal
// channel's request reader (signal/signal_request.hpp, read_dl_event) reads the "dl" body of a
// request field by field into a DlEvent and sets its source.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace velmoth
