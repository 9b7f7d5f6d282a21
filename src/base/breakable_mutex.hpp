// A mutex that remembers when a holder failed while holding it. A guard released while a
// panic unwinds the stack marks the mutex broken; later lockers still get the lock (the data
// may be half-changed) and can see that it broke, and decide what to trust.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace velmoth {

class BreakableMutex {
 public:
  class Guard {
   public:
    explicit Guard(BreakableMutex& m) : m_(&m), lock_(m.mutex_), unwinding_(std::uncaught_exceptions()) {}
    Guard(BreakableMutex& m, std::unique_lock<std::mutex>&& held)
        : m_(&m), lock_(std::move(held)), unwinding_(std::uncaught_exceptions()) {}
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() {
      if (lock_.owns_lock() && std::uncaught_exceptions() > unwinding_) m_->broken_.store(true);
    }
    // True when an earlier holder failed while holding the lock.
    bool was_broken() const { return m_->broken_.load(); }

   private:
    BreakableMutex* m_;
    std::unique_lock<std::mutex> lock_;
    int unwinding_;
  };

  Guard lock() { return Guard(*this); }

  // Never waits: an empty optional-like result when the mutex is held elsewhere.
  bool try_lock_into(std::unique_lock<std::mutex>& out) {
    std::unique_lock<std::mutex> l(mutex_, std::try_to_lock);
    if (!l.owns_lock()) return false;
    out = std::move(l);
    return true;
  }

  bool is_broken() const { return broken_.load(); }
  void clear_broken() { broken_.store(false); }

 private:
  std::mutex mutex_;
  std::atomic<bool> broken_{false};
};

// A value guarded by a BreakableMutex.
template <class T>
class Breakable {
 public:
  class Guard {
   public:
    Guard(BreakableMutex::Guard g, T& v) : guard_(std::move(g)), value_(&v) {}
    T& operator*() { return *value_; }
    T* operator->() { return value_; }
    bool was_broken() const { return guard_.was_broken(); }

   private:
    BreakableMutex::Guard guard_;
    T* value_;
  };

  Breakable() = default;
  explicit Breakable(T v) : value_(std::move(v)) {}

  Guard lock() { return Guard(mutex_.lock(), value_); }

  // Returns false without waiting when another thread holds the lock.
  template <class F>
  bool try_with(F&& f) {
    std::unique_lock<std::mutex> held;
    if (!mutex_.try_lock_into(held)) return false;
    Guard g(BreakableMutex::Guard(mutex_, std::move(held)), value_);
    std::forward<F>(f)(*g);
    return true;
  }

  bool is_broken() const { return mutex_.is_broken(); }

 private:
  BreakableMutex mutex_;
  T value_{};
};

}  // namespace velmoth
