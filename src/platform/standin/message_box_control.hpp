// Test control of the stand-in message box.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmoth::platform::standin {

struct ShownMessageBox {
  std::string text;
  std::string caption;
  std::uint32_t type = 0;
  int answer = 0;
};

// The answers of the next boxes of this process, in order (IDYES, IDNO, ...).
void script_message_box_answers(std::vector<int> answers);
// The same for every process of this machine folder (another process of the program).
void script_machine_message_box_answers(const std::vector<int>& answers);
// The boxes this process showed, oldest first; and those of every process (from the log).
std::vector<ShownMessageBox> shown_message_boxes();
std::vector<ShownMessageBox> machine_message_boxes();
void clear_message_boxes();

}  // namespace velmoth::platform::standin
