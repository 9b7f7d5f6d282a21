// The browser's pipe as a process: whatever way the child ends, it is reaped off the event
// loop and its end reaches the loop once, with how it ended; nothing is left running.
#include "platform/standin/webview/cdp_pipe.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>

#include "platform/webview.hpp"

namespace velmoth::platform::cdp {
namespace {

using namespace std::chrono_literals;

// True once no process (not even a zombie) has the id.
bool gone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// A fresh named pipe at `path`: a "browser" script reads a line from it to be told to go on.
void make_go(const std::string& path) {
  std::remove(path.c_str());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
}

std::unique_ptr<Pipe> start(const std::string& script, EventLoop& loop, int& closed) {
  auto pipe = Pipe::start({"/bin/sh", "-c", script}, "/dev/null", loop,
                          {.on_message = [](Incoming) {}, .on_closed = [&] { ++closed; }});
  EXPECT_TRUE(pipe) << (pipe ? "" : pipe.error());
  return pipe ? std::move(*pipe) : nullptr;
}

TEST(CdpPipe, ABrowserThatEndsIsReapedBeforeItsEndReachesTheLoop) {
  struct Case {
    const char* script;
    const char* how;
  };
  const Case cases[] = {
      {"exit 3", "exit code 3"},
      {"kill -9 $$", "signal 9"},
      // Closes its side of the pipe but stays: it is of no more use and is ended.
      {"exec 3<&- 4>&-; exec sleep 60", "signal 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EventLoop loop;
    int closed = 0;
    auto pipe = start(c.script, loop, closed);
    ASSERT_TRUE(pipe);
    ASSERT_TRUE(loop.run_until([&] { return closed > 0; }, 20s));
    EXPECT_EQ(pipe->exit_text(), c.how);
    EXPECT_TRUE(gone(pipe->pid())) << "reaped, no zombie";
    pipe->terminate();
    EXPECT_EQ(closed, 1);
  }
}

TEST(CdpPipe, TerminateEndsABrowserThatDoesNotLeaveAndReapsIt) {
  EventLoop loop;
  int closed = 0;
  // Ignores its pipe closing; only the kill after the grace ends it.
  auto pipe = start("exec sleep 60", loop, closed);
  ASSERT_TRUE(pipe);
  pipe->terminate(100);
  EXPECT_TRUE(gone(pipe->pid()));
  EXPECT_EQ(pipe->exit_text(), "signal 9");
  EXPECT_EQ(closed, 0) << "a terminated browser's end is not reported";
}

// A sender never waits for the browser to read: what it sends is written in order, whole, by the
// pipe's writer, and what was sent before terminate() is written before our side closes.
TEST(CdpPipe, SendsAreWrittenInOrderWithoutTheSenderWaiting) {
  EventLoop loop;
  int closed = 0;
  const std::string file = ::testing::TempDir() + "cdp_pipe_written";
  // Reads nothing until told (a line on a named pipe), then keeps everything it reads.
  const std::string go = file + ".go";
  ASSERT_NO_FATAL_FAILURE(make_go(go));
  auto pipe = start("read _ <'" + go + "'; exec cat <&3 >'" + file + "'", loop, closed);
  ASSERT_TRUE(pipe);
  const auto big =
      std::make_shared<const std::string>(std::string(4 << 20, 'x'));  // far past the pipe's buffer
  auto sent = std::async(std::launch::async, [&] {
    return pipe->send_text("first") && pipe->send_parts("<", big, ">") && pipe->send_text("last");
  });
  ASSERT_EQ(sent.wait_for(10s), std::future_status::ready) << "a send waited for the browser to read";
  EXPECT_TRUE(sent.get());
  std::ofstream{go} << "go\n";
  pipe->terminate(10'000);
  std::ifstream in(file, std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(in), {}};
  EXPECT_TRUE(written == std::string("first\0<", 7) + *big + std::string(">\0last\0", 7)) << written.size();
  std::remove(file.c_str());
  std::remove(go.c_str());
}

// A browser that stops reading while we send: the write fails; the process that sent goes on (a write to a
// pipe nobody reads ends a process by SIGPIPE unless it is ignored, and the pipe ignores it for the whole
// process, as Windows has no such signal).
TEST(CdpPipe, ABrowserThatStopsReadingFailsTheWriteAndLeavesUsStanding) {
  EventLoop loop;
  int closed = 0;
  const std::string go = ::testing::TempDir() + "cdp_pipe_stop.go";
  ASSERT_NO_FATAL_FAILURE(make_go(go));
  // Its side of our writes closes once told; it stays, holding the pipe it writes to.
  auto pipe = start("read _ <'" + go + "'; exec 3<&-; exec sleep 60", loop, closed);
  ASSERT_TRUE(pipe);
  struct sigaction was {};
  ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &was), 0);
  EXPECT_EQ(was.sa_handler, SIG_IGN);
  // Far past the pipe's buffer: the writer is still writing when the reader goes.
  ASSERT_TRUE(pipe->send_parts("<", std::make_shared<const std::string>(std::string(4 << 20, 'x')), ">"));
  std::ofstream{go} << "go\n";
  // The browser closes its side, or is killed past the grace: either way the write under way
  // fails, and terminate() waits for the writer.
  pipe->terminate(100);
  EXPECT_TRUE(gone(pipe->pid()));
  EXPECT_FALSE(pipe->send_text("after"));
  std::remove(go.c_str());
}

}  // namespace
}  // namespace velmoth::platform::cdp
