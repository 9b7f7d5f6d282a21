// The person at the desk during a drag of files out of the program (platform/drag_drop.hpp):
// what the drag carries, and where it ends: dropped on a named target that took the files with
// an effect, or cancelled (Esc). An answer may be given beforehand (taken by the next drag) or
// while the drag waits. A drag nobody answers within kDragPatience is cancelled.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win_types.hpp"

namespace velmoth::platform::standin {

inline constexpr std::chrono::seconds kDragPatience{120};

struct DragAnswer {
  std::uint32_t effect = 0;  // DROPEFFECT_*; 0 cancels
  std::string target;        // where it was dropped ("Explorer: Documents"); empty for a cancel
};

struct DragSeen {
  Hwnd source = 0;
  std::vector<std::string> paths;
  std::uint32_t allowed = 0;
  std::optional<DragAnswer> answer;  // how it ended; none while it runs
};

void script_drag(DragAnswer answer);
// The drag waiting for an answer now, if any.
std::optional<DragSeen> waiting_drag();
// Waits up to 10 s for a drag to wait for an answer.
std::optional<DragSeen> wait_for_drag();
// Ends the waiting drag; false when none waits.
bool answer_drag(DragAnswer answer);
// Every drag since the last reset, oldest first.
std::vector<DragSeen> drags_seen();
void reset_drags();

}  // namespace velmoth::platform::standin
