// The monitor's send rules on a clock and an idle time moved by hand, with the scan's answers
// set by the test.
#include "agents/session_monitor.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/program_state.hpp"
#include "bar/hits.hpp"

namespace velmoth {
namespace {

// Runs the monitor one cycle at a time and checks what it sends, how long it wants to wait and
// what it does when a scan throws. The fixture's outlets read the clock, idle time and scan answer
// from its fields and record each send, log line and scan kind. A test changes the fields, calls
// cycle() and looks at the records. The monitor remembers earlier cycles, so the order of calls
// matters. The last test instead uses the program's own hit loop and wake.
AgentSession session(std::string id, std::string doing, std::string state = "working",
                     std::uint64_t since = 5) {
  AgentSession s;
  s.id = std::move(id);
  s.agent = "Claude";
  s.project = "shop";
  s.place = "shop";
  s.doing = std::move(doing);
  s.state = std::move(state);
  s.since = since;
  return s;
}

class MonitorTest : public ::testing::Test {
 protected:
  // The current list lives outside the fixture, so it is emptied here; a list left by an earlier
  // test would change what counts as new.
  void SetUp() override {
    *current_sessions().lock() = {};
    MonitorOutlets out;
    out.now_secs = [this] { return now; };
    out.idle_ms = [this] { return idle; };
    out.scan = [this](ScanState& state, bool full) {
      // Recorded before the throw, so a failing round is counted too. The flag clears itself:
      // setting it once fails one scan.
      fulls.push_back(full);
      if (panic_next) {
        panic_next = false;
        throw std::runtime_error("boom");
      }
      state.live_files = live;
      return next;
    };
    out.emit = [this](const Json& payload) { sent.push_back(dump_json(payload)); };
    out.log = [this](const std::string& line) { logged.push_back(line); };
    monitor.emplace(std::move(out));
  }

  std::uint64_t now = 1000;
  std::uint32_t idle = 0;
  std::vector<AgentSession> next;
  // Not empty by default, because a scan that reports nothing live makes the following cycles
  // full.
  std::vector<std::string> live = {"C:\\x.jsonl"};
  bool panic_next = false;
  std::vector<bool> fulls;
  std::vector<std::string> sent;
  std::vector<std::string> logged;
  // Declared last and so destroyed first, while the fields that its outlets use still exist.
  std::optional<AgentsMonitor> monitor;
};

TEST_F(MonitorTest, ANewSessionIsSentAtOnceAndAgentsStateAnswersIt) {
  EXPECT_EQ(monitor->cycle(), std::chrono::seconds(3));
  EXPECT_TRUE(sent.empty()) << "an empty first list equals the empty current list";
  AgentSession s = session("1f", "Running npm test");
  // Only the first session gets a title; the expected text for the second has no title key at all.
  s.title = "Say \"hi\"";
  next = {s, session("2", "Thinking", "waiting", 7)};
  monitor->cycle();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(
      sent[0],
      R"([{"id":"1f","agent":"Claude","project":"shop","place":"shop","title":"Say \"hi\"","doing":"Running npm test","state":"working","since":5},)"
      R"({"id":"2","agent":"Claude","project":"shop","place":"shop","doing":"Thinking","state":"waiting","since":7}])");
  EXPECT_EQ(agents_state_payload(), sent[0]);
}

TEST_F(MonitorTest, ActivityAloneIsRateLimitedAndHeldWhileIdle) {
  next = {session("a", "Reading x.ts")};
  monitor->cycle();  // sent at 1000
  next = {session("a", "Editing x.ts")};
  now = 1010;
  monitor->cycle();
  EXPECT_EQ(sent.size(), 1u) << "10 s after the last send";
  // 15 s after the send at 1000, a change of activity text alone may go out again.
  now = 1015;
  monitor->cycle();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[1].find("Editing x.ts"), std::string::npos);

  idle = 120000;
  next = {session("a", "Running ls")};
  // 85 s have passed since the send at 1015, so the rate limit no longer applies and only the idle
  // time holds this back.
  now = 1100;
  EXPECT_EQ(monitor->cycle(), std::chrono::seconds(15)) << "idle: the slow pace";
  EXPECT_EQ(sent.size(), 2u) << "idle for 120 s: held back";
  next = {session("a", "Running ls", "waiting", 1090)};
  // Still idle, yet the changed state and since time are sent.
  now = 1103;
  monitor->cycle();
  EXPECT_EQ(sent.size(), 3u) << "a key field changed";

  // The clock stays at 1103 for both sends, so neither the new session nor the swapped order waits
  // for the rate limit.
  next = {session("b", "Thinking"), session("a", "Running ls", "waiting", 1090)};
  monitor->cycle();
  next = {session("a", "Running ls", "waiting", 1090), session("b", "Thinking")};
  monitor->cycle();
  EXPECT_EQ(sent.size(), 5u) << "a new order goes out at once";
}

TEST_F(MonitorTest, APanickingScanLogsOnceAndKeepsTheList) {
  next = {session("a", "Thinking"), session("b", "Thinking")};
  monitor->cycle();
  const std::string shown = agents_state_payload();
  panic_next = true;
  // The throwing scan never returns this empty list. Were a failure taken as an empty result, a
  // second send would follow.
  next = {};
  monitor->cycle();
  EXPECT_EQ(logged, std::vector<std::string>{"agents scan panicked; skipping that round"});
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_EQ(agents_state_payload(), shown);
  // A second failure in a row adds no log line.
  panic_next = true;
  monitor->cycle();
  EXPECT_EQ(logged.size(), 1u);
  monitor->cycle();
  EXPECT_EQ(agents_state_payload(), "[]") << "the next cycle runs normally";
}

TEST_F(MonitorTest, ClockSetBackAndFullCycles) {
  next = {session("a", "Thinking")};
  monitor->cycle();
  now = 1005;
  monitor->cycle();
  // 5 s after the first full cycle a partial one runs; at 15 s a full one is due again.
  now = 1015;
  monitor->cycle();
  EXPECT_EQ(fulls, (std::vector<bool>{true, false, true}));

  // The clock is now behind the last send and the last full cycle. A plain unsigned subtraction
  // would wrap to a huge value and make both look overdue.
  now = 500;  // set back
  next = {session("a", "Reading y")};
  monitor->cycle();
  EXPECT_EQ(fulls.back(), false) << "a negative difference counts as 0";
  EXPECT_EQ(sent.size(), 1u) << "no rate-limited send";
  next = {session("a", "Reading y", "waiting", 490)};
  monitor->cycle();
  EXPECT_EQ(sent.size(), 2u) << "key changes still go out at once";

  live.clear();
  // This cycle's scan is what reports the empty live list; the cycle after it is certain to be
  // full.
  monitor->cycle();
  monitor->cycle();
  EXPECT_EQ(fulls.back(), true) << "nothing live: every cycle is full";
}

TEST(AgentsWakeTest, TheUserComingBackEndsTheMonitorsSleep) {
  // There is no value to check: if none of these callbacks woke the monitor, the sleep below would
  // last its ten minutes.
  for (const auto& wake : program_hit_loop()->neighbours.on_user_back) wake();
  // Returns at once: the wake is kept for the sleep that follows it.
  agents_wake().sleep_for(std::chrono::minutes(10));
  SUCCEED();
}

}  // namespace
}  // namespace velmoth
