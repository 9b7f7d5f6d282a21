// The data-folder migration as real starts of the program do it: a former install's folder is
// copied once; a start that cannot own the migration's mutex leaves the folders alone and says
// so; two starts at the same moment leave the former folder untouched and the new one
// complete. Each start that runs the application is ended with `velmoth quit`, and no process
// of the test's machine (the program, its browser) is left behind.
//
// The starts that run the application launch Chromium: run under
// `flock /tmp/larkspan-browser.lock`.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "../support/standin_fixture.hpp"
#include "app/app_config.hpp"
#include "app/data_migration.hpp"
#include "helpers/program_rig.hpp"
#include "platform/env.hpp"
#include "platform/named_mutex.hpp"
#include "platform/process.hpp"
#include "platform/single_instance.hpp"
#include "platform/standin/message_box_control.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using test::host_exists;
using test::read_host;
using test::write_host;
using testing::HasSubstr;
using Clock = std::chrono::steady_clock;

constexpr auto kStartLimit = 90s;  // a start with its browser on a busy machine

// Every regular file under `root`, by relative path, with its bytes.
std::map<std::string, std::string> tree(const std::string& root) {
  std::map<std::string, std::string> out;
  if (!std::filesystem::is_directory(root)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file())
      out[std::filesystem::relative(e.path(), root).string()] = read_host(e.path().string());
  return out;
}

std::size_t count_parts(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class MigrationTest : public test::StandinTest {
 protected:
  void SetUp() override {
    write_host(former("tasks.json"), R"([{"t":"former"}])");
    write_host(former("notes/a.txt"), "note a");
    write_host(former("notes/deep/b.bin"), std::string("\0\1\2", 3));
  }
  void TearDown() override {
    for (auto& p : started_)
      if (p.is_alive()) p.terminate();
    // Nothing of this machine may outlive the test: the program and its browser processes all
    // carry the machine folder in their environment.
    const auto deadline = Clock::now() + 15s;
    while (!leftovers().empty() && Clock::now() < deadline) std::this_thread::sleep_for(50ms);
    EXPECT_THAT(leftovers(), testing::IsEmpty());
  }

  std::string former(const std::string& relative = "") const {
    return machine.host("AppData/Roaming/Tovik" + (relative.empty() ? "" : "/" + relative));
  }

  platform::Process& start(std::vector<std::string> args = {}) {
    platform::StartInfo info;
    info.program = platform::to_windows_path(VELMOTH_EXE);
    info.args = std::move(args);
    auto p = platform::start_process(info);
    EXPECT_TRUE(p) << p.error();
    started_.push_back(std::move(*p));
    return started_.back();
  }

  bool instance_running() const { return platform::single_instance_exists(std::string(kBundleIdentifier)); }

  // Waits (polling, with a deadline) until an instance owns the single-instance marker.
  bool wait_for_instance() {
    const auto deadline = Clock::now() + kStartLimit;
    while (!instance_running()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // `velmoth quit`, handed to the running instance; then every started process has ended with 0.
  void quit_all() {
    auto& q = start({"quit"});
    ASSERT_EQ(q.wait(kStartLimit), platform::WaitResult::Exited);
    EXPECT_EQ(q.exit_code(), 0u);
    for (auto& p : started_) {
      ASSERT_EQ(p.wait(kStartLimit), platform::WaitResult::Exited);
      EXPECT_EQ(p.exit_code(), 0u);
    }
    EXPECT_FALSE(instance_running());
  }

  // Processes other than this one whose environment names this test's machine folder.
  std::vector<int> leftovers() const {
    const std::string marker = "LARKSPAN_STANDIN=" + machine.host("machine");
    const std::string marker_win = "LARKSPAN_STANDIN=" + machine.win("machine");
    std::vector<int> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const int pid = std::stoi(name);
      if (pid == ::getpid()) continue;
      const std::string env = rig::read_text(e.path() / "environ");  // a process may end meanwhile
      if (env.find(marker + '\0') != std::string::npos || env.find(marker_win + '\0') != std::string::npos)
        out.push_back(pid);
    }
    return out;
  }

  std::vector<platform::Process> started_;
};

TEST_F(MigrationTest, FormerFolderIsCopiedOnceAcrossStarts) {
  const auto before = tree(former());
  start();
  ASSERT_TRUE(wait_for_instance());
  const std::string log_line = "rename: copied 3 files, the old folder is kept: from " +
                               machine.win("AppData/Roaming/Tovik") + " to " +
                               machine.win("AppData/Roaming/VelMoth");
  EXPECT_THAT(read_host(machine.velmoth("velmoth.log")), HasSubstr(log_line));
  quit_all();
  EXPECT_EQ(read_host(machine.velmoth("notes/deep/b.bin")), std::string("\0\1\2", 3));
  EXPECT_TRUE(host_exists(machine.velmoth(".migrated")));

  // The former folder changes later; a second start does not copy it again.
  write_host(former("tasks.json"), R"([{"t":"changed later"}])");
  started_.clear();
  start();
  ASSERT_TRUE(wait_for_instance());
  quit_all();
  EXPECT_EQ(read_host(machine.velmoth("tasks.json")), R"([{"t":"former"}])");
  EXPECT_EQ(count_parts(read_host(machine.velmoth("velmoth.log")), "rename: copied"), 1u);
  auto changed = before;
  changed["tasks.json"] = R"([{"t":"changed later"}])";
  EXPECT_EQ(tree(former()), changed) << "the former folder is only read";
}

// The real start waits the full minute for the mutex before it gives up; this test pays it
// once. With no web-view runtime on PATH the start then stops at that check (its box, exit
// code 0), so no browser is needed here.
TEST_F(MigrationTest, StartLockedOutOfTheMigrationLeavesTheFoldersAlone) {
  auto other = platform::NamedMutex::open(kMigrationMutexName);
  ASSERT_TRUE(other);
  ASSERT_EQ(other->wait(0ms), platform::MutexWait::Acquired);
  const auto before = tree(former());

  const auto path = platform::get_env("PATH");
  std::filesystem::create_directories(machine.host("no-runtime"));
  platform::set_env("PATH", machine.host("no-runtime"));
  auto& p = start();
  platform::set_env("PATH", path.value_or(""));
  ASSERT_EQ(p.wait(kMigrationLockWait + kStartLimit), platform::WaitResult::Exited);
  EXPECT_EQ(p.exit_code(), 0u);

  const std::string log = read_host(former("velmoth.log"));
  EXPECT_THAT(log, HasSubstr("rename: another start is migrating; this run uses " +
                             machine.win("AppData/Roaming/Tovik")));
  EXPECT_THAT(log, HasSubstr("webview2: not found ("));
  EXPECT_FALSE(host_exists(machine.velmoth()));
  EXPECT_FALSE(host_exists(machine.velmoth() + ".part"));
  auto with_log = before;
  with_log["velmoth.log"] = log;
  EXPECT_EQ(tree(former()), with_log) << "only this run's log, in the folder it uses";
  const auto boxes = platform::standin::machine_message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_THAT(boxes[0].text, HasSubstr("Larkspan could not open its window (WebView2 was not found)."));
  EXPECT_FALSE(instance_running());
}

TEST_F(MigrationTest, TwoStartsAtOnceLeaveBothFoldersIntact) {
  write_host(machine.velmoth("own.txt"), "the new folder's own");
  write_host(machine.velmoth("tasks.json"), "[]");
  const auto before = tree(former());
  start();
  start();
  ASSERT_TRUE(wait_for_instance());
  quit_all();

  EXPECT_EQ(tree(former()), before) << "the former folder is only read";
  const auto now = tree(machine.velmoth());
  for (const auto& [name, bytes] : before) {
    ASSERT_TRUE(now.contains(name)) << name;
    EXPECT_EQ(now.at(name), bytes) << name;
  }
  EXPECT_EQ(now.at("own.txt"), "the new folder's own");
  EXPECT_TRUE(now.contains(".migrated"));
  EXPECT_FALSE(host_exists(machine.velmoth() + ".part"));
  EXPECT_FALSE(host_exists(machine.velmoth() + ".old"));
  const std::string log = read_host(machine.velmoth("velmoth.log"));
  EXPECT_EQ(count_parts(log, "rename: copied"), 1u) << log;
  EXPECT_EQ(count_parts(log, "rename: another start is migrating"), 0u) << log;
}

}  // namespace
}  // namespace velmoth
