// Control of the desk's notification listener: the access status and the answer the consent
// prompt gives, the toasts Windows holds (other apps' and the program's own), and the faults of
// its calls (a list that fails, calls that hang until cancelled, an app that cannot be read).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmoth::platform::desk::control {

void set_listener_access(std::uint32_t status);
// What the user answers when the consent prompt comes (the status afterwards).
void set_consent_answer(std::uint32_t status);
// How long the user takes to answer the consent prompt (0, the default: at once). The access
// changes when the answer comes.
void set_consent_delay(std::chrono::milliseconds delay);
// A toast Windows holds, newest last; `app_readable` false: its AppInfo cannot be read.
struct Toast {
  std::uint32_t id = 0;
  std::string app_id;
  std::string display_name;
  std::vector<std::string> texts;
  bool app_readable = true;
};
void show_toast(const Toast& toast);
void dismiss_toast(std::uint32_t id);
void fail_toast_list(bool fails);
// The list and the consent request never complete until cancelled.
void hang_listener(bool hangs);
// How many listener operations were cancelled.
std::size_t cancelled_listener_operations();
// The shell's display name of an app (by app id; "shell:AppsFolder\<id>" is its parsing name).
void set_app_display_name(const std::string& app_id, const std::string& name);
// A button of Explorer's taskbar as UI Automation reads it: the app's id, the badge's text
// (empty: none), an overlay icon, the progress value (none: no progress bar) and the help text.
struct TaskbarButtonView {
  std::string app_id;
  std::string badge;
  bool overlay = false;
  std::optional<double> progress;
  std::string help;
};
void set_taskbar_buttons(const std::vector<TaskbarButtonView>& buttons);
void fail_taskbar_automation(bool fails);
void reset_notifications();

}  // namespace velmoth::platform::desk::control
