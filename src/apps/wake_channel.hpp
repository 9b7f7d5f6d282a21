// A channel of empty wake-up messages from many senders to one receiver: only the arrival of a
// message matters. The receiver learns when every sender has gone.
//
//   auto [tx, rx] = make_wake_channel();
//   std::thread([tx] { tx.send(); });          // senders are copied into their threads
//   while (rx.wait()) { rx.drain(); work(); }  // false once no sender is left
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

namespace velmoth {

namespace wake_detail {
struct State {
  std::mutex mutex;
  std::condition_variable cv;
  std::size_t pending = 0;
  std::size_t senders = 0;
};
}  // namespace wake_detail

class WakeSender {
 public:
  explicit WakeSender(std::shared_ptr<wake_detail::State> s) : s_(std::move(s)) { attach(); }
  WakeSender(const WakeSender& o) : s_(o.s_) { attach(); }
  WakeSender(WakeSender&& o) noexcept : s_(std::move(o.s_)) {}
  WakeSender& operator=(WakeSender o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~WakeSender() { reset(); }

  void send() const {
    if (!s_) return;
    std::lock_guard lock(s_->mutex);
    ++s_->pending;
    s_->cv.notify_all();
  }
  // Drops this sender (as its destruction does).
  void reset() {
    if (!s_) return;
    {
      std::lock_guard lock(s_->mutex);
      --s_->senders;
    }
    s_->cv.notify_all();
    s_.reset();
  }

 private:
  void attach() {
    if (!s_) return;
    std::lock_guard lock(s_->mutex);
    ++s_->senders;
  }
  std::shared_ptr<wake_detail::State> s_;
};

class WakeReceiver {
 public:
  explicit WakeReceiver(std::shared_ptr<wake_detail::State> s) : s_(std::move(s)) {}

  // Blocks until a message arrives (true, the message taken) or no sender is left (false).
  bool wait() {
    std::unique_lock lock(s_->mutex);
    s_->cv.wait(lock, [&] { return s_->pending > 0 || s_->senders == 0; });
    if (s_->pending == 0) return false;
    --s_->pending;
    return true;
  }
  // Takes every message already waiting, without blocking.
  void drain() {
    std::lock_guard lock(s_->mutex);
    s_->pending = 0;
  }

 private:
  std::shared_ptr<wake_detail::State> s_;
};

inline std::pair<WakeSender, WakeReceiver> make_wake_channel() {
  auto s = std::make_shared<wake_detail::State>();
  return {WakeSender(s), WakeReceiver(s)};
}

}  // namespace velmoth
