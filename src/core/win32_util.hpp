// Small wrappers over the platform that many services share: shortcuts, window classes and
// monitors, process images and identities, the app-image rule, two registry readers and the
// shell's "open". Each turns a failure into an empty or absent result and never logs.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/processes_view.hpp"

namespace velmoth {

// What a shortcut holds; each field is empty when missing or unreadable.
struct ShortcutInfo {
  std::string target;
  std::string arguments;
  std::string aumid;
};

// The app record of the apps service, as a shortcut fills it.
struct AppEntry {
  std::string name;
  std::string path;
  std::string exe;
  std::string aumid;
  std::string kind;
  std::optional<std::string> args;
};

// One monitor as Windows describes it: device name, whole-monitor rectangle, primary flag.
struct MonitorRecord {
  std::string device;
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool primary = false;
  bool operator==(const MonitorRecord&) const = default;
};

// Needs COM initialised on the calling thread (a COM worker or a thread that did it).
ShortcutInfo read_shortcut(const std::string& path);
AppEntry app_from_shortcut(const std::string& path);

std::string window_class_name(std::int64_t hwnd);
std::optional<MonitorRecord> monitor_info(std::int64_t monitor);
std::string window_monitor(std::int64_t hwnd);

std::string process_image_path(const platform::ProcessQueryHandle& process);
std::string process_image_path_of(std::uint32_t pid);
std::optional<std::string> process_aumid(std::uint32_t pid);

// The lower-cased file name after the last '\' or '/'.
std::string exe_file_name(std::string_view path);
// Whether a window's process may be ended from the dock.
bool is_app_image(std::string_view path);

// A value of HKEY_CURRENT_USER\<subkey> of at most 512 bytes; empty otherwise.
std::vector<std::uint8_t> read_hkcu_value_bytes(std::string_view subkey, std::string_view name);
// A DWORD under HKCU\...\Themes\Personalize: 1 non-zero, 0 zero, 2 missing or not a DWORD.
int personalize_flag(std::string_view name);

// ShellExecute "open" of a web address, folder or file: success, or
// "ShellExecute <text>: <code>".
std::expected<void, std::string> shell_open(std::string_view target);

}  // namespace velmoth
