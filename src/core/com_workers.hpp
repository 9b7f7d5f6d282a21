// The two COM worker threads: velmoth-com-mta (multithreaded apartment) and velmoth-com-sta
// (single-threaded apartment, which dispatches its thread's pending window messages after
// every job). Callers pack work as a job, send it to one worker and wait for its answer:
// async code awaits com_mta_call / sta_call, plain threads block in com_mta_wait. Every answer
// is optional: none when the worker is gone (it could not start), when the job was dropped
// before it ran, or when the job failed.
//
// Failures:
// - A job that throws (a std::bad_alloc, any std::exception) fails alone: the worker logs
//   "<worker>: a job failed: <what>" and goes on with the next job. While the failed job is
//   freed, com_job_failure() tells its reply holders why, so a command answers that text as its
//   error instead of a neutral value.
// - A job that panics (base/panic.hpp) ends its worker thread, as a panic ends any thread. The
//   worker appends "<secs> <worker> ended: <message> at <file>:<line>; started again" to
//   crash.log (the crash sink) and starts a new thread on the same queue, so later and queued
//   jobs run. The panicking job's holders see kComUnavailable. Only when the new thread cannot
//   be started is the worker gone for good: the start failure is logged as at first start and
//   every later call is refused.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

namespace velmoth {

// A boxed closure run at most once on a worker; whoever holds it last frees it.
using ComJob = std::move_only_function<void()>;

// The error text of a call whose worker is gone or ended while running its job.
inline constexpr std::string_view kComUnavailable = "COM thread unavailable";

// On a worker thread, while a job that failed is being freed: why it failed (the exception's
// text, or kComUnavailable when it ended the worker). None at any other time or place.
std::optional<std::string> com_job_failure();

// What a reply holder freed unanswered answers as its error: com_job_failure() when the job
// failed, else kComUnavailable (the job was refused or dropped unrun: the worker is gone).
std::string com_unanswered_error();

class ComWorker {
 public:
  using Spawner = std::function<std::expected<std::thread, std::string>(std::string, std::function<void()>)>;
  using LogSink = std::function<void(std::string_view)>;

  // `apartment` is the COINIT_ value; the worker pumps messages exactly for the STA (2).
  // The spawner, log sink (velmoth.log) and crash sink (crash.log) are the program's own
  // unless a test gives others.
  ComWorker(std::string name, std::uint32_t apartment, Spawner spawner = {}, LogSink log = {},
            LogSink crash = {});
  ~ComWorker();
  ComWorker(const ComWorker&) = delete;
  ComWorker& operator=(const ComWorker&) = delete;

  // Starts the worker on first use (once, safe against concurrent first calls) and sends the
  // job. False when the worker is gone; the job has then been dropped.
  bool submit(ComJob job);

  const std::string& name() const { return name_; }

  struct Channel;
  struct Thread;

 private:
  void start();
  std::string name_;
  std::uint32_t apartment_;
  Spawner spawner_;
  LogSink log_;
  LogSink crash_;
  std::once_flag started_;
  std::mutex sender_mutex_;
  std::shared_ptr<Channel> sender_;
};

ComWorker& com_mta_worker();
ComWorker& com_sta_worker();

// What the STA worker runs after every job to dispatch its thread's pending window messages;
// pump_window_messages unless a test puts something else in (an empty function: nothing).
void set_sta_message_pump(std::function<void()> pump);
// PeekMessage(PM_REMOVE) and DispatchMessage until the calling thread's queue is empty.
void pump_window_messages();

namespace com_detail {

// The reply channel of one call: capacity one, delivered once. An async caller leaves a
// continuation; a blocking caller waits on the condition variable.
template <class T>
struct Reply {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::optional<T> value;
  std::move_only_function<void(std::optional<T>)> continuation;

  void deliver(std::optional<T> v) {
    std::unique_lock lock(mutex);
    if (done) return;
    done = true;
    if (continuation) {
      auto next = std::move(continuation);
      lock.unlock();
      next(std::move(v));
      return;
    }
    value = std::move(v);
    cv.notify_all();
  }

  std::optional<T> wait() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return done; });
    return std::move(value);
  }

  // None when no answer came within `bound` (the job may still run and answer into nothing).
  std::optional<T> wait_for(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex);
    if (!cv.wait_for(lock, bound, [&] { return done; })) return std::nullopt;
    return std::move(value);
  }
};

// The sending end held by the job: sends once; dropped unsent it delivers none.
template <class T>
class ReplySender {
 public:
  explicit ReplySender(std::shared_ptr<Reply<T>> reply) : reply_(std::move(reply)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&&) = delete;
  ~ReplySender() {
    if (reply_) reply_->deliver(std::nullopt);
  }
  void send(T value) {
    auto reply = std::move(reply_);
    reply->deliver(std::move(value));
  }

 private:
  std::shared_ptr<Reply<T>> reply_;
};

template <class Work>
using Result = std::decay_t<std::invoke_result_t<Work&>>;

// The job: runs the work and sends its result (com_job_reply).
template <class Work>
ComJob make_job(Work work, std::shared_ptr<Reply<Result<Work>>> reply) {
  return [work = std::move(work), sender = ReplySender<Result<Work>>(std::move(reply))]() mutable {
    sender.send(work());
  };
}

template <class Work>
asio::awaitable<std::optional<Result<Work>>> call_async(ComWorker& worker, Work work) {
  using T = Result<Work>;
  auto reply = std::make_shared<Reply<T>>();
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::optional<T>)>(
      [&](auto handler) {
        auto executor = asio::get_associated_executor(handler);
        // The guard keeps the run time from running out of work while the job is away.
        reply->continuation = [handler = std::move(handler),
                               guard = asio::make_work_guard(executor)](std::optional<T> v) mutable {
          auto ex = guard.get_executor();
          asio::post(ex, [handler = std::move(handler), v = std::move(v)]() mutable {
            std::move(handler)(std::move(v));
          });
          guard.reset();
        };
        worker.submit(make_job(std::move(work), reply));  // a refused job answers none itself
      },
      asio::use_awaitable);
}

}  // namespace com_detail

// Runs `work` on velmoth-com-mta and yields its result.
template <class Work>
asio::awaitable<std::optional<com_detail::Result<Work>>> com_mta_call(Work work) {
  return com_detail::call_async(com_mta_worker(), std::move(work));
}

// Runs `work` on velmoth-com-sta and yields its result.
template <class Work>
asio::awaitable<std::optional<com_detail::Result<Work>>> sta_call(Work work) {
  return com_detail::call_async(com_sta_worker(), std::move(work));
}

// Blocking form for plain threads (never from a thread that drives async tasks).
template <class Work>
std::optional<com_detail::Result<Work>> com_wait(ComWorker& worker, Work work) {
  auto reply = std::make_shared<com_detail::Reply<com_detail::Result<Work>>>();
  worker.submit(com_detail::make_job(std::move(work), reply));
  return reply->wait();
}

// The same with a bound: none when the worker refused the job, the job failed to answer, or
// no answer came within `bound`.
template <class Work>
std::optional<com_detail::Result<Work>> com_wait_for(ComWorker& worker, Work work,
                                                     std::chrono::milliseconds bound) {
  auto reply = std::make_shared<com_detail::Reply<com_detail::Result<Work>>>();
  worker.submit(com_detail::make_job(std::move(work), reply));
  return reply->wait_for(bound);
}

template <class Work>
std::optional<com_detail::Result<Work>> com_mta_wait(Work work) {
  return com_wait(com_mta_worker(), std::move(work));
}

}  // namespace velmoth
