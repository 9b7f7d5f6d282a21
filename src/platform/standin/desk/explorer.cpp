#include "platform/standin/desk/explorer.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "platform/standin/machine.hpp"

namespace velmoth::platform::desk {
namespace {

namespace fs = std::filesystem;

// Holds an flock on the record's lock file for its lifetime.
class FileLock {
 public:
  FileLock(const std::string& path, bool exclusive) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0 && ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FileLock() {
    if (fd_ >= 0) {
      ::flock(fd_, LOCK_UN);
      ::close(fd_);
    }
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

std::string lock_path(const Desk& k) { return explorer_state_path(k) + ".lock"; }

bool stamp_of(const std::string& path, std::uint64_t out[3]) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  out[0] = static_cast<std::uint64_t>(st.st_ino);
  out[1] = static_cast<std::uint64_t>(st.st_size);
  out[2] = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  return true;
}

Rect tray_rect(const Monitor& m, std::int32_t height) {
  const auto h = static_cast<std::int32_t>(height * m.scale + 0.5);
  return Rect{m.rect.left, m.rect.bottom - h, m.rect.right, m.rect.bottom};
}

Hwnd make_window(Desk& k, const char* cls, const char* title, Rect r, bool visible, bool topmost,
                 bool at_bottom) {
  WindowRec w;
  w.cls = cls;
  w.title = title;
  w.pid = k.explorer.pid;
  w.tid = k.processes[k.explorer.pid].tid;
  w.style = WS_POPUP;
  w.ex_style = topmost ? WS_EX_TOOLWINDOW : 0;
  w.topmost = topmost;
  w.rect = r;
  w.visible = visible;
  return add_window(k, std::move(w), at_bottom);
}

void write_record(Desk& k) {
  const std::string path = explorer_state_path(k);
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  Json rec = Json::object();
  rec["state"] = k.explorer.state;
  const WindowRec* tray = find(k, k.explorer.tray);
  rec["shown"] = tray == nullptr || tray->visible;
  Json hidden = Json::array();
  for (auto& [dev, h] : k.explorer.secondary)
    if (const WindowRec* w = find(k, h); w != nullptr && !w->visible) hidden.push_back(dev);
  rec["secondary_hidden"] = hidden;
  FileLock fl(lock_path(k), true);
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << dump_json(rec);
    if (!out) return;
  }
  fs::rename(tmp, path, ec);
  stamp_of(path, k.explorer.file_stamp);
}

}  // namespace

std::string machine_dir(const Desk& k) {
  if (!k.machine_dir_override.empty()) return k.machine_dir_override;
  return machine_folder();
}

std::string explorer_state_path(const Desk& k) { return machine_dir(k) + "/desk/explorer-taskbar.json"; }

void explorer_write(Desk& k) {
  if (k.explorer.running) write_record(k);
}

void explorer_sync(Desk& k) {
  if (!k.explorer.running) return;
  const std::string path = explorer_state_path(k);
  std::uint64_t stamp[3];
  if (!stamp_of(path, stamp)) return;
  if (stamp[0] == k.explorer.file_stamp[0] && stamp[1] == k.explorer.file_stamp[1] &&
      stamp[2] == k.explorer.file_stamp[2])
    return;
  std::string text;
  {
    FileLock fl(lock_path(k), false);
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    stamp_of(path, k.explorer.file_stamp);
  }
  auto rec = parse_json(text);
  if (!rec || !rec->is_object()) return;
  const std::uint32_t state = rec->value("state", k.explorer.state);
  const bool shown = rec->value("shown", true);
  std::set<std::string> hidden;
  if (auto it = rec->find("secondary_hidden"); it != rec->end() && it->is_array())
    for (const auto& v : *it)
      if (v.is_string()) hidden.insert(v.get<std::string>());
  const bool state_changed = state != k.explorer.state;
  k.explorer.state = state;
  apply_show(k, k.explorer.tray, shown ? SW_SHOWNA : SW_HIDE, 0);
  for (auto& [dev, h] : k.explorer.secondary) apply_show(k, h, hidden.contains(dev) ? SW_HIDE : SW_SHOWNA, 0);
  if (state_changed) recompute_work_areas(k);
}

void start_explorer(Desk& k) {
  if (k.explorer.running) return;
  ProcessRec p;
  p.pid = new_sim_id(k);
  p.tid = new_sim_id(k);
  p.created_ms = static_cast<std::int64_t>(now_ms());
  p.image = "C:\\Windows\\explorer.exe";
  k.explorer.pid = p.pid;
  k.processes[p.pid] = std::move(p);
  k.explorer.running = true;
  k.explorer.secondary.clear();
  const Monitor* primary = primary_monitor(k);
  Rect all{};
  if (primary != nullptr) all = primary->rect;
  k.explorer.progman = make_window(k, "Progman", "Program Manager", all, true, false, true);
  if (primary != nullptr)
    k.explorer.tray = make_window(k, "Shell_TrayWnd", "", tray_rect(*primary, k.explorer.bar_height), true, true, false);
  explorer_follow_monitors(k);
  // The record in the machine folder says whether the taskbars are shown and auto-hide.
  k.explorer.file_stamp[0] = k.explorer.file_stamp[1] = k.explorer.file_stamp[2] = 0;
  explorer_sync(k);
  recompute_work_areas(k);
}

void stop_explorer(Desk& k) {
  if (!k.explorer.running) return;
  std::vector<Hwnd> own;
  for (auto& [h, w] : k.windows)
    if (w.pid == k.explorer.pid) own.push_back(h);
  for (Hwnd h : own) remove_window(k, h);
  k.processes.erase(k.explorer.pid);
  k.explorer = ExplorerRec{false, 0, 0, 0, {}, k.explorer.state, k.explorer.refuse_autohide,
                           k.explorer.bar_height, {0, 0, 0}};
  // The app-bar registrations lived in Explorer. Other programs' bars come back as soon as
  // they hear "TaskbarCreated"; the simulation keeps theirs, this process must register again.
  std::erase_if(k.app_bars, [&](const AppBar& b) {
    const WindowRec* w = find(k, b.hwnd);
    return w == nullptr || w->pid == k.own_pid;
  });
  recompute_work_areas(k);
}

void restart_explorer(Desk& k) {
  stop_explorer(k);
  start_explorer(k);
  explorer_reshow(k);
  post_to_all_top_level(k, registered_message(k, "TaskbarCreated"), 0, 0);
}

void explorer_follow_monitors(Desk& k) {
  if (!k.explorer.running) return;
  std::set<std::string> wanted;
  for (const Monitor& m : k.monitors) {
    if (m.primary) continue;
    wanted.insert(m.device);
    if (k.explorer.secondary.contains(m.device)) continue;
    k.explorer.secondary[m.device] =
        make_window(k, "Shell_SecondaryTrayWnd", "", tray_rect(m, k.explorer.bar_height), true, true, false);
  }
  for (auto it = k.explorer.secondary.begin(); it != k.explorer.secondary.end();) {
    if (wanted.contains(it->first)) {
      ++it;
      continue;
    }
    remove_window(k, it->second);
    it = k.explorer.secondary.erase(it);
  }
  if (const Monitor* primary = primary_monitor(k)) {
    if (WindowRec* t = find(k, k.explorer.tray)) set_rect(k, *t, tray_rect(*primary, k.explorer.bar_height));
    if (WindowRec* p = find(k, k.explorer.progman)) set_rect(k, *p, primary->rect);
  }
  for (const Monitor& m : k.monitors)
    if (auto it = k.explorer.secondary.find(m.device); it != k.explorer.secondary.end())
      if (WindowRec* t = find(k, it->second)) set_rect(k, *t, tray_rect(m, k.explorer.bar_height));
}

void explorer_reshow(Desk& k) {
  if (!k.explorer.running) return;
  apply_show(k, k.explorer.tray, SW_SHOWNA, 0);
  for (auto& [dev, h] : k.explorer.secondary) apply_show(k, h, SW_SHOWNA, 0);
  write_record(k);
}

}  // namespace velmoth::platform::desk
