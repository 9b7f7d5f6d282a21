/*
 * Builds an event's log line, then rotates and appends to the log under a named mutex, dropping
 * every failure silently.
 */
#include "agents/hook_relay.hpp"

#include <chrono>

#include "agents/claude_settings.hpp"
#include "agents/event_records.hpp"
#include "agents/statusline.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "core/named_lock.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace velmoth {

void relay_event(std::string_view event, std::string_view input, std::string_view log_path,
                 std::string_view old_path) {
  // The time is taken before the wait for the mutex, so lines from concurrent runs may stand
  // slightly out of time order.
  auto line = relay_line(event, input, now_ms());
  if (!line) return;
  NamedMutexHold hold = acquire_named_mutex(kEventsMutex, std::chrono::milliseconds(2000));
  // Checked before appending, so the log can exceed the limit by its last line.
  if (auto info = platform::file_info(log_path); info && !info->is_folder && info->size > kEventsLogLimit)
    (void)platform::move_file_replace(log_path, old_path);
  if (platform::create_directories(platform::parent_path(log_path)))
    (void)platform::append_file(log_path, *line + "\n");
  release_named_mutex(hold);
}

void run_hook_relay(std::string_view event) {
  const std::string input = read_stdin_limited();
  relay_event(event, input, events_log_path(), events_log_old_path());
}

}  // namespace velmoth
