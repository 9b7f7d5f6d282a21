// The async run time: an io_context served by a few worker threads for asynchronous commands
// and other short tasks (timers, sockets), and a separate pool for work that blocks (file and
// process waits, COM jobs on the stand-in, outside HTTP), so a blocked job never starves the
// workers, and a queue on that pool whose tasks run one at a time in the order handed in (the
// configuration's reads and writes). Both start on first use. A panic inside a task ends that
// task only: the hook runs and the worker goes on with the next task.
#pragma once

#include <asio/io_context.hpp>
#include <chrono>
#include <cstddef>
#include <functional>

namespace velmoth {

class AsyncRuntime {
 public:
  using Task = std::function<void()>;

  // The process-wide run time, started on first use.
  static AsyncRuntime& instance();

  // Starts `task` on a worker, detached: nothing waits for it.
  void spawn(Task task);
  // Starts `task` on the blocking pool, detached.
  void spawn_blocking(Task task);
  // Starts `task` on the blocking pool once every task handed in before it here has ended: one
  // at a time, in the order handed in, whatever thread hands them in.
  void spawn_in_order(Task task);
  // Waits until the tasks handed to spawn_in_order before this call have ended (true), or
  // `limit` has passed (false). For the exit, so that a save asked for is not cut off.
  bool wait_in_order(std::chrono::milliseconds limit);

  // For timers and sockets that belong on the workers.
  asio::io_context& io() { return io_; }

  std::size_t worker_count() const { return workers_; }
  std::size_t blocking_count() const { return blocking_; }

  // Stops both pools and joins their threads; tasks not yet started are dropped. Used at exit
  // and by tests; spawning afterwards does nothing.
  void shutdown();

  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

 private:
  AsyncRuntime();
  struct Pools;

  asio::io_context io_;
  asio::io_context blocking_io_;
  std::size_t workers_;
  std::size_t blocking_;
  Pools* pools_;
};

// Shorthands for AsyncRuntime::instance().spawn / spawn_blocking / spawn_in_order.
void spawn_task(AsyncRuntime::Task task);
void spawn_blocking(AsyncRuntime::Task task);
void spawn_in_order(AsyncRuntime::Task task);

// True on a thread of the run time's workers (not the blocking pool).
bool on_runtime_worker();

}  // namespace velmoth
