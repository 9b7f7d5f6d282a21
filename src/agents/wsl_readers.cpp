/*
 * Finds recently written agent transcripts inside WSL distributions and publishes them as one
 * list. One long-lived thread owns a WslScanner and calls pass, which matches the registered names
 * with the listed ones and reads each distribution in turn. Folder access goes through run, which
 * hands the work to a reader thread and waits until a deadline. Failures are kept as back-off
 * times per key, and readers that missed their deadline as slots, so both maps must survive from
 * pass to pass. Only the scanner's own thread touches those maps; readers share just their slot
 * and answer with it.
 */
#include "agents/wsl_readers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "base/clock.hpp"
#include "base/panic.hpp"
#include "base/text.hpp"
#include "core/log.hpp"
#include "platform/files.hpp"
#include "platform/locale_info.hpp"
#include "platform/paths.hpp"
#include "platform/registry.hpp"

namespace velmoth {
namespace {

constexpr std::string_view kLxss = "Software\\Microsoft\\Windows\\CurrentVersion\\Lxss";
constexpr std::string_view kRoots[] = {"\\\\wsl.localhost", "\\\\wsl$"};
constexpr std::uint64_t kRootBackoff = 60;
constexpr std::uint64_t kDistroBackoff = 300;
constexpr std::uint64_t kRecentSecs = 1800;

// Guards g_root_listed, which list_wsl_root writes on a reader thread and the root_path outlet
// reads on the scanner's thread.
std::mutex g_root_mutex;
std::string g_root_listed = std::string(kRoots[0]);

// Keeps a file by age and extension. With now = 10000, a last write at 8200000 ms gives second
// 8200 and age 1800, which is kept; 8199999 ms gives 8199 and age 1801, which is dropped. A time
// ahead of `now` counts as age 0, so a clock difference does not hide a file.
std::optional<WslFileRecord> wsl_file_record(const std::string& path, const platform::FileInfo& info,
                                             std::uint64_t now) {
  if (!info.last_write_ms || *info.last_write_ms < 1000) return std::nullopt;
  const std::uint64_t modified = *info.last_write_ms / 1000;
  const std::uint64_t age = now > modified ? now - modified : 0;
  if (age > kRecentSecs) return std::nullopt;
  const std::string name = platform::file_name(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.substr(dot + 1) != "jsonl") return std::nullopt;
  return WslFileRecord{path, modified, info.size};
}

}  // namespace

Breakable<std::vector<WslFileRecord>>& wsl_files() {
  static Breakable<std::vector<WslFileRecord>> files;
  return files;
}

std::vector<WslFileRecord> wsl_files_copy() {
  auto files = wsl_files().lock();
  if (files.was_broken()) return {};
  return *files;
}

std::optional<std::string> codex_day_folder(std::uint64_t now, unsigned days_back) {
  const std::uint64_t back = std::uint64_t{days_back} * 86400;
  // Checked before subtracting, since the unsigned difference would wrap to a huge time; the next
  // check keeps the cast to a signed value in range.
  if (now < back) return std::nullopt;
  if (now - back > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  const std::optional<platform::SystemTime> t =
      platform::local_time_of(static_cast<std::int64_t>(now - back));
  if (!t || t->year > 9999) return std::nullopt;
  return fmt::format("{:04}\\{:02}\\{:02}", t->year, t->month, t->day);
}

std::vector<std::string> registered_distributions() {
  std::vector<std::string> names;
  platform::Hkey key = 0;
  if (platform::reg_open_key(platform::kHKEY_CURRENT_USER, kLxss, platform::kKEY_READ, &key) != 0)
    return names;
  for (std::uint32_t index = 0;; ++index) {
    std::string sub;
    if (platform::reg_enum_key(key, index, &sub) != 0) break;
    std::uint8_t data[512];
    // The call replaces this with the number of bytes it stored, so it must start at the full
    // buffer size for every subkey.
    std::uint32_t size = sizeof data;
    if (platform::reg_get_value(key, sub, "DistributionName", platform::kRRF_RT_REG_SZ, nullptr, data,
                                &size) != 0)
      continue;
    // The value arrives as little-endian UTF-16 bytes: 55 00 62 00 becomes "Ub". The bound i + 1 <
    // size leaves out an odd last byte.
    std::u16string wide;
    for (std::uint32_t i = 0; i + 1 < size; i += 2)
      wide.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    while (!wide.empty() && wide.back() == u'\0') wide.pop_back();
    const std::string name(trim_white_space(from_utf16_lossy(wide)));
    if (name.empty() || ascii_lower(name).starts_with("docker-desktop")) continue;
    names.push_back(name);
  }
  platform::reg_close_key(key);
  return names;
}

// Tries the roots in order and notes the one that answered before returning, so that root_path,
// asked afterwards, names the root these entries came from.
std::expected<std::vector<std::string>, std::string> list_wsl_root() {
  for (std::string_view root : kRoots) {
    auto entries = platform::list_folder(root);
    if (!entries) continue;
    {
      std::lock_guard lock(g_root_mutex);
      g_root_listed = std::string(root);
    }
    std::vector<std::string> names;
    for (const auto& e : *entries) names.push_back(e.name);
    return names;
  }
  return std::unexpected(std::string("no WSL root could be listed"));
}

// Looks through root's home and every entry under "home". A folder that cannot be listed is passed
// over, so a home without one of the agents still gives the other's files.
std::vector<WslFileRecord> read_wsl_distro(const std::string& distro_root, std::uint64_t now) {
  std::vector<WslFileRecord> out;
  std::vector<std::string> homes = {platform::join_path(distro_root, "root")};
  if (auto entries = platform::list_folder(platform::join_path(distro_root, "home")))
    for (const auto& e : *entries) homes.push_back(platform::join_path(distro_root, "home\\" + e.name));
  for (const auto& home : homes) {
    const std::string projects = platform::join_path(home, ".claude\\projects");
    if (auto entries = platform::list_folder(projects)) {
      for (const auto& e : *entries) {
        const std::string folder = platform::join_path(projects, e.name);
        auto files = platform::list_folder(folder);
        if (!files) continue;
        for (const auto& f : *files) {
          if (f.is_folder) continue;
          const std::string path = platform::join_path(folder, f.name);
          if (auto info = platform::file_info(path))
            if (auto record = wsl_file_record(path, *info, now)) out.push_back(std::move(*record));
        }
      }
    }
    // Yesterday's folder is read as well: a rollout filed there before midnight may have been
    // written to within the last half hour.
    for (unsigned days_back : {0u, 1u}) {
      const auto day = codex_day_folder(now, days_back);
      if (!day) continue;
      const std::string folder = platform::join_path(home, ".codex\\sessions\\" + *day);
      auto files = platform::list_folder(folder);
      if (!files) continue;
      for (const auto& f : *files) {
        if (!f.name.starts_with("rollout-")) continue;
        const std::string path = platform::join_path(folder, f.name);
        if (auto info = platform::file_info(path))
          if (auto record = wsl_file_record(path, *info, now)) out.push_back(std::move(*record));
      }
    }
  }
  return out;
}

// One reader's answer channel; a late answer is dropped when the waiter gave up.
struct WslScanner::Slot {
  // Guards `done` and the answer that run shares with the reader beside this slot.
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
};

WslScanner::WslScanner(WslOutlets outlets) : out_(std::move(outlets)) {
  if (!out_.start_reader) {
    out_.start_reader = [](std::function<void()> work) {
      auto thread = spawn_thread("velmoth-agents-read", std::move(work));
      if (!thread) return false;
      thread->detach();
      return true;
    };
  }
}

WslScanner::~WslScanner() = default;

// Gives the work's result, or none when an earlier reader on this key still runs, the thread
// cannot start, the work throws or the deadline passes. The caller treats all four alike.
template <class T>
std::optional<T> WslScanner::run(const std::string& key, std::chrono::milliseconds deadline,
                                 std::function<T()> work) {
  // A reader abandoned on this target that still runs: no second one beside it.
  if (auto it = running_.find(key); it != running_.end()) {
    std::lock_guard lock(it->second->mutex);
    if (!it->second->done) return std::nullopt;
  }
  // The earlier reader has finished by now; its late answer was never kept, so the work starts
  // afresh.
  running_.erase(key);
  // Slot and answer are shared with the reader, which may finish long after this call has returned
  // and still needs valid memory to write to.
  auto slot = std::make_shared<Slot>();
  auto answer = std::make_shared<std::optional<T>>();
  const bool started = out_.start_reader([slot, answer, work = std::move(work)] {
    std::optional<T> result;
    // An exception leaves the result empty and still reaches `done`, so the waiter returns at once
    // instead of sitting out the deadline.
    try {
      result = work();
    } catch (...) {
    }
    std::lock_guard lock(slot->mutex);
    *answer = std::move(result);
    slot->done = true;
    slot->answered.notify_all();
  });
  if (!started) {
    if (!start_failure_logged_ && out_.log) out_.log("agents scan: a WSL reader could not be started");
    start_failure_logged_ = true;
    return std::nullopt;
  }
  ++started_;
  std::unique_lock lock(slot->mutex);
  // The predicate also covers a reader that finished before the wait began. On a time-out the slot
  // is remembered, which is what blocks a second reader on this key.
  if (!slot->answered.wait_for(lock, deadline, [&] { return slot->done; })) {
    running_[key] = slot;
    return std::nullopt;
  }
  return std::move(*answer);
}

void WslScanner::pass() {
  const std::uint64_t now = out_.now_secs();
  // The stored second is the first one allowed again: a root that fails at 1000 is skipped up to
  // 1059 and tried at 1060.
  const auto skipped = [&](const std::string& key) {
    auto it = backoff_.find(key);
    return it != backoff_.end() && now < it->second;
  };
  std::vector<WslFileRecord> result;
  const std::vector<std::string> registered = out_.registered();
  if (!registered.empty() && !skipped("*")) {
    auto listing =
        run<std::expected<std::vector<std::string>, std::string>>("*", out_.root_deadline, out_.list_root);
    // The outer value is missing when the reader gave no answer, the inner one when no root could
    // be listed; both put off the root.
    if (!listing || !*listing) {
      backoff_["*"] = now + kRootBackoff;
    } else {
      const std::string root = out_.root_path ? out_.root_path() : std::string(kRoots[0]);
      for (const auto& name : **listing) {
        // Case is ignored for the match only; the listed spelling goes on into the path and the
        // back-off key.
        const bool known = std::any_of(registered.begin(), registered.end(), [&](const std::string& r) {
          return equals_ignoring_ascii_case(r, name);
        });
        if (!known || skipped(name)) continue;
        const std::string distro_root = platform::join_path(root, name);
        auto records = run<std::vector<WslFileRecord>>(
            name, out_.distro_deadline,
            [read = out_.read_distro, distro_root, now] { return read(distro_root, now); });
        // An empty list is a good answer and sets no back-off; only a missing one does, and the
        // other distributions are still read.
        if (!records) {
          backoff_[name] = now + kDistroBackoff;
          continue;
        }
        result.insert(result.end(), records->begin(), records->end());
      }
    }
  }
  // Runs on every pass, even with nothing found, so files of a skipped or failed target disappear
  // from the published list.
  out_.publish(std::move(result));
}

// Entries are not removed once they lapse, so the second returned may already be past.
std::optional<std::uint64_t> WslScanner::backoff(const std::string& key) const {
  auto it = backoff_.find(key);
  if (it == backoff_.end()) return std::nullopt;
  return it->second;
}

// Sets only what has no default in WslOutlets; start_reader stays empty here and the scanner's
// constructor supplies it.
WslOutlets program_wsl_outlets() {
  WslOutlets out;
  out.now_secs = [] { return now_secs(); };
  out.root_path = [] {
    std::lock_guard lock(g_root_mutex);
    return g_root_listed;
  };
  out.publish = [](std::vector<WslFileRecord> records) {
    auto files = wsl_files().lock();
    if (!files.was_broken()) *files = std::move(records);
  };
  out.log = [](const std::string& line) { log_line(line); };
  return out;
}

// The scanner is built inside the thread and outside the loop, so its back-offs and abandoned
// readers carry over between passes.
std::expected<void, std::string> start_wsl_thread() {
  auto thread = spawn_thread("velmoth-wsl", [] {
    WslScanner scanner(program_wsl_outlets());
    for (;;) {
      scanner.pass();
      std::this_thread::sleep_for(std::chrono::seconds(30));
    }
  });
  if (!thread) return std::unexpected(thread.error());
  thread->detach();
  return {};
}

}  // namespace velmoth
