// Scan cycles over real transcript files on a clock moved by hand: what each session shows, how
// hook events and the one-cycle hold change it, Codex's day folders, WSL records and the places.
#include "agents/session_scan.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "platform/env.hpp"
#include "platform/paths.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

// Writes transcript files, sets their modification times, runs scan cycles over them and checks
// the sessions that come back. ScanEnv gives the scan its clock, home folder, hook event files and
// WSL records, while ScanState carries what one cycle learned into the next, so consecutive
// cycle() calls in a test depend on each other. Ages are measured against the hand-set clock,
// which is why files get explicit times near kT. The last test checks the naming of places on its
// own, without files.
constexpr std::uint64_t kT = 1'800'000'000;  // 2027-01-15T08:00:00Z

// The tool call supplies the "Running npm test" text, and the last part of cwd supplies the
// project name.
const std::string kRunning =
    R"({"type":"assistant","cwd":"C:\\Users\\ana\\shop","message":{"id":"m1","stop_reason":"tool_use","content":[{"type":"tool_use","name":"Bash","input":{"command":"npm test"}}]}})";
// The end_turn stop reason is what turns a session to waiting.
const std::string kEndTurn =
    R"({"type":"assistant","cwd":"C:\\Users\\ana\\shop","message":{"id":"m2","stop_reason":"end_turn","content":[]}})";
const std::string kPrompt = R"({"type":"user","message":{"content":"Make the tests pass"}})";

class SessionScanTest : public test::StandinTest {
 protected:
  void SetUp() override {
    // The lambdas read the fields on each call, so a test can move the clock or replace the WSL
    // records after SetUp.
    env.now_secs = [this] { return now; };
    env.home = machine.win("home");
    env.events_path = machine.win("data/events.jsonl");
    env.events_old_path = machine.win("data/events.1.jsonl");
    env.wsl_files = [this] { return wsl; };
    env.day_folder = codex_day_folder;
    // An ofstream does not create folders; without this one, hook() would write nothing and report
    // no error.
    std::filesystem::create_directories(machine.host("data"));
  }
  // Writes a file under the home folder with its last write at `time`.
  std::string write(const std::string& relative, const std::string& text, std::uint64_t time) {
    const std::string host = machine.host("home/" + relative);
    test::write_host(host, text);
    // Comes after the write, which itself stamps the file with the real present time.
    touch(host, time);
    return host;
  }
  static void touch(const std::string& host, std::uint64_t time) {
    // The file clock may count from another epoch than the system clock, so the time is converted,
    // not just cast.
    std::filesystem::last_write_time(
        host, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(time))));
  }
  void hook(const std::string& line) {
    // The temporary stream closes at the end of the statement, so the line is on disk before the
    // next cycle. Append mode also creates the file anew after a rename.
    std::ofstream(machine.host("data/events.jsonl"), std::ios::app) << line << "\n";
  }
  std::vector<AgentSession> cycle(bool full = true) { return scan_sessions(state, full, env); }

  ScanEnv env;
  ScanState state;
  std::uint64_t now = kT;
  std::vector<WslFileRecord> wsl;
};

TEST_F(SessionScanTest, AWorkingSessionGoesToWaitingOneCycleLate) {
  const std::string path =
      write(".claude/projects/C--Users-ana-shop/abc.jsonl", kPrompt + "\n" + kRunning + "\n", kT);
  auto list = cycle();
  ASSERT_EQ(list.size(), 1u);
  const AgentSession s = list[0];  // a copy: `list` is assigned again below
  EXPECT_EQ(s.agent, "Claude");
  EXPECT_EQ(s.project, "shop");
  EXPECT_EQ(s.doing, "Running npm test");
  EXPECT_EQ(s.state, "working");
  EXPECT_EQ(s.title, "Make the tests pass");
  EXPECT_EQ(s.since, kT);
  EXPECT_EQ(s.id, session_id_for_path(platform::to_windows_path(path)));
  {
    // The inner block releases the lock before the next cycle runs. The map leads from the shown
    // id, which is made from the path, to the transcript's file name without its extension.
    auto ids = claude_session_ids().lock();
    EXPECT_EQ((*ids)[s.id], "abc");
  }

  // Appending stamps the file with the real time, so touch() has to follow.
  std::ofstream(path, std::ios::app) << kEndTurn << "\n";
  touch(path, kT + 5);
  now = kT + 6;
  list = cycle(false);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].state, "working") << "held for one cycle";
  // Nothing was written since the last cycle; a second look at the same ended turn is enough to
  // release the hold.
  now = kT + 9;
  list = cycle(false);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].state, "waiting");
  EXPECT_EQ(list[0].doing, "Waiting for you");
  EXPECT_EQ(list[0].since, kT + 5) << "the transcript's time";
  EXPECT_EQ(list[0].id, s.id);
}

TEST_F(SessionScanTest, HookEventsDecideAtOnce) {
  const std::string path = write(".claude/projects/p/s1.jsonl", kRunning + "\n", kT);
  ASSERT_EQ(cycle().at(0).state, "working");
  // Hook times are in milliseconds while since is in seconds: (kT + 2) * 1000 comes back as kT +
  // 2.
  hook(R"({"event":"Stop","session_id":"s1","time":)" + std::to_string((kT + 2) * 1000) + "}");
  now = kT + 3;
  // The transcript still ends in a running tool. The hook line alone changes the state, and
  // without the one-cycle hold.
  auto list = cycle(false);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].state, "waiting");
  EXPECT_EQ(list[0].doing, "Done");
  EXPECT_EQ(list[0].since, kT + 2);

  // Moves the Stop line into the older file; the next hook() call starts a fresh events.jsonl.
  std::filesystem::rename(machine.host("data/events.jsonl"), machine.host("data/events.1.jsonl"));
  hook(R"({"event":"Notification","session_id":"s1","notification_type":"permission_prompt","time":)" +
       std::to_string((kT + 4) * 1000) + "}");
  now = kT + 5;
  list = cycle(false);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].doing, "Needs you") << "the newer line in events.jsonl wins over events.1.jsonl";
  EXPECT_EQ(list[0].state, "waiting");

  // The transcript is only 7 s old at the next cycle, so it is the event and not age that removes
  // the session.
  hook(R"({"event":"SessionEnd","session_id":"s1","time":)" + std::to_string((kT + 6) * 1000) + "}");
  now = kT + 7;
  EXPECT_TRUE(cycle(false).empty());
  EXPECT_TRUE(session_folders().lock()->empty());
}

TEST_F(SessionScanTest, AgeRulesAndOrder) {
  // A summary alone does not decide the state. At 10 s old the session is shown as working; at 25
  // s it is dropped.
  write(".claude/projects/a/undecided.jsonl",
        R"({"type":"summary","summary":"Only a summary"})"
        "\n",
        kT - 10);
  // A waiting session is kept much longer than a running one: this one stays at 1500 s, while the
  // running one below is already gone at 660 s.
  write(".claude/projects/a/waiting.jsonl",
        R"({"type":"assistant","cwd":"C:\\Users\\x\\beta","message":{"stop_reason":"end_turn"}})"
        "\n",
        kT - 1500);
  write(".claude/projects/a/stale.jsonl", kRunning + "\n", kT - 660);
  // One second past the 1800 s up to which a waiting session is shown.
  write(".claude/projects/a/old.jsonl", kEndTurn + "\n", kT - 1801);
  // Fresh and running, so only its file extension keeps it out.
  write(".claude/projects/a/notes.jsonl.bak", kRunning + "\n", kT);
  const auto list = cycle();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].state, "working");
  EXPECT_EQ(list[0].doing, "Thinking");
  EXPECT_EQ(list[0].title, "Only a summary");
  EXPECT_EQ(list[0].project, "a") << "no folder: the transcript's folder";
  EXPECT_EQ(list[1].doing, "Waiting for you");
  EXPECT_EQ(list[1].project, "beta");
  now = kT + 15;  // the undecided transcript is now 25 s old
  const auto later = cycle();
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].project, "beta");
}

TEST_F(SessionScanTest, CodexDayFoldersFollowTheLocalDate) {
  // 08:00 UTC on the 15th is still the 14th at UTC-10.
  platform::set_env("TZ", "<-10>10");
  ::tzset();
  const std::string today = codex_day_folder(kT, 0).value();
  const std::string two_days_ago = codex_day_folder(kT, 2).value();
  EXPECT_EQ(today, "2027\\01\\14");
  EXPECT_EQ(two_days_ago, "2027\\01\\12");
  const std::string id = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  // Day folders come back with backslashes, but write() needs a host path with forward slashes.
  const auto slashed = [](std::string s) {
    for (char& c : s)
      if (c == '\\') c = '/';
    return s;
  };
  const std::string lines = R"({"type":"session_meta","payload":{"cwd":"C:\\Users\\ana\\shop"}})"
                            "\n"
                            R"({"type":"event_msg","payload":{"type":"task_started"}})"
                            "\n"
                            R"({"type":"event_msg","payload":{"type":"task_complete"}})"
                            "\n";
  write(".codex/sessions/" + slashed(today) + "/rollout-2027-01-14T10-00-00-" + id + ".jsonl", lines,
        kT - 30);
  // This has the newest write time of the two rollouts and is still not listed, so a recent write
  // alone does not bring a file in.
  write(".codex/sessions/" + slashed(two_days_ago) + "/rollout-2027-01-12T10-00-00-" + id + "x.jsonl", lines,
        kT);
  // The id ties this entry to the end of the rollout's file name. In the raw string, \n is a JSON
  // escape, so the name has two lines and only the first becomes the title.
  write(".codex/session_index.jsonl",
        R"({"id":")" + id +
            R"(","thread_name":"Ship the cart\nand more"})"
            "\n",
        kT);
  const auto list = cycle();
  // Restored before the assertions, because a failing ASSERT leaves the test at once and later
  // tests would run in this time zone.
  platform::unset_env("TZ");
  ::tzset();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].agent, "Codex");
  EXPECT_EQ(list[0].title, "Ship the cart");
  EXPECT_EQ(list[0].state, "waiting");
  EXPECT_EQ(list[0].place, "shop");
}

TEST_F(SessionScanTest, WslTranscriptsComeFromTheRecordsWithTheirPlace) {
  const std::string folder = machine.host("machine/unc/wsl.localhost/ubuntu/home/ana/.claude/projects/p");
  test::write_host(folder + "/w1.jsonl",
                   R"({"type":"assistant","cwd":"/home/ana/shop","message":{"stop_reason":"end_turn"}})"
                   "\n");
  const std::string path = "\\\\wsl.localhost\\ubuntu\\home\\ana\\.claude\\projects\\p\\w1.jsonl";
  // The first record is exactly 1800 s old and is kept; the second is one second older and is
  // dropped. The file on disk has the real present time, so the since value checked below can only
  // come from the record.
  wsl = {{path, kT - 1800, 90}, {path + "x", kT - 1801, 5}};
  const auto list = cycle();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].place, "shop (ubuntu)");
  EXPECT_EQ(list[0].state, "waiting");
  EXPECT_EQ(list[0].since, kT - 1800);
}

TEST(SessionPlace, ExamplesOfEachRule) {
  // Each row holds the folder, the home folder and the expected place. Home is matched without
  // regard to case, slash direction or a trailing slash. Temp itself and a dated Codex folder
  // become Scratch, but a named folder below Temp keeps its name. A last part called scratch gives
  // way to its parent: C:\work\shop\scratch gives shop, and C:\scratch gives C:.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"C:\\Users\\ana\\shop", "C:\\Users\\ana", "shop"},
      {"C:\\Users\\ana", "C:\\Users\\ana", "Home"},
      {"c:/users/ANA/", "C:\\Users\\ana", "Home"},
      {"C:\\Users\\ana\\AppData\\Local\\Temp\\2f6c1d2e-4b7a\\demo", "C:\\Users\\ana", "demo"},
      {"C:\\Users\\ana\\Documents\\Codex\\2025-01-08", "C:\\Users\\ana", "Scratch"},
      {"C:\\Users\\ana\\AppData\\Local\\Temp", "C:\\Users\\ana", "Scratch"},
      {"C:\\tmp\\ab\\claude\\x_1-2", "C:\\Users\\ana", "x_1-2"},
      {"/home/ana/shop", "/home/ana", "shop"},
      {"C:\\work\\shop\\scratch", "C:\\Users\\ana", "shop"},
      {"C:\\scratch", "C:\\Users\\ana", "C:"},
      {"", "C:\\Users\\ana", ""},
  };
  for (const auto& [cwd, home, want] : cases) EXPECT_EQ(session_place(cwd, home), want) << cwd;
}

}  // namespace
}  // namespace velmoth
