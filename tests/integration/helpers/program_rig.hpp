// Running the real program in a stand-in machine and watching it from outside: its log, its
// processes (the guard, a relaunched instance, its browsers) and Windows' taskbar as the shared
// taskbar record in the machine folder shows it. Used by the guard's integration tests and by
// bench/guard_restore; no test framework in here.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/display.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/window.hpp"

namespace velmoth::rig {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The whole of a host file, or "" when it cannot be read (a /proc file of a process that ended
// meanwhile among them). Through the platform's reader, which reads with read(2): a file stream
// reports a read failing with ESRCH by throwing.
inline std::string read_text(const std::filesystem::path& path) {
  return platform::read_file(platform::to_windows_path(path.string()), std::size_t{1} << 30,
                             platform::Links::Follow)
      .value_or("");
}

// Polls `done` every `every` until it holds or `limit` has passed; answers whether it held.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit,
                       std::chrono::milliseconds every = 20ms) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return done();
    std::this_thread::sleep_for(every);  // a poll with a deadline, not an ordering
  }
  return true;
}

// A host process as the process table shows it.
struct HostProcess {
  int pid = 0;
  int parent = 0;
  std::vector<std::string> args;  // its command line
  std::string exe;                // what /proc/<pid>/exe names (empty when unreadable)
};

inline std::vector<HostProcess> host_processes() {
  std::vector<HostProcess> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    HostProcess p;
    p.pid = std::stoi(name);
    std::istringstream cmdline(read_text(entry.path() / "cmdline"));
    for (std::string arg; std::getline(cmdline, arg, '\0');) p.args.push_back(arg);
    if (p.args.empty()) continue;  // a kernel thread, or already gone
    const std::string stat = read_text(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    rest >> state >> p.parent;
    if (state == 'Z' || state == 'X') continue;  // ended
    std::error_code link_ec;
    p.exe = std::filesystem::read_symlink(entry.path() / "exe", link_ec).string();
    out.push_back(std::move(p));
  }
  return out;
}

// The processes of the program at `exe` (host path) whose arguments after the executable are
// `args` (all of them when `args` is empty).
inline std::vector<HostProcess> program_processes(const std::string& exe,
                                                  const std::vector<std::string>& args = {}) {
  std::vector<HostProcess> out;
  const auto canonical = std::filesystem::weakly_canonical(exe).string();
  for (auto& p : host_processes()) {
    if (p.exe != canonical) continue;
    if (!args.empty() && std::vector<std::string>(p.args.begin() + 1, p.args.end()) != args) continue;
    out.push_back(std::move(p));
  }
  return out;
}

// The guard of the program's process `main_pid`, when one runs.
inline std::optional<int> guard_of(const std::string& exe, int main_pid) {
  auto found = program_processes(exe, {"--guard", std::to_string(main_pid)});
  if (found.empty()) return std::nullopt;
  return found.front().pid;
}

// Every process whose command line mentions `text` (a test's own folder): the program, its
// guard, its browsers.
inline std::vector<HostProcess> processes_mentioning(const std::string& text) {
  std::vector<HostProcess> out;
  const int self = static_cast<int>(::getpid());
  for (auto& p : host_processes()) {
    if (p.pid == self) continue;
    for (const auto& a : p.args) {
      if (a.find(text) != std::string::npos) {
        out.push_back(p);
        break;
      }
    }
  }
  return out;
}

// Every process started with `text` somewhere in its environment (a test machine's folder):
// the program, its guard, a relaunched instance, their browsers.
inline std::vector<HostProcess> processes_with_environment(const std::string& text) {
  std::vector<HostProcess> out;
  const int self = static_cast<int>(::getpid());
  for (auto& p : host_processes()) {
    if (p.pid == self) continue;
    if (read_text("/proc/" + std::to_string(p.pid) + "/environ").find(text) != std::string::npos)
      out.push_back(std::move(p));
  }
  return out;
}

inline bool host_alive(int pid) { return platform::process_alive(static_cast<std::uint32_t>(pid)); }

// Windows' taskbar as every process of the machine sees it (the shared taskbar record), read
// and changed through this process's own simulated Explorer.
struct Taskbar {
  static std::uint32_t state() {
    platform::AppBarData d;
    return static_cast<std::uint32_t>(platform::sh_app_bar_message(platform::kABM_GETSTATE, d));
  }
  static bool shown() { return platform::is_window_visible(platform::desk::control::explorer_tray()); }
  // What the bars' hide does: the state before it recorded in the restore file (only when there
  // is none yet), auto-hide switched on and Explorer's window hidden.
  static void hide_as_the_bars_do(const std::filesystem::path& restore_file) {
    if (!std::filesystem::exists(restore_file)) {
      std::filesystem::create_directories(restore_file.parent_path());
      std::ofstream(restore_file, std::ios::binary) << state();
    }
    platform::AppBarData d;
    d.lparam = platform::kABS_AUTOHIDE;
    platform::sh_app_bar_message(platform::kABM_SETSTATE, d);
    platform::show_window(platform::desk::control::explorer_tray(), platform::kSW_HIDE);
  }
};

}  // namespace velmoth::rig
