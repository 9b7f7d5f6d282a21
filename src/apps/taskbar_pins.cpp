/*
 * Turns shortcut folders into lists of link paths and App entries, and runs the blocking loops
 * that report changes in those folders. Folder paths come from environment variables;
 * collect_shortcuts walks them, and for the pins app_from_shortcut then makes an entry of each
 * link. A watcher loop occupies its thread for as long as the folder handle works, and reports
 * only through the callback or wake sender it was given. The pins command reads its list on the
 * STA worker, so its answer comes later than the handler's return.
 */
#include "apps/taskbar_pins.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <set>

#include "apps/sta_job.hpp"
#include "base/log.hpp"
#include "base/panic.hpp"
#include "base/text.hpp"
#include "platform/change_notification.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace velmoth {
namespace {

bool is_shortcut_name(std::string_view name) { return ends_with_ignoring_ascii_case(name, ".lnk"); }

// What identifies a folder however it was reached (links resolved); the path itself when that
// cannot be worked out.
std::string folder_identity(const std::string& folder) {
  // The error_code form keeps an unresolvable path from throwing. With the raw path as identity,
  // two routes to one folder count as two, and then only the depth limit ends a loop of links.
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(platform::to_host_path(folder), ec);
  return ec ? folder : canonical.string();
}

void collect_into(const std::string& folder, bool descend, int depth, std::set<std::string>& seen,
                  std::vector<std::string>& out) {
  // The top folder is depth 0, so depth 32 is still read and 33 is not. The identity goes into the
  // set before the folder is listed, so a link back to a parent stops here. Without `descend`
  // neither test applies.
  if (descend && (depth > kMaxShortcutDepth || !seen.insert(folder_identity(folder)).second)) return;
  auto entries = platform::list_folder(folder);
  if (!entries) return;
  for (const auto& entry : *entries) {
    const std::string path = platform::join_path(folder, entry.name);
    // Tested before the name, so a folder called "x.lnk" is not taken for a shortcut.
    if (entry.is_folder) {
      if (descend) collect_into(path, true, depth + 1, seen, out);
    } else if (is_shortcut_name(entry.name)) {
      out.push_back(path);
    }
  }
}

}  // namespace

Json app_entry_json(const AppEntry& entry) {
  Json j = Json::object();
  j["name"] = entry.name;
  j["path"] = entry.path;
  j["exe"] = entry.exe;
  j["aumid"] = entry.aumid;
  j["kind"] = entry.kind;
  if (entry.args) j["args"] = *entry.args;
  return j;
}

std::optional<std::string> env_folder_join(std::string_view variable, std::string_view relative) {
  const auto value = platform::get_env(variable);
  if (!value || value->empty()) {
    log_line(fmt::format("apps: %{}% is not set, {} is left out", variable, relative));
    return std::nullopt;
  }
  return platform::join_path(*value, relative);
}

std::vector<std::string> shortcut_folders() {
  std::vector<std::string> out;
  if (auto f = env_folder_join("ProgramData", kStartMenuPrograms)) out.push_back(*f);
  if (auto f = env_folder_join("APPDATA", kStartMenuPrograms)) out.push_back(*f);
  if (auto f = env_folder_join("APPDATA", kPinnedTaskbar)) out.push_back(*f);
  return out;
}

std::optional<std::string> pinned_taskbar_folder() { return env_folder_join("APPDATA", kPinnedTaskbar); }

void collect_shortcuts(const std::string& folder, bool descend, std::vector<std::string>& out) {
  std::set<std::string> seen;
  collect_into(folder, descend, 0, seen, out);
}

std::optional<std::vector<AppEntry>> read_taskbar_pins() {
  const auto folder = pinned_taskbar_folder();
  // Listed here as well because collect_shortcuts is silent about failure: this tells an
  // unreadable folder (none) from an empty one (an empty list).
  if (!folder || !platform::list_folder(*folder)) return std::nullopt;
  std::vector<std::string> links;
  collect_shortcuts(*folder, false, links);
  std::vector<AppEntry> entries;
  entries.reserve(links.size());
  for (const auto& link : links) entries.push_back(app_from_shortcut(link));
  return entries;
}

void watch_folder_loop(const std::string& folder, bool subtree, const std::function<void()>& quiet,
                       std::chrono::milliseconds quiet_period, const std::function<void()>& armed) {
  (void)platform::create_directories(folder);
  const std::uint32_t filter =
      subtree ? platform::kFILE_NOTIFY_CHANGE_FILE_NAME | platform::kFILE_NOTIFY_CHANGE_DIR_NAME
              : platform::kFILE_NOTIFY_CHANGE_FILE_NAME;
  auto handle = platform::ChangeNotification::find_first(folder, subtree, filter);
  if (!handle) {
    log_line(fmt::format("watch: cannot watch {}", folder));
    return;
  }
  if (armed) armed();
  for (;;) {
    if (handle->wait(std::nullopt) != platform::ChangeWait::Signalled) return;
    // A burst ends after a quiet period without another change.
    for (;;) {
      // Re-arms the handle before each timed wait. With 400 ms of quiet, changes at 0, 300 and 600
      // ms lead to one call at about 1000 ms.
      if (!handle->find_next()) return;
      const auto next = handle->wait(quiet_period);
      if (next == platform::ChangeWait::Failed) return;
      if (next == platform::ChangeWait::TimedOut) break;
    }
    // The handle is still armed while this runs, so a change made meanwhile is picked up by the
    // next wait.
    quiet();
  }
}

void watch_folder(const std::string& folder, WakeSender wake) {
  // Capturing by reference works because the loop blocks here. When it ends, `wake` is destroyed,
  // which lets the receiver notice that a sender has gone.
  watch_folder_loop(folder, true, [&wake] { wake.send(); });
}

void watch_pins_folder(const std::string& folder, const std::function<void()>& changed) {
  watch_folder_loop(folder, false, changed);
}

void install_pin_commands(CommandHandlers& h) {
  h.taskbar_pins = [](Call& call, TaskbarPinsArgs&) -> Outcome {
    answer_on_sta(
        call,
        []() -> Outcome {
          auto pins = read_taskbar_pins();
          if (!pins) return std::unexpected(std::string("taskbar read failed"));
          Json list = Json::array();
          for (const auto& p : *pins) list.push_back(app_entry_json(p));
          return Answer(std::move(list));
        },
        std::unexpected(std::string("taskbar read failed")));
    // The reply has already left with the job, so this value is not the list the page waits for.
    return Answer(Json(nullptr));
  };
}

}  // namespace velmoth
