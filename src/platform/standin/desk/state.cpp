#include "platform/standin/desk/state.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/panic.hpp"
#include "base/text.hpp"
#include "platform/keyboard_layout.hpp"
#include "platform/standin/desk/explorer.hpp"
#include "platform/standin/desk/picture.hpp"
#include "platform/standin/desk/scenario.hpp"
#include "platform/standin/desk/tray_area.hpp"
#include "platform/standin/processes_view_control.hpp"
#include "platform/thread.hpp"

namespace velmoth::platform::desk {
namespace {

Desk* g_desk = nullptr;
std::once_flag g_once;
std::atomic<bool> g_started{false};

thread_local std::uint32_t tl_error = 0;

std::uint32_t host_pid_max() {
  std::ifstream f("/proc/sys/kernel/pid_max");
  std::uint64_t v = 0;
  if (!(f >> v) || v == 0) v = 4194304;  // the kernel's largest
  return static_cast<std::uint32_t>(v);
}

// Leaves the desk when the thread ends: a thread's windows, hooks, hot keys and queue end
// with it, as they do on Windows.
struct ThreadToken {
  std::uint32_t tid = 0;
  std::uint64_t generation = 0;
  ~ThreadToken() {
    if (generation == 0 || g_desk == nullptr) return;
    auto l = lock();
    Desk& k = d();
    if (k.generation != generation) return;
    std::vector<Hwnd> mine;
    for (auto& [h, w] : k.windows)
      if (w.tid == tid && w.pid == k.own_pid) mine.push_back(h);
    for (Hwnd h : mine) remove_window(k, h);
    std::erase_if(k.hooks, [&](const Hook& hk) { return hk.owner_tid == tid; });
    std::erase_if(k.hot_keys, [&](const HotKey& hk) { return hk.tid == tid; });
    k.queues.erase(tid);
  }
};
thread_local ThreadToken tl_token;

std::uint32_t os_thread_id() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

void pump_thread_main() {
  auto l = lock();
  Desk& k = d();
  for (;;) {
    k.pump_cv.wait(l, [&] {
      if (!k.auto_pump) return false;
      for (auto& [pid, p] : k.processes)
        if (!p.hung && !p.pending.empty()) return true;
      return false;
    });
    for (auto& [pid, p] : k.processes) pump_program(k, p);
    reap_programs(k);
  }
}

// Windows keeps what this process queued for another program (ShowWindowAsync,
// SWP_ASYNCWINDOWPOS, WM_CLOSE) in that program's queue after this process ends; here the other
// program lives in this process, so its queued changes are carried out before the process goes
// (by a normal exit; those of a hung program stay undone, as it would not take them either).
void carry_out_queued_at_exit() {
  if (g_desk == nullptr) return;
  std::unique_lock<std::mutex> l(g_desk->mu, std::defer_lock);
  // A thread that holds the desk while the process exits may never let go: give up after 2 s.
  for (int i = 0; i < 200 && !l.try_lock(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!l.owns_lock()) return;
  for (auto& [pid, p] : g_desk->processes) pump_program(*g_desk, p);
}

}  // namespace

Desk& d() { return *g_desk; }

DeskLock::~DeskLock() {
  if (owns_lock()) notify_observer(*this);
}

void notify_observer(std::unique_lock<std::mutex>& l) {
  Desk& k = d();
  if (k.touched.empty()) return;
  std::vector<Hwnd> changed;
  changed.swap(k.touched);
  auto observer = k.own_window_observer;
  if (!observer) return;
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  l.unlock();
  for (Hwnd h : changed) observer(h);
  l.lock();
}

void touch(Desk& k, const WindowRec& w) {
  note_picture_changed();
  if (w.pid == k.own_pid && k.own_window_observer) k.touched.push_back(w.hwnd);
}

namespace {

void build_desk() {
  std::call_once(g_once, [] {
    g_desk = new Desk();  // never destroyed: threads may leave it during process exit
    std::unique_lock<std::mutex> l(g_desk->mu);
    g_desk->own_pid = static_cast<std::uint32_t>(::getpid());
    std::uint32_t base = host_pid_max() + 4;
    g_desk->sim_id_base = (base + 3) / 4 * 4;
    g_desk->next_sim_id = g_desk->sim_id_base;
    load_initial_scenario(*g_desk);
    // The process list shows the desk's programs beside the host's own.
    const auto listed = [](std::uint32_t pid, const auto& p) {
      return standin::SimulatedProcess{pid, 0, p.image, p.aumid, p.created_ms, p.other_user, p.elevated};
    };
    standin::set_simulated_processes(
        [listed] {
          std::vector<standin::SimulatedProcess> out;
          auto l = lock();
          for (const auto& [pid, p] : d().processes)
            if (!p.ended) out.push_back(listed(pid, p));
          return out;
        },
        [listed](std::uint32_t pid) -> std::optional<standin::SimulatedProcess> {
          auto l = lock();
          const auto it = d().processes.find(pid);
          if (it == d().processes.end() || it->second.ended) return std::nullopt;
          return listed(pid, it->second);
        });
    standin::set_simulated_terminator([](std::uint32_t pid) {
      auto l = lock();
      return program_terminated(d(), pid);
    });
    g_started.store(true, std::memory_order_release);
    std::atexit(carry_out_queued_at_exit);
  });
}

}  // namespace

DeskLock lock() {
  // Every desk call comes here: once the desk is built, one load says so.
  if (!g_started.load(std::memory_order_acquire)) build_desk();
  return DeskLock(g_desk->mu);
}

bool started() { return g_started.load(std::memory_order_acquire); }

void set_error(std::uint32_t code) { tl_error = code; }

WindowRec* find(Desk& k, Hwnd h) {
  if (h != 0 && h == k.found_hwnd) return k.found_rec;
  auto it = k.windows.find(h);
  if (it == k.windows.end()) return nullptr;
  k.found_hwnd = h;
  k.found_rec = &it->second;
  return k.found_rec;
}

std::uint64_t steady_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

std::atomic<std::int64_t>& frozen_tick() {
  static std::atomic<std::int64_t> value{-1};
  return value;
}

std::uint32_t tick() {
  const std::int64_t frozen = frozen_tick().load();
  return frozen >= 0 ? static_cast<std::uint32_t>(frozen) : static_cast<std::uint32_t>(steady_ms());
}

ThreadQueue& own_queue(Desk& k) {
  calling_thread_id();
  tl_token.generation = k.generation;
  auto& slot = k.queues[tl_token.tid];
  if (!slot) {
    slot = std::make_unique<ThreadQueue>();
    slot->tid = tl_token.tid;
  }
  return *slot;
}

ThreadQueue* queue_of(Desk& k, std::uint32_t tid) {
  auto it = k.queues.find(tid);
  return it == k.queues.end() ? nullptr : it->second.get();
}

std::uint32_t new_sim_id(Desk& k) {
  // Ids of simulated programs and their threads share one range above the host's pid_max.
  std::uint32_t id = k.next_sim_id;
  k.next_sim_id += 4;
  return id;
}

bool is_own_process(const Desk& k, std::uint32_t pid) { return pid == k.own_pid; }

void emit(Desk& k, std::uint32_t event, Hwnd h, std::int32_t object, std::int32_t child,
          std::uint32_t src_pid, std::uint32_t src_tid) {
  note_picture_changed();  // every WinEvent the desk raises is a change the screen may show
  for (const Hook& hk : k.hooks) {
    if (event < hk.min || event > hk.max) continue;
    if (hk.pid != 0 && hk.pid != src_pid) continue;
    if (hk.tid != 0 && hk.tid != src_tid) continue;
    if ((hk.flags & kWINEVENT_SKIPOWNPROCESS) && src_pid == k.own_pid) continue;
    if ((hk.flags & kWINEVENT_SKIPOWNTHREAD) && src_tid == hk.owner_tid) continue;
    ThreadQueue* q = queue_of(k, hk.owner_tid);
    if (q == nullptr) continue;
    QueueItem item;
    item.kind = QueueItem::Kind::win_event;
    item.hook = hk.handle;
    item.event = event;
    item.msg.hwnd = h;
    item.msg.time = tick();
    item.object = object;
    item.child = child;
    item.event_thread = src_tid;
    q->items.push_back(std::move(item));
    q->cv.notify_all();
  }
}

void emit_window(Desk& k, std::uint32_t event, const WindowRec& w) {
  emit(k, event, w.hwnd, kOBJID_WINDOW, kCHILDID_SELF, w.pid, w.tid);
}

void shell_notice(Desk& k, std::uint32_t code, Hwnd h) {
  if (k.shell_hook_windows.empty()) return;
  const std::uint32_t msg = registered_message(k, "SHELLHOOK");
  for (Hwnd target : k.shell_hook_windows) post_to(k, target, msg, code, h);
}

const HotKey* deliver_hot_key(Desk& k, std::uint32_t mods, std::uint32_t vk) {
  for (const HotKey& hk : k.hot_keys) {
    if (hk.mods != mods || hk.vk != vk) continue;
    k.foreground_grant_pid = k.own_pid;
    const auto lp = static_cast<std::int64_t>((vk << 16) | mods);
    if (hk.hwnd != 0) {
      post_to(k, hk.hwnd, kWM_HOTKEY, static_cast<std::uint64_t>(hk.id), lp);
    } else if (ThreadQueue* q = queue_of(k, hk.tid)) {
      QueueItem item;
      item.msg = Msg{0, kWM_HOTKEY, static_cast<std::uint64_t>(hk.id), lp, tick(), k.cursor, {}};
      q->items.push_back(std::move(item));
      q->cv.notify_all();
    }
    return &hk;
  }
  return nullptr;
}

bool post_to(Desk& k, Hwnd h, std::uint32_t msg, std::uint64_t wp, std::int64_t lp,
             std::shared_ptr<const void> payload) {
  WindowRec* w = find(k, h);
  if (w == nullptr) return false;
  if (w->pid == k.own_pid) {
    ThreadQueue* q = queue_of(k, w->tid);
    if (q == nullptr) return false;
    if (q->items.size() >= k.queue_limit) {
      set_error(kERROR_NOT_ENOUGH_QUOTA);  // a thread that never takes its messages
      return false;
    }
    QueueItem item;
    item.msg = Msg{h, msg, wp, lp, tick(), k.cursor, std::move(payload)};
    q->items.push_back(std::move(item));
    q->cv.notify_all();
    return true;
  }
  k.foreign_messages.push_back(ForeignMessage{h, msg, wp, lp, {}});
  if (msg == kWM_CLOSE) queue_change(k, h, [&k, h] { program_closes(k, h); });
  foreign_posted(k, h, msg);
  if (msg == kWM_INPUTLANGCHANGEREQUEST) queue_change(k, h, [&k, h] { program_switches_layout(k, h); });
  return true;
}

void program_closes(Desk& k, Hwnd h) {
  // A simulated program closes its window when asked, once it gets to its messages, and
  // ends with its last window (Explorer stays).
  const WindowRec* w = find(k, h);
  if (w == nullptr) return;
  const std::uint32_t pid = w->pid;
  remove_window(k, h);
  if (k.explorer.running && pid == k.explorer.pid) return;
  for (const auto& [oh, ow] : k.windows)
    if (ow.pid == pid) return;
  // Ended; the record goes once the pump is done with the program's queue (reap_programs).
  if (auto it = k.processes.find(pid); it != k.processes.end()) it->second.ended = true;
}

bool program_terminated(Desk& k, std::uint32_t pid) {
  auto it = k.processes.find(pid);
  if (it == k.processes.end() || it->second.ended) return false;
  if (k.explorer.running && pid == k.explorer.pid) {
    stop_explorer(k);
    return true;
  }
  std::vector<Hwnd> gone;
  for (const auto& [h, w] : k.windows)
    if (w.pid == pid && w.top_level()) gone.push_back(h);
  for (Hwnd h : gone) remove_window(k, h);
  // What it had queued dies with it; the record goes at the next reap.
  it->second.pending.clear();
  it->second.ended = true;
  return true;
}

void reap_programs(Desk& k) {
  std::erase_if(k.processes, [](const auto& entry) { return entry.second.ended; });
}

void post_to_all_top_level(Desk& k, std::uint32_t msg, std::uint64_t wp, std::int64_t lp) {
  std::vector<Hwnd> all = k.z;
  for (Hwnd h : all) post_to(k, h, msg, wp, lp);
}

std::uint32_t registered_message(Desk& k, const std::string& name) {
  auto [it, inserted] = k.registered.try_emplace(fold_case(name), k.next_registered);
  if (inserted) ++k.next_registered;
  return it->second;
}

bool queue_change(Desk& k, Hwnd h, std::function<void()> change) {
  WindowRec* w = find(k, h);
  if (w == nullptr) return false;
  if (w->pid == k.own_pid) {
    if (w->tid == own_queue(k).tid) {
      change();
      return true;
    }
    ThreadQueue* q = queue_of(k, w->tid);
    if (q == nullptr) return false;
    QueueItem item;
    item.kind = QueueItem::Kind::window_change;
    item.change = std::move(change);
    q->items.push_back(std::move(item));
    q->cv.notify_all();
    return true;
  }
  auto it = k.processes.find(w->pid);
  if (it == k.processes.end()) return false;
  it->second.pending.push_back(std::move(change));
  wake_pump(k);
  return true;
}

void pump_program(Desk&, ProcessRec& p) {
  while (!p.hung && !p.pending.empty()) {
    auto change = std::move(p.pending.front());
    p.pending.pop_front();
    change();
  }
}

void wake_pump(Desk& k) {
  if (!k.auto_pump) return;
  if (!k.pump_thread_started) {
    // Detached: it waits on the desk, which is never destroyed, until the process ends.
    auto pump = spawn_thread("velmoth-desk", pump_thread_main);
    if (pump) {
      pump->detach();
      k.pump_thread_started = true;
    } else {
      // The changes stay queued; the next wake tries again, and control::settle() runs them.
      log_line("desk: the pump thread did not start: " + pump.error());
    }
  }
  k.pump_cv.notify_all();
}

std::uint32_t last_error_value() { return tl_error; }

std::uint32_t calling_thread_id() {
  if (tl_token.tid == 0) tl_token.tid = os_thread_id();
  return tl_token.tid;
}

}  // namespace velmoth::platform::desk

namespace velmoth::platform {

std::uint32_t last_error() { return desk::last_error_value(); }

std::uint32_t current_thread_id() { return desk::calling_thread_id(); }

}  // namespace velmoth::platform
