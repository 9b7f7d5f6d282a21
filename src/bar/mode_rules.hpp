// The mode-rules switch of `set_mode_rules`: while it is on, the window-events thread tells the
// vask which app is in front (`fg-app`), starting from the app in front when it was turned on.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "core/commands_gen.hpp"

namespace velmoth {

// Shared by the command (main thread) and the window-events thread.
struct ModeRules {
  std::atomic<bool> on{false};
  std::mutex mutex;      // guards last_app
  std::string last_app;  // the last foreground app reported; empty: none
};

// `set_mode_rules {on}`: sets the switch, forgets the last app and, when turned on, answers the
// lower-case executable name in front (null when none) and remembers it.
void install_mode_rules_command(CommandHandlers& h, std::shared_ptr<ModeRules> rules);

}  // namespace velmoth
