// A clock for the statistics and downloads threads that moves only when the test says, and
// tells the test when a thread has come back to wait: the latch the tests step those threads by.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <utility>

#include "media/sysstat_clock.hpp"

namespace velmoth::test {

class ManualClock final : public ServiceClock {
 public:
  std::uint64_t now_ms() override { return now_.load(); }

  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::uint64_t ms,
                const std::function<bool()>& done) override {
    const std::uint64_t deadline = now_.load() + ms;
    const std::pair<std::condition_variable*, std::mutex*> waiter{&cv, lock.mutex()};
    {
      std::lock_guard own(mutex_);
      waiters_.insert(waiter);
      ++waits_;
      deadlines_.insert(deadline);
      changed_.notify_all();
    }
    cv.wait(lock, [&] { return done() || now_.load() >= deadline; });
    {
      std::lock_guard own(mutex_);
      waiters_.erase(waiters_.find(waiter));
      deadlines_.erase(deadlines_.find(deadline));
    }
    return done();
  }

  // Moves the time on and wakes every waiting thread to look at it.
  void advance(std::uint64_t ms) {
    now_.fetch_add(ms);
    std::multiset<std::pair<std::condition_variable*, std::mutex*>> waiters;
    {
      std::lock_guard own(mutex_);
      waiters = waiters_;
    }
    for (auto [cv, m] : waiters) {
      std::lock_guard lock(*m);
      cv->notify_all();
    }
  }

  // How many waits have begun so far.
  std::uint64_t waits() {
    std::lock_guard own(mutex_);
    return waits_;
  }
  // Blocks until at least `n` waits have begun (a thread came back to wait); false after 10 s.
  bool await_waits(std::uint64_t n) {
    std::unique_lock own(mutex_);
    return changed_.wait_for(own, std::chrono::seconds(10), [&] { return waits_ >= n; });
  }
  // The earliest deadline of the threads waiting now, in ms from now (0 when none waits).
  std::uint64_t next_wait_ms() {
    std::lock_guard own(mutex_);
    if (deadlines_.empty()) return 0;
    return *deadlines_.begin() - now_.load();
  }

 private:
  std::atomic<std::uint64_t> now_{1'000'000};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::multiset<std::pair<std::condition_variable*, std::mutex*>> waiters_;
  std::multiset<std::uint64_t> deadlines_;
  std::uint64_t waits_ = 0;
};

}  // namespace velmoth::test
