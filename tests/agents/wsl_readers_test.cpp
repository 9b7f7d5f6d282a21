// WSL passes over the stand-in's network root (\\wsl.localhost is a folder of the machine), with
// the clock moved by hand and shares that stop answering.
#include "agents/wsl_readers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/standin/files_control.hpp"
#include "platform/standin/registry_control.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

// Runs passes of WslScanner over distributions that are plain folders on the simulated machine,
// and checks what is published, how many readers are started and how long a failing target is left
// alone. The fixture registers the distributions and fills WslOutlets with its own clock, root,
// log and thread starter. Readers run on detached threads that are counted, so a test can wait
// until they have ended. A test lays out files and changes outlets first, then builds the scanner,
// and moves time by assigning now between passes.
constexpr std::uint64_t kWslT = 1'800'000'000;
using namespace std::chrono_literals;

class WslTest : public test::StandinTest {
 protected:
  void SetUp() override {
    // Two names belong to Docker in different letter cases and must be left out; " Debian\t" has
    // white space around it that must be trimmed.
    platform::standin::registry_seed({
        {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Lxss\\{a}", {{"DistributionName", "Ubuntu"}}},
        {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Lxss\\{b}",
         {{"DistributionName", "Docker-Desktop-Data"}}},
        {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Lxss\\{c}",
         {{"DistributionName", " Debian\t"}}},
        {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Lxss\\{d}",
         {{"DistributionName", "DOCKER-desktop"}}},
    });
    // Reads the member at each call, so assigning now moves the clock of a scanner that already
    // exists.
    outlets.now_secs = [this] { return now; };
    outlets.root_path = [] { return std::string("\\\\wsl.localhost"); };
    outlets.publish = [this](std::vector<WslFileRecord> records) { published.push_back(std::move(records)); };
    outlets.log = [this](const std::string& line) { logged.push_back(line); };
    // The held share costs one distribution deadline; the root is never held here, so its
    // deadline only needs to outlast a slow machine.
    outlets.distro_deadline = 2s;
    outlets.root_deadline = 20s;
    // The lambda holds its own shared pointer to the counters, and each thread copies it, so a
    // late reader never touches counters that went away with the fixture.
    outlets.start_reader = [readers = readers](std::function<void()> work) {
      {
        std::lock_guard lock(readers->mutex);
        // Counted before the thread is created. If the thread counted itself, a wait right after a
        // pass could see zero while a reader had yet to begin.
        ++readers->running;
      }
      std::thread([readers, work = std::move(work)] {
        // Runs without the mutex. A reader stuck on a held share would otherwise block the
        // starting of others and the wait for their end.
        work();
        std::lock_guard lock(readers->mutex);
        --readers->running;
        readers->ended.notify_all();
      }).detach();
      return true;
    };
  }
  // No reader outlives its case's machine.
  void TearDown() override { EXPECT_TRUE(readers_ended(30s)) << "a reader never ended"; }
  // Waits until every reader started so far has ended (true), or `timeout` passes.
  bool readers_ended(std::chrono::milliseconds timeout) {
    std::unique_lock lock(readers->mutex);
    // Returns at once when nothing is running, and otherwise gives the condition's value when the
    // time is up.
    return readers->ended.wait_for(lock, timeout, [&] { return readers->running == 0; });
  }
  std::string root(const std::string& rest) { return machine.host("machine/unc/wsl.localhost/" + rest); }
  std::string file(const std::string& rest, std::uint64_t time) {
    const std::string host = root(rest);
    test::write_host(host, "{}\n");
    // File times use a clock whose epoch may differ from the system clock's, so the seconds have
    // to be converted.
    std::filesystem::last_write_time(
        host, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(time))));
    return "\\\\wsl.localhost\\" + [&] {
      std::string s = rest;
      for (char& c : s)
        if (c == '/') c = '\\';
      return s;
    }();
  }
  std::vector<std::string> paths(const std::vector<WslFileRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.path);
    return out;
  }

  // The readers' threads, counted so that a case can wait for them to end.
  struct Readers {
    // Guards running, which the starting thread raises and the reader threads lower.
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
  };
  std::shared_ptr<Readers> readers = std::make_shared<Readers>();
  WslOutlets outlets;
  std::uint64_t now = kWslT;
  // One entry for each publish call, so back() is the result of the latest one.
  std::vector<std::vector<WslFileRecord>> published;
  std::vector<std::string> logged;
};

TEST_F(WslTest, RegisteredDistributionsLeaveDockerOut) {
  EXPECT_EQ(registered_distributions(), (std::vector<std::string>{"Ubuntu", "Debian"}));
}

// The registry says Ubuntu but the folder is called ubuntu, and the published paths must use the
// folder's spelling. The arch folder holds a fresh transcript yet is ignored, since no such
// distribution is registered.
TEST_F(WslTest, APassPublishesRecentTranscriptsUnderTheListedName) {
  const std::string day = codex_day_folder(kWslT, 0).value();
  std::string day_path = day;
  // The day folder comes with backslashes, while file() takes forward slashes.
  for (char& c : day_path)
    if (c == '\\') c = '/';
  // Exactly 1800 seconds old is still recent; the next file, one second older, is not. A time 60
  // seconds ahead of the clock also counts as recent.
  const std::string edge = file("ubuntu/home/ana/.claude/projects/p/edge.jsonl", kWslT - 1800);
  file("ubuntu/home/ana/.claude/projects/p/old.jsonl", kWslT - 1801);
  const std::string ahead = file("ubuntu/root/.claude/projects/q/ahead.jsonl", kWslT + 60);
  file("ubuntu/home/ana/.claude/projects/p/notes.jsonl.bak", kWslT);
  const std::string rollout = file("ubuntu/home/ana/.codex/sessions/" + day_path + "/rollout-1.jsonl", kWslT);
  // Has the right ending and folder, but only names that begin with rollout- are taken from the
  // Codex sessions.
  file("ubuntu/home/ana/.codex/sessions/" + day_path + "/other.jsonl", kWslT);
  file("arch/root/.claude/projects/p/x.jsonl", kWslT);  // not registered
  WslScanner scanner(outlets);
  scanner.pass();
  ASSERT_EQ(published.size(), 1u);
  // The order is compared too. The rollout comes after the Claude files although it is newer than
  // edge, so the list is not sorted by time.
  EXPECT_EQ(paths(published[0]), (std::vector<std::string>{ahead, edge, rollout}));
  EXPECT_EQ(published[0][1].modified, kWslT - 1800);
  EXPECT_EQ(published[0][1].size, 3u);
}

TEST_F(WslTest, AHungDistributionIsSkippedAndNeverGetsASecondReader) {
  const std::string ubuntu = file("ubuntu/root/.claude/projects/p/u.jsonl", kWslT);
  const std::string debian = file("debian/root/.claude/projects/p/d.jsonl", kWslT);
  // Folder reads below ubuntu block from here until release_hold, so its reader outlives the
  // 2-second deadline.
  const auto hold = platform::standin::hold_folder_reads("\\\\wsl.localhost\\ubuntu");
  WslScanner scanner(outlets);
  scanner.pass();
  // Makes sure a reader really is stuck in the share, and that debian was not simply published
  // before ubuntu was tried.
  ASSERT_TRUE(platform::standin::wait_for_held(1, 10s));
  EXPECT_EQ(paths(published.back()), std::vector<std::string>{debian}) << "the others are published";
  EXPECT_EQ(scanner.backoff("ubuntu"), kWslT + 300);
  const std::size_t started = scanner.readers_started();

  now = kWslT + 299;
  scanner.pass();
  // One second before the back-off ends, ubuntu is still passed over.
  EXPECT_EQ(scanner.readers_started(), started + 2) << "only the root's and debian's readers";

  // The back-off is over now, but the first reader is still blocked. The pass must not add a
  // second one, and it sets a new back-off of 300 seconds from this moment, which gives 600.
  now = kWslT + 300;
  const std::size_t before = scanner.readers_started();
  scanner.pass();
  EXPECT_EQ(scanner.readers_started(), before + 2) << "the root and debian; ubuntu's reader still runs";
  EXPECT_EQ(scanner.backoff("ubuntu"), kWslT + 600) << "counted as a time-out";

  platform::standin::release_hold(hold);
  now = kWslT + 600;
  // The abandoned reader ends once its share answers; the next pass may start a new one. Each
  // pass starts once every reader before it has ended (a reader that missed its deadline on a
  // slow machine would make the next pass skip its target), and the back-offs have run out.
  for (int tries = 0; tries < 5 && paths(published.back()).size() < 2; ++tries) {
    ASSERT_TRUE(readers_ended(30s)) << "a reader never ended";
    scanner.pass();
    now += 300;
  }
  auto last = paths(published.back());
  // Only the set of files matters here, not the order in which the distributions answered.
  std::sort(last.begin(), last.end());
  EXPECT_EQ(last, (std::vector<std::string>{debian, ubuntu}))
      << "readers " << scanner.readers_started() << ", root back-off "
      << scanner.backoff("*").value_or(0) - kWslT << ", ubuntu "
      << scanner.backoff("ubuntu").value_or(0) - kWslT << ", passes " << published.size();
}

// No file is created, so the network root does not exist and listing it fails.
TEST_F(WslTest, BothRootsFailingPublishNothingForAMinute) {
  WslScanner scanner(outlets);
  scanner.pass();
  ASSERT_EQ(published.size(), 1u);
  EXPECT_TRUE(published[0].empty());
  // The root's back-off is kept under "*" and lasts 60 seconds, against 300 for a distribution.
  EXPECT_EQ(scanner.backoff("*"), kWslT + 60);
  const std::size_t started = scanner.readers_started();
  now = kWslT + 59;
  scanner.pass();
  // Within the minute a pass starts no reader at all; at exactly 60 seconds the root is tried
  // again with one.
  EXPECT_EQ(scanner.readers_started(), started);
  now = kWslT + 60;
  scanner.pass();
  EXPECT_EQ(scanner.readers_started(), started + 1);
}

TEST_F(WslTest, AReaderThatCannotStartCountsAsATimeOut) {
  // With a transcript in place, an empty result can only come from the reader that did not start.
  file("ubuntu/root/.claude/projects/p/u.jsonl", kWslT);
  outlets.start_reader = [](std::function<void()>) { return false; };
  WslScanner scanner(outlets);
  scanner.pass();
  // The clock has not moved, so this pass falls within the root's back-off and must not log the
  // failure a second time.
  scanner.pass();
  EXPECT_EQ(logged, std::vector<std::string>{"agents scan: a WSL reader could not be started"});
  EXPECT_EQ(scanner.backoff("*"), kWslT + 60);
  EXPECT_TRUE(published.back().empty());
}

}  // namespace
}  // namespace velmoth
