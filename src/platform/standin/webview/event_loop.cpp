// The main thread's work queue. The thread that runs it also owns the program's windows on
// the desktop, so while it waits it takes their messages too: it sleeps in the desktop's
// message wait, and posting work while it sleeps wakes it with a thread message. A modal loop
// on the thread (a pop-up menu's) runs the queued work between its messages.
#include <deque>
#include <mutex>
#include <thread>

#include "platform/message.hpp"
#include "platform/standin/modal_loop.hpp"
#include "platform/webview.hpp"
#include "platform/window.hpp"

namespace velmoth::platform {

namespace {
// Wakes the loop's thread; carries nothing.
constexpr std::uint32_t kWakeMessage = 0x8000 + 0x3A1;  // WM_APP range

// Hands the thread's waiting window messages to their windows.
void pump_window_messages() {
  Msg msg;
  while (peek_message(msg, 0, 0, 0, kPM_REMOVE)) {
    if (msg.message == kWakeMessage || msg.hwnd == 0) continue;
    dispatch_message(msg);
  }
}
}  // namespace

struct EventLoop::State final : standin::ModalHost {
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  bool sleeping = false;
  int modal = 0;             // modal loops running on the loop's thread
  std::uint32_t thread = 0;  // the desktop's id of the running thread
  bool quitting = false;
  int code = 0;
  std::thread::id owner = std::this_thread::get_id();
  std::thread::id running;

  void enter_modal() override {
    std::lock_guard lock(mutex);
    ++modal;
  }
  void leave_modal() override {
    std::lock_guard lock(mutex);
    --modal;
  }
  void run_waiting_work() override {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lock(mutex);
        if (quitting || queue.empty()) return;
        work = std::move(queue.front());
        queue.pop_front();
      }
      work();
    }
  }
};

namespace {
// Lends the loop to modal loops of its thread while it runs there.
class ModalHostScope {
 public:
  explicit ModalHostScope(standin::ModalHost* host) : previous_(standin::thread_modal_host()) {
    standin::set_thread_modal_host(host);
  }
  ~ModalHostScope() { standin::set_thread_modal_host(previous_); }
  ModalHostScope(const ModalHostScope&) = delete;
  ModalHostScope& operator=(const ModalHostScope&) = delete;

 private:
  standin::ModalHost* previous_;
};
}  // namespace

EventLoop::EventLoop() : state_(std::make_unique<State>()) {}
EventLoop::~EventLoop() = default;

void EventLoop::post(std::function<void()> work) {
  std::uint32_t wake = 0;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->quitting) return;
    state_->queue.push_back(std::move(work));
    if (state_->sleeping || state_->modal > 0) wake = state_->thread;
  }
  if (wake != 0) post_thread_message(wake, kWakeMessage, 0, 0);
}

bool EventLoop::turn(std::chrono::steady_clock::time_point deadline, bool& timed_out) {
  State& st = *state_;
  std::function<void()> work;
  {
    std::lock_guard lock(st.mutex);
    if (st.quitting) return false;
    if (!st.queue.empty()) {
      work = std::move(st.queue.front());
      st.queue.pop_front();
    } else {
      st.sleeping = true;
    }
  }
  if (work) {
    work();
    return true;
  }
  pump_window_messages();
  {
    // Work posted while the messages were taken: its wake-up may have been among them.
    std::lock_guard lock(st.mutex);
    if (!st.queue.empty() || st.quitting) {
      st.sleeping = false;
      return !st.quitting;
    }
  }
  const auto now = std::chrono::steady_clock::now();
  if (now >= deadline) {
    timed_out = true;
  } else {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    const bool woken = wait_message(static_cast<std::uint32_t>(std::min<long long>(left + 1, 3'600'000)));
    if (!woken && std::chrono::steady_clock::now() >= deadline) timed_out = true;
  }
  std::lock_guard lock(st.mutex);
  st.sleeping = false;
  return !st.quitting;
}

bool EventLoop::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A wake-up posted to a thread without a queue is refused: make it before anyone can post.
  ensure_message_queue();
  const ModalHostScope modal(state_.get());
  {
    std::lock_guard lock(state_->mutex);
    state_->running = std::this_thread::get_id();
    state_->thread = current_thread_id();
  }
  while (true) {
    if (done && done()) return true;
    bool timed_out = false;
    if (!turn(deadline, timed_out)) return done ? done() : true;
    if (timed_out) return done ? done() : false;
  }
}

int EventLoop::run() {
  ensure_message_queue();
  const ModalHostScope modal(state_.get());
  {
    std::lock_guard lock(state_->mutex);
    state_->running = std::this_thread::get_id();
    state_->thread = current_thread_id();
  }
  const auto never = std::chrono::steady_clock::time_point::max();
  bool timed_out = false;
  while (turn(never, timed_out)) {
  }
  std::lock_guard lock(state_->mutex);
  return state_->code;
}

void EventLoop::quit(int code) {
  std::uint32_t wake = 0;
  std::uint32_t modal_thread = 0;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->quitting) return;
    state_->quitting = true;
    state_->code = code;
    state_->queue.clear();
    wake = state_->sleeping ? state_->thread : 0;
    modal_thread = state_->modal > 0 ? state_->thread : 0;
  }
  if (modal_thread != 0) {
    // A modal loop on the thread (a pop-up menu's, a drag's) ends with the program's loop, as
    // Windows' modal loops end on the quit message; it posts the message again, which this loop,
    // already ending, drops.
    if (modal_thread == current_thread_id())
      post_quit_message(code);
    else
      (void)post_thread_message(modal_thread, kWM_QUIT, static_cast<std::uint64_t>(code), 0);
  } else if (wake != 0) {
    post_thread_message(wake, kWakeMessage, 0, 0);
  }
}

bool EventLoop::quitting() const {
  std::lock_guard lock(state_->mutex);
  return state_->quitting;
}

bool EventLoop::on_loop_thread() const {
  std::lock_guard lock(state_->mutex);
  const auto me = std::this_thread::get_id();
  if (state_->running != std::thread::id()) return me == state_->running;
  return me == state_->owner;
}

}  // namespace velmoth::platform
