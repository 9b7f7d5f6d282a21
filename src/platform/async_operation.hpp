// A Windows Runtime asynchronous operation (IAsyncOperation<T> with IAsyncInfo): it completes
// once, with a value or a failure code; a caller waits for it with a bound and may cancel it.
// A cancelled operation that had not completed completes with E_ABORT.
#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/com.hpp"

namespace velmoth::platform {

inline constexpr HResult kE_ABORT = static_cast<HResult>(0x80004004);

template <class T>
class AsyncOperation {
 public:
  using Result = std::expected<T, HResult>;

  // The result once completed; none when `timeout` passed first.
  std::optional<Result> wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [&] { return result_.has_value(); })) return std::nullopt;
    return result_;
  }
  // IAsyncInfo::Cancel: a pending operation completes with E_ABORT; a completed one is kept.
  void cancel() { complete(std::unexpected(kE_ABORT)); }
  // The implementation completes it; only the first completion counts.
  void complete(Result r) {
    {
      std::lock_guard lock(mutex_);
      if (result_) return;
      result_ = std::move(r);
    }
    cv_.notify_all();
  }
  bool completed() const {
    std::lock_guard lock(mutex_);
    return result_.has_value();
  }

  static std::shared_ptr<AsyncOperation> done(Result r) {
    auto op = std::make_shared<AsyncOperation>();
    op->complete(std::move(r));
    return op;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<Result> result_;
};

template <class T>
using AsyncOp = std::shared_ptr<AsyncOperation<T>>;

// Waits at most `timeout` for `op`; cancels it when it has not completed by then. The result,
// or the failure E_ABORT for a time-out.
template <class T>
std::expected<T, HResult> await_bounded(const AsyncOp<T>& op, std::chrono::milliseconds timeout) {
  if (!op) return std::unexpected(kE_FAIL);
  if (auto r = op->wait_for(timeout)) return *r;
  op->cancel();
  return std::unexpected(kE_ABORT);
}

}  // namespace velmoth::platform
