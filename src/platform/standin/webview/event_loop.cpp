// The main thread's work queue.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/webview.hpp"

namespace velmoth::platform {

struct EventLoop::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  bool quitting = false;
  int code = 0;
  std::thread::id owner = std::this_thread::get_id();
  std::thread::id running;
};

EventLoop::EventLoop() : state_(std::make_unique<State>()) {}
EventLoop::~EventLoop() = default;

void EventLoop::post(std::function<void()> work) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->quitting) return;
    state_->queue.push_back(std::move(work));
  }
  state_->wake.notify_one();
}

bool EventLoop::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  {
    std::lock_guard lock(state_->mutex);
    state_->running = std::this_thread::get_id();
  }
  while (true) {
    if (done && done()) return true;
    std::function<void()> work;
    {
      std::unique_lock lock(state_->mutex);
      if (state_->quitting) return done ? done() : true;
      if (!state_->wake.wait_until(lock, deadline, [&] { return !state_->queue.empty() || state_->quitting; })) {
        return done ? done() : false;
      }
      if (state_->quitting) continue;
      work = std::move(state_->queue.front());
      state_->queue.pop_front();
    }
    work();
  }
}

int EventLoop::run() {
  {
    std::lock_guard lock(state_->mutex);
    state_->running = std::this_thread::get_id();
  }
  while (true) {
    std::function<void()> work;
    {
      std::unique_lock lock(state_->mutex);
      state_->wake.wait(lock, [&] { return !state_->queue.empty() || state_->quitting; });
      if (state_->quitting) return state_->code;
      work = std::move(state_->queue.front());
      state_->queue.pop_front();
    }
    work();
  }
}

void EventLoop::quit(int code) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->quitting) return;
    state_->quitting = true;
    state_->code = code;
    state_->queue.clear();
  }
  state_->wake.notify_all();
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
