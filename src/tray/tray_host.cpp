/*
 * Stands in for Explorer's taskbar: a window of the same class on its own thread receives the icon
 * and app bar messages that programs send, keeps the icons in the shared table and passes the
 * messages on to Explorer. A table change sets the dirty flag and posts a message, which starts a
 * short timer; when it fires, the list is compared with the one last sent and emitted if it
 * differs. A second timer keeps the window in front and drops icons whose owner window is gone.
 * `tray_host_outlets` must run before `start_tray_host` for the thread to report a failed start.
 */
#include "tray/tray_host.hpp"

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "bar/bar_windows.hpp"
#include "bar/bars.hpp"
#include "bar/taskbar.hpp"
#include "bar/winevent_hooks.hpp"
#include "base/log.hpp"
#include "base/panic.hpp"
#include "core/core_services.hpp"
#include "core/icons.hpp"
#include "core/windows_build.hpp"
#include "platform/display.hpp"
#include "platform/message.hpp"
#include "platform/process.hpp"
#include "platform/shell_shared.hpp"
#include "platform/window.hpp"
#include "tray/tray_entries.hpp"
#include "tray/tray_items.hpp"
#include "tray/tray_record.hpp"

namespace velmoth {
namespace {

using platform::Hwnd;

constexpr const char* kTrayClass = "Shell_TrayWnd";
constexpr std::uint64_t kListTimer = 1;
constexpr std::uint64_t kHealthTimer = 2;
constexpr std::uint32_t kListDelayMs = 250;
constexpr std::uint32_t kFastMs = 2'000;
constexpr std::uint32_t kSlowMs = 15'000;
constexpr std::uint32_t kIdleSlowMs = 120'000;
constexpr std::uint32_t kForwardMs = 400;
constexpr std::uint32_t kWM_COMMAND = 0x0111;

// The start-up handshake between the host thread and its callers. `mutex` guards `ready` and
// `thread`; `cv` is signalled once the window exists or could not be made.
struct HostThread {
  std::mutex mutex;
  std::condition_variable cv;
  bool ready = false;
  std::thread thread;
};
HostThread& host_thread() {
  // Never deleted, so the host thread can still use it while static objects are being destroyed.
  static HostThread* t = new HostThread();
  return *t;
}

// `found` separates "no Explorer taskbar" from an answer of 0, because icon senders get a
// different reply in the two cases.
struct Forwarded {
  bool found = false;
  std::int64_t result = 0;
};

// The message to Explorer's taskbar window, at most 400 ms when Explorer hangs.
Forwarded forward_to_taskbar(std::uint32_t msg, std::uint64_t wparam, std::int64_t lparam) {
  const auto taskbars = find_shell_window();
  if (taskbars.empty()) return {};
  const auto r = platform::send_message_timeout(taskbars.front(), msg, wparam, lparam,
                                                platform::kSMTO_ABORTIFHUNG, kForwardMs);
  // A timed-out call still counts as found, with result 0, so the sender learns that Explorer did
  // not take the message.
  return {true, r.value_or(0)};
}

// Lowers Explorer's hidden taskbars and puts the host at the top with the first taskbar's
// rectangle, so that a search by class meets the host first and its position reads like the real
// one. Without a taskbar only the order changes.
void place_tray_window(Hwnd host) {
  {
    // The lock covers both the check and the lowering, so the code that shows the taskbar under
    // the same lock cannot act between them.
    std::lock_guard lock(taskbar_window_lock());
    const auto since = taskbar_shown_since();
    // For 2 s after the taskbar was shown nothing is lowered, because it may not yet report itself
    // visible.
    const bool just_shown = since && std::chrono::steady_clock::now() - *since < std::chrono::seconds(2);
    if (!just_shown) {
      // A window with nothing below it is already last and is left alone. The move is asynchronous
      // so that a hung Explorer cannot hold up this thread.
      for (Hwnd explorer : find_shell_window())
        if (!platform::is_window_visible(explorer) &&
            platform::get_window(explorer, platform::kGW_HWNDNEXT) != 0)
          (void)platform::set_window_pos(explorer, platform::kHWND_BOTTOM, 0, 0, 0, 0,
                                         platform::kSWP_ASYNCWINDOWPOS | platform::kSWP_NOACTIVATE |
                                             platform::kSWP_NOMOVE | platform::kSWP_NOSIZE);
    }
  }
  const auto taskbars = find_shell_window();
  const auto rect = taskbars.empty() ? std::nullopt : platform::get_window_rect(taskbars.front());
  if (rect) {
    (void)platform::set_window_pos(host, platform::kHWND_TOP, rect->left, rect->top, rect->width(),
                                   rect->height(), platform::kSWP_NOACTIVATE);
  } else {
    (void)platform::set_window_pos(host, platform::kHWND_TOP, 0, 0, 0, 0,
                                   platform::kSWP_NOACTIVATE | platform::kSWP_NOMOVE | platform::kSWP_NOSIZE);
  }
}

void log_once(std::atomic<bool>& flag, const std::string& line) {
  // The exchange lets just one caller see false, so the line is written once even if two threads
  // get here together.
  if (!flag.exchange(true)) log_line(line);
}

// The window's message handler. It lives on the host thread's stack and is called from that
// thread's message loop, so its own fields need no lock; what it shares with the commands is in
// `TrayState`.
class TrayHost {
 public:
  explicit TrayHost(TrayHostOutlets outlets) : out_(std::move(outlets)) {
    dirty_message_ = platform::register_window_message("VelMothTrayDirty");
    fast_message_ = platform::register_window_message("VelMothTrayFast");
    taskbar_created_ = platform::register_window_message("TaskbarCreated");
  }

  std::int64_t handle(Hwnd hwnd, std::uint32_t msg, std::uint64_t wparam, std::int64_t lparam) {
    if (msg == platform::kWM_DESTROY) {
      // Cleared before the loop is told to quit, so that `mark_tray_dirty` stops posting to a
      // window that is going away.
      tray_state().window.store(0);
      platform::post_quit_message(0);
      return 0;
    }
    if (msg == platform::kWM_COPYDATA) return copy_data(wparam, lparam);
    if (msg == platform::kWM_TIMER) {
      if (wparam == kHealthTimer)
        health_check(hwnd);
      else
        list_update(hwnd);
      return 0;
    }
    // Starts the list timer instead of sending at once, so a burst of icon changes within 250 ms
    // ends in one event.
    if (msg == dirty_message_) {
      (void)platform::set_timer(hwnd, kListTimer, kListDelayMs);
      return 0;
    }
    if (msg == fast_message_) {
      // The timer is restarted only when it was slow; restarting a fast one on each request could
      // keep putting off the health check.
      if (tray_state().interval_ms.exchange(kFastMs) != kFastMs)
        (void)platform::set_timer(hwnd, kHealthTimer, kFastMs);
      return 0;
    }
    if (msg == taskbar_created_) {
      explorer_restart_check(hwnd);
      return 0;
    }
    // Programs that found this window in place of the taskbar send it commands and private
    // messages meant for Explorer. Registered messages start at 0xC000 and so fall outside this
    // range.
    if (msg == kWM_COMMAND || (msg >= 0x0400 && msg <= 0xBFFF)) return relay(msg, wparam, lparam);
    return platform::def_window_proc(hwnd, msg, wparam, lparam);
  }

 private:
  std::uint32_t build() const { return out_.windows_build ? out_.windows_build() : 0; }

  // Sorts the block by its tag: 1 is an icon record, 0 with data an app bar record, and anything
  // else goes to Explorer unread.
  std::int64_t copy_data(std::uint64_t wparam, std::int64_t lparam) {
    const auto* cd = reinterpret_cast<const platform::CopyData*>(lparam);
    const bool has_data = cd != nullptr && cd->bytes != nullptr && cd->size != 0;
    if (cd != nullptr && cd->data == 1) return tray_record(wparam, lparam, *cd, has_data);
    if (cd != nullptr && cd->data == 0 && has_data) return app_bar_record(wparam, lparam, *cd);
    return forward_to_taskbar(platform::kWM_COPYDATA, wparam, lparam).result;
  }

  // With no Explorer to ask, an icon sender is told 1, success, since the host itself can hold the
  // icon.
  static std::int64_t tray_answer(const Forwarded& f) { return f.found ? f.result : 1; }

  // Reads the record, copies the icon, lets Explorer answer, and only then updates the table. The
  // sender gets Explorer's answer whether or not an entry was made here.
  std::int64_t tray_record(std::uint64_t wparam, std::int64_t lparam, const platform::CopyData& cd,
                           bool has_data) {
    const auto pass = [&] { return tray_answer(forward_to_taskbar(platform::kWM_COPYDATA, wparam, lparam)); };
    if (!has_data) return pass();
    TrayState& s = tray_state();
    const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(cd.bytes), cd.size);
    auto read = read_tray_record(bytes, build());
    if (!read) {
      if (read.error().logged)
        log_once(s.logged_icon,
                 fmt::format("tray: {} block of {} bytes is not the known layout: passed to Explorer unread",
                             "icon", cd.size));
      return pass();
    }
    const TrayRecord& r = *read;
    const Hwnd owner = tray_hwnd(r.hwnd);
    // An add for a window that no longer exists would leave an entry for the next health check to
    // remove, so it never enters the table.
    if (r.message == kNIM_ADD && !platform::is_window(owner)) return pass();
    // The icon belongs to the process of the window the record names (WM_COPYDATA's wParam
    // is the sender's own word, so it proves nothing about who sent it).
    const std::uint32_t owner_pid = platform::get_window_thread_process_id(owner).process_id;
    // The handle belongs to the sender, which may destroy it once its call returns, so the copy is
    // made before the answer goes back.
    platform::Hicon copy = 0;
    if ((r.flags & kNIF_ICON) && r.icon != 0)
      copy = platform::copy_icon(static_cast<platform::Hicon>(r.icon));
    const std::int64_t answer = pass();  // Explorer first, before the table changes
    {
      std::lock_guard lock(s.table_mutex);
      // Once an entry has the copy it also destroys it; zeroing the local variable prevents a
      // second destroy below.
      if (apply_record(s, r, copy, owner_pid)) copy = 0;
    }
    if (copy != 0) (void)platform::destroy_icon(copy);
    return answer;
  }

  // Under the table lock; true when the icon copy went into an entry.
  bool apply_record(TrayState& s, const TrayRecord& r, platform::Hicon copy, std::uint32_t owner_pid) {
    // Finds the entry, settles the picture's key, applies the change and then checks whether the
    // visible list differs. The early returns of false leave the table as it was and hand the copy
    // back to the caller.
    auto at = find_tray_entry(s.table, r);
    // The caps stop new entries only; a repeated add for an icon already in the table still
    // updates it.
    if (r.message == kNIM_ADD && !at && !tray_entry_allowed(s, owner_pid)) {
      log_once(s.logged_cap, fmt::format("tray: process {} is past its {} icons (or the table past {}): "
                                         "further icons are passed to Explorer only",
                                         owner_pid, kTrayEntriesPerProcess, kTrayEntriesTotal));
      return false;
    }
    const bool picture = (r.message == kNIM_ADD || r.message == kNIM_MODIFY) && copy != 0;
    std::uint32_t key = 0;
    if (picture) {
      // The same source handle with a key already made counts as the same picture, which saves
      // drawing it again for each tip or state change.
      if (at && s.table[*at].icon_handle == r.icon && s.table[*at].icon_key != 0) {
        key = s.table[*at].icon_key;
      } else if (at || r.message == kNIM_ADD) {
        // If drawing fails the key stays 0, and `tray_icon_value` falls back to the sender's
        // handle.
        if (auto png = icon_png(copy, 32)) {
          key = icon_key_of(*png);
          // An existing entry's own key is used, because a record without GUID can match an entry
          // that has one; the record's window and uid would then file the picture under a key no
          // page asks for.
          cache_tray_icon(s, at ? tray_key(s.table[*at]) : tray_key(r.guid, r.hwnd, r.uid), key,
                          std::move(*png));
        }
      }
    }
    bool took_copy = false;
    switch (r.message) {
      case kNIM_ADD:
        if (!at) {
          TrayEntry e;
          e.guid = r.guid;
          e.process_id = owner_pid;
          s.table.push_back(std::move(e));
          at = s.table.size() - 1;
        }
        apply_icon_data(s.table[*at], r, copy, key);
        // Follows the same flag as `apply_icon_data`, so the answer agrees with whether the entry
        // really stored the copy.
        took_copy = (r.flags & kNIF_ICON) != 0;
        break;
      case kNIM_MODIFY:
        // A change to an unknown icon makes no entry; an add is needed first.
        if (!at) return false;
        apply_icon_data(s.table[*at], r, copy, key);
        took_copy = (r.flags & kNIF_ICON) != 0;
        break;
      case kNIM_SETVERSION:
        if (!at) return false;
        s.table[*at].version = r.version;
        break;
      case kNIM_DELETE:
        if (!at) return false;
        if (s.table[*at].icon != 0) (void)platform::destroy_icon(s.table[*at].icon);
        s.table.erase(s.table.begin() + static_cast<std::ptrdiff_t>(*at));
        // Must follow the erase, since pruning keeps each picture whose key is still in the table.
        prune_icon_cache(s);
        break;
      default: return false;
    }
    detect_change(s);
    return took_copy;
  }

  // Under the table lock.
  static void detect_change(TrayState& s) {
    // An update is already due and will read the table afresh, so building and comparing the list
    // now would be wasted.
    if (s.dirty.load()) return;
    const Json now = tray_items(s);
    TrayListChange change;
    {
      std::lock_guard lock(s.last_mutex);
      change = compare_tray_lists(s.last_list, now);
    }
    // Changed tips alone matter to a screen reader but not to the eye, so without one they send
    // nothing.
    if (change == TrayListChange::shown || (change == TrayListChange::tips_only && screen_reader_on()))
      mark_tray_dirty();
  }

  // App bar requests carry a shared memory block tied to the sender's process. The block is copied
  // into one made for Explorer, the record is pointed at the copy, and Explorer's reply is written
  // back into the sender's block before the call returns.
  std::int64_t app_bar_record(std::uint64_t wparam, std::int64_t lparam, const platform::CopyData& cd) {
    TrayState& s = tray_state();
    const auto taskbars = find_shell_window();
    if (taskbars.empty()) return 0;
    const Hwnd explorer = taskbars.front();
    const auto pass = [&] { return forward_to_taskbar(platform::kWM_COPYDATA, wparam, lparam).result; };
    // A private copy of the record, since the handle and process id in it are rewritten before it
    // goes to Explorer.
    std::vector<std::uint8_t> copy(static_cast<const std::uint8_t*>(cd.bytes),
                                   static_cast<const std::uint8_t*>(cd.bytes) + cd.size);
    const std::uint32_t b = build();
    const auto view = read_app_bar_record(copy);
    // On builds 1 to 21999 the size and layout must match exactly. Other builds, and an unknown
    // build (0), need only a record that can be read.
    if (b >= 1 && b <= 21'999) {
      if (copy.size() != kAppBarRecordSize || !view || view->data_size != kAppBarDataSize) {
        log_once(s.logged_appbar, fmt::format("tray: {} block of {} bytes is not the known layout: passed to "
                                              "Explorer unread",
                                              "appbar", cd.size));
        return pass();
      }
    } else if (!view) {
      return pass();
    }
    // No shared block means nothing to translate, so the original message will do.
    if (view->shared == 0) return pass();
    const std::span<std::uint8_t> theirs = platform::sh_lock_shared(view->shared, view->process_id);
    if (theirs.empty()) return pass();
    const std::uint32_t explorer_pid = platform::get_window_thread_process_id(explorer).process_id;
    // Limits the copy to the known data size, or to the sender's block if that is smaller, so the
    // read stays inside it.
    const std::size_t n = std::min(theirs.size(), kAppBarDataSize);
    const platform::SharedHandle mine = platform::sh_alloc_shared(theirs.first(n), explorer_pid);
    if (mine == 0) {
      (void)platform::sh_unlock_shared(theirs);
      return 0;
    }
    // Names the new block and this process as its origin, so that Explorer opens the copy and not
    // the sender's block.
    rewrite_app_bar_record(copy, mine, static_cast<std::uint32_t>(platform::current_process_id()));
    platform::CopyData relay{0, static_cast<std::uint32_t>(copy.size()), copy.data()};
    const auto answer = platform::send_message_timeout(explorer, platform::kWM_COPYDATA, wparam,
                                                       reinterpret_cast<std::int64_t>(&relay),
                                                       platform::kSMTO_ABORTIFHUNG, kForwardMs);
    const std::span<std::uint8_t> reply = platform::sh_lock_shared(mine, explorer_pid);
    if (!reply.empty()) {
      // The smaller of the two lengths bounds the copy, as either block may be shorter than the
      // other.
      std::copy_n(reply.begin(), std::min(reply.size(), theirs.size()), theirs.begin());
      (void)platform::sh_unlock_shared(reply);
    }
    (void)platform::sh_free_shared(mine, explorer_pid);
    (void)platform::sh_unlock_shared(theirs);
    return answer.value_or(0);
  }

  static std::int64_t relay(std::uint32_t msg, std::uint64_t wparam, std::int64_t lparam) {
    // A sender that waits gets Explorer's result. A posted message has nobody waiting, so it is
    // posted on and cannot stall this thread.
    if (platform::in_send_message()) return forward_to_taskbar(msg, wparam, lparam).result;
    const auto taskbars = find_shell_window();
    if (!taskbars.empty()) (void)platform::post_message(taskbars.front(), msg, wparam, lparam);
    return 0;
  }

  // Runs every 2 s, or every 15 s once the user has been idle for 120 s. It puts the window back
  // in front, checks that programs would find it, and drops icons whose owner window has gone.
  void health_check(Hwnd host) {
    TrayState& s = tray_state();
    const std::uint32_t idle = out_.idle_ms ? out_.idle_ms() : 0;
    const std::uint32_t interval = idle >= kIdleSlowMs ? kSlowMs : kFastMs;
    if (s.interval_ms.exchange(interval) != interval) (void)platform::set_timer(host, kHealthTimer, interval);
    place_tray_window(host);
    // Searching by class as other programs do shows whose window they would reach.
    const bool ours = platform::find_window_ex(0, 0, std::string(kTrayClass), std::nullopt) == host;
    // Only the change from not found to found is announced, so programs add their icons again to
    // this window and are not asked at each check. The first successful check announces too, as
    // the flag starts false.
    if (ours && !s.ours_found.load()) (void)broadcast_taskbar_created();
    s.ours_found.store(ours);

    std::size_t entries = 0, shown = 0;
    {
      std::lock_guard lock(s.table_mutex);
      std::vector<TrayEntry> gone;
      std::vector<TrayEntry> kept;
      // Splitting into two lists keeps the surviving icons in the order they came.
      for (auto& e : s.table) (platform::is_window(tray_hwnd(e.hwnd)) ? kept : gone).push_back(std::move(e));
      s.table = std::move(kept);
      {
        std::lock_guard owners(s.owner_mutex);
        // Owner names stay while at least one entry has their window; a later program could
        // otherwise get a reused handle's old name.
        std::erase_if(s.owners, [&](const auto& row) {
          return std::none_of(s.table.begin(), s.table.end(),
                              [&](const TrayEntry& e) { return e.hwnd == row.first; });
        });
      }
      if (!gone.empty()) {
        for (auto& e : gone)
          if (e.icon != 0) (void)platform::destroy_icon(e.icon);
        prune_icon_cache(s);
        mark_tray_dirty();
      }
      // The counts are taken at the seventh check, about 14 s after the start at the fast pace,
      // when programs have had time to add their icons; they are logged once, outside the lock.
      if (ticks_ == 6) {
        entries = s.table.size();
        shown = tray_items(s).size();
      }
    }
    if (++ticks_ == 7) log_line(fmt::format("tray: {} icons received ({} shown)", entries, shown));
  }

  // Windows timers repeat, so the timer is killed first to make it fire once per request.
  void list_update(Hwnd host) {
    TrayState& s = tray_state();
    (void)platform::kill_timer(host, kListTimer);
    // The flag is cleared before the table is read, so a change made during the read marks it
    // again and gets an update of its own.
    if (!s.dirty.exchange(false)) return;
    Json now;
    {
      std::lock_guard lock(s.table_mutex);
      now = tray_items(s);
    }
    {
      std::lock_guard lock(s.last_mutex);
      const TrayListChange change = compare_tray_lists(s.last_list, now);
      if (change == TrayListChange::none || (change == TrayListChange::tips_only && !screen_reader_on()))
        return;
      // Stored under the lock that guarded the comparison, so that later changes are measured
      // against the list that is about to be sent.
      s.last_list = now;
    }
    // Emitted after both locks are released, so the receiver's work cannot block the commands or
    // lead back into a held lock.
    if (out_.emit_tray) out_.emit_tray(now);
  }

  // Runs on each "TaskbarCreated", including the host's own broadcast. Only a taskbar window that
  // differs from the remembered one counts as a restart; a missing one is remembered as 0, so its
  // return counts as well.
  void explorer_restart_check(Hwnd host) {
    place_tray_window(host);
    const auto taskbars = find_shell_window();
    const Hwnd now = taskbars.empty() ? 0 : taskbars.front();
    const Hwnd before = tray_state().last_explorer.exchange(now);
    if (now != 0 && now != before) {
      if (out_.send_window_event) out_.send_window_event(WindowEventMessage::explorer_restarted);
      if (out_.rehook_show_hide) out_.rehook_show_hide();
    }
  }

  TrayHostOutlets out_;
  std::uint32_t dirty_message_ = 0;
  std::uint32_t fast_message_ = 0;
  std::uint32_t taskbar_created_ = 0;
  int ticks_ = 0;
};

// Sets the window and the flag under the mutex, so a waiter cannot miss the signal between its
// test and its sleep. A window of 0 reports failure and still wakes the waiters.
void ready(Hwnd window) {
  HostThread& t = host_thread();
  std::lock_guard lock(t.mutex);
  tray_state().window.store(window);
  t.ready = true;
  t.cv.notify_all();
}

// Window, timers and message loop must share this thread, because Windows delivers a window's
// messages to the thread that made it. Letting WM_COPYDATA and "TaskbarCreated" through the
// message filter lets programs of lower privilege reach the window even when this one runs
// elevated.
void tray_thread_main(TrayHostOutlets outlets, CoreServices* services) {
  TrayHost host(std::move(outlets));
  // The taskbar as it is now; only a later, different one counts as Explorer restarting.
  {
    const auto taskbars = find_shell_window();
    tray_state().last_explorer.store(taskbars.empty() ? 0 : taskbars.front());
  }
  platform::WindowSpec spec;
  spec.class_name = kTrayClass;
  spec.style = platform::kWS_POPUP;
  spec.ex_style = platform::kWS_EX_TOOLWINDOW;
  spec.rect = platform::Rect{};
  // Captures `host` by reference, which holds because `host` outlives the message loop below.
  spec.proc = [&host](Hwnd h, std::uint32_t msg, std::uint64_t wp, std::int64_t lp) {
    return host.handle(h, msg, wp, lp);
  };
  const Hwnd window = platform::create_window(spec);
  if (window == 0) {
    if (services != nullptr) services->status.raise("tray", "");
    log_line("tray: could not create the tray window");
    ready(0);
    tray_state().thread_ended.store(true);
    return;
  }
  (void)platform::change_window_message_filter_ex(window, platform::kWM_COPYDATA, platform::kMSGFLT_ALLOW);
  (void)platform::change_window_message_filter_ex(window, platform::register_window_message("TaskbarCreated"),
                                                  platform::kMSGFLT_ALLOW);
  place_tray_window(window);
  // Called before the timers start: a change marked while there was no window could not post its
  // message, and the first list timer picks it up.
  ready(window);
  (void)platform::set_timer(window, kListTimer, kListDelayMs);
  (void)platform::set_timer(window, kHealthTimer, kFastMs);
  // The loop ends when WM_QUIT gives 0, or on a negative result, which means an error.
  platform::Msg msg;
  while (platform::get_message(msg) > 0) (void)platform::dispatch_message(msg);
  tray_state().thread_ended.store(true);
}

// Handed to the thread by pointer; it stays null when the outlets were not made by
// `tray_host_outlets`, and a failed window is then only logged.
std::atomic<CoreServices*> g_services{nullptr};

}  // namespace

// The outlets keep references to `services` and `bars`, so both must outlive the host thread.
TrayHostOutlets tray_host_outlets(CoreServices& services, Bars& bars) {
  g_services.store(&services);
  TrayHostOutlets out;
  out.emit_tray = [&services, &bars](const Json& list) {
    services.events.emit_to("bar", "tray", list);
    // The preference is read at each event, so a change takes effect with the next list.
    if (services.prefs.on(Pref::trayAll))
      for (const auto& w : bar_windows(bars)) services.events.emit_to(w.label, "tray", list);
  };
  out.windows_build = [] { return windows_build(); };
  out.send_window_event = [&services](WindowEventMessage kind) {
    if (const auto& f = services.hooks.bar.send_window_event) f(kind, 0);
  };
  out.rehook_show_hide = rehook_show_hide;
  return out;
}

// A previous thread must have been stopped and joined first: assigning over a joinable
// `std::thread` ends the program. The mutex is held until the new thread is stored, and `ready`
// waits for it.
bool start_tray_host(TrayHostOutlets outlets) {
  HostThread& t = host_thread();
  std::lock_guard lock(t.mutex);
  t.ready = false;
  tray_state().thread_ended.store(false);
  auto started = spawn_thread("velmoth-tray", [o = std::move(outlets)]() mutable {
    tray_thread_main(std::move(o), g_services.load());
  });
  if (!started) return false;
  t.thread = std::move(*started);
  return true;
}

Hwnd tray_host_window() { return tray_state().window.load(); }

bool tray_host_ended() { return tray_state().thread_ended.load(); }

Hwnd wait_tray_host_ready() {
  HostThread& t = host_thread();
  std::unique_lock lock(t.mutex);
  // Also gives up when there is no thread, so a failed start does not block the caller for ever.
  t.cv.wait(lock, [&] { return t.ready || !t.thread.joinable(); });
  return tray_state().window.load();
}

// WM_CLOSE destroys the window, which posts the quit message and ends the loop. The state is reset
// after the join, when the thread can no longer touch it.
void stop_tray_host_for_test() {
  const Hwnd window = wait_tray_host_ready();
  if (window != 0) (void)platform::post_message(window, platform::kWM_CLOSE, 0, 0);
  HostThread& t = host_thread();
  std::thread ending;
  {
    std::lock_guard lock(t.mutex);
    // Moved out so that the join happens without the mutex, which the thread may need in `ready`.
    ending = std::move(t.thread);
    t.ready = false;
  }
  if (ending.joinable()) ending.join();
  reset_tray_state();
}

void mark_tray_dirty() {
  TrayState& s = tray_state();
  // Only the first mark posts a message; later ones are covered until `list_update` clears the
  // flag.
  if (s.dirty.exchange(true)) return;
  if (const Hwnd window = s.window.load(); window != 0)
    (void)platform::post_message(window, platform::register_window_message("VelMothTrayDirty"), 0, 0);
}

std::uint32_t tray_health_interval_ms() { return tray_state().interval_ms.load(); }

bool broadcast_taskbar_created() {
  return platform::post_message(platform::kHWND_BROADCAST,
                                platform::register_window_message("TaskbarCreated"), 0, 0);
}

// If the setting cannot be read, no screen reader is assumed and changes to tips alone stay
// unsent.
bool screen_reader_on() { return platform::get_screen_reader().value_or(false); }

}  // namespace velmoth
