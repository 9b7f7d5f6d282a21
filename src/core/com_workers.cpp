#include "core/com_workers.hpp"

#include <deque>

#include "base/panic.hpp"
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

namespace {

std::mutex g_pump_mutex;
std::function<void()> g_pump = pump_window_messages;

void com_worker_loop(const std::shared_ptr<ComWorker::Channel>& channel, std::uint32_t apartment, bool pump) {
  // Whatever way the loop ends (a panic in a job included), the receiver goes with it.
  struct ReceiverGuard {
    ComWorker::Channel& channel;
    ~ReceiverGuard() { channel.close_receiver(); }
  } guard{*channel};
  platform::co_initialize_ex(apartment);
  while (auto job = channel->receive()) {
    (*job)();
    job.reset();
    if (pump) {
      std::function<void()> pump_now;
      {
        std::lock_guard lock(g_pump_mutex);
        pump_now = g_pump;
      }
      if (pump_now) pump_now();
    }
  }
}

}  // namespace

ComWorker::ComWorker(std::string name, std::uint32_t apartment, Spawner spawner, LogSink log)
    : name_(std::move(name)),
      apartment_(apartment),
      spawner_(spawner ? std::move(spawner) : Spawner(spawn_thread)),
      log_(log ? std::move(log) : LogSink(log_line)) {}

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
  auto channel = std::make_shared<Channel>();
  const bool pump = apartment_ == platform::COINIT_APARTMENTTHREADED;
  auto thread =
      spawner_(name_, [channel, apartment = apartment_, pump] { com_worker_loop(channel, apartment, pump); });
  if (thread) {
    thread->detach();
  } else {
    channel->close_receiver();
    log_(name_ + " thread failed: " + thread.error());
  }
  std::lock_guard lock(sender_mutex_);
  sender_ = std::move(channel);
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
  static ComWorker* worker = new ComWorker("velmoth-com-mta", platform::COINIT_MULTITHREADED);
  return *worker;
}

ComWorker& com_sta_worker() {
  static ComWorker* worker = new ComWorker("velmoth-com-sta", platform::COINIT_APARTMENTTHREADED);
  return *worker;
}

void set_sta_message_pump(std::function<void()> pump) {
  std::lock_guard lock(g_pump_mutex);
  g_pump = std::move(pump);
}

void pump_window_messages() {
  platform::Msg msg;
  while (platform::peek_message(msg, 0, 0, 0, platform::PM_REMOVE)) platform::dispatch_message(msg);
}

}  // namespace velmoth
