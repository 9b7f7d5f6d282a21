// Windows' notification mode on the stand-in: one value of the session with its change handlers,
// switched by the quiet-hours profile setter or by the user (the control), and the faults a test
// switches on. Windows keeps the mode when a program ends, so it lives in the machine folder
// (`desk/notification-mode`, one digit), read when a process first asks and written on change.
#include "platform/notification_mode.hpp"

#include <filesystem>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/standin/desk/notification_control.hpp"
#include "platform/standin/desk/program_calls.hpp"
#include "platform/standin/internal.hpp"
#include "platform/standin/machine.hpp"

namespace velmoth::platform {
namespace {

struct ModeState {
  std::mutex mutex;
  std::uint32_t mode = kTOAST_MODE_UNRESTRICTED;
  bool ignored = false;
  bool fail_profile = false;
  bool fail_read = false;
  bool fail_events = false;
  std::vector<std::function<void()>> handlers;
};
std::string mode_file() { return machine_folder() + "/desk/notification-mode"; }

void save_mode(std::uint32_t mode) {
  std::error_code ec;
  std::filesystem::create_directories(machine_folder() + "/desk", ec);
  (void)standin::write_host_file(mode_file(), std::to_string(mode));
}

std::uint32_t saved_mode() {
  const auto text = standin::read_host_file(mode_file(), 64, false);
  if (!text) return kTOAST_MODE_UNRESTRICTED;
  std::istringstream in(*text);
  int mode = 0;
  if (!(in >> mode) || mode < 0 || mode > 2) return kTOAST_MODE_UNRESTRICTED;
  return static_cast<std::uint32_t>(mode);
}

ModeState& state() {
  static ModeState* s = [] {
    auto* made = new ModeState();
    made->mode = saved_mode();
    return made;
  }();
  return *s;
}

// Tells every handler, outside the lock, on the calling thread.
void changed() {
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard lock(state().mutex);
    handlers = state().handlers;
  }
  for (auto& h : handlers) h();
}

}  // namespace

std::expected<std::uint32_t, std::string> get_notification_mode() {
  ModeState& s = state();
  std::lock_guard lock(s.mutex);
  s.mode = saved_mode();  // another process of the session may have changed it
  if (s.fail_read) return std::unexpected(std::string("The remote procedure call failed."));
  return s.mode;
}

std::expected<void, std::string> add_notification_mode_changed(std::function<void()> handler) {
  ModeState& s = state();
  std::lock_guard lock(s.mutex);
  if (s.fail_events) return std::unexpected(std::string("No such interface supported"));
  s.handlers.push_back(std::move(handler));
  return {};
}

std::expected<void, std::string> set_quiet_hours_profile(const std::string& profile) {
  std::uint32_t mode = 0;
  if (profile == "Microsoft.QuietHoursProfile.Unrestricted")
    mode = kTOAST_MODE_UNRESTRICTED;
  else if (profile == "Microsoft.QuietHoursProfile.PriorityOnly")
    mode = kTOAST_MODE_PRIORITY_ONLY;
  else if (profile == "Microsoft.QuietHoursProfile.AlarmsOnly")
    mode = kTOAST_MODE_ALARMS_ONLY;
  else
    return std::unexpected(std::string("The parameter is incorrect."));
  {
    ModeState& s = state();
    std::lock_guard lock(s.mutex);
    s.mode = saved_mode();
    if (s.fail_profile) return std::unexpected(std::string("Class not registered"));
    desk::note_program_call("quiet hours " + profile);
    if (s.ignored || s.mode == mode) return {};
    s.mode = mode;
    save_mode(mode);
  }
  changed();
  return {};
}

namespace desk::control {

void user_sets_notification_mode(std::uint32_t mode) {
  {
    std::lock_guard lock(state().mutex);
    state().mode = saved_mode();
    if (state().mode == mode) return;
    state().mode = mode;
    save_mode(mode);
  }
  changed();
}

std::uint32_t notification_mode() {
  std::lock_guard lock(state().mutex);
  return state().mode = saved_mode();
}

void notification_profile_ignored(bool ignored) {
  std::lock_guard lock(state().mutex);
  state().ignored = ignored;
}
void fail_notification_profile(bool fails) {
  std::lock_guard lock(state().mutex);
  state().fail_profile = fails;
}
void fail_notification_mode_read(bool fails) {
  std::lock_guard lock(state().mutex);
  state().fail_read = fails;
}
void fail_notification_mode_events(bool fails) {
  std::lock_guard lock(state().mutex);
  state().fail_events = fails;
}

void reset_notification_mode() {
  ModeState& s = state();
  std::lock_guard lock(s.mutex);
  s.mode = kTOAST_MODE_UNRESTRICTED;
  save_mode(s.mode);
  s.ignored = s.fail_profile = s.fail_read = s.fail_events = false;
  s.handlers.clear();
}

}  // namespace desk::control
}  // namespace velmoth::platform
