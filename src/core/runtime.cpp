/*
 * Runs tasks on two io_contexts with their own threads, one for short tasks and one for blocking
 * work, with a strand on the second for tasks that must keep their order. Spawned tasks are posted
 * and pass through run_task, which keeps their exceptions out of the worker loop. Guards and
 * strand are set up before the threads start; shutdown sets the flag that later spawns look at,
 * then stops both contexts.
 */
#include "core/runtime.hpp"

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/panic.hpp"
#include "base/threads.hpp"

namespace velmoth {
namespace {

thread_local bool t_on_worker = false;

// A task's failure ends the task, not the worker that ran it.
void run_task(const AsyncRuntime::Task& task) {
  // An exception let through would leave io_context::run and end that thread's loop.
  try {
    task();
  } catch (const Panic& p) {
    run_panic_hook(p.info());
  } catch (const std::exception& e) {
    run_panic_hook(PanicInfo{e.what(), "<task>", 0, current_thread_name()});
  } catch (...) {
    run_panic_hook(PanicInfo{"unknown exception", "<task>", 0, current_thread_name()});
  }
}

}  // namespace

struct AsyncRuntime::Pools {
  using Guard = asio::executor_work_guard<asio::io_context::executor_type>;
  // While these guards exist, run() does not return for lack of work, so idle threads stay.
  std::optional<Guard> work;
  std::optional<Guard> blocking_work;
  std::optional<asio::strand<asio::io_context::executor_type>> in_order;
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::atomic<bool> stopped{false};
};

// One hardware thread or an unknown count (0) gives 2 workers, 4 give 4 and 32 give 8.
AsyncRuntime::AsyncRuntime()
    : workers_(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8)),
      blocking_(16),
      pools_(new Pools) {
  pools_->work.emplace(io_.get_executor());
  pools_->blocking_work.emplace(blocking_io_.get_executor());
  pools_->in_order.emplace(asio::make_strand(blocking_io_));
  for (std::size_t i = 0; i < workers_; ++i) {
    auto t = spawn_thread("velmoth-async", [this] {
      t_on_worker = true;
      io_.run();
    });
    if (!t) panic("velmoth-async");
    pools_->threads.push_back(std::move(*t));
  }
  for (std::size_t i = 0; i < blocking_; ++i) {
    auto t = spawn_thread("velmoth-blocking", [this] { blocking_io_.run(); });
    if (!t) panic("velmoth-blocking");
    pools_->threads.push_back(std::move(*t));
  }
}

AsyncRuntime::~AsyncRuntime() {
  shutdown();
  delete pools_;
}

AsyncRuntime& AsyncRuntime::instance() {
  // Never destroyed: detached tasks may still run while static objects are torn down.
  static AsyncRuntime* rt = new AsyncRuntime();
  return *rt;
}

void AsyncRuntime::spawn(Task task) {
  if (pools_->stopped.load()) return;
  asio::post(io_, [task = std::move(task)] { run_task(task); });
}

void AsyncRuntime::spawn_blocking(Task task) {
  if (pools_->stopped.load()) return;
  asio::post(blocking_io_, [task = std::move(task)] { run_task(task); });
}

void AsyncRuntime::spawn_in_order(Task task) {
  if (pools_->stopped.load()) return;
  // The strand runs one handler at a time in posting order, though not necessarily on the same
  // thread.
  asio::post(*pools_->in_order, [task = std::move(task)] { run_task(task); });
}

bool AsyncRuntime::wait_in_order(std::chrono::milliseconds limit) {
  if (pools_->stopped.load()) return true;
  // The marker shares ownership of the promise because it may run after a timed-out wait has
  // returned. Called from an in-order task, this waits behind itself until the limit and gives
  // false.
  auto done = std::make_shared<std::promise<void>>();
  auto ended = done->get_future();
  asio::post(*pools_->in_order, [done] { done->set_value(); });
  return ended.wait_for(limit) == std::future_status::ready;
}

void AsyncRuntime::shutdown() {
  std::lock_guard lock(pools_->mutex);
  if (pools_->stopped.exchange(true)) return;
  pools_->work.reset();
  pools_->blocking_work.reset();
  // Releasing the guards alone would let the queues run dry first; stop() makes run() return once
  // the current handlers end, leaving the rest unrun.
  io_.stop();
  blocking_io_.stop();
  // A thread cannot join itself, so when a task calls shutdown its own thread is detached.
  for (auto& t : pools_->threads)
    if (t.joinable() && t.get_id() != std::this_thread::get_id())
      t.join();
    else if (t.joinable())
      t.detach();
  pools_->threads.clear();
}

void spawn_task(AsyncRuntime::Task task) { AsyncRuntime::instance().spawn(std::move(task)); }
void spawn_blocking(AsyncRuntime::Task task) { AsyncRuntime::instance().spawn_blocking(std::move(task)); }
void spawn_in_order(AsyncRuntime::Task task) { AsyncRuntime::instance().spawn_in_order(std::move(task)); }
bool on_runtime_worker() { return t_on_worker; }

}  // namespace velmoth
