/*
 * Covers both sides of the guard: its start from the main process and the launcher and guard modes
 * themselves. A thread of its own starts the launcher, which starts the guard and prints its
 * number, and the main process picks that number out of the pipe. The guard is recorded with its
 * creation time and path, which later checks compare with whatever then runs under the number. A
 * count under a mutex lets a restart wait for starts still under way.
 */
#include "app/guard.hpp"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "app/instance.hpp"
#include "app/process_entry.hpp"
#include "bar/taskbar.hpp"
#include "base/panic.hpp"
#include "base/text.hpp"
#include "core/log.hpp"
#include "core/process_identity.hpp"
#include "media/volume_osd.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/processes_view.hpp"

namespace velmoth {
namespace {

constexpr std::size_t kReportBuffer = 8192;
constexpr std::string_view kReportMark = "guard-pid ";
constexpr std::uint32_t kGuardFlags = platform::kCREATE_NO_WINDOW | platform::kCREATE_BREAKAWAY_FROM_JOB |
                                      platform::kCREATE_NEW_PROCESS_GROUP | platform::kDETACHED_PROCESS;
// Pins the combined value, so that a changed flag stops the build.
static_assert(kGuardFlags == 0x9000208);

// The guard starts under way on their threads, so that a restart can wait for the guard it is
// to end.
std::mutex g_starts_mutex;
std::condition_variable g_starts_done;
// Guarded by g_starts_mutex. Each start adds one before its thread exists and takes it off through
// start_finished.
int g_starts_running = 0;

void start_finished() {
  std::lock_guard lock(g_starts_mutex);
  --g_starts_running;
  g_starts_done.notify_all();
}

}  // namespace

// The mark may stand anywhere in the line: "x guard-pid 4120 " gives 4120, as the rest is trimmed
// before it is parsed.
std::optional<std::uint32_t> parse_guard_report_line(std::string_view line) {
  const auto at = line.find(kReportMark);
  if (at == std::string_view::npos) return std::nullopt;
  return parse_process_number(trim_white_space(line.substr(at + kReportMark.size())));
}

// Text is gathered across reads, so a report that arrives as "guard-" and then "pid 4120" with its
// line feed is still found.
std::optional<std::uint32_t> read_guard_report(const ReadSome& read) {
  std::string line;
  bool overlong = false;  // the current line outgrew the buffer: skipped to its end
  auto finish_line = [&]() -> std::optional<std::uint32_t> {
    std::optional<std::uint32_t> pid;
    if (!overlong) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      pid = parse_guard_report_line(line);
    }
    line.clear();
    overlong = false;
    return pid;
  };
  for (;;) {
    auto chunk = read(kReportBuffer);
    if (!chunk) return std::nullopt;
    // At the end of the output, a last line without a line feed is still parsed.
    if (chunk->empty()) return line.empty() && !overlong ? std::nullopt : finish_line();
    std::string_view rest = *chunk;
    while (!rest.empty()) {
      const auto end = rest.find('\n');
      const auto piece = rest.substr(0, end);
      if (!overlong) {
        // With 8,000 bytes held, a piece of 300 makes 8,300, over 8,192: the text is dropped and
        // the flag stays set until finish_line clears it. Exactly 8,192 still fits.
        if (line.size() + piece.size() > kReportBuffer) {
          overlong = true;
          line.clear();
        } else {
          line.append(piece);
        }
      }
      if (end == std::string_view::npos) break;
      if (auto pid = finish_line()) return pid;
      rest.remove_prefix(end + 1);
    }
  }
}

std::optional<GuardProcess> identify_process(std::uint32_t pid) {
  const auto handle = platform::open_process_query(platform::kPROCESS_QUERY_LIMITED_INFORMATION, false, pid);
  if (!handle) return std::nullopt;
  GuardProcess out;
  out.pid = pid;
  out.created_ms = platform::get_process_creation_ms(*handle);
  out.image_path = process_image_path(*handle);
  return out;
}

void guard_start() {
  auto& state = program_state();
  auto failed = [&] {
    log_line(
        "guard: did not start; Windows' taskbar stays shown, as nothing would give it back after a crash");
    state.guard.clear();
    state.guard_start_done.store(true);
  };
  platform::StartInfo info;
  info.program = platform::own_exe_path();
  info.args = {"--guard-launch", std::to_string(platform::current_process_id())};
  info.creation_flags = platform::kCREATE_NO_WINDOW;
  info.std_in = platform::StdHandle::Null;
  info.std_out = platform::StdHandle::Pipe;
  info.std_err = platform::StdHandle::Null;
  auto launcher = platform::start_process(info);
  if (!launcher) return failed();
  auto& out = launcher->stdout_pipe();
  const auto pid = read_guard_report([&out](std::size_t max) -> std::optional<std::string> {
    auto bytes = out.read(max);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  });
  // Who the guard is, read at once: a number alone could later name another process.
  const auto identity = pid ? identify_process(*pid) : std::nullopt;
  // Reading stops at the first number, so output may be left over. Closing the pipe before the
  // wait keeps a launcher that still writes from blocking on a full pipe.
  out.close();
  (void)launcher->wait();
  if (!pid) return failed();
  // Without an identity the number alone is recorded; guard_process_alive then never answers ours
  // for it.
  state.guard.set(identity.value_or(GuardProcess{*pid, std::nullopt, {}}));
  state.guard_start_done.store(true);
}

void start_guard_thread() {
  {
    // Counted before the thread is spawned, so that await_guard_start cannot see zero between the
    // two. If the spawn fails, the count is taken back below.
    std::lock_guard lock(g_starts_mutex);
    ++g_starts_running;
  }
  auto thread = spawn_thread("velmoth-guard-start", [] {
    struct Finish {
      ~Finish() { start_finished(); }
    } finish;
    guard_start();
  });
  if (!thread) {
    start_finished();
    panic("velmoth-guard-start");
  }
  thread->detach();
}

bool await_guard_start(std::chrono::milliseconds limit) {
  std::unique_lock lock(g_starts_mutex);
  return g_starts_done.wait_for(lock, limit, [] { return g_starts_running == 0; });
}

int spawn_guard(std::uint32_t pid) {
  platform::StartInfo info;
  info.program = platform::own_exe_path();
  info.args = {"--guard", std::to_string(pid)};
  info.creation_flags = kGuardFlags;
  auto guard = platform::start_process(info);
  if (!guard && platform::last_start_error() == platform::kERROR_ACCESS_DENIED) {
    // Inside a job that forbids breaking away: the guard stays in the job, still detached.
    info.creation_flags = kGuardFlags & ~platform::kCREATE_BREAKAWAY_FROM_JOB;
    guard = platform::start_process(info);
  }
  if (!guard) return 1;
  const std::string report = std::string(kReportMark) + std::to_string(guard->pid()) + "\n";
  std::fputs(report.c_str(), stdout);
  std::fflush(stdout);
  return 0;
}

void guard_wait_restore(std::uint32_t pid) {
  (void)wait_process_exit(pid, std::nullopt);
  // The file's existence is what tells that the taskbar is still taken; the flyout is restored
  // without this test.
  if (platform::path_exists(taskbar_before_path())) taskbar_restore();
  restore_flyout_from_file();
}

GuardLiveness guard_pid_alive(std::uint32_t pid) {
  if (wait_process_exit(pid, 0)) return GuardLiveness::gone;
  // Reached also when the process could not be opened for the wait, so an empty path means
  // unknown, not ended.
  const std::string path = process_image_path_of(pid);
  if (path.empty()) return GuardLiveness::unreadable;
  return equals_ignoring_case(path, platform::own_exe_path()) ? GuardLiveness::ours : GuardLiveness::gone;
}

GuardLiveness guard_process_alive(const GuardProcess& guard) {
  const GuardLiveness by_number = guard_pid_alive(guard.pid);
  if (by_number != GuardLiveness::ours) return by_number;
  if (!guard.created_ms) return GuardLiveness::unreadable;
  const auto now = identify_process(guard.pid);
  if (!now || !now->created_ms) return GuardLiveness::unreadable;
  // The same executable under the same number is still another process when its creation time
  // differs, say 5,000 recorded and 9,000 now.
  if (*now->created_ms != *guard.created_ms) return GuardLiveness::gone;
  // A path that could not be read at the start is empty and is not compared.
  if (!guard.image_path.empty() && !equals_ignoring_case(now->image_path, guard.image_path))
    return GuardLiveness::gone;
  return GuardLiveness::ours;
}

}  // namespace velmoth
