/*
 * Watches the main thread by posting it a heartbeat stamped with its posting time and waiting for
 * that stamp to reach the atomic g_heartbeat. While no answer comes, run_hang_watch polls and
 * escalates from a record to showing the taskbar, each at most once per episode. Its outside
 * effects go through HangHooks; HangWake offers a sleep that can be cut short, and the remaining
 * functions build, write and open the log.
 */
#include "maint/hang_watch.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"
#include "core/data_folder.hpp"
#include "core/notices.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/shell.hpp"
#include "platform/thread.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kActiveBelowMs = 120'000;
constexpr std::uint64_t kRecordAtMs = 5'000;
constexpr std::uint64_t kTaskbarAtMs = 30'000;
constexpr std::uint64_t kLateMs = 3'000;  // a reading this much past its time: the PC slept
constexpr std::uint64_t kHangLogLimit = 256'000;

std::atomic<std::uint64_t> g_heartbeat{0};

bool answered(std::uint64_t posted) { return g_heartbeat.load() >= posted; }

}  // namespace

std::atomic<std::uint64_t>& main_heartbeat_ms() { return g_heartbeat; }

void note_heartbeat(std::uint64_t posted) {
  // Raises to a maximum without a lock: a failed exchange reloads `seen`, and the loop stops once
  // a value at least as large is there, so an older heartbeat changes nothing.
  std::uint64_t seen = g_heartbeat.load();
  while (seen < posted && !g_heartbeat.compare_exchange_weak(seen, posted)) {
  }
}

void run_hang_watch(const HangHooks& hooks) {
  hooks.sleep_step(15s);
  for (;;) {
    const std::uint64_t posted = hooks.uptime_ms();
    if (!hooks.post([posted] { note_heartbeat(posted); })) return;
    const std::uint64_t step = hooks.idle_ms() < kActiveBelowMs ? 5'000 : 30'000;
    hooks.sleep_step(std::chrono::milliseconds(step));
    if (!answered(posted)) {
      // When the first reading is due. After a 5 s step from 100000, a reading at 105010 is 10 ms
      // late and its silence of 5010 ms is recorded at once; one at 109000 is 4000 ms late and
      // ends the episode.
      std::uint64_t expected = posted + step;
      bool recorded = false;
      bool shown = false;
      do {
        const std::uint64_t now = hooks.uptime_ms();
        if (now > expected && now - expected > kLateMs) break;  // the PC slept
        if (hooks.menu_open()) break;
        expected = now;
        const std::uint64_t silence = now > posted ? now - posted : 0;
        if (!answered(posted) && !recorded && silence >= kRecordAtMs) {
          hooks.record(silence);
          recorded = true;
        }
        if (!answered(posted) && !shown && silence >= kTaskbarAtMs) {
          hooks.show_taskbar();
          shown = true;
        }
        hooks.sleep_poll(500ms);
      } while (!answered(posted));
    }
    // Runs every round, also after a break and when nothing hung, so the hook itself has to tell
    // whether there is anything to undo.
    hooks.taskbar_back();
  }
}

void HangWake::sleep(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  // The count tells a real wake from a spurious one. It is read at the start, so a wake from
  // before the sleep does not shorten it.
  const std::uint64_t seen = wakes_;
  cv_.wait_for(lock, d, [&] { return wakes_ != seen; });
}

void HangWake::wake() {
  {
    std::lock_guard lock(mutex_);
    ++wakes_;
  }
  cv_.notify_all();
}

HangWake& hang_wake() {
  static HangWake wake;
  return wake;
}

std::string hang_record(std::uint64_t now_secs, std::uint64_t silence_ms, std::string_view version,
                        EventRing& ring) {
  std::string out = fmt::format("{} main thread silent {} ms (Larkspan {})\nlast events, ms since start:\n",
                                now_secs, silence_ms, version);
  // Only tries the lock, since the silent thread may be the one holding it.
  if (const auto slots = ring.try_snapshot()) {
    if (slots->empty()) out += "\n";
    for (const RingSlot& slot : *slots)
      out += fmt::format("  +{} {}\n", slot.time, to_valid_utf8(slot.text()));
  } else {
    out += "  (event ring busy)\n";
  }
  out += "threads:\n";
  const auto own = platform::current_process_id();
  if (const auto threads = platform::toolhelp_thread_snapshot()) {
    for (const auto& t : *threads) {
      // The snapshot covers the threads of the whole system.
      if (t.owner_process_id != own) continue;
      std::string name = "(unnamed)";
      if (const auto description = platform::get_thread_description(t.thread_id))
        if (auto text = from_utf16_strict(*description); text && !text->empty()) name = std::move(*text);
      out += fmt::format("  {} {}\n", t.thread_id, name);
    }
  } else {
    out += "\n";
  }
  out += "\n";
  return out;
}

std::string hang_log_path() { return data_file("hang.log"); }

void write_hang_record(const std::string& record, std::uint64_t silence_ms) {
  const std::string path = hang_log_path();
  if (auto info = platform::file_info(path); info && !info->is_folder && info->size > kHangLogLimit)
    (void)platform::delete_file(path);
  (void)platform::append_file(path, record);
  log_line(fmt::format("hang: main thread silent {} ms, details in hang.log", silence_ms));
  persist_notice("hang", "");
}

bool hang_log(bool open) {
  const auto info = platform::file_info(hang_log_path());
  if (!info || info->is_folder) return false;
  if (open) (void)platform::shell_open(hang_log_path());
  return true;
}

}  // namespace velmoth
