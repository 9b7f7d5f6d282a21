#include "core/com_workers.hpp"

#include <fmt/format.h>

#include <deque>

#include "base/clock.hpp"
#include "base/panic.hpp"
#include "core/data_folder.hpp"
#include "core/log.hpp"
#include "platform/com.hpp"
#include "platform/message.hpp"

namespace velmoth {

// Unbounded FIFO, many senders, one receiver. Once the receiver is gone (its thread ended or
// never started) sending fails and queued jobs are dropped.
struct ComWorker::Channel {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<ComJob> jobs;
  bool receiver_alive = true;
  bool senders_gone = false;

  bool send(ComJob& job) {
    std::lock_guard lock(mutex);
    if (!receiver_alive) return false;
    jobs.push_back(std::move(job));
    cv.notify_one();
    return true;
  }

  std::optional<ComJob> receive() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return !jobs.empty() || senders_gone; });
    if (jobs.empty()) return std::nullopt;
    ComJob job = std::move(jobs.front());
    jobs.pop_front();
    return job;
  }

  // The receiver ends: later sends fail; queued jobs are freed outside the lock (their reply
  // senders answer none).
  void close_receiver() {
    std::deque<ComJob> dropped;
    {
      std::lock_guard lock(mutex);
      receiver_alive = false;
      dropped.swap(jobs);
    }
  }

  void close_senders() {
    std::lock_guard lock(mutex);
    senders_gone = true;
    cv.notify_all();
  }
};

// What a worker thread needs to run its loop and, when it dies, to start its successor.
struct ComWorker::Thread {
  std::string name;
  std::uint32_t apartment = 0;
  bool pump = false;
  Spawner spawner;
  LogSink log;
  LogSink crash;
  std::shared_ptr<Channel> channel;
};

namespace {

std::mutex g_pump_mutex;
std::function<void()> g_pump = pump_window_messages;

thread_local const std::string* t_job_failure = nullptr;

// Frees the job while com_job_failure() answers `why`, so its reply holders can tell.
void free_failed_job(std::optional<ComJob>& job, const std::string& why) {
  t_job_failure = &why;
  job.reset();
  t_job_failure = nullptr;
}

void pump_if_wanted(bool pump) {
  if (!pump) return;
  std::function<void()> pump_now;
  {
    std::lock_guard lock(g_pump_mutex);
    pump_now = g_pump;
  }
  if (pump_now) pump_now();
}

// Runs jobs until the senders are gone. A job's exception fails that job; a panic (in a job or
// in the pump) leaves the loop with the job it ran still in `job`.
void com_worker_loop(const ComWorker::Thread& t, std::optional<ComJob>& job) {
  platform::co_initialize_ex(t.apartment);
  while ((job = t.channel->receive())) {
    std::optional<std::string> failed;
    try {
      (*job)();
    } catch (const Panic&) {
      throw;
    } catch (const std::exception& e) {
      failed = e.what();
    } catch (...) {
      failed = "unknown exception";
    }
    if (failed) {
      t.log(t.name + ": a job failed: " + *failed);
      free_failed_job(job, *failed);
    }
    job.reset();
    pump_if_wanted(t.pump);
  }
}

void start_thread(const std::shared_ptr<ComWorker::Thread>& t);

// After a panic (in a job or in the pump): the crash line and a successor on the same queue;
// then the job that was running is freed, so its callers hear once the worker is back (or gone).
void died(const std::shared_ptr<ComWorker::Thread>& t, const PanicInfo& info, std::optional<ComJob>& job) {
  t->crash(fmt::format("{} {} ended: {} at {}:{}; started again", now_secs(), t->name, info.message,
                       info.file, info.line));
  start_thread(t);
  free_failed_job(job, std::string(kComUnavailable));
}

// The thread's body. What ends the loop other than its senders going ends this thread through
// run_thread, which reports the panic.
void run_worker(const std::shared_ptr<ComWorker::Thread>& t) {
  std::optional<ComJob> job;
  try {
    com_worker_loop(*t, job);
  } catch (const Panic& p) {
    died(t, p.info(), job);
    throw;
  } catch (const std::exception& e) {
    died(t, PanicInfo{e.what(), "<pump>", 0, t->name}, job);
    throw;
  } catch (...) {
    died(t, PanicInfo{"unknown exception", "<pump>", 0, t->name}, job);
    throw;
  }
  t->channel->close_receiver();
}

// Starts a thread on `t`'s queue; when none can be started the queue refuses every later job.
void start_thread(const std::shared_ptr<ComWorker::Thread>& t) {
  auto thread = t->spawner(t->name, [t] { run_worker(t); });
  if (thread) {
    thread->detach();
    return;
  }
  t->channel->close_receiver();
  t->log(t->name + " thread failed: " + thread.error());
}

}  // namespace

std::optional<std::string> com_job_failure() {
  if (!t_job_failure) return std::nullopt;
  return *t_job_failure;
}

std::string com_unanswered_error() { return com_job_failure().value_or(std::string(kComUnavailable)); }

ComWorker::ComWorker(std::string name, std::uint32_t apartment, Spawner spawner, LogSink log, LogSink crash)
    : name_(std::move(name)),
      apartment_(apartment),
      spawner_(spawner ? std::move(spawner) : Spawner(spawn_thread)),
      log_(log ? std::move(log) : LogSink(log_line)),
      crash_(crash ? std::move(crash)
                   : LogSink([](std::string_view line) { append_log(data_file("crash.log"), line); })) {}

ComWorker::~ComWorker() {
  // Only workers a test made end: the thread finishes its queue and goes.
  std::shared_ptr<Channel> channel;
  {
    std::lock_guard lock(sender_mutex_);
    channel = std::move(sender_);
  }
  if (channel) channel->close_senders();
}

void ComWorker::start() {
  auto t =
      std::make_shared<Thread>(Thread{name_, apartment_, apartment_ == platform::kCOINIT_APARTMENTTHREADED,
                                      spawner_, log_, crash_, std::make_shared<Channel>()});
  start_thread(t);
  std::lock_guard lock(sender_mutex_);
  sender_ = t->channel;
}

bool ComWorker::submit(ComJob job) {
  std::call_once(started_, [this] { start(); });
  std::lock_guard lock(sender_mutex_);
  return sender_ && sender_->send(job);
  // A refused job is dropped here, with the reply sender it holds.
}

// The two workers live until the process exits: nothing stops them, so they are never
// destroyed (a job may still run while the process ends).
ComWorker& com_mta_worker() {
  static ComWorker* worker = new ComWorker("velmoth-com-mta", platform::kCOINIT_MULTITHREADED);
  return *worker;
}

ComWorker& com_sta_worker() {
  static ComWorker* worker = new ComWorker("velmoth-com-sta", platform::kCOINIT_APARTMENTTHREADED);
  return *worker;
}

void set_sta_message_pump(std::function<void()> pump) {
  std::lock_guard lock(g_pump_mutex);
  g_pump = std::move(pump);
}

void pump_window_messages() {
  platform::Msg msg;
  while (platform::peek_message(msg, 0, 0, 0, platform::kPM_REMOVE)) platform::dispatch_message(msg);
}

}  // namespace velmoth
