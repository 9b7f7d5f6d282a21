// The text of update-attempt, the record of an installer started at exit: line 1 the version,
// line 2 "shown" once its failure was shown to the user.
#pragma once

#include <string>
#include <string_view>

namespace velmoth {

// The version before the first line feed and the marker after it (a carriage return before a
// line feed is dropped; further lines are ignored).
struct UpdateAttempt {
  std::string version;
  std::string marker;
};
UpdateAttempt read_update_attempt(std::string_view text);

}  // namespace velmoth
