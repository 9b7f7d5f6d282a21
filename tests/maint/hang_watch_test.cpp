// The hang watchdog on a hand-moved clock with a simulated main thread, and the record it
// writes to hang.log.
#include "maint/hang_watch.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "base/panic.hpp"
#include "base/threads.hpp"
#include "core/notices.hpp"
#include "platform/thread.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

// Drives run_hang_watch with a clock that moves only when a hook sleeps, so minutes of silence
// pass at once, and then checks the wake-up, the text of a record and the file it goes to. Each
// move of the clock runs the heartbeats that have come due, and the watch ends when post returns
// false. The latest heartbeat is one value for the whole process, so the tests that use it set it
// to 0 first. The record tests work with real threads and files.
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

// A main thread that runs its first heartbeat `first_delay` ms after it was posted and every
// later one at once; the watchdog ends after `posts` heartbeats.
struct SimulatedMain {
  // Starts far above 0, the value the heartbeat is reset to. The limit of 1'090'000 in sleep_poll
  // is this start plus 90 s, so the two have to change together.
  std::uint64_t clock = 1'000'000;
  std::uint64_t first_delay = 0;
  std::uint64_t slept_in_first_step = 0;  // the PC sleeps this long during the first step
  bool menu = false;
  std::uint32_t idle = 0;
  int posts = 3;
  int steps = 0;
  int posted = 0;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> queue;  // due time, work
  std::vector<std::string> seen;
  bool shown = false;

  // Runs each entry whose time has come. The entry is taken out before its work is called, so it
  // cannot run twice. The work must not post anything itself: a growing vector would make the
  // iterator invalid.
  void run_due() {
    for (auto it = queue.begin(); it != queue.end();) {
      if (it->first > clock) {
        ++it;
        continue;
      }
      auto work = std::move(it->second);
      it = queue.erase(it);
      work();
    }
  }
  // The clock moves first, so a heartbeat runs at the end of the sleep in which it came due and
  // sees that later time.
  void pass(std::chrono::milliseconds d) {
    clock += static_cast<std::uint64_t>(d.count());
    run_due();
  }
  // The hooks keep a pointer to this object, so it must neither move nor go away while the watch
  // is using them.
  HangHooks hooks() {
    HangHooks h;
    h.post = [this](std::function<void()> work) {
      // With posts at 3, three calls are accepted and the fourth finds 0 and is refused. The
      // decrement still happens, which leaves the -1 that Episodes checks.
      if (posts-- == 0) return false;
      const std::uint64_t delay = posted++ == 0 ? first_delay : 0;
      // kNever is kept as it is because adding it to the clock would wrap around: 1'000'000 plus
      // the largest value gives 999'999, which is already past and would run at once.
      queue.emplace_back(delay == kNever ? kNever : clock + delay, std::move(work));
      return true;
    };
    h.uptime_ms = [this] { return clock; };
    h.idle_ms = [this] { return idle; };
    h.menu_open = [this] { return menu; };
    h.sleep_step = [this](std::chrono::milliseconds d) {
      // The counter is compared before it goes up, so the extra time is added in the second call
      // of sleep_step. It comes on top of the normal step that pass() adds.
      if (steps++ == 1) clock += slept_in_first_step;
      pass(d);
    };
    h.sleep_poll = [this](std::chrono::milliseconds d) {
      pass(d);
      // A main thread that never answers, or a menu, is let go after a minute and a half.
      if (clock > 1'090'000 && (first_delay == kNever || menu)) {
        // Drops the waiting work and notes a heartbeat at the current time in its place, so that
        // the watch sees an answer and can go on to its next post.
        queue.clear();
        note_heartbeat(clock);
      }
    };
    h.record = [this](std::uint64_t ms) { seen.push_back("record " + std::to_string(ms)); };
    h.show_taskbar = [this] {
      shown = true;
      seen.push_back("taskbar shown");
    };
    // May be called when nothing was shown. The exchange clears the flag while reading it, so each
    // showing is followed by at most one "taskbar back".
    h.taskbar_back = [this] {
      if (std::exchange(shown, false)) seen.push_back("taskbar back");
    };
    return h;
  }
};

TEST(HangWatch, Episodes) {
  using Seen = std::vector<std::string>;
  struct Case {
    const char* what;
    std::uint64_t first_delay;
    std::uint32_t idle;
    std::uint64_t slept;
    bool menu;
    Seen seen;
  };
  // The number is the silence at the moment of the record. With an active user it comes at 5000,
  // so an answer after 4.9 s leaves nothing; with a user idle for 120'000 ms it waits until 30000.
  // A 20 s delay would be long enough for a record, but not when the clock jumped by more than 3 s
  // during the step.
  const Case cases[] = {
      {"answers after 4.9 s", 4'900, 0, 0, false, {}},
      {"busy for 8 s", 8'000, 0, 0, false, {"record 5000"}},
      {"idle user: record and taskbar in the same poll",
       40'000,
       120'000,
       0,
       false,
       {"record 30000", "taskbar shown", "taskbar back"}},
      {"answers after 40 s", 40'000, 0, 0, false, {"record 5000", "taskbar shown", "taskbar back"}},
      {"the PC slept during the step", 20'000, 0, 10'000, false, {}},
      {"the PC slept just over 3 s", 20'000, 0, 3'001, false, {}},
      {"a menu open", kNever, 0, 0, true, {}},
  };
  for (const auto& c : cases) {
    // Each case starts its clock at 1'000'000 again, and the heartbeat only rises. A higher value
    // left by the case before would hide the new heartbeats.
    main_heartbeat_ms().store(0);
    SimulatedMain main;
    main.first_delay = c.first_delay;
    main.idle = c.idle;
    main.slept_in_first_step = c.slept;
    main.menu = c.menu;
    run_hang_watch(main.hooks());
    EXPECT_EQ(main.seen, c.seen) << c.what;
    EXPECT_EQ(main.posts, -1) << c.what << ": ends when posting fails";
  }
}

TEST(HangWatch, HeartbeatOnlyRises) {
  main_heartbeat_ms().store(0);
  note_heartbeat(500);
  note_heartbeat(200);  // a late, older heartbeat
  EXPECT_EQ(main_heartbeat_ms().load(), 500u);
}

TEST(HangWake, AWakeCutsTheSleepShort) {
  HangWake wake;
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    // An hour is far longer than a test may take, so the thread comes back in time only if wake()
    // ends the sleep.
    wake.sleep(std::chrono::hours(1));
    woke = true;
  });
  // Wakes until the sleeper has returned (a wake before it sleeps is not kept).
  while (!woke.load()) {
    wake.wake();
    std::this_thread::yield();
  }
  sleeper.join();
}

std::string read_hang_host(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class HangRecordTest : public test::StandinTest {};

TEST_F(HangRecordTest, EventsAndNamedThreads) {
  EventRing ring;
  // With the invalid name below these make 121 entries. A record shows the last 50, so the oldest
  // 71, cmd0 to cmd70, are not in it.
  for (int i = 0; i < 120; ++i) ring.record("cmd" + std::to_string(i));
  // The byte 0xff never occurs in UTF-8, so the record shows the replacement character, the bytes
  // ef bf bd, in its place.
  ring.record(std::string("bad\xff", 4));
  // The worker has to be running while the record is made, or its name could not be listed: named
  // is awaited before the call, and stop is set only after it.
  std::atomic<bool> named{false}, stop{false};
  auto worker = spawn_thread("velmoth-hang-watch", [&] {
    named = true;
    while (!stop.load()) std::this_thread::yield();
  });
  ASSERT_TRUE(worker);
  while (!named.load()) std::this_thread::yield();
  const std::string record = hang_record(1700000000, 8123, "0.1.8", ring);
  stop = true;
  worker->join();

  std::istringstream lines(record);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  // Two heading lines, 50 events and "threads:" make 53; at least one thread and the empty line at
  // the end make 55.
  ASSERT_GE(got.size(), 55u);
  EXPECT_EQ(got[0], "1700000000 main thread silent 8123 ms (Larkspan 0.1.8)");
  EXPECT_EQ(got[1], "last events, ms since start:");
  // Entries 71 to 120, oldest first: names "cmd71" ... "cmd119" and the invalid one mended.
  EXPECT_TRUE(got[2].starts_with("  +") && got[2].ends_with(" cmd71")) << got[2];
  EXPECT_TRUE(got[50].ends_with(" cmd119")) << got[50];
  EXPECT_TRUE(got[51].ends_with(" bad\xef\xbf\xbd")) << got[51];
  EXPECT_EQ(got[52], "threads:");
  bool watch_named = false;
  // Stops one short of the end, because the last line is the empty one that closes the record.
  for (std::size_t i = 53; i + 1 < got.size(); ++i) watch_named |= got[i].ends_with(" velmoth-hang-watch");
  EXPECT_TRUE(watch_named) << record;
  EXPECT_TRUE(record.ends_with("\n\n"));
}

TEST_F(HangRecordTest, BusyOrEmptyRing) {
  EventRing ring;
  // An empty ring leaves one blank line where the events would be.
  EXPECT_NE(hang_record(1, 5000, "0.1.8", ring).find("last events, ms since start:\n\nthreads:\n"),
            std::string::npos);
  ring.record("x");
  std::thread holder;
  std::atomic<bool> held{false}, release{false};
  // Holds the ring's lock on another thread while the record is made. The lock is released only
  // after hang_record returns, so a version that waited for it would never finish; it has to note
  // the busy ring and go on to the threads.
  holder = std::thread([&] {
    auto guard = ring.mutex_for_tests().lock();
    held = true;
    while (!release.load()) std::this_thread::yield();
  });
  while (!held.load()) std::this_thread::yield();
  const std::string record = hang_record(1, 5000, "0.1.8", ring);
  release = true;
  holder.join();
  EXPECT_NE(record.find("last events, ms since start:\n  (event ring busy)\nthreads:\n"), std::string::npos);
}

TEST_F(HangRecordTest, FileRollsOverAndTheNoticeWaitsItsTurn) {
  const std::string log = machine.velmoth("hang.log");
  std::filesystem::create_directories(machine.velmoth());
  EXPECT_FALSE(hang_log(false));
  // 256,000 bytes is appended to; 256,001 starts a new file.
  for (const std::size_t size : {256'000, 256'001}) {
    // The stream is a temporary, closed at the end of this statement, so all the bytes are in the
    // file before the record is written.
    std::ofstream(log, std::ios::binary | std::ios::trunc) << std::string(size, 'x');
    write_hang_record("record\n\n", 5000);
    // The record is 8 bytes long: 256,000 grows to 256,008, while the file of 256,001 is replaced
    // and holds just the 8.
    EXPECT_EQ(std::filesystem::file_size(log), size == 256'000 ? size + 8 : 8u) << size;
  }
  EXPECT_TRUE(hang_log(false));
  const auto notice = read_notice_file(data_folder(), false);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->code, "hang");
  EXPECT_NE(read_hang_host(machine.velmoth("velmoth.log"))
                .find("hang: main thread silent 5000 ms, details in hang.log"),
            std::string::npos);
  // A folder named hang.log is not the log.
  std::filesystem::remove(log);
  std::filesystem::create_directories(log);
  EXPECT_FALSE(hang_log(false));
}

}  // namespace
}  // namespace velmoth
