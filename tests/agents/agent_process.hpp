// A running copy of the stand-in coding agent under a chosen name, for the agent tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace velmoth::test {

class AgentProcess {
 public:
  // Copies the stand-in to `folder`/`name` and starts it there with the arguments.
  AgentProcess(const std::string& folder, const std::string& name, std::vector<std::string> args) {
    std::filesystem::create_directories(folder);
    const std::string exe = folder + "/" + name;
    std::filesystem::copy_file(CODING_AGENT, exe, std::filesystem::copy_options::overwrite_existing);
    platform::StartInfo info;
    info.program = platform::to_windows_path(exe);
    info.args = std::move(args);
    info.working_folder = platform::to_windows_path(folder);
    info.std_in = platform::StdHandle::Pipe;
    info.std_out = platform::StdHandle::Pipe;
    auto started = platform::start_process(info);
    if (!started) {
      ADD_FAILURE() << started.error();
      return;
    }
    process_ = std::move(*started);
    expect_line("ready");
  }
  ~AgentProcess() { end(); }

  std::uint32_t pid() { return process_.pid(); }
  // Appends a line to a file under the profile (the process's --profile).
  void append(const std::string& relative, const std::string& text) {
    (void)process_.stdin_pipe().write("append " + relative + "\t" + text + "\n");
    expect_line("ok");
  }
  // Starts `file`'s program as this process's child (the stand-in's `run`).
  void run(const std::string& file) {
    (void)process_.stdin_pipe().write("run " + file + "\n");
    expect_line("ok");
  }
  void end() {
    if (!process_.stdin_pipe().is_open()) return;
    (void)process_.stdin_pipe().write("end\n");
    process_.stdin_pipe().close();
    process_.wait();
  }

 private:
  void expect_line(const std::string& want) {
    std::string got;
    while (!got.ends_with("\n")) {
      auto more = process_.stdout_pipe().read(1);
      if (!more || more->empty()) break;
      got += *more;
    }
    EXPECT_EQ(got, want + "\n");
  }
  platform::Process process_;
};

}  // namespace velmoth::test
