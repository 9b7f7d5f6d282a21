// The COM worker threads: start on first use, order, apartments, failures and the async form.
#include "core/com_workers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <future>
#include <latch>

#include "base/panic.hpp"
#include "platform/com.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;

// A worker of the test's own whose thread starts are counted.
// After `spawns_allowed` starts, a thread cannot be started any more.
struct CountedWorker {
  explicit CountedWorker(int spawns_allowed = 100) : allowed(spawns_allowed) {}
  int allowed;
  std::atomic<int> starts{0};
  std::vector<std::string> log, crash;
  // Declared last and so destroyed first: its callbacks use the counters and vectors above through
  // `this`, which must still exist while the worker does.
  ComWorker worker{
      "velmoth-com-mta", platform::kCOINIT_MULTITHREADED,
      [this](std::string name, std::function<void()> body) -> std::expected<std::thread, std::string> {
        // A refused start is not counted, so `starts` never passes `allowed`.
        if (starts >= allowed) return std::unexpected(std::string("Resource temporarily unavailable"));
        ++starts;
        return spawn_thread(std::move(name), std::move(body));
      },
      [this](std::string_view line) { log.emplace_back(line); },
      [this](std::string_view line) { crash.emplace_back(line); }};
};

// A job holding this answers like a command's reply holder: what it was told when freed
// unanswered.
struct Holder {
  std::shared_ptr<std::promise<std::string>> heard = std::make_shared<std::promise<std::string>>();
  bool answered = false;
  Holder() = default;
  // The move leaves the source's `heard` null, so only the last owner answers; a second set_value
  // would throw out of a destructor. It also rules out copying, which makes a job that captures a
  // Holder move-only.
  Holder(Holder&& o) noexcept : heard(std::move(o.heard)), answered(o.answered) {}
  ~Holder() {
    // The reason is asked for at the moment the job is freed, on the thread that frees it, so the
    // same destructor reports a thrown exception's text in one test and kComUnavailable in
    // another.
    if (heard && !answered) heard->set_value(com_unanswered_error());
  }
};

TEST(ComWorkers, ConcurrentFirstCallsStartExactlyOneThread) {
  CountedWorker w;
  // Holds the four callers until all have arrived, so that their first calls compete to start the
  // thread.
  std::latch go(4);
  std::vector<std::thread> callers;
  std::atomic<int> answered{0};
  for (int i = 0; i < 4; ++i)
    callers.emplace_back([&, i] {
      go.arrive_and_wait();
      if (com_wait(w.worker, [i] { return i * 2; }) == i * 2) ++answered;
    });
  for (auto& t : callers) t.join();
  EXPECT_EQ(answered, 4);
  EXPECT_EQ(w.starts, 1);
  EXPECT_EQ(com_wait(w.worker, [] { return 1; }), 1);
  EXPECT_EQ(w.starts, 1);
}

TEST(ComWorkers, WorkerThatCannotStartAnswersNoneAndLogsOnce) {
  std::vector<std::string> log;
  ComWorker worker(
      "velmoth-com-mta", platform::kCOINIT_MULTITHREADED,
      [](std::string, std::function<void()>) -> std::expected<std::thread, std::string> {
        return std::unexpected(std::string("Resource temporarily unavailable"));
      },
      [&](std::string_view line) { log.emplace_back(line); });
  bool ran = false;
  EXPECT_EQ(com_wait(worker, [&] { return ran = true; }), std::nullopt);
  // The second call answers none as well, but must not add another line to the log.
  EXPECT_EQ(com_wait(worker, [&] { return ran = true; }), std::nullopt);
  EXPECT_FALSE(ran);
  EXPECT_EQ(log, std::vector<std::string>{"velmoth-com-mta thread failed: Resource temporarily unavailable"});
}

TEST(ComWorkers, JobsRunInOrderAndTheSecondCallerWaitsForTheFirst) {
  std::vector<std::string> order;
  std::mutex m;
  // The two latches fix the order: A reports that it runs, B is submitted, and only then may A
  // finish.
  std::latch a_running(1), b_sent(1);
  auto a = std::async(std::launch::async, [&] {
    return com_mta_wait([&] {
      a_running.count_down();
      b_sent.wait();  // B is queued while A still runs
      std::lock_guard lock(m);
      order.push_back("A");
      return 1;
    });
  });
  a_running.wait();  // A is sent first
  // B is submitted without waiting for its answer: a wait here would block before `b_sent` is
  // counted down, and A, which waits for that, would never end.
  auto b_reply = std::make_shared<com_detail::Reply<int>>();
  ASSERT_TRUE(com_mta_worker().submit(com_detail::make_job(
      [&] {
        std::lock_guard lock(m);
        order.push_back("B");
        return 2;
      },
      b_reply)));
  b_sent.count_down();
  EXPECT_EQ(b_reply->wait(), 2);
  EXPECT_EQ(a.get(), 1);
  EXPECT_EQ(order, (std::vector<std::string>{"A", "B"}));
}

TEST(ComWorkers, EachWorkerRunsInItsOwnApartmentAndBothRunAtOnce) {
  std::latch both(2);
  auto on_mta = std::async(std::launch::async, [&] {
    return com_mta_wait([&] {
      both.arrive_and_wait();  // only returns once the STA job runs at the same time
      return platform::com_apartment().value_or(99);
    });
  });
  auto reply = std::make_shared<com_detail::Reply<std::uint32_t>>();
  com_sta_worker().submit(com_detail::make_job(
      [&] {
        both.arrive_and_wait();
        // 99 equals neither expected apartment, so a thread without one fails the comparison.
        return platform::com_apartment().value_or(99);
      },
      reply));
  ASSERT_EQ(on_mta.wait_for(5s), std::future_status::ready) << "the two workers did not run concurrently";
  EXPECT_EQ(on_mta.get(), std::optional<std::uint32_t>(platform::kCOINIT_MULTITHREADED));
  EXPECT_EQ(reply->wait(), std::optional<std::uint32_t>(platform::kCOINIT_APARTMENTTHREADED));
}

TEST(ComWorkers, StaWorkerPumpsAfterEveryJob) {
  std::atomic<int> pumps{0};
  set_sta_message_pump([&] { ++pumps; });
  // Between two jobs the pump ran exactly once (an earlier job's pump may still come first).
  auto first = com_wait(com_sta_worker(), [&] { return pumps.load(); });
  // Each job reads the counter before its own pump runs, so neighbouring readings differ by the
  // pumps between them: 0, 1, 2, or 1, 2, 3 when an earlier job's pump comes first.
  auto second = com_wait(com_sta_worker(), [&] { return pumps.load(); });
  auto third = com_wait(com_sta_worker(), [&] { return pumps.load(); });
  // The test's pump refers to the local counter, so the real one goes back before the test ends.
  set_sta_message_pump(pump_window_messages);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(*second, *first + 1);
  EXPECT_EQ(*third, *second + 1);
}

TEST(ComWorkers, JobWhoseCallerStoppedWaitingStillRunsAndNextJobsGoOn) {
  std::atomic<bool> ran{false};
  std::latch caller_gone(1);
  {
    auto reply = std::make_shared<com_detail::Reply<int>>();
    com_mta_worker().submit(com_detail::make_job(
        [&] {
          caller_gone.wait();
          ran = true;
          return 5;
        },
        reply));
  }  // the caller is gone; its answer is dropped
  // The job is held until here, so it cannot finish before the block above has dropped its
  // reference to the reply.
  caller_gone.count_down();
  // The worker takes jobs in order, so once 6 comes back the abandoned job has ended and `ran` can
  // be checked.
  EXPECT_EQ(com_mta_wait([] { return 6; }), 6);
  EXPECT_TRUE(ran);
}

TEST(ComWorkers, JobThatThrowsFailsAloneWithItsTextAndTheWorkerGoesOn) {
  struct Case {
    std::function<void()> fail;
    std::string text;
  };
  // The vector case asks for 2^62 elements of 8 bytes, 2^65 bytes in all, so the constructor
  // refuses the length before it allocates. A thrown int has no text of its own, hence the generic
  // one.
  const Case cases[] = {
      {[] { throw std::bad_alloc(); }, "std::bad_alloc"},
      {[] { (void)std::vector<std::uint64_t>(std::size_t(1) << 62); },
       "cannot create std::vector larger than max_size()"},
      {[] { throw std::runtime_error("the cover is a folder"); }, "the cover is a folder"},
      {[] { throw 5; }, "unknown exception"},
  };
  CountedWorker w;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Holder holder;
    // Taken before the holder moves into the job, because the move empties `heard`.
    auto heard = holder.heard->get_future();
    ASSERT_TRUE(w.worker.submit([holder = std::move(holder), fail = c.fail] { fail(); }));
    EXPECT_EQ(heard.get(), c.text);
    // Shows that the worker still serves, and also orders the log check: when this answer arrives,
    // the failed job before it is finished with.
    EXPECT_EQ(com_wait(w.worker, [] { return 1; }), 1);
    ASSERT_FALSE(w.log.empty());
    EXPECT_EQ(w.log.back(), "velmoth-com-mta: a job failed: " + c.text);
  }
  // An exception costs only its job: all four cases run on the one thread, unlike a panic, which
  // needs a second start.
  EXPECT_EQ(w.starts, 1);
  EXPECT_TRUE(w.crash.empty());
  EXPECT_EQ(com_job_failure(), std::nullopt) << "only on the worker, while the failed job is freed";
}

TEST(ComWorkers, JobThatPanicsEndsItsThreadWhichIsLoggedAndStartedAgain) {
  CountedWorker w;
  // Keeps the panic back until the next job is queued; otherwise that job might arrive only after
  // the restart and prove nothing about the queue.
  std::latch queued(1);
  Holder holder;
  auto heard = holder.heard->get_future();
  ASSERT_TRUE(w.worker.submit([holder = std::move(holder), &queued] {
    queued.wait();
    panic("job failed");
  }));
  // Queued behind the panic: it runs on the next thread.
  auto behind = std::make_shared<com_detail::Reply<int>>();
  ASSERT_TRUE(w.worker.submit(com_detail::make_job([] { return 2; }, behind)));
  queued.count_down();
  // The panic's own text goes to the crash line; the holder hears only that COM is unavailable.
  EXPECT_EQ(heard.get(), kComUnavailable);
  EXPECT_EQ(behind->wait(), 2);
  EXPECT_EQ(com_wait(w.worker, [] { return 1; }), 1);
  // One start for the first job and one after the panic; the last call reuses the second thread.
  EXPECT_EQ(w.starts, 2);
  ASSERT_EQ(w.crash.size(), 1u);
  EXPECT_THAT(
      w.crash[0],
      testing::MatchesRegex(
          "[0-9]+ velmoth-com-mta ended: job failed at .*com_workers_test.cpp:[0-9]+; started again"));
}

TEST(ComWorkers, WorkerThatCannotStartAgainRefusesLaterCallsAsUnavailable) {
  // The single allowed start goes to the first call, so the restart after its panic is refused.
  CountedWorker w(1);
  EXPECT_EQ(com_wait(w.worker, []() -> int { panic("job failed"); }), std::nullopt);
  Holder holder;
  auto heard = holder.heard->get_future();
  // The refused job is freed without running, and that is what lets the holder answer; if it were
  // kept, the get below would block.
  EXPECT_FALSE(w.worker.submit([holder = std::move(holder)] {}));
  EXPECT_EQ(heard.get(), kComUnavailable);
  EXPECT_EQ(com_wait(w.worker, [] { return 1; }), std::nullopt);
  EXPECT_EQ(w.starts, 1);
  // The panic is reported once to `crash`, while the failed restart goes to `log`, also once
  // although two more calls are refused.
  EXPECT_EQ(w.crash.size(), 1u);
  EXPECT_EQ(w.log,
            std::vector<std::string>{"velmoth-com-mta thread failed: Resource temporarily unavailable"});
}

TEST(ComWorkers, AsyncCallsAnswerOnTheCallersRunTime) {
  asio::io_context io;
  std::optional<std::string> mta, sta;
  std::thread::id resumed_on;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        mta = co_await com_mta_call([] { return std::string("mta"); });
        sta = co_await sta_call([] { return std::string("sta"); });
        resumed_on = std::this_thread::get_id();
      },
      asio::detached);
  // Runs the coroutine on this thread and returns when it is done, so the locals it refers to
  // outlive it. The jobs themselves run on the workers, yet the code after each co_await must be
  // back here.
  io.run();
  EXPECT_EQ(mta, "mta");
  EXPECT_EQ(sta, "sta");
  EXPECT_EQ(resumed_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace velmoth
