// The crash log: the line a panic leaves in crash.log, on the thread it happens on, before the
// hook that was installed earlier runs.
#include "maint/crash_log.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "base/threads.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

// Raises panics on different kinds of thread and reads crash.log back, to pin down the text of
// crash_line and the order of the hooks. install_panic_hook_at puts its own hook in front of the
// one already set, so a test sets its recording hook first and installs afterwards. The hook is
// shared by the whole process, which is why the fixture clears it. A missing file reads as an
// empty string here, so a content check then fails in the normal way.
std::string read_host(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(CrashLine, Layout) {
  struct Case {
    PanicInfo info;
    const char* line;
  };
  const std::string long_message(200, 'x');
  // The path is cut to its file name with either kind of slash. Carriage return and line feed each
  // become one space, so "a\r\nb" gives two, and a panic stays on one line of the log. An empty
  // message leaves the space after the colon.
  const Case cases[] = {
      {{"index out of bounds", "src/hang.cpp", 57, "velmoth-hang-watch"},
       "1700000000 panic thread=velmoth-hang-watch at hang.cpp:57: index out of bounds"},
      {{"m", "C:\\src\\maint\\hang.cpp", 9, "main"}, "1700000000 panic thread=main at hang.cpp:9: m"},
      {{"m", "hang.cpp", 9, "unnamed"}, "1700000000 panic thread=unnamed at hang.cpp:9: m"},
      {{"a\r\nb", "x.cpp", 1, "main"}, "1700000000 panic thread=main at x.cpp:1: a  b"},
      {{"", "x.cpp", 1, "main"}, "1700000000 panic thread=main at x.cpp:1: "},
  };
  for (const auto& c : cases) EXPECT_EQ(crash_line(1700000000, c.info), c.line);
  EXPECT_EQ(crash_line(1, {long_message, "x.cpp", 1, "main"}),
            "1 panic thread=main at x.cpp:1: " + std::string(80, 'x'));
  // 80 characters, not bytes.
  std::string accents;
  // 81 is one more than is kept. Each é takes two bytes, so the 80 that stay are 160 bytes; a cut
  // at 80 bytes would leave only 40 of them.
  for (int i = 0; i < 81; ++i) accents += "\xc3\xa9";  // é
  std::string kept;
  for (int i = 0; i < 80; ++i) kept += "\xc3\xa9";
  EXPECT_EQ(crash_line(1, {accents, "x.cpp", 1, "main"}), "1 panic thread=main at x.cpp:1: " + kept);
}

class CrashLogTest : public test::StandinTest {
 protected:
  // The hooks set by the tests refer to their local variables, so they must not stay installed
  // after the test.
  void TearDown() override { set_panic_hook(nullptr); }
};

TEST_F(CrashLogTest, NamedAndUnnamedThreadsWriteTheirLineBeforeThePreviousHook) {
  std::vector<std::string> seen_by_previous;
  const std::string path = machine.win("crash.log");
  set_panic_hook([&](const PanicInfo& info) {
    // The line is already there when the earlier hook runs.
    seen_by_previous.push_back(info.thread + "|" + read_host(machine.host("crash.log")));
  });
  install_panic_hook_at(path);

  auto named = spawn_thread("velmoth-hang-watch", [] { panic("index out of bounds"); });
  ASSERT_TRUE(named);
  named->join();
  // An exception that leaves a plain std::thread ends the process, so this thread catches the
  // panic and runs the hook itself. The threads from spawn_thread need no such code.
  std::thread unnamed([] {
    try {
      panic("raw thread");
    } catch (const Panic& p) {
      run_panic_hook(p.info());
    }
  });
  unnamed.join();
  // An ordinary exception carries no source position, so its line says <unknown>:0 and takes the
  // message from what().
  auto thrown = spawn_thread("velmoth-perf", [] { throw std::runtime_error("escaped"); });
  ASSERT_TRUE(thrown);
  thrown->join();

  const std::string text = read_host(machine.host("crash.log"));
  std::istringstream lines(text);
  std::vector<std::string> got;
  // Drops everything up to the first space, the time stamp, which differs from run to run.
  for (std::string line; std::getline(lines, line);) got.push_back(line.substr(line.find(' ') + 1));
  ASSERT_EQ(got.size(), 3u) << text;
  // Only the beginning and the end are compared, so the panic call may move to another line of
  // this file.
  EXPECT_TRUE(got[0].starts_with("panic thread=velmoth-hang-watch at crash_log_test.cpp:")) << got[0];
  EXPECT_TRUE(got[0].ends_with(": index out of bounds")) << got[0];
  EXPECT_TRUE(got[1].starts_with("panic thread=unnamed at crash_log_test.cpp:")) << got[1];
  EXPECT_EQ(got[2], "panic thread=velmoth-perf at <unknown>:0: escaped");
  // The hook fills this vector on the panicking threads. Each thread is joined before the next one
  // starts, which fixes the order and makes a lock unnecessary.
  ASSERT_EQ(seen_by_previous.size(), 3u);
  EXPECT_TRUE(seen_by_previous[0].starts_with("velmoth-hang-watch|"));
  EXPECT_NE(seen_by_previous[0].find("index out of bounds\n"), std::string::npos);
}

TEST_F(CrashLogTest, PreviousHookRunsWhenTheLineCannotBeWritten) {
  bool previous_ran = false;
  set_panic_hook([&](const PanicInfo&) { previous_ran = true; });
  // The folder does not exist, so the file cannot be opened; the earlier hook must be called all
  // the same.
  install_panic_hook_at(machine.win("no/such/folder/crash.log"));
  auto t = spawn_thread("velmoth-x", [] { panic("lost"); });
  ASSERT_TRUE(t);
  t->join();
  EXPECT_TRUE(previous_ran);
}

TEST_F(CrashLogTest, TerminateWritesTheLineFirst) {
  const std::string path = machine.win("crash.log");
  // The block runs in a child process, which the uncaught exception ends. The hook is installed
  // only there, but the file it writes remains for the check below.
  EXPECT_DEATH(
      {
        install_panic_hook_at(path);
        std::thread([] {
          set_current_thread_name("velmoth-clash");
          throw std::runtime_error("nobody caught this");
        }).join();
      },
      "");
  EXPECT_NE(read_host(machine.host("crash.log"))
                .find(" panic thread=velmoth-clash at <unknown>:0: nobody caught this\n"),
            std::string::npos);
}

}  // namespace
}  // namespace velmoth
