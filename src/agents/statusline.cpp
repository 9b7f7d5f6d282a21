/*
 * Saves the usage figures first, so they are on disk even when there is no chained command or it
 * fails. It then takes the user's saved command, wraps it in a shell and runs it as a child that
 * inherits output and error. The child's input comes through a pipe fed by a detached thread,
 * while the calling thread waits under a time limit. The overload without arguments only supplies
 * standard input and the user's three paths, so the other one works on whatever files it is given.
 */
#include "agents/statusline.hpp"

#include <chrono>
#include <cmath>
#include <thread>

#include "agents/claude_settings.hpp"
#include "agents/event_records.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/threads.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/job_object.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/std_input.hpp"

namespace velmoth {
namespace {

constexpr auto kChainedTimeLimit = std::chrono::milliseconds(5000);

bool is_file(const std::string& path) {
  auto info = platform::file_info(path);
  return info && !info->is_folder;
}

// Turns a Git folder on PATH into its Bash by going up one level: git.exe in "C:\Git\cmd" gives
// "C:\Git\bin\bash.exe".
std::optional<std::string> find_bash() {
  if (auto named = platform::get_env("CLAUDE_CODE_GIT_BASH_PATH");
      named && !named->empty() && is_file(*named))
    return named;
  const std::string path = platform::get_env("PATH").value_or("");
  // Since `at` moves past each separator, "a;b" ends with at = 4 > size 3; an empty PATH yields
  // one empty folder, which is skipped.
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t end = std::min(path.find(';', at), path.size());
    const std::string folder = path.substr(at, end - at);
    at = end + 1;
    if (folder.empty() || !is_file(platform::join_path(folder, "git.exe"))) continue;
    const std::string bash = platform::join_path(platform::parent_path(folder), "bin\\bash.exe");
    if (is_file(bash)) return bash;
    // Only the first folder with a git.exe counts; without a Bash beside it the default install is
    // tried, not later PATH entries.
    break;
  }
  const std::string installed = "C:\\Program Files\\Git\\bin\\bash.exe";
  if (is_file(installed)) return installed;
  return std::nullopt;
}

}  // namespace

std::string read_stdin_limited() { return platform::read_std_input(kStdinLimit); }

std::vector<std::string> chained_command_line(const std::string& command) {
  if (auto bash = find_bash()) return {*bash, "-c", command};
  return {"powershell", "-NoProfile", "-Command", command};
}

std::uint32_t run_statusline(std::string_view input, const StatuslineFiles& files) {
  if (auto usage = usage_text(input, now_ms())) (void)write_file_atomic(files.usage, *usage);

  const auto saved = saved_statusline(files.settings, files.saved_statusline);
  const auto command = saved ? statusline_command(*saved) : std::nullopt;
  if (!command) return 0;
  const auto line = chained_command_line(*command);
  platform::StartInfo info;
  info.program = line.front();
  info.args.assign(line.begin() + 1, line.end());
  // Its own group, so that the job below can end whatever it starts.
  info.creation_flags = platform::kCREATE_NO_WINDOW | platform::kCREATE_NEW_PROCESS_GROUP;
  info.std_in = platform::StdHandle::Pipe;
  info.std_out = platform::StdHandle::Inherit;
  info.std_err = platform::StdHandle::Inherit;
  auto child = platform::start_process(info);
  if (!child) return 1;

  // Written on its own thread because a child that does not read its input can block the write
  // once the pipe is full, and the time limit below must still run. The bytes are copied, as the
  // thread may outlive `input`; closing the pipe gives the child its end of input.
  std::thread([pipe = std::move(child->stdin_pipe()), bytes = std::string(input)]() mutable {
    set_current_thread_name("velmoth-cc-write");
    (void)pipe.write(bytes);
    pipe.close();
  }).detach();

  // Without a job, or when the child could not be put in it, a time-out ends only the child
  // itself.
  auto job = platform::JobObject::create();
  const bool assigned = job && job->assign(*child);
  const platform::WaitResult waited = child->wait(kChainedTimeLimit);
  if (waited == platform::WaitResult::Exited) return child->exit_code().value_or(1);
  if (assigned)
    job->terminate(1);
  else
    child->terminate(1);
  (void)child->wait();
  return 0;
}

std::uint32_t run_statusline() {
  const std::string input = read_stdin_limited();
  return run_statusline(input, {claude_settings_path(), claude_statusline_path(), claude_usage_path()});
}

}  // namespace velmoth
