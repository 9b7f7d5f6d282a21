/*
 * Plays Explorer's part on the simulated desk: its process, its desktop and taskbar windows, and a
 * JSON record in the machine folder through which processes share the taskbar state.
 * start_explorer makes the windows and then lays the record over them. From then on explorer_write
 * publishes this process's state and explorer_sync takes in what others wrote, telling a change by
 * the file's stamp. The functions work on the Desk they are given and do not take the desk lock
 * themselves; the callers in display.cpp already hold it.
 */
#include "platform/standin/desk/explorer.hpp"

#include <sys/stat.h>

#include <climits>
#include <expected>
#include <optional>
#include <set>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "platform/standin/machine.hpp"
#include "platform/standin/machine_file.hpp"

namespace velmoth::platform::desk {
namespace {

using standin::MachineFileLock;

constexpr std::size_t kMaxRecordBytes = 64 * 1024;

// What the record holds: Explorer's ABS_* state bits, whether the main taskbar is shown, and
// the devices of the secondary taskbars that are hidden.
struct Record {
  std::uint32_t state = 0;
  bool shown = true;
  std::set<std::string> secondary_hidden;
};

// The record as write_record writes it; members may be missing (their defaults), but one of
// another type makes the record damaged. The reason when it is.
std::expected<Record, std::string> record_from(std::string_view text, std::uint32_t state) {
  if (text.size() > kMaxRecordBytes) return std::unexpected(std::string("larger than 64 KB"));
  auto j = parse_json_strict(text);
  if (!j) return std::unexpected(j.error());
  if (!j->is_object()) return std::unexpected(std::string("not an object"));
  // A missing "state" keeps the caller's value, a missing "shown" means shown, and a missing list
  // means that no secondary taskbar is hidden.
  Record rec{state, true, {}};
  if (auto it = j->find("state"); it != j->end()) {
    // Compared as 64 bits before narrowing, or 4294967296 would pass as 0.
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > UINT32_MAX)
      return std::unexpected(std::string("\"state\" is not a 32-bit number"));
    rec.state = it->get<std::uint32_t>();
  }
  if (auto it = j->find("shown"); it != j->end()) {
    if (!it->is_boolean()) return std::unexpected(std::string("\"shown\" is not true or false"));
    rec.shown = it->get<bool>();
  }
  if (auto it = j->find("secondary_hidden"); it != j->end()) {
    if (!it->is_array()) return std::unexpected(std::string("\"secondary_hidden\" is not a list"));
    for (const auto& v : *it) {
      if (!v.is_string())
        return std::unexpected(std::string("\"secondary_hidden\" holds a value that is not a device name"));
      rec.secondary_hidden.insert(v.get<std::string>());
    }
  }
  return rec;
}

// The lock is a file beside the record, so taking it does not depend on the record being there.
std::string lock_path(const Desk& k) { return explorer_state_path(k) + ".lock"; }

// Inode, size and modification time in nanoseconds together tell one writing of the file from the
// next, even when the new text has the same length. On failure `out` is left untouched.
bool stamp_of(const std::string& path, std::uint64_t out[3]) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  out[0] = static_cast<std::uint64_t>(st.st_ino);
  out[1] = static_cast<std::uint64_t>(st.st_size);
  out[2] = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000ull +
           static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  return true;
}

Rect tray_rect(const Monitor& m, std::int32_t height) {
  // Adding 0.5 before the cut rounds to the nearest pixel: a height of 30 at scale 1.25 is 37.5
  // and becomes 38, so on a monitor with bottom 1080 the bar starts at 1042.
  const auto h = static_cast<std::int32_t>(height * m.scale + 0.5);
  return Rect{m.rect.left, m.rect.bottom - h, m.rect.right, m.rect.bottom};
}

Hwnd make_window(Desk& k, const char* cls, const char* title, Rect r, bool visible, bool topmost,
                 bool at_bottom) {
  WindowRec w;
  w.cls = cls;
  w.title = title;
  w.pid = k.explorer.pid;
  // Explorer's pid and process entry must be in place before this call: the lookup would otherwise
  // insert an empty process, and stop_explorer finds the windows to remove by this pid.
  w.tid = k.processes[k.explorer.pid].tid;
  w.style = kWS_POPUP;
  w.ex_style = topmost ? kWS_EX_TOOLWINDOW : 0;
  w.topmost = topmost;
  w.rect = r;
  w.visible = visible;
  return add_window(k, std::move(w), at_bottom);
}

void write_record(Desk& k) {
  const std::string path = explorer_state_path(k);
  Json rec = Json::object();
  rec["state"] = k.explorer.state;
  const WindowRec* tray = find(k, k.explorer.tray);
  // A taskbar window that does not exist counts as shown, so its absence is not recorded as a
  // hidden bar.
  rec["shown"] = tray == nullptr || tray->visible;
  Json hidden = Json::array();
  for (auto& [dev, h] : k.explorer.secondary)
    if (const WindowRec* w = find(k, h); w != nullptr && !w->visible) hidden.push_back(dev);
  rec["secondary_hidden"] = hidden;
  // Other processes do not see this change when it cannot be written; this one goes on with it.
  auto lock = MachineFileLock::take(lock_path(k), MachineFileLock::Mode::Exclusive);
  if (!lock) return log_line("desk: the taskbar record was not written: " + lock.error().text());
  if (auto written = standin::write_machine_file(path, dump_json(rec)); !written)
    return log_line("desk: the taskbar record was not written: " + written.error().text());
  // Stamped while the file lock is still held, so read_record sees this process's own write as
  // unchanged and does not apply it again.
  stamp_of(path, k.explorer.file_stamp);
}

// Reads the record when it changed since this process last read or wrote it. Nothing when it
// is missing, unchanged, cannot be read (logged) or was damaged (set aside and logged).
std::optional<Record> read_record(Desk& k) {
  const std::string path = explorer_state_path(k);
  std::uint64_t stamp[3];
  if (!stamp_of(path, stamp)) return std::nullopt;
  if (stamp[0] == k.explorer.file_stamp[0] && stamp[1] == k.explorer.file_stamp[1] &&
      stamp[2] == k.explorer.file_stamp[2])
    return std::nullopt;
  // Exclusive: a damaged record is set aside under the lock, never under another reader.
  auto lock = MachineFileLock::take(lock_path(k), MachineFileLock::Mode::Exclusive);
  // The stamp stays old here, so the next call tries again, unlike after a failed read below.
  if (!lock) {
    log_line("desk: the taskbar record was not read: " + lock.error().text());
    return std::nullopt;
  }
  auto bytes = standin::read_machine_file(path, kMaxRecordBytes);
  if (!bytes) {
    log_line("desk: the taskbar record was not read: " + bytes.error().text());
    stamp_of(path, k.explorer.file_stamp);  // said once, not at every call
    return std::nullopt;
  }
  if (!*bytes) return std::nullopt;
  // Stamped again under the lock, because the file may have been replaced since the first look. It
  // comes before parsing, so the same damaged text is not parsed at every call.
  stamp_of(path, k.explorer.file_stamp);
  // The current state is passed as the default, so a record without "state" changes nothing there.
  auto rec = record_from(**bytes, k.explorer.state);
  if (!rec) {
    standin::set_aside_damaged(path, rec.error());
    return std::nullopt;
  }
  return std::move(*rec);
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
  const auto rec = read_record(k);
  if (!rec) return;
  // Compared before the assignment below, or a change would never show and the work areas would
  // keep their old size.
  const bool state_changed = rec->state != k.explorer.state;
  k.explorer.state = rec->state;
  apply_show(k, k.explorer.tray, rec->shown ? kSW_SHOWNA : kSW_HIDE, 0);
  // The record names only hidden bars, so a secondary taskbar it does not mention is shown.
  for (auto& [dev, h] : k.explorer.secondary)
    apply_show(k, h, rec->secondary_hidden.contains(dev) ? kSW_HIDE : kSW_SHOWNA, 0);
  if (state_changed) recompute_work_areas(k);
}

// True means the file must be left alone, which includes the cases where that cannot be decided.
// False comes only when there is no record or a damaged one was successfully set aside.
bool explorer_record_kept(Desk& k) {
  const std::string path = explorer_state_path(k);
  auto lock = MachineFileLock::take(lock_path(k), MachineFileLock::Mode::Exclusive);
  if (!lock) return true;  // cannot tell: leave it to the next read
  auto bytes = standin::read_machine_file(path, kMaxRecordBytes);
  if (!bytes) return true;  // there, though not readable: never written over
  if (!*bytes) return false;
  // Only whether the text parses matters here, so the state passed in is a placeholder.
  if (auto rec = record_from(**bytes, 0); !rec) {
    if (!standin::set_aside_damaged(path, rec.error())) return true;
    return false;
  }
  return true;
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
  // Set before the calls below, since explorer_follow_monitors and explorer_sync return at once
  // while it is false.
  k.explorer.running = true;
  k.explorer.secondary.clear();
  const Monitor* primary = primary_monitor(k);
  Rect all{};
  if (primary != nullptr) all = primary->rect;
  k.explorer.progman = make_window(k, "Progman", "Program Manager", all, true, false, true);
  if (primary != nullptr)
    k.explorer.tray =
        make_window(k, "Shell_TrayWnd", "", tray_rect(*primary, k.explorer.bar_height), true, true, false);
  explorer_follow_monitors(k);
  // The record in the machine folder says whether the taskbars are shown and auto-hide.
  k.explorer.file_stamp[0] = k.explorer.file_stamp[1] = k.explorer.file_stamp[2] = 0;
  explorer_sync(k);
  // Needed even after the sync, which recomputes only when the state changed; the new taskbar
  // takes its room without a record too.
  recompute_work_areas(k);
}

void stop_explorer(Desk& k) {
  if (!k.explorer.running) return;
  // The handles are collected first because removing windows inside the loop could invalidate its
  // iterator.
  std::vector<Hwnd> own;
  for (auto& [h, w] : k.windows)
    if (w.pid == k.explorer.pid) own.push_back(h);
  for (Hwnd h : own) remove_window(k, h);
  k.processes.erase(k.explorer.pid);
  // State, refuse_autohide and bar_height outlive Explorer; the pid, window handles, secondary
  // bars and stamp are cleared.
  k.explorer = ExplorerRec{
      false, 0, 0, 0, {}, k.explorer.state, k.explorer.refuse_autohide, k.explorer.bar_height, {0, 0, 0}};
  // The app-bar registrations lived in Explorer. Other programs' bars come back as soon as
  // they hear "TaskbarCreated"; the simulation keeps theirs, this process must register again.
  std::erase_if(k.app_bars, [&](const AppBar& b) {
    // A bar whose window is gone is dropped along with this process's own.
    const WindowRec* w = find(k, b.hwnd);
    return w == nullptr || w->pid == k.own_pid;
  });
  recompute_work_areas(k);
}

// The order matters: start_explorer may hide taskbars as the record says, explorer_reshow then
// shows them and writes that down, and the message goes out last, when the new windows exist.
void restart_explorer(Desk& k) {
  stop_explorer(k);
  start_explorer(k);
  explorer_reshow(k);
  post_to_all_top_level(k, registered_message(k, "TaskbarCreated"), 0, 0);
}

// Safe to repeat: it adds missing bars, drops those no longer wanted, then places them. If the
// primary moves from DISPLAY1 to DISPLAY2, DISPLAY1 gains a secondary bar and DISPLAY2 loses its
// own.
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
    // erase returns the next element, so the loop advances here without ++it, which would skip
    // one.
    it = k.explorer.secondary.erase(it);
  }
  if (const Monitor* primary = primary_monitor(k)) {
    if (WindowRec* t = find(k, k.explorer.tray)) set_rect(k, *t, tray_rect(*primary, k.explorer.bar_height));
    if (WindowRec* p = find(k, k.explorer.progman)) set_rect(k, *p, primary->rect);
  }
  // Bars that were kept are placed again too, as their monitor's rectangle or scale may have
  // changed.
  for (const Monitor& m : k.monitors)
    if (auto it = k.explorer.secondary.find(m.device); it != k.explorer.secondary.end())
      if (WindowRec* t = find(k, it->second)) set_rect(k, *t, tray_rect(m, k.explorer.bar_height));
}

void explorer_reshow(Desk& k) {
  if (!k.explorer.running) return;
  apply_show(k, k.explorer.tray, kSW_SHOWNA, 0);
  for (auto& [dev, h] : k.explorer.secondary) apply_show(k, h, kSW_SHOWNA, 0);
  write_record(k);
}

}  // namespace velmoth::platform::desk
