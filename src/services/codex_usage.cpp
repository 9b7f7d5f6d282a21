/*
 * Builds the Codex card, first from the newest session logs and, when those are not fresh, from
 * the Codex command-line tool. The logs are read step by step: a shared cache remembers for each
 * file how far it was read and the best reading so far, and its mutex is held during that part
 * only. If the tool gives no windows, an older log reading is shown as stale, and without one the
 * card carries a note.
 */
#include "services/codex_usage.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <sstream>
#include <thread>

#include "base/clock.hpp"
#include "base/panic.hpp"
#include "core/data_folder.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace velmoth {
namespace {

constexpr std::int64_t kFreshMs = 300'000;
constexpr std::size_t kDayFolders = 8;
constexpr std::size_t kSessionLogs = 6;

std::string join(std::string_view folder, std::string_view name) { return platform::join_path(folder, name); }

// from_chars does not take a leading plus, so it is removed first. The whole text must be a
// number; an empty reset gives false, which leaves that limit untouched.
bool parse_signed(std::string_view s, std::int64_t& out) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::vector<std::string> subfolders_desc(const std::string& folder) {
  std::vector<std::string> names;
  auto entries = platform::list_folder(folder);
  if (!entries) return names;
  for (auto& e : *entries)
    if (e.is_folder) names.push_back(e.name);
  // Names compare as text, so the order is by date only while they are zero-padded: "10" comes
  // before "09", but "9" would come before "10".
  std::ranges::sort(names, std::greater<>());
  return names;
}

struct Rollout {
  std::string path;
  std::int64_t written_secs = 0;
};

// Walks year, month and day folders from the highest name down and stops at eight day folders,
// hence the same test after each loop level. Of the rollout files in them, the six written last
// are kept.
std::vector<Rollout> newest_rollouts() {
  const std::string sessions = join(codex_home(), "sessions");
  std::vector<std::string> days;
  for (const auto& y : subfolders_desc(sessions)) {
    const std::string year = join(sessions, y);
    for (const auto& m : subfolders_desc(year)) {
      const std::string month = join(year, m);
      for (const auto& d : subfolders_desc(month)) {
        days.push_back(join(month, d));
        if (days.size() == kDayFolders) break;
      }
      if (days.size() == kDayFolders) break;
    }
    if (days.size() == kDayFolders) break;
  }
  std::vector<Rollout> files;
  for (const auto& day : days) {
    auto entries = platform::list_folder(day);
    if (!entries) continue;
    std::ranges::sort(*entries, {}, &platform::FolderEntry::name);
    for (const auto& e : *entries) {
      if (e.is_folder || e.name.size() < 8 || !e.name.starts_with("rollout-") || !e.name.ends_with(".jsonl"))
        continue;
      Rollout r{join(day, e.name), 0};
      if (auto info = platform::file_info(r.path); info && info->last_write_ms)
        r.written_secs = static_cast<std::int64_t>(*info->last_write_ms / 1000);
      files.push_back(std::move(r));
    }
  }
  // The sort is stable, so files written in the same second keep the order of their day folders
  // and then of their names.
  std::ranges::stable_sort(files, std::greater<>(), &Rollout::written_secs);
  if (files.size() > kSessionLogs) files.resize(kSessionLogs);
  return files;
}

// One app-server exchange: the result object of its answer, or none.
std::optional<Json> ask_app_server(const std::string& cli, std::chrono::milliseconds wait) {
  platform::StartInfo info;
  info.program = cli;
  info.args = {"app-server"};
  info.creation_flags = platform::kCREATE_NO_WINDOW;
  info.std_in = platform::StdHandle::Pipe;
  info.std_out = platform::StdHandle::Pipe;
  info.std_err = platform::StdHandle::Null;
  auto child = platform::start_process(info);
  if (!child) return std::nullopt;

  // Shared ownership is needed because the detached reader can outlive this call when the wait
  // runs out; locals captured by reference would then be gone.
  struct Slot {
    std::mutex mutex;
    std::condition_variable cv;
    bool sent = false;
    std::optional<Json> message;
  };
  auto slot = std::make_shared<Slot>();
  auto out = std::make_shared<platform::PipeEnd>(std::move(child->stdout_pipe()));
  auto reader = spawn_thread("velmoth-ai-read", [slot, out] {
    auto message = read_app_server_answer([&out](std::size_t n) -> std::optional<std::string> {
      auto got = out->read(n);
      if (!got) return std::nullopt;
      return std::move(*got);
    });
    out->close();
    {
      std::lock_guard lock(slot->mutex);
      slot->message = std::move(message);
      slot->sent = true;
    }
    slot->cv.notify_all();
  });
  // Reading starts before the request is written. If the thread could not be started, the wait is
  // skipped but the child is still ended below.
  if (reader) reader->detach();
  (void)child->stdin_pipe().write(kAppServerRequest);

  std::optional<Json> answer;
  if (reader) {
    std::unique_lock lock(slot->mutex);
    // The predicate also covers an answer stored before the wait began, for which no further
    // notification would come.
    if (slot->cv.wait_for(lock, wait, [&] { return slot->sent; })) answer = std::move(slot->message);
  }
  // The input stays open until the wait is over, so the tool does not see the end of its input
  // while it may still be working on the answer.
  child->stdin_pipe().close();
  // The whole tree, then the child itself: a tool that started helpers leaves none behind.
  // System32's own taskkill by its full path, never a name the current folder could answer.
  const std::string root = platform::get_env("SystemRoot").value_or("C:\\Windows");
  platform::StartInfo kill;
  kill.program = join(root, "System32\\taskkill.exe");
  kill.args = {"/T", "/F", "/PID", std::to_string(child->pid())};
  kill.creation_flags = platform::kCREATE_NO_WINDOW;
  // Must run while the child still exists, since /T finds the helpers through their parent. The
  // terminate() after it covers the case that taskkill did not start or failed.
  if (auto k = platform::start_process(kill)) k->wait();
  child->terminate(1);
  child->wait();
  return answer;
}

UsageCard with_reading(UsageCard card, const SessionReading& r, bool stale) {
  card.limits = r.limits;
  card.as_of = r.time_ms;
  card.source = "Codex session files";
  card.stale = stale;
  return card;
}

}  // namespace

std::string codex_home() {
  if (auto home = platform::get_env("CODEX_HOME")) return *home;
  return home_dir(".codex");
}

// Reads only what was added to a log since the last call. entry.position is the offset just after
// the last complete line handled, and entry.size the file size then seen. The caller must hold the
// lock of the cache that owns the map, as codex_usage() does.
std::optional<SessionReading> read_codex_session_limits(SessionLimitMap& map, std::int64_t now_ms,
                                                        const std::string& path) {
  auto info = platform::file_info(path);
  if (!info || info->is_folder) return std::nullopt;
  SessionLimitEntry& entry = map[path];
  const std::uint64_t size = info->size;
  // The file is now shorter than what was already read, so it was replaced or cut; the old offset
  // and reading no longer apply.
  if (size < entry.position) entry = SessionLimitEntry{};
  if (size != 0 && size == entry.size) return entry.reading;
  entry.size = size;
  // At most the last kSessionReadBytes are read. Were that 1,000, a position of 200 in a file of
  // 5,000 bytes would start at 4,000, and one of 4,600 at 4,600.
  const std::uint64_t start =
      std::max<std::uint64_t>(entry.position, size > kSessionReadBytes ? size - kSessionReadBytes : 0);
  auto part = platform::read_file_part(path, start, kSessionReadBytes, platform::Links::Follow);
  if (!part) return std::nullopt;
  std::string_view bytes = part->bytes;
  std::size_t from = 0;
  // After a jump ahead the first bytes may be the middle of a line, so everything up to the first
  // line feed is passed over.
  if (start > entry.position) {
    const auto lf = bytes.find('\n');
    from = lf == std::string_view::npos ? bytes.size() : lf + 1;
  }
  std::size_t consumed = from;
  while (true) {
    const auto lf = bytes.find('\n', from);
    if (lf == std::string_view::npos) break;
    // Lines without a usable reading are still consumed. Among readings with equal times the later
    // line wins.
    if (auto r = codex_line_reading(bytes.substr(from, lf - from), now_ms))
      if (!entry.reading || r->time_ms >= entry.reading->time_ms) entry.reading = std::move(*r);
    from = lf + 1;
    consumed = from;
  }
  // A partial line at the end waits for its line feed; a start past the old position without
  // any line feed is left behind as it is.
  entry.position = start + (consumed == 0 && start > entry.position ? 0 : consumed);
  return entry.reading;
}

// Looks in the app's own bin folder first, then for the npm command, then under the home folder;
// the first existing file wins.
std::optional<std::string> find_codex_cli() {
  auto is_file = [](const std::string& p) {
    auto info = platform::file_info(p);
    return info && !info->is_folder;
  };
  if (auto local = platform::get_env("LOCALAPPDATA")) {
    const std::string bin = join(*local, "OpenAI\\Codex\\bin");
    if (auto entries = platform::list_folder(bin)) {
      struct Candidate {
        std::string path;
        std::optional<std::uint64_t> written;
      };
      std::vector<Candidate> found;
      for (const auto& e : *entries) {
        if (!e.is_folder) continue;
        Candidate c{join(join(bin, e.name), "codex.exe"), std::nullopt};
        // A subfolder without codex.exe still becomes a candidate with no time; it sorts last and
        // is_file() turns it down.
        if (auto info = platform::file_info(c.path)) c.written = info->last_write_ms;
        found.push_back(std::move(c));
      }
      // Dated candidates come before undated ones, newest first. Two undated ones compare as
      // equal, which keeps this a valid ordering and leaves them as listed.
      std::ranges::stable_sort(found, [](const Candidate& a, const Candidate& b) {
        if (a.written.has_value() != b.written.has_value()) return a.written.has_value();
        return a.written && *a.written > *b.written;
      });
      for (const auto& c : found)
        if (is_file(c.path)) return c.path;
    }
  }
  if (auto roaming = platform::get_env("APPDATA")) {
    std::string p = join(*roaming, "npm\\codex.cmd");
    if (is_file(p)) return p;
  }
  if (std::string p = home_dir(".local\\bin\\codex.exe"); is_file(p)) return p;
  return std::nullopt;
}

SessionLimitCache& session_limit_cache() {
  static SessionLimitCache cache;
  return cache;
}

UsageCard codex_usage(const CodexUsageOptions& options) {
  UsageCard card;
  card.service = "Codex";
  std::optional<SessionReading> reading;
  std::int64_t now = 0;
  {
    auto& cache = session_limit_cache();
    std::lock_guard lock(cache.mutex);
    // Taken once the lock is held, so time spent waiting for another caller does not make it old.
    now = options.now_ms ? options.now_ms() : static_cast<std::int64_t>(now_ms());
    const auto files = newest_rollouts();
    // Forgets logs that are no longer among the chosen ones, which keeps the map as small as that
    // list.
    std::erase_if(cache.map, [&](const auto& kv) {
      return std::ranges::none_of(files, [&](const Rollout& r) { return r.path == kv.first; });
    });
    for (const auto& f : files) {
      auto r = read_codex_session_limits(cache.map, now, f.path);
      if (r && (!reading || r->time_ms >= reading->time_ms)) reading = std::move(r);
    }
    // A reading from the cache may have been made before its window ended, so resets are checked
    // again against the present time. This changes the returned copy, not the cached entry.
    if (reading)
      for (auto& l : reading->limits) {
        std::int64_t secs = 0;
        // The subtraction rounds down for negative times too: -1 ms counts as second -1, not 0.
        // With now at 1,600,000 ms, a reset at 1,600 has passed.
        if (parse_signed(l.resets, secs) && secs <= now / 1000 - (now % 1000 < 0 ? 1 : 0)) {
          l.percent = 0;
          l.resets.clear();
        }
      }
  }
  // A reading 299,999 ms old is used as it is; at 300,000 the tool is asked. The lock is free by
  // now, so a slow answer does not hold up other callers.
  if (reading && now - reading->time_ms < kFreshMs) return with_reading(std::move(card), *reading, false);
  const auto cli = find_codex_cli();
  if (cli) {
    if (auto answer = ask_app_server(*cli, options.answer_wait)) {
      auto windows = app_server_windows(*answer);
      if (!windows.empty()) {
        card.limits = std::move(windows);
        return card;
      }
    }
  }
  if (reading) return with_reading(std::move(card), *reading, true);
  card.note = cli ? "Codex did not answer (signed in?)" : "Codex CLI not found";
  return card;
}

}  // namespace velmoth
