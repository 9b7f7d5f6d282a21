// Runs an executable as a separate process with its standard streams piped: the input is written
// and closed, both outputs are read to their end, and the process is waited for. For tests of the
// program's own modes as another program (a browser, an agent, Explorer) starts them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace velmoth::test {

struct ExeRun {
  platform::WaitResult wait = platform::WaitResult::Failed;
  std::optional<std::uint32_t> code;  // none when it did not end
  std::string out, err;
};

// `exe` is a host path (the build's VELMOTH_EXE). A process still running after `limit` is
// ended; a start that fails is a test failure with an empty result.
inline ExeRun run_exe(const std::string& exe, std::vector<std::string> args, std::string_view input = {},
                      std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  platform::StartInfo info;
  info.program = platform::to_windows_path(exe);
  info.args = std::move(args);
  info.std_in = platform::StdHandle::Pipe;
  info.std_out = platform::StdHandle::Pipe;
  info.std_err = platform::StdHandle::Pipe;
  auto p = platform::start_process(info);
  EXPECT_TRUE(p.has_value()) << exe;
  ExeRun r;
  if (!p) return r;
  (void)p->stdin_pipe().write(input);
  p->stdin_pipe().close();
  r.out = p->stdout_pipe().read_all().value_or("");
  r.err = p->stderr_pipe().read_all().value_or("");
  r.wait = p->wait(limit);
  if (r.wait != platform::WaitResult::Exited) p->terminate();
  r.code = p->exit_code();
  return r;
}

}  // namespace velmoth::test
