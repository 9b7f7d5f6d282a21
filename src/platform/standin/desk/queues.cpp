// Per-thread message queues: posting, sending, registered messages, timers, and the loop
// that hands WinEvents, sent messages and queued window changes to their thread.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/standin/desk/program_calls.hpp"
#include "platform/standin/desk/program_icons.hpp"
#include "platform/standin/desk/state.hpp"
#include "platform/standin/desk/tray_area.hpp"

namespace velmoth::platform {
namespace {

using desk::Desk;
using desk::QueueItem;
using desk::ThreadQueue;

// Zero for both bounds means no filter, as in GetMessage. Bounds of 1 and 0 match nothing, which
// send_message_timeout uses so as to take no posted message.
bool in_range(std::uint32_t msg, std::uint32_t min, std::uint32_t max) {
  if (min == 0 && max == 0) return true;
  return msg >= min && msg <= max;
}

// WM_QUIT passes a range that leaves it out, so a filtered loop can still end, but not the window
// test: one posted to the thread carries window 0 and waits while hwnd is nonzero.
bool matches(const Msg& m, Hwnd hwnd, std::uint32_t min, std::uint32_t max) {
  if (hwnd != 0 && m.hwnd != hwnd) return false;
  return in_range(m.message, min, max) || m.message == kWM_QUIT;
}

enum class Step { none, message, quit, did_work };

// How many sent messages of other threads this thread's procedures are handling now.
thread_local int t_in_send = 0;

// One step of taking messages, with the lock held on entry and exit. Sent messages,
// WinEvents and window changes are handled here (procedures called without the lock).
Step take(std::unique_lock<std::mutex>& l, Desk& k, ThreadQueue& q, Msg& out, Hwnd hwnd, std::uint32_t min,
          std::uint32_t max, bool remove) {
  // Sent messages go ahead of everything queued and ignore the filter, because another thread may
  // be blocked until it gets the answer.
  if (!q.sent.empty()) {
    auto s = q.sent.front();
    q.sent.pop_front();
    desk::WindowRec* w = desk::find(k, s->hwnd);
    // The procedure is copied out here because w may be gone once the lock is released; a window
    // already destroyed gives an empty one and the answer 0.
    WndProc proc = w == nullptr ? WndProc{} : w->proc;
    l.unlock();
    ++t_in_send;
    std::int64_t result = proc ? proc(s->hwnd, s->msg, s->wparam, s->lparam) : 0;
    --t_in_send;
    l.lock();
    s->result = result;
    s->done = true;
    if (ThreadQueue* sender = desk::queue_of(k, s->sender_tid)) sender->cv.notify_all();
    return Step::did_work;
  }
  for (auto it = q.items.begin(); it != q.items.end(); ++it) {
    if (it->kind == QueueItem::Kind::win_event) {
      // Moved out and erased before unlocking: other threads may push to the queue during the
      // call, which could invalidate the iterator.
      QueueItem item = std::move(*it);
      q.items.erase(it);
      WinEventProc proc;
      for (const auto& hk : k.hooks)
        if (hk.handle == item.hook) proc = hk.proc;
      if (!proc) return Step::did_work;  // unhooked meanwhile
      l.unlock();
      proc(item.hook, item.event, item.msg.hwnd, item.object, item.child, item.event_thread, item.msg.time);
      l.lock();
      return Step::did_work;
    }
    if (it->kind == QueueItem::Kind::window_change) {
      // The change runs with the lock still held, unlike a window procedure, so it must not take
      // the desk's lock again.
      auto change = std::move(it->change);
      q.items.erase(it);
      change();
      desk::notify_observer(l);
      return Step::did_work;
    }
    if (matches(it->msg, hwnd, min, max)) {
      out = it->msg;
      // Messages that fail the filter are stepped over and stay in place; a peek without removal
      // leaves this one too, so the next peek can find it again.
      if (remove) q.items.erase(it);
      return out.message == kWM_QUIT ? Step::quit : Step::message;
    }
  }
  // Looked at only when no queued item matched, so matching messages already in the queue are
  // delivered before the quit. Neither filter applies to it.
  if (q.quit_code) {
    out = Msg{0, kWM_QUIT, static_cast<std::uint64_t>(*q.quit_code), 0, desk::tick(), k.cursor, {}};
    if (remove) q.quit_code.reset();
    return Step::quit;
  }
  // Timers come last and are made on demand, never queued, so missed periods collapse into one
  // message: due at 100 with a 10 ms period and taken at 135 gives one WM_TIMER, and the next is
  // due at 145.
  const std::uint64_t now = desk::steady_ms();
  for (auto& t : q.timers) {
    if (t.due_ms > now) continue;
    if (hwnd != 0 && t.hwnd != hwnd) continue;
    if (!in_range(kWM_TIMER, min, max)) continue;
    out = Msg{t.hwnd, kWM_TIMER, t.id, 0, desk::tick(), k.cursor, {}};
    if (remove) t.due_ms = now + t.elapse_ms;
    return Step::message;
  }
  return Step::none;
}

std::uint64_t next_timer_due(const ThreadQueue& q) {
  std::uint64_t due = UINT64_MAX;
  for (const auto& t : q.timers) due = std::min(due, t.due_ms);
  return due;
}

// Waits at most once and may return early, on a notify, a spurious wake or a due timer, so callers
// must test their condition again.
void wait_queue(std::unique_lock<std::mutex>& l, ThreadQueue& q, std::uint64_t deadline_ms) {
  const std::uint64_t due = std::min(deadline_ms, next_timer_due(q));
  if (due == UINT64_MAX) {
    q.cv.wait(l);
    return;
  }
  const std::uint64_t now = desk::steady_ms();
  if (due <= now) return;
  q.cv.wait_for(l, std::chrono::milliseconds(due - now));
}

}  // namespace

int get_message(Msg& out, Hwnd hwnd, std::uint32_t min, std::uint32_t max) {
  auto l = desk::lock();
  Desk& k = desk::d();
  if (hwnd != 0 && desk::find(k, hwnd) == nullptr) {
    desk::set_error(kERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  for (;;) {
    ThreadQueue& q = desk::own_queue(k);
    switch (take(l, k, q, out, hwnd, min, max, true)) {
      case Step::message: return 1;
      case Step::quit: return 0;
      case Step::did_work: continue;
      case Step::none: wait_queue(l, q, UINT64_MAX); break;
    }
  }
}

bool peek_message(Msg& out, Hwnd hwnd, std::uint32_t min, std::uint32_t max, unsigned remove) {
  // Nothing can wait in a queue before the desk exists, and building it here would make a
  // worker's idle pump build the whole session, possibly while the process is exiting.
  if (!desk::started()) return false;
  auto l = desk::lock();
  Desk& k = desk::d();
  for (;;) {
    ThreadQueue& q = desk::own_queue(k);
    switch (take(l, k, q, out, hwnd, min, max, (remove & kPM_REMOVE) != 0)) {
      case Step::message:
      case Step::quit: return true;
      case Step::did_work: continue;
      case Step::none: return false;
    }
  }
}

void ensure_message_queue() {
  auto l = desk::lock();
  (void)desk::own_queue(desk::d());
}

// Takes nothing out: true means the queue has something, perhaps a WinEvent or a sent message and
// not a posted one, so a peek afterwards may still answer false.
bool wait_message(std::uint32_t timeout_ms) {
  auto l = desk::lock();
  Desk& k = desk::d();
  ThreadQueue& q = desk::own_queue(k);
  auto ready = [&] {
    return !q.items.empty() || !q.sent.empty() || q.quit_code.has_value() ||
           next_timer_due(q) <= desk::steady_ms();
  };
  const std::uint64_t deadline = desk::steady_ms() + timeout_ms;
  while (!ready()) {
    if (desk::steady_ms() >= deadline) return false;
    wait_queue(l, q, deadline);
  }
  return true;
}

// Runs a procedure only on the thread that owns the window; elsewhere the answer is 0. The lock is
// dropped before the call because the procedure may post, send or set timers, which take the same
// non-recursive mutex.
std::int64_t dispatch_message(const Msg& msg) {
  WndProc proc;
  {
    auto l = desk::lock();
    Desk& k = desk::d();
    desk::WindowRec* w = desk::find(k, msg.hwnd);
    if (w == nullptr || w->pid != k.own_pid || w->tid != desk::calling_thread_id()) return 0;
    proc = w->proc;
  }
  if (!proc) return def_window_proc(msg.hwnd, msg.message, msg.wparam, msg.lparam);
  return proc(msg.hwnd, msg.message, msg.wparam, msg.lparam);
}

bool post_message(Hwnd hwnd, std::uint32_t msg, std::uint64_t wparam, std::int64_t lparam) {
  auto l = desk::lock();
  Desk& k = desk::d();
  if (hwnd == kHWND_BROADCAST) {
    std::string name = fmt::format("{:#x}", msg);
    for (const auto& [registered, id] : k.registered)
      if (id == msg) name = registered;
    desk::note_program_call("broadcast " + name);
    desk::post_to_all_top_level(k, msg, wparam, lparam);
    return true;
  }
  if (hwnd == 0) {
    ThreadQueue& q = desk::own_queue(k);
    QueueItem item;
    item.msg = Msg{0, msg, wparam, lparam, desk::tick(), k.cursor, {}};
    q.items.push_back(std::move(item));
    q.cv.notify_all();
    return true;
  }
  desk::WindowRec* w = desk::find(k, hwnd);
  if (w == nullptr) {
    desk::set_error(kERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (msg == kWM_CLOSE) desk::note_program_call("close " + w->cls);
  return desk::post_to(k, hwnd, msg, wparam, lparam);
}

// WM_QUIT posted this way is an ordinary item and is taken in its turn, ahead of messages posted
// later, unlike the flag set by post_quit_message.
bool post_thread_message(std::uint32_t thread_id, std::uint32_t msg, std::uint64_t wparam,
                         std::int64_t lparam) {
  auto l = desk::lock();
  Desk& k = desk::d();
  ThreadQueue* q = desk::queue_of(k, thread_id);
  if (q == nullptr) {
    desk::set_error(kERROR_INVALID_THREAD_ID);
    return false;
  }
  if (q->items.size() >= k.queue_limit) {
    desk::set_error(kERROR_NOT_ENOUGH_QUOTA);
    return false;
  }
  QueueItem item;
  item.msg = Msg{0, msg, wparam, lparam, desk::tick(), k.cursor, {}};
  q->items.push_back(std::move(item));
  q->cv.notify_all();
  if (msg == kWM_QUIT) desk::note_program_call("quit thread");
  return true;
}

void post_quit_message(int exit_code) {
  auto l = desk::lock();
  Desk& k = desk::d();
  ThreadQueue& q = desk::own_queue(k);
  q.quit_code = exit_code;
  q.cv.notify_all();
}

// Four routes: a broadcast is posted and answers 0 at once, a simulated program's window is
// answered here, a window of the calling thread is called directly, and another thread's window
// gets a SentMessage that this thread waits on. An empty result means failure or timeout, while 0
// is a valid answer.
std::optional<std::int64_t> send_message_timeout(Hwnd hwnd, std::uint32_t msg, std::uint64_t wparam,
                                                 std::int64_t lparam, unsigned flags,
                                                 std::uint32_t timeout_ms) {
  (void)flags;
  std::unique_lock<std::mutex> l = desk::lock();
  Desk& k = desk::d();
  if (hwnd == kHWND_BROADCAST) {
    // A setting change names its area in a wide text (lParam), which the record keeps.
    std::string what = fmt::format("{:#x}", msg);
    if (msg == kWM_SETTINGCHANGE) {
      what = "WM_SETTINGCHANGE";
      if (lparam != 0) {
        std::string area;
        for (const auto* c = reinterpret_cast<const char16_t*>(lparam); *c != 0 && area.size() < 256; ++c)
          area += *c < 0x80 ? static_cast<char>(*c) : '?';
        what += " " + area;
      }
    }
    desk::note_program_call("send broadcast " + what);
    // Nothing waits here, so a pointer in lParam would outlive its text: the posted copies
    // carry none.
    desk::post_to_all_top_level(k, msg, wparam, msg == kWM_SETTINGCHANGE ? 0 : lparam);
    return 0;
  }
  desk::WindowRec* w = desk::find(k, hwnd);
  if (w == nullptr) {
    desk::set_error(kERROR_INVALID_WINDOW_HANDLE);
    return std::nullopt;
  }
  if (w->pid != k.own_pid) {
    // A simulated program answers at once unless it hangs.
    auto p = k.processes.find(w->pid);
    if (w->hung || (p != k.processes.end() && p->second.hung)) {
      // Unlocked so that the rest of the desk runs on during the sleep. The wait is capped: a
      // timeout of 5000 sleeps 50 ms, one of 20 sleeps 20.
      l.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint32_t>(timeout_ms, 50)));
      desk::set_error(kERROR_TIMEOUT);
      return std::nullopt;
    }
    if (msg == kWM_GETICON) {
      // Every simulated program has the shell's picture of its file as its window icon.
      const std::string image = p != k.processes.end() ? p->second.image : std::string();
      l.unlock();
      return image.empty() ? 0 : desk::program_icon(image);
    }
    desk::ForeignMessage fm{hwnd, msg, wparam, lparam, {}};
    if (msg == kWM_COPYDATA && lparam != 0) {
      const auto* cd = reinterpret_cast<const CopyData*>(lparam);
      const auto* bytes = static_cast<const std::uint8_t*>(cd->bytes);
      if (bytes != nullptr) fm.copy_data.assign(bytes, bytes + cd->size);
    }
    std::optional<std::int64_t> answer;
    if (msg == kWM_COPYDATA && lparam != 0)
      answer =
          desk::foreign_copy_data(k, hwnd, reinterpret_cast<const CopyData*>(lparam)->data, fm.copy_data);
    k.foreign_messages.push_back(std::move(fm));
    // The close happens later, when the queued change is run. The lambda carries the handle and
    // not w, whose record may be gone by then.
    if (msg == kWM_CLOSE) desk::queue_change(k, hwnd, [&k, hwnd] { desk::program_closes(k, hwnd); });
    return answer.value_or(0);
  }
  ThreadQueue& mine = desk::own_queue(k);
  // Queueing to itself would leave this thread waiting for its own answer. The direct call does
  // not raise t_in_send, so it does not by itself make in_send_message true.
  if (w->tid == mine.tid) {
    WndProc proc = w->proc;
    l.unlock();
    return proc ? proc(hwnd, msg, wparam, lparam) : def_window_proc(hwnd, msg, wparam, lparam);
  }
  ThreadQueue* target = desk::queue_of(k, w->tid);
  if (target == nullptr) {
    desk::set_error(kERROR_INVALID_WINDOW_HANDLE);
    return std::nullopt;
  }
  // Shared by the target's queue and this call, so the receiver can still write a result after
  // this side has timed out and left.
  auto s = std::make_shared<desk::SentMessage>();
  *s = desk::SentMessage{hwnd, msg, wparam, lparam, mine.tid, false, false, 0};
  target->sent.push_back(s);
  target->cv.notify_all();
  const std::uint64_t deadline = desk::steady_ms() + timeout_ms;
  while (!s->done) {
    // While waiting, messages sent to this thread are still answered, so two threads sending
    // to each other do not lock up.
    if (!mine.sent.empty()) {
      Msg ignored;
      // With sent nonempty, take handles one sent message and returns before it looks at posted
      // items, so ignored stays unused.
      take(l, k, mine, ignored, 0, 1, 0, false);
      continue;
    }
    const std::uint64_t now = desk::steady_ms();
    if (now >= deadline) {
      s->abandoned = true;
      desk::set_error(kERROR_TIMEOUT);
      return std::nullopt;
    }
    mine.cv.wait_for(l, std::chrono::milliseconds(deadline - now));
  }
  return s->result;
}

// A count and not a flag, because a procedure may pump messages and enter another: depth 2 falls
// back to 1 and the answer stays true.
bool in_send_message() { return t_in_send > 0; }

bool change_window_message_filter_ex(Hwnd hwnd, std::uint32_t msg, std::uint32_t action) {
  (void)msg;
  auto l = desk::lock();
  Desk& k = desk::d();
  const desk::WindowRec* w = desk::find(k, hwnd);
  if (w == nullptr || w->pid != k.own_pid || action != kMSGFLT_ALLOW) {
    desk::set_error(w == nullptr ? kERROR_INVALID_WINDOW_HANDLE : kERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

std::uint32_t register_window_message(const std::string& name) {
  if (name.empty()) {
    desk::set_error(kERROR_INVALID_PARAMETER);
    return 0;
  }
  auto l = desk::lock();
  return desk::registered_message(desk::d(), name);
}

// Setting the same window and id again replaces the timer and restarts its period. Without a
// window the given id is ignored and a fresh one handed out.
std::uint64_t set_timer(Hwnd hwnd, std::uint64_t id, std::uint32_t elapse_ms) {
  auto l = desk::lock();
  Desk& k = desk::d();
  ThreadQueue* q = nullptr;
  if (hwnd != 0) {
    desk::WindowRec* w = desk::find(k, hwnd);
    if (w == nullptr || w->pid != k.own_pid) {
      desk::set_error(kERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    q = desk::queue_of(k, w->tid);
  } else {
    q = &desk::own_queue(k);
    id = k.next_timer_id++;
  }
  if (q == nullptr) return 0;
  elapse_ms = std::max<std::uint32_t>(elapse_ms, 10);  // USER_TIMER_MINIMUM
  std::erase_if(q->timers, [&](const desk::Timer& t) { return t.hwnd == hwnd && t.id == id; });
  q->timers.push_back(desk::Timer{hwnd, id, elapse_ms, desk::steady_ms() + elapse_ms});
  q->cv.notify_all();
  // 0 means failure to the caller, so a window timer with id 0 answers 1, though it is stored,
  // delivered and killed as 0.
  return hwnd != 0 ? (id == 0 ? 1 : id) : id;
}

bool kill_timer(Hwnd hwnd, std::uint64_t id) {
  auto l = desk::lock();
  Desk& k = desk::d();
  // The arguments do not tell which thread has the timer, so the queues are searched in turn. No
  // WM_TIMER is left waiting, since take makes them only from live timers.
  for (auto& [tid, q] : k.queues)
    if (std::erase_if(q->timers, [&](const desk::Timer& t) { return t.hwnd == hwnd && t.id == id; }) > 0)
      return true;
  return false;
}

}  // namespace velmoth::platform
