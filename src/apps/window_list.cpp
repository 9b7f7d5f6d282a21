#include "apps/window_list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "apps/window_state.hpp"
#include "base/text.hpp"
#include "core/command_call.hpp"
#include "core/core_services.hpp"
#include "core/process_identity.hpp"
#include "core/process_names.hpp"
#include "core/registry_values.hpp"
#include "core/runtime.hpp"
#include "core/window_info.hpp"
#include "core/windows_build.hpp"
#include "platform/com.hpp"
#include "platform/display.hpp"
#include "platform/process.hpp"
#include "platform/processes_view.hpp"
#include "platform/virtual_desktop.hpp"
#include "platform/window.hpp"
#include "platform/window_property.hpp"

namespace velmoth {
namespace {

using platform::Hwnd;

constexpr std::size_t kTitleUnits = 511;  // a buffer of 512 units with its NUL
// More than one desktop: the ids are 16-byte GUIDs.
constexpr std::size_t kSeveralDesktopsBytes = 17;
constexpr std::string_view kDesktopsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\VirtualDesktops";
constexpr std::string_view kSessionDesktopsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SessionInfo\\{}\\VirtualDesktops";

// The window text as InternalGetWindowText hands it into 512 units: cut to 511, an unpaired
// surrogate left by the cut read as U+FFFD.
std::string cut_title(std::string text) {
  if (text.size() <= kTitleUnits) return text;  // UTF-8 never has fewer bytes than UTF-16 units
  std::u16string units = to_utf16(text);
  if (units.size() <= kTitleUnits) return text;
  units.resize(kTitleUnits);
  return from_utf16_lossy(units);
}

bool is_shell_class(std::string_view cls) {
  return cls == "Shell_TrayWnd" || cls == "Progman" || cls == "WorkerW";
}

// The EnumWindows test: the window's title when it is an app window, nothing otherwise.
std::optional<std::string> window_filter(Hwnd h, const platform::VirtualDesktopManager* desktops) {
  if (!platform::is_window_visible(h)) return std::nullopt;
  if (platform::get_window(h, platform::kGW_OWNER) != 0) return std::nullopt;
  if (platform::get_window_long(h, platform::kGWL_EXSTYLE) & platform::kWS_EX_TOOLWINDOW) return std::nullopt;
  // A failed read counts as not cloaked.
  if (platform::dwm_cloaked(h).value_or(0) != 0) return std::nullopt;
  if (desktops != nullptr) {
    bool on_current = true;
    // A failed query counts as on the current desktop.
    if (platform::succeeded(desktops->is_window_on_current_virtual_desktop(h, &on_current)) && !on_current)
      return std::nullopt;
  }
  std::string title = platform::internal_get_window_text(h);
  if (title.empty()) return std::nullopt;
  // The class name as the desktop holds it: GetClassNameW's cut at 63 units cannot make or
  // unmake one of these short names.
  if (is_shell_class(platform::get_class_name(h))) return std::nullopt;
  return cut_title(std::move(title));
}

// The window's own System.AppUserModel.ID, when it is a non-empty text.
std::optional<std::string> window_property_app_id(Hwnd h) {
  const auto store = platform::WindowPropertyStore::for_window(h);
  if (!store) return std::nullopt;
  platform::PropVariant value;
  if (!platform::succeeded(store->get_value(platform::PKEY_AppUserModel_ID, &value))) return std::nullopt;
  if (value.vt != platform::kVT_LPWSTR) return std::nullopt;
  const auto text = std::u16string_view(value.text).substr(0, value.text.find(u'\0'));
  if (text.empty()) return std::nullopt;
  return from_utf16_lossy(text);
}

// The app id of a window met for the first time: its own, its process's package identity, or
// that of the app inside an application frame (its CoreWindow child's process).
std::string window_app_id(Hwnd h, std::uint32_t pid) {
  if (auto id = window_property_app_id(h)) return std::move(*id);
  if (auto id = process_aumid(pid)) return std::move(*id);
  const Hwnd core = platform::find_window_ex(h, 0, std::string("Windows.UI.Core.CoreWindow"), std::nullopt);
  if (core == 0) return {};
  return process_aumid(platform::get_window_thread_process_id(core).process_id).value_or(std::string());
}

std::optional<platform::VirtualDesktopManager> desktop_test(std::uint32_t build) {
  if (current_session_info("VirtualDesktopIDs", build).size() < kSeveralDesktopsBytes) return std::nullopt;
  auto manager = platform::VirtualDesktopManager::create();
  if (!manager) return std::nullopt;
  return *manager;
}

}  // namespace

namespace {

// A record's JSON, its texts copied or, from a record no longer needed, moved.
template <class Record>
Json record_json(Record&& r) {
  // Built in place, room first: the list is rewritten on every window event.
  Json j = Json::object();
  auto& members = j.get_ref<Json::object_t&>();
  members.reserve(7);
  members.emplace_back("hwnd", static_cast<std::int64_t>(r.hwnd));
  members.emplace_back("pid", r.pid);
  members.emplace_back("title", std::forward<Record>(r).title);
  members.emplace_back("exe", std::forward<Record>(r).exe);
  members.emplace_back("aumid", std::forward<Record>(r).aumid);
  members.emplace_back("minimized", r.minimized);
  members.emplace_back("endable", r.endable);
  return j;
}

Json payload_of(Json windows, Hwnd active) {
  // Reserved first: growing an object copies its members (their keys are const).
  Json j = Json::object();
  auto& members = j.get_ref<Json::object_t&>();
  members.reserve(2);
  members.emplace_back("windows", std::move(windows));
  members.emplace_back("active", static_cast<std::int64_t>(active));
  return j;
}

// window_list_payload of records no longer needed.
Json window_list_payload(std::vector<WindowRecord>&& records, Hwnd active) {
  if (records.size() > kPayloadWindows) records.resize(kPayloadWindows);
  Json windows = Json::array();
  auto& items = windows.get_ref<Json::array_t&>();
  items.reserve(records.size());
  for (WindowRecord& r : records) items.push_back(record_json(std::move(r)));
  return payload_of(std::move(windows), active);
}

}  // namespace

Json window_record_json(const WindowRecord& r) { return record_json(r); }

Json window_list_payload(std::span<const WindowRecord> records, Hwnd active) {
  records = records.first(std::min(records.size(), kPayloadWindows));
  Json windows = Json::array();
  auto& items = windows.get_ref<Json::array_t&>();
  items.reserve(records.size());
  for (const WindowRecord& r : records) items.push_back(window_record_json(r));
  return payload_of(std::move(windows), active);
}

std::vector<WindowRecord> WindowList::list_top_windows(std::uint32_t own_pid) {
  const std::vector<Hwnd> own = hooks_.own_windows ? hooks_.own_windows() : std::vector<Hwnd>{};
  // The build number cannot change while the program runs.
  std::call_once(build_once_, [this] { build_ = windows_build(); });
  const auto desktops = desktop_test(build_);
  const platform::VirtualDesktopManager* manager = desktops ? &*desktops : nullptr;

  std::vector<std::pair<Hwnd, std::string>> found;
  // A failed enumeration keeps what it collected.
  platform::enum_windows([&](Hwnd h) {
    if (auto title = window_filter(h, manager)) found.emplace_back(h, std::move(*title));
    return true;
  });

  std::vector<WindowRecord> records;
  records.reserve(found.size());
  std::unordered_map<std::uint32_t, ProcessImage> seen_images;
  for (auto& [h, title] : found) {
    WindowRecord r;
    r.hwnd = h;
    r.pid = platform::get_window_thread_process_id(h).process_id;
    const bool own_process = r.pid == own_pid;
    if (own_process && std::find(own.begin(), own.end(), h) == own.end()) continue;
    r.title = std::move(title);

    // The process's image, met earlier in this build, in the last one, or read now.
    auto seen = seen_images.find(r.pid);
    if (seen == seen_images.end()) {
      std::optional<ProcessImage> image;
      {
        std::lock_guard lock(images_mutex_);
        if (auto it = images_.find(r.pid); it != images_.end()) image = it->second;
      }
      if (!image) {
        std::string path = process_image_path_of(r.pid);
        const bool endable = window_process_info(path);
        image = ProcessImage{r.pid, std::move(path), endable};
      }
      seen = seen_images.emplace(r.pid, std::move(*image)).first;
    }
    r.exe = seen->second.path;
    const bool image_endable = seen->second.endable;

    // The id is worked out without the lock (it asks the window and its process), so a build
    // on another thread never waits for it; the first id stored for a window stays.
    std::optional<std::string> known;
    {
      std::lock_guard lock(app_ids_mutex_);
      if (auto it = app_ids_.find(h); it != app_ids_.end()) known = it->second;
    }
    if (known) {
      r.aumid = std::move(*known);
    } else {
      std::string id = window_app_id(h, r.pid);
      std::lock_guard lock(app_ids_mutex_);
      r.aumid = app_ids_.emplace(h, std::move(id)).first->second;
    }

    r.endable = !own_process && image_endable;
    r.minimized = platform::is_iconic(h);
    records.push_back(std::move(r));
  }

  {
    std::lock_guard lock(images_mutex_);
    images_.swap(seen_images);
  }
  std::vector<Hwnd> listed;
  listed.reserve(records.size());
  for (const WindowRecord& r : records) listed.push_back(r.hwnd);
  std::vector<Hwnd> sorted = listed;
  std::sort(sorted.begin(), sorted.end());
  {
    std::lock_guard lock(app_ids_mutex_);
    std::erase_if(app_ids_, [&](const auto& entry) {
      return !std::binary_search(sorted.begin(), sorted.end(), entry.first);
    });
  }
  {
    std::lock_guard lock(listed_mutex_);
    listed_.swap(listed);
  }
  return records;
}

std::vector<Json> WindowList::bar_window_list_json(TaskbarApps mode,
                                                   const std::vector<std::string>& devices) {
  note_foreground_window();
  std::vector<WindowRecord> records = list_top_windows(platform::current_process_id());
  const Hwnd active = active_window().load();
  std::vector<Json> payloads;
  if (devices.empty()) {
    payloads.push_back(window_list_payload(std::move(records), active));
    return payloads;
  }
  std::vector<WindowRecord> main;
  std::vector<std::vector<WindowRecord>> further(devices.size());
  // window_monitor per record, with each monitor's device name read once per build.
  std::vector<std::pair<platform::Hmonitor, std::string>> devices_of;
  const auto monitor_of = [&](Hwnd h) -> std::string {
    const platform::Hmonitor monitor = platform::monitor_from_window(h, platform::kMONITOR_DEFAULTTONEAREST);
    for (const auto& [known, device] : devices_of)
      if (known == monitor) return device;
    const auto info = monitor_info(monitor);
    return devices_of.emplace_back(monitor, info ? info->device : std::string()).second;
  };
  for (const WindowRecord& r : records) {
    const std::string monitor = monitor_of(r.hwnd);
    const auto at = std::find(devices.begin(), devices.end(), monitor);
    const bool has_bar = at != devices.end();
    if (mode == TaskbarApps::all) {
      for (auto& list : further) list.push_back(r);
      main.push_back(r);
      continue;
    }
    if (has_bar) further[static_cast<std::size_t>(at - devices.begin())].push_back(r);
    if (mode == TaskbarApps::main_where || !has_bar) main.push_back(r);
  }
  payloads.reserve(devices.size() + 1);
  payloads.push_back(window_list_payload(std::move(main), active));
  for (auto& list : further) payloads.push_back(window_list_payload(std::move(list), active));
  return payloads;
}

Json WindowList::windows_list_job(TaskbarApps mode, std::string_view label) {
  const std::vector<DockWindow> docks =
      hooks_.dock_windows ? hooks_.dock_windows() : std::vector<DockWindow>{};
  std::vector<std::string> devices;
  devices.reserve(docks.size());
  for (const DockWindow& dock : docks) devices.push_back(dock.device);
  std::vector<Json> payloads = bar_window_list_json(mode, devices);
  for (std::size_t i = 0; i < docks.size(); ++i)
    if (docks[i].label == label) return std::move(payloads[i + 1]);
  return std::move(payloads.front());
}

void WindowList::note_foreground_window() {
  const Hwnd foreground = platform::get_foreground_window();
  if (foreground == 0) return;
  if (hooks_.main_dock_window && foreground == hooks_.main_dock_window()) return;
  if (platform::get_window_thread_process_id(foreground).process_id == platform::current_process_id()) return;
  active_window().store(foreground);
}

std::vector<Hwnd> WindowList::listed_windows() const {
  std::lock_guard lock(listed_mutex_);
  return listed_;
}

bool WindowList::is_listed(Hwnd hwnd) const {
  std::lock_guard lock(listed_mutex_);
  return std::find(listed_.begin(), listed_.end(), hwnd) != listed_.end();
}

WindowList& window_list() {
  static WindowList list;
  return list;
}

std::vector<std::uint8_t> current_session_info(std::string_view value_name) {
  return current_session_info(value_name, windows_build());
}

std::vector<std::uint8_t> current_session_info(std::string_view value_name, std::uint32_t build) {
  if (build >= 1 && build < 22000) {
    if (auto session = platform::process_id_to_session_id(platform::current_process_id())) {
      auto bytes =
          read_hkcu_value_bytes(fmt::format(fmt::runtime(kSessionDesktopsKey), *session), value_name);
      if (!bytes.empty()) return bytes;
    }
  }
  return read_hkcu_value_bytes(kDesktopsKey, value_name);
}

bool is_shown_window(Hwnd hwnd) { return platform::is_window(hwnd) && platform::is_window_visible(hwnd); }

void install_window_list_commands(CommandHandlers& h) {
  h.note_foreground = [](Call&, NoteForegroundArgs&) -> Outcome {
    window_list().note_foreground_window();
    return Answer(Json(nullptr));
  };
  h.windows_list = [](Call& call, WindowsListArgs&) -> Outcome {
    auto label = calling_window(call);
    if (!label) return std::unexpected(std::move(label.error()));
    const TaskbarApps mode = call.services().prefs.taskbar_apps();
    spawn_blocking(
        [reply = std::make_shared<ReplyHandle>(call.take_reply()), mode, label = std::move(*label)] {
          // The pool's threads never enter an apartment of their own; joining the process's
          // multithreaded one lets the virtual desktop manager answer here too.
          platform::co_initialize_ex(platform::kCOINIT_MULTITHREADED);
          reply->answer_json(window_list().windows_list_job(mode, label));
        });
    return Answer(Json(nullptr));
  };
}

std::function<std::vector<Json>(const std::vector<std::string>& devices)> dock_window_lists(
    const Prefs& prefs) {
  return [&prefs](const std::vector<std::string>& devices) {
    return window_list().bar_window_list_json(prefs.taskbar_apps(), devices);
  };
}

}  // namespace velmoth
