// Fills the handler slots of the commands served by the core services, including the small
// commands the dispatcher handles itself. Called once at start-up, before the shell delivers
// requests.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace velmoth {

void install_core_commands();

// The mode-rules switch of `set_mode_rules` and the last foreground app reported to the vask
// (read by the window-events thread).
struct ModeRules {
  std::atomic<bool> on{false};
  std::mutex mutex;          // guards last_app
  std::string last_app;      // empty: none
};
ModeRules& mode_rules();

// `open_with_only`: true when the program was started with the file.
bool open_with_only(std::string_view exe, std::string_view path);

}  // namespace velmoth
