// The desk's notification area: the programs that keep tray icons, Explorer's own model of
// them, and the screen-reader switch. Programs speak the tray protocol as Windows programs do:
// a WM_COPYDATA block to the first top-level "Shell_TrayWnd", and the same icons again when
// they hear "TaskbarCreated". Those re-adds run on a thread of the notification area's own,
// never under the desk lock (the desk only queues them).
//
// Lock order: the desk lock before this module's lock; nothing here calls into the desk (or a
// window procedure) while holding this module's lock.
#include "platform/standin/desk/tray_area.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "base/text.hpp"
#include "platform/device_notify.hpp"
#include "platform/display.hpp"
#include "platform/input.hpp"
#include "platform/message.hpp"
#include "platform/shell_shared.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/desk/tray_control.hpp"
#include "platform/standin/internal.hpp"
#include "platform/standin/version_info_control.hpp"
#include "platform/window.hpp"

namespace velmoth::platform {

namespace {
// A program's icon can exist twice here: as the copy its program keeps in Area::programs, and as
// an entry in Explorer's model, which changes when a tray record is applied. The tray calls edit
// the kept copy under the area's mutex, release it, then lay out a 964-byte block and send it;
// foreign_copy_data takes the blocks meant for Explorer's taskbar and applies them to the model.
// foreign_posted queues an owner, and one worker thread sends its kept icons again and writes the
// model to disk. Device notices and the screen-reader switch keep their state outside Area.
std::atomic<bool> g_screen_reader{false};
std::atomic<bool> g_keep_record{false};  // Explorer's model is written to the machine folder
}  // namespace

std::optional<bool> get_screen_reader() { return g_screen_reader.load(); }

namespace {
// Windows registered for device notices, with the interface classes they asked for; classes
// that registration refuses (tests).
std::mutex g_device_mutex;
std::map<Hwnd, std::vector<std::string>> g_device_windows;
std::vector<std::string> g_refused_classes;
std::uint64_t g_next_device_handle = 1;
}  // namespace

// The window is checked under the desk lock, which is released before the device mutex is taken,
// so the two are not nested here. Handles count up from 1, which leaves 0 free to mean failure: no
// such window, or a refused class.
std::uint64_t register_device_notification(Hwnd hwnd, const std::string& interface_class) {
  {
    auto l = desk::lock();
    if (desk::find(desk::d(), hwnd) == nullptr) return 0;
  }
  std::lock_guard lock(g_device_mutex);
  if (std::find(g_refused_classes.begin(), g_refused_classes.end(), interface_class) !=
      g_refused_classes.end())
    return 0;
  g_device_windows[hwnd].push_back(interface_class);
  return g_next_device_handle++;
}

bool input_desktop_open() {
  auto l = desk::lock();
  return !desk::d().session_locked;
}

// Process 0 clears the grant and answers false; the stored value is overwritten either way, so one
// process at most holds the grant.
bool allow_set_foreground_window(std::uint32_t process_id) {
  auto l = desk::lock();
  desk::d().foreground_grant_pid = process_id;
  return process_id != 0;
}

namespace desk {
namespace {

using control::ExplorerAppBarCall;
using control::ExplorerTrayIcon;
using control::TrayGuid;
using control::TrayIcon;

constexpr std::uint32_t kSignature = 0x34753423;
constexpr std::uint32_t kNIF_MESSAGE = 0x01, kNIF_ICON = 0x02, kNIF_TIP = 0x04, kNIF_STATE = 0x08,
                        kNIF_INFO = 0x10, kNIF_GUID = 0x20;
constexpr std::uint32_t kABM_GETTASKBARPOS = 5;

// The mutex guards every other field. The condition variable serves both directions: it wakes the
// worker when there is work, and tray_settle when a round of re-adds has ended.
struct Area {
  std::mutex mutex;
  std::condition_variable cv;
  std::map<Hwnd, std::vector<TrayIcon>> programs;  // by owner window
  // Explorer's model belongs to one taskbar window; a new Explorer starts empty.
  Hwnd explorer_tray = 0;
  std::vector<ExplorerTrayIcon> explorer_icons;
  std::size_t explorer_records = 0;
  std::vector<ExplorerAppBarCall> app_bar_calls;
  std::deque<Hwnd> readd;      // owners that heard "TaskbarCreated"
  bool model_changed = false;  // Explorer took a record since its model was last written
  // True while the worker sends icons for an owner it has already taken off `readd`; without it an
  // empty queue would look like finished work.
  bool busy = false;
  bool worker_started = false;
};
Area& area() {
  static Area* a = new Area();  // the worker may outlive static destruction
  return *a;
}

// Little-endian, so the bytes 23 34 75 34 give 0x34753423. There is no bounds check: the caller
// makes sure that at + 4 lies within the block.
std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  return v;
}
void put_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Writes at most units - 1 characters and no terminator, so it relies on a buffer filled with
// zeros. A field of 128 units holds 127 characters and the rest of a longer text is dropped.
void put_text(std::vector<std::uint8_t>& b, std::size_t at, std::size_t units, const std::u16string& text) {
  for (std::size_t i = 0; i < text.size() && i + 1 < units; ++i) {
    b[at + 2 * i] = static_cast<std::uint8_t>(text[i]);
    b[at + 2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
  }
}
// Stops at the first zero character, at the end of the field or at the end of the block, whichever
// comes first, so a cut block gives the part of the text that it still holds.
std::string text_at(std::span<const std::uint8_t> b, std::size_t at, std::size_t units) {
  std::u16string t;
  for (std::size_t i = 0; i < units && at + 2 * i + 1 < b.size(); ++i) {
    const char16_t c = static_cast<char16_t>(b[at + 2 * i] | (b[at + 2 * i + 1] << 8));
    if (c == 0) break;
    t.push_back(c);
  }
  return from_utf16_lossy(t);
}

// Explorer's reading of a tray record: the fields the block holds, by the same offsets.
std::int64_t explorer_takes_tray_record(Area& a, std::span<const std::uint8_t> b) {
  // Counted before any check, so malformed and refused records are part of the total too.
  ++a.explorer_records;
  // 20 bytes reach just past the uid at offset 16, the least that identifies an icon by window and
  // uid.
  if (b.size() < 20 || u32_at(b, 0) != kSignature) return 0;
  const std::uint32_t message = u32_at(b, 4);
  // A field past the end of a short block reads as 0. A 20-byte block thus has no flags, and an
  // add made with it stores an icon with no tip, picture or callback.
  const auto field = [&](std::size_t at) { return at + 4 <= b.size() ? u32_at(b, at) : 0u; };
  const std::uint32_t hwnd = field(12), uid = field(16), flags = field(20);
  std::optional<TrayGuid> guid;
  // The GUID ends at 944 + 16 = 960. A shorter block that sets the flag is matched by window and
  // uid instead.
  if ((flags & kNIF_GUID) && b.size() >= 960) {
    guid.emplace();
    std::memcpy(guid->data(), b.data() + 944, 16);
  }
  // With a GUID in the record, window and uid play no part in the match, so a modify can come from
  // another window than the add did.
  auto it = std::find_if(a.explorer_icons.begin(), a.explorer_icons.end(), [&](const ExplorerTrayIcon& e) {
    return guid ? e.guid == guid : (e.hwnd == hwnd && e.uid == uid);
  });
  // Window and uid are overwritten each time, which moves an icon found by its GUID to the
  // sender's window. The other fields change only when their flag is set, so a modify with just a
  // new tip keeps the old picture.
  const auto apply = [&](ExplorerTrayIcon& e) {
    e.hwnd = hwnd;
    e.uid = uid;
    if (flags & kNIF_MESSAGE) e.callback = field(24);
    if (flags & kNIF_ICON) e.icon = field(28);
    if (flags & kNIF_TIP) e.tip = text_at(b, 32, 128);
  };
  switch (message) {
    case 0:  // NIM_ADD
      // An icon that is already held is refused and left as it was. Re-adds after a restart
      // succeed because foreign_copy_data empties the model when the taskbar window changes.
      if (it != a.explorer_icons.end()) return 0;
      a.explorer_icons.push_back(ExplorerTrayIcon{});
      a.explorer_icons.back().guid = guid;
      apply(a.explorer_icons.back());
      return 1;
    case 1:  // NIM_MODIFY
      if (it == a.explorer_icons.end()) return 0;
      apply(*it);
      return 1;
    case 2:  // NIM_DELETE
      if (it == a.explorer_icons.end()) return 0;
      a.explorer_icons.erase(it);
      return 1;
    case 4:  // NIM_SETVERSION
      if (it == a.explorer_icons.end()) return 0;
      it->version = field(808);
      return 1;
    // Other messages change nothing; the answer tells whether the icon is held.
    default: return it != a.explorer_icons.end() ? 1 : 0;
  }
}

// Explorer's side of an app-bar block: it opens the shared block in its own process, answers
// ABM_GETTASKBARPOS with its taskbar's rectangle written into it.
std::int64_t explorer_takes_app_bar(Desk& k, Area& a, std::span<const std::uint8_t> b) {
  // The app-bar message is read at offset 40 and the 8-byte shared-memory handle at 48 to 55;
  // shorter blocks are dropped without being recorded.
  if (b.size() < 64) return 0;
  ExplorerAppBarCall call;
  call.message = u32_at(b, 40);
  std::uint64_t handle = 0;
  for (int i = 0; i < 8; ++i) handle |= static_cast<std::uint64_t>(b[48 + i]) << (8 * i);
  const std::span<std::uint8_t> block = sh_lock_shared(handle, k.explorer.pid);
  if (!block.empty()) {
    // The rectangle fills offsets 16 to 31, hence the minimum of 32 bytes. Negative coordinates
    // keep their two's complement form: a left edge of -1920 is stored as 0xFFFFF880. If the
    // taskbar window is not found, four zeros are written.
    if (call.message == kABM_GETTASKBARPOS && block.size() >= 32) {
      const WindowRec* tray = find(k, k.explorer.tray);
      const Rect r = tray != nullptr ? tray->rect : Rect{};
      std::vector<std::uint8_t> bytes(block.begin(), block.end());
      put_u32(bytes, 16, static_cast<std::uint32_t>(r.left));
      put_u32(bytes, 20, static_cast<std::uint32_t>(r.top));
      put_u32(bytes, 24, static_cast<std::uint32_t>(r.right));
      put_u32(bytes, 28, static_cast<std::uint32_t>(r.bottom));
      std::copy(bytes.begin(), bytes.end(), block.begin());
    }
    // Copied before the unlock, since `block` is a view of the shared memory, and after the
    // rectangle was written, so the recorded call includes Explorer's answer. A handle that did
    // not open is recorded with an empty block and answered with 0.
    call.block.assign(block.begin(), block.end());
    (void)sh_unlock_shared(block);
  }
  a.app_bar_calls.push_back(std::move(call));
  return block.empty() ? 0 : 1;
}

// The colour holds blue in its third byte and red in its lowest: 0x4080f0 has blue 0x40, green
// 0x80 and red 0xf0. The top byte is ignored, and each pixel is opaque.
Hicon make_icon(std::uint32_t colour) {
  constexpr int kSize = 16;
  std::vector<std::uint8_t> bgra(kSize * kSize * 4), mask(kSize * kSize, 0);
  for (int i = 0; i < kSize * kSize; ++i) {
    bgra[4 * i] = static_cast<std::uint8_t>(colour >> 16);
    bgra[4 * i + 1] = static_cast<std::uint8_t>(colour >> 8);
    bgra[4 * i + 2] = static_cast<std::uint8_t>(colour);
    bgra[4 * i + 3] = 255;
  }
  return create_icon(kSize, kSize, std::move(bgra), std::move(mask));
}

std::vector<std::uint8_t> add_record(Hwnd owner, const TrayIcon& icon, std::uint32_t message) {
  control::TrayRecordFields f;
  f.message = message;
  f.hwnd = static_cast<std::uint32_t>(owner);
  f.uid = icon.uid;
  f.flags = kNIF_MESSAGE | kNIF_ICON | kNIF_TIP | kNIF_STATE | (icon.guid ? kNIF_GUID : 0);
  f.callback = icon.callback;
  f.icon = static_cast<std::uint32_t>(icon.icon);
  f.tip = to_utf16(icon.tip);
  f.state = icon.hidden ? 1 : 0;
  f.state_mask = 1;
  f.version = icon.version;
  if (icon.guid) f.guid = *icon.guid;
  return control::tray_record(f);
}

// The icons a program adds: NIM_ADD, then NIM_SETVERSION for an icon with a version.
std::optional<std::int64_t> send_add(Hwnd owner, const TrayIcon& icon) {
  const auto added = control::tray_send(owner, 1, add_record(owner, icon, 0));
  if (icon.version != 0) (void)control::tray_send(owner, 1, add_record(owner, icon, 4));
  return added;
}

// A program's icons, kept to add again on "TaskbarCreated"; the one record of `uid` replaced.
void keep_icon(Area& a, Hwnd owner, const TrayIcon& icon) {
  auto& icons = a.programs[owner];
  std::erase_if(icons, [&](const TrayIcon& i) { return i.uid == icon.uid; });
  icons.push_back(icon);
}

std::string guid_hex(const TrayGuid& g) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : g) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Explorer goes on when this process ends: its model is written to the machine folder after
// each record it took, bursts taken together (on the notification area's thread, without its
// lock).
void write_explorer_tray() {
  const std::string path = control::explorer_tray_file();
  std::error_code ec;
  // The folder is not created here; where it is missing, nothing is written. The path and the
  // model are both fetched through calls that take the desk lock, so no lock may be held on the
  // way in.
  if (!std::filesystem::is_directory(std::filesystem::path(path).parent_path(), ec)) return;
  // Through a fresh temporary file renamed over it: a link planted at either name is replaced,
  // never written through.
  (void)standin::write_host_file(path, dump_json(explorer_tray_json()));
}

void worker_main() {
  Area& a = area();
  for (;;) {
    std::unique_lock lock(a.mutex);
    a.cv.wait(lock, [&] { return !a.readd.empty() || a.model_changed; });
    // Re-adds go before the file, so the records they cause can share one later write.
    if (a.readd.empty()) {
      // Cleared before the model is read: a record that arrives during the write sets the flag
      // again and causes another write, so its change is not lost.
      a.model_changed = false;
      lock.unlock();
      write_explorer_tray();
      continue;
    }
    const Hwnd owner = a.readd.front();
    a.readd.pop_front();
    // Set under the same lock as the pop, so tray_settle cannot see the queue empty and the worker
    // idle in between.
    a.busy = true;
    // A copy, because the sends below run with the mutex released while other threads may change
    // the list. An owner that is no longer known gives an empty list.
    std::vector<TrayIcon> icons;
    if (auto it = a.programs.find(owner); it != a.programs.end()) icons = it->second;
    lock.unlock();
    for (const auto& icon : icons) (void)send_add(owner, icon);
    lock.lock();
    a.busy = false;
    a.cv.notify_all();
  }
}

// Under the area's lock.
void start_worker(Area& a) {
  // The caller's lock guards the flag, so one thread is started at most. It never ends, and it
  // first blocks on the mutex until the caller lets go.
  if (!a.worker_started) {
    a.worker_started = true;
    std::thread(worker_main).detach();
  }
  a.cv.notify_all();
}

}  // namespace

// No value means that the window is not Explorer's running taskbar; 0 means that the taskbar got
// the block but refused it or did not know its kind.
std::optional<std::int64_t> foreign_copy_data(Desk& k, Hwnd to, std::uint64_t dw_data,
                                              std::span<const std::uint8_t> bytes) {
  if (!k.explorer.running || to != k.explorer.tray) return std::nullopt;
  Area& a = area();
  std::lock_guard lock(a.mutex);
  // A restart is noticed here, at the first block the new taskbar window gets. Until then the old
  // model stays in place, which is why explorer_tray_icons compares the window as well.
  if (a.explorer_tray != to) {
    a.explorer_tray = to;
    a.explorer_icons.clear();
    a.explorer_records = 0;
    a.app_bar_calls.clear();
  }
  if (dw_data == 1) {
    if (g_keep_record.load()) {
      // Set ahead of the change itself, which is fine because the worker needs this mutex to see
      // the flag. Refused records set it too, as they raise the count.
      a.model_changed = true;
      start_worker(a);
    }
    return explorer_takes_tray_record(a, bytes);
  }
  if (dw_data == 0) return explorer_takes_app_bar(k, a, bytes);
  return 0;
}

// The caller holds the desk lock, so this just queues the owner. Windows that keep no icons are
// ignored, and an owner that hears the message twice is queued twice.
void foreign_posted(Desk& k, Hwnd to, std::uint32_t msg) {
  if (msg != registered_message(k, "TaskbarCreated")) return;
  Area& a = area();
  std::lock_guard lock(a.mutex);
  if (!a.programs.contains(to)) return;
  start_worker(a);
  a.readd.push_back(to);
  a.cv.notify_all();
}

void apply_tray_scenario(Desk& k, const std::vector<ScenarioTrayIcon>& icons) {
  g_screen_reader.store(false);
  Area& a = area();
  std::lock_guard lock(a.mutex);
  a.programs.clear();
  // Set now so that the first real block does not look like one for a new taskbar and wipe the
  // icons placed below.
  a.explorer_tray = k.explorer.running ? k.explorer.tray : 0;
  a.explorer_icons.clear();
  a.explorer_records = 0;
  a.app_bar_calls.clear();
  a.readd.clear();
  std::map<std::string, Hwnd> owners;
  for (const auto& s : icons) {
    // One owner window per program path: the first icon of a path creates it, and later ones find
    // it here. The version description is therefore taken from the path's first icon.
    Hwnd& owner = owners[s.exe];
    if (owner == 0) {
      std::uint32_t pid = 0;
      for (const auto& [id, p] : k.processes)
        if (p.image == s.exe && !p.ended) pid = id;
      if (pid == 0) {
        ProcessRec p;
        p.pid = new_sim_id(k);
        p.tid = new_sim_id(k);
        p.image = s.exe;
        pid = p.pid;
        k.processes[pid] = std::move(p);
      }
      WindowRec w;
      w.cls = "TrayOwner";
      w.pid = pid;
      w.tid = k.processes[pid].tid;
      w.style = kWS_POPUP;
      owner = add_window(k, std::move(w), true);
      // 0x0409 is US English and 0x04b0 is code page 1200 (Unicode); the string table's key is the
      // two joined as hex digits.
      if (!s.description.empty())
        standin::set_version_resource(s.exe, {{{0x0409, 0x04b0}}, {{"040904b0", s.description}}});
    }
    TrayIcon icon;
    icon.uid = s.uid;
    icon.tip = s.tip;
    icon.version = s.version;
    // Derived from the path's length, so it is the same on each run. For 20 characters, 20 *
    // 0x10305 = 0x143C64, and the XOR with 0x3070c0 gives 0x244CA4. Paths of equal length share a
    // colour.
    icon.icon = make_icon(0x3070c0 ^ static_cast<std::uint32_t>(s.exe.size() * 0x10305));
    a.programs[owner].push_back(icon);
    // The records are applied directly because both locks are held here and a send would need the
    // area's mutex again. They count like sent ones: an icon with a version adds 2 to the total.
    if (a.explorer_tray != 0) {
      explorer_takes_tray_record(a, add_record(owner, icon, 0));
      if (icon.version != 0) explorer_takes_tray_record(a, add_record(owner, icon, 4));
    }
  }
}

bool screen_reader_on_locked() { return g_screen_reader.load(); }

void keep_explorer_tray_record(bool on) { g_keep_record.store(on); }

Json explorer_tray_json() {
  Json icons = Json::array();
  for (const ExplorerTrayIcon& e : control::explorer_tray_icons())
    icons.push_back(Json{{"hwnd", e.hwnd},
                         {"uid", e.uid},
                         {"guid", e.guid ? Json(guid_hex(*e.guid)) : Json(nullptr)},
                         {"tip", e.tip},
                         {"icon", e.icon},
                         {"callback", e.callback},
                         {"version", e.version}});
  return Json{{"icons", std::move(icons)}, {"records", control::explorer_tray_records()}};
}

}  // namespace desk

namespace desk::control {

// The layout closes without overlap: the tip takes 32 + 2 * 128 = 288, the info text 296 + 2 * 256
// = 808. The zero fill supplies the text terminators and the gaps that have no field.
std::vector<std::uint8_t> tray_record(const TrayRecordFields& f) {
  std::vector<std::uint8_t> b(964, 0);
  put_u32(b, 0, f.signature);
  put_u32(b, 4, f.message);
  put_u32(b, 8, f.cb_size);
  put_u32(b, 12, f.hwnd);
  put_u32(b, 16, f.uid);
  put_u32(b, 20, f.flags);
  put_u32(b, 24, f.callback);
  put_u32(b, 28, f.icon);
  put_text(b, 32, 128, f.tip);
  put_u32(b, 288, f.state);
  put_u32(b, 292, f.state_mask);
  put_text(b, 296, 256, f.info);
  put_u32(b, 808, f.version);
  std::memcpy(b.data() + 944, f.guid.data(), 16);
  return b;
}

Hwnd open_tray_program(const std::string& exe) {
  FakeWindow w;
  w.exe = exe;
  w.class_name = "TrayOwner";
  w.rect = Rect{};
  w.style = kWS_POPUP;
  w.visible = false;
  return open_window(w);
}

std::optional<std::int64_t> tray_add(Hwnd owner, const TrayIcon& icon) {
  TrayIcon kept = icon;
  // With no colour given, one is derived from the owner's handle, so a program's icons look alike.
  // OR-ing in 0x202020 keeps each channel at 0x20 or more, away from black.
  if (kept.icon == 0)
    kept.icon = make_icon(kept.colour != 0 ? kept.colour
                                           : static_cast<std::uint32_t>(owner * 2654435761u) | 0x202020);
  {
    Area& a = area();
    std::lock_guard lock(a.mutex);
    // Kept before the send, so an icon that no taskbar took is still added when the next
    // "TaskbarCreated" comes.
    keep_icon(a, owner, kept);
  }
  return send_add(owner, kept);
}

std::size_t tray_flood(Hwnd owner, std::uint32_t first_uid, std::uint32_t count) {
  TrayIcon icon;
  icon.icon = make_icon(0x4080f0);
  icon.version = 4;
  std::size_t taken = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    icon.uid = first_uid + i;
    icon.tip = "Icon " + std::to_string(icon.uid);
    {
      Area& a = area();
      std::lock_guard lock(a.mutex);
      keep_icon(a, owner, icon);
    }
    // A missing answer counts as 0, and so does a uid that Explorer already holds. With version 4
    // set, each icon sends two records, so 100 icons raise Explorer's record count by up to 200.
    if (send_add(owner, icon).value_or(0) != 0) ++taken;
  }
  return taken;
}

std::size_t tray_delete_all(Hwnd owner) {
  // The uids are copied first because tray_delete takes the same mutex and erases from the list.
  // The result counts the icons kept, whatever Explorer answered.
  std::vector<std::uint32_t> uids;
  {
    Area& a = area();
    std::lock_guard lock(a.mutex);
    if (auto it = a.programs.find(owner); it != a.programs.end())
      for (const auto& i : it->second) uids.push_back(i.uid);
  }
  for (std::uint32_t uid : uids) (void)tray_delete(owner, uid);
  return uids.size();
}

bool flash_window(Hwnd window) {
  auto l = lock();
  Desk& k = d();
  WindowRec* w = find(k, window);
  if (w == nullptr || !w->top_level()) return false;
  w->flashing = true;
  shell_notice(k, kHSHELL_FLASH, window);
  return true;
}

std::optional<std::int64_t> tray_modify(Hwnd owner, std::uint32_t uid, const std::string& tip,
                                        std::uint32_t colour, std::optional<bool> hidden,
                                        const std::string& balloon) {
  TrayIcon icon;
  {
    Area& a = area();
    std::lock_guard lock(a.mutex);
    auto& icons = a.programs[owner];
    auto it = std::find_if(icons.begin(), icons.end(), [&](const TrayIcon& i) { return i.uid == uid; });
    // No value is also what a missing taskbar gives, so the caller cannot tell an unknown uid from
    // an unsent record.
    if (it == icons.end()) return std::nullopt;
    it->tip = tip;
    if (hidden) it->hidden = *hidden;
    icon = *it;
  }
  // The flags name what is to change; the tip is always among them, so an empty `tip` clears the
  // old one. The picture and state fields are filled in regardless and count only with their flag.
  std::uint32_t flags = kNIF_TIP | (icon.guid ? kNIF_GUID : 0);
  if (colour != 0) {
    icon.icon = make_icon(colour);
    flags |= kNIF_ICON;
    // The picture was made without the mutex, so the icon is looked up afresh instead of through
    // the earlier iterator, which another thread's change could have invalidated.
    Area& a = area();
    std::lock_guard lock(a.mutex);
    for (auto& i : a.programs[owner])
      if (i.uid == uid) i.icon = icon.icon;
  }
  if (hidden) flags |= kNIF_STATE;
  if (!balloon.empty()) flags |= kNIF_INFO;
  TrayRecordFields f;
  f.message = 1;
  f.hwnd = static_cast<std::uint32_t>(owner);
  f.uid = uid;
  f.flags = flags;
  f.icon = static_cast<std::uint32_t>(icon.icon);
  f.tip = to_utf16(tip);
  f.state = icon.hidden ? 1 : 0;
  f.state_mask = 1;
  f.info = to_utf16(balloon);
  if (icon.guid) f.guid = *icon.guid;
  return tray_send(owner, 1, tray_record(f));
}

std::optional<std::int64_t> tray_delete(Hwnd owner, std::uint32_t uid) {
  std::optional<TrayGuid> guid;
  {
    Area& a = area();
    std::lock_guard lock(a.mutex);
    auto& icons = a.programs[owner];
    // The GUID is read before the erase: Explorer matches an icon by the GUID in the record, so
    // the delete should name it the same way. A uid that is not kept is still sent, with window
    // and uid alone.
    for (const auto& i : icons)
      if (i.uid == uid) guid = i.guid;
    std::erase_if(icons, [&](const TrayIcon& i) { return i.uid == uid; });
  }
  TrayRecordFields f;
  f.message = 2;
  f.hwnd = static_cast<std::uint32_t>(owner);
  f.uid = uid;
  if (guid) {
    f.flags = kNIF_GUID;
    f.guid = *guid;
  }
  return tray_send(owner, 1, tray_record(f));
}

std::optional<std::int64_t> tray_send(Hwnd from, std::uint64_t dw_data, std::span<const std::uint8_t> bytes) {
  // Looked up for each send, so a taskbar made since the last one is found. The first window of
  // that class gets the block, whether or not it is Explorer's.
  const Hwnd tray = find_window_ex(0, 0, std::string("Shell_TrayWnd"), std::nullopt);
  if (tray == 0) return std::nullopt;
  CopyData cd;
  cd.data = dw_data;
  cd.size = static_cast<std::uint32_t>(bytes.size());
  cd.bytes = bytes.data();
  return send_message_timeout(tray, kWM_COPYDATA, static_cast<std::uint64_t>(from),
                              reinterpret_cast<std::int64_t>(&cd), kSMTO_ABORTIFHUNG, 4000);
}

void tray_settle() {
  Area& a = area();
  std::unique_lock lock(a.mutex);
  // Waits for the re-adds alone; a write of Explorer's model may still be pending.
  a.cv.wait(lock, [&] { return a.readd.empty() && !a.busy; });
}

std::vector<ExplorerTrayIcon> explorer_tray_icons() {
  Hwnd tray = 0;
  {
    auto l = lock();
    tray = d().explorer.running ? d().explorer.tray : 0;
  }
  Area& a = area();
  std::lock_guard lock(a.mutex);
  // The desk lock is already released here. A model that belongs to an earlier taskbar window
  // counts as empty, even before the new one has taken its first block.
  if (tray == 0 || a.explorer_tray != tray) return {};
  return a.explorer_icons;
}

std::string explorer_tray_file() {
  auto l = lock();
  return machine_dir(d()) + "/desk/explorer-tray.json";
}

std::size_t explorer_tray_records() {
  Area& a = area();
  std::lock_guard lock(a.mutex);
  return a.explorer_records;
}

std::vector<ExplorerAppBarCall> explorer_app_bar_calls() {
  Area& a = area();
  std::lock_guard lock(a.mutex);
  return a.app_bar_calls;
}

void device_change(const std::string& interface_class, bool arrival) {
  // The targets are collected first, so that the device mutex is not held while the desk lock is
  // taken. A window that registered the class twice is listed once and gets one message.
  std::vector<Hwnd> targets;
  {
    std::lock_guard lock(g_device_mutex);
    for (const auto& [h, classes] : g_device_windows)
      if (std::find(classes.begin(), classes.end(), interface_class) != classes.end()) targets.push_back(h);
  }
  auto l = lock();
  for (Hwnd h : targets)
    (void)post_to(d(), h, kWM_DEVICECHANGE, arrival ? kDBT_DEVICEARRIVAL : kDBT_DEVICEREMOVECOMPLETE, 0);
}

void refuse_device_notifications(const std::string& interface_class, bool refused) {
  std::lock_guard lock(g_device_mutex);
  // Erased first, so refusing a class twice leaves one entry and a single call lifts it. Windows
  // registered earlier stay registered.
  std::erase(g_refused_classes, interface_class);
  if (refused) g_refused_classes.push_back(interface_class);
}

void power_status_change() {
  auto l = lock();
  post_to_all_top_level(d(), kWM_POWERBROADCAST, 10, 0);
}

void set_screen_reader(bool on) {
  // The exchange stores the new value before the message is posted, so a window that asks on
  // hearing it gets the new state. Setting the current value again posts nothing.
  if (g_screen_reader.exchange(on) == on) return;
  auto l = lock();
  post_to_all_top_level(d(), kWM_SETTINGCHANGE, kSPI_SETSCREENREADER, 0);
}

}  // namespace desk::control
}  // namespace velmoth::platform
