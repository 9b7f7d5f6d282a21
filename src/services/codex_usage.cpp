#include "services/codex_usage.hpp"

#include <date/date.h>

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
constexpr std::int64_t kFutureSlackMs = 300'000;
constexpr std::size_t kDayFolders = 8;
constexpr std::size_t kSessionLogs = 6;
constexpr std::size_t kMinLine = 11;
constexpr std::size_t kMaxLine = 65'536;
constexpr std::size_t kAnswerLineBytes = 262'144;
constexpr std::size_t kAnswerTotalBytes = 2'097'152;
constexpr std::size_t kAnswerReadChunk = 8192;
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

std::int64_t saturating_mul_1000(std::int64_t s) {
  if (s > kI64Max / 1000) return kI64Max;
  if (s < kI64Min / 1000) return kI64Min;
  return s * 1000;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kI64Max : kI64Min;
  return r;
}

// "2025-01-02T03:04:05.678+01:00" (or "Z"): seconds since 1970, the fraction dropped.
std::optional<std::int64_t> rfc3339_secs(std::string text) {
  if (text.size() < 20 || text.size() > 64) return std::nullopt;
  if (text[10] == 't') text[10] = 'T';
  if (text.back() == 'Z' || text.back() == 'z') text.replace(text.size() - 1, 1, "+00:00");
  if (text.size() > 19 && text[19] == '.') {
    std::size_t end = 20;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == 20) return std::nullopt;
    text.erase(19, end - 19);
  }
  std::istringstream in(text);
  date::sys_seconds tp;
  in >> date::parse("%Y-%m-%dT%H:%M:%S%Ez", tp);
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  // The parser takes one-digit fields too; RFC 3339 has fixed widths.
  if (text.size() != 25) return std::nullopt;
  return tp.time_since_epoch().count();
}

std::optional<std::int64_t> json_i64(const Json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(kI64Max)) return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

std::string join(std::string_view folder, std::string_view name) { return platform::join_path(folder, name); }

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
  std::ranges::sort(names, std::greater<>());
  return names;
}

struct Rollout {
  std::string path;
  std::int64_t written_secs = 0;
};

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
  std::ranges::stable_sort(files, std::greater<>(), &Rollout::written_secs);
  if (files.size() > kSessionLogs) files.resize(kSessionLogs);
  return files;
}

std::string answer_label(const Json* minutes) {
  if (!minutes || !minutes->is_number_integer()) return "Limit";
  std::int64_t m =
      minutes->is_number_unsigned() && minutes->get<std::uint64_t>() > static_cast<std::uint64_t>(kI64Max)
          ? 0
          : minutes->get<std::int64_t>();
  if (m == 300) return "5 hours";
  if (m == 10080) return "Week";
  if (m >= 60) return std::to_string(m / 60) + " hours";
  return "Limit";
}

// One app-server exchange: the result object of its answer, or none.
std::optional<Json> ask_app_server(const std::string& cli, std::chrono::milliseconds wait) {
  platform::StartInfo info;
  info.program = cli;
  info.args = {"app-server"};
  info.creation_flags = platform::CREATE_NO_WINDOW;
  info.std_in = platform::StdHandle::Pipe;
  info.std_out = platform::StdHandle::Pipe;
  info.std_err = platform::StdHandle::Null;
  auto child = platform::start_process(info);
  if (!child) return std::nullopt;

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
  if (reader) reader->detach();
  (void)child->stdin_pipe().write(kAppServerRequest);

  std::optional<Json> answer;
  if (reader) {
    std::unique_lock lock(slot->mutex);
    if (slot->cv.wait_for(lock, wait, [&] { return slot->sent; })) answer = std::move(slot->message);
  }
  child->stdin_pipe().close();
  // The whole tree, then the child itself: a tool that started helpers leaves none behind.
  // System32's own taskkill by its full path, never a name the current folder could answer.
  const std::string root = platform::get_env("SystemRoot").value_or("C:\\Windows");
  platform::StartInfo kill;
  kill.program = join(root, "System32\\taskkill.exe");
  kill.args = {"/T", "/F", "/PID", std::to_string(child->pid())};
  kill.creation_flags = platform::CREATE_NO_WINDOW;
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

const std::string_view kAppServerRequest =
    "{\"id\":1,\"method\":\"initialize\",\"params\":{\"clientInfo\":{\"name\":\"velmoth\",\"version\":\"1\"}}"
    "}\n"
    "{\"method\":\"initialized\"}\n"
    "{\"id\":2,\"method\":\"account/rateLimits/read\"}\n";

std::optional<std::int64_t> time_value_secs(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_string()) return rfc3339_secs(value->get<std::string>());
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(kI64Max) ? kI64Max : static_cast<std::int64_t>(u);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (value->is_number_float()) {
    const double d = value->get<double>();
    if (std::isnan(d)) return 0;
    if (d >= 9.2233720368547758e18) return kI64Max;
    if (d <= -9.2233720368547758e18) return kI64Min;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::string codex_home() {
  if (auto home = platform::get_env("CODEX_HOME")) return *home;
  return home_dir(".codex");
}

std::string codex_session_label(std::int64_t minutes) {
  if (minutes < 1) return "Limit";
  if (minutes <= 1440) {
    if (minutes >= 240 && minutes <= 360) return "5 hours";
    return std::to_string((minutes + 30) / 60) + " hours";
  }
  if (minutes >= 9000 && minutes <= 11000) return "Week";
  return std::to_string((minutes + 720) / 1440) + " days";
}

std::optional<SessionReading> codex_line_reading(std::string_view line, std::int64_t now_ms) {
  if (line.size() < kMinLine || line.size() > kMaxLine || line.find("token_count") == std::string_view::npos)
    return std::nullopt;
  auto parsed = parse_json(line, {.max_bytes = kMaxLine});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& v = *parsed;
  auto payload = v.find("payload");
  if (payload == v.end() || !payload->is_object()) return std::nullopt;
  auto type = payload->find("type");
  if (type == payload->end() || !type->is_string() || type->get<std::string>() != "token_count")
    return std::nullopt;
  auto limits = payload->find("rate_limits");
  if (limits == payload->end() || !limits->is_object()) return std::nullopt;
  if (auto id = limits->find("limit_id");
      id != limits->end() && id->is_string() && id->get<std::string>() != "codex")
    return std::nullopt;
  auto ts = v.find("timestamp");
  const auto secs = time_value_secs(ts == v.end() ? nullptr : &*ts);
  if (!secs) return std::nullopt;
  std::int64_t line_ms = saturating_mul_1000(*secs);
  if (line_ms > saturating_add(now_ms, kFutureSlackMs)) line_ms = now_ms;
  const std::int64_t line_secs = line_ms / 1000;

  SessionReading reading;
  reading.time_ms = line_ms;
  for (auto [name, default_minutes] : {std::pair{"primary", 300}, std::pair{"secondary", 10080}}) {
    auto w = limits->find(name);
    if (w == limits->end() || !w->is_object()) continue;
    auto used = w->find("used_percent");
    if (used == w->end() || !used->is_number() || !std::isfinite(used->get<double>())) continue;
    std::int64_t minutes = default_minutes;
    if (auto m = w->find("window_minutes"); m != w->end())
      if (auto i = json_i64(*m)) minutes = *i;
    std::optional<std::int64_t> reset;
    auto at = w->find("resets_at");
    reset = time_value_secs(at == w->end() ? nullptr : &*at);
    if (!reset)
      if (auto in = w->find("resets_in_seconds"); in != w->end())
        if (auto i = json_i64(*in)) reset = saturating_add(*i, line_secs);
    UsageLimit limit{codex_session_label(minutes), 0, ""};
    if (reset && now_ms < saturating_mul_1000(*reset)) {
      limit.percent = std::clamp(used->get<double>(), 0.0, 100.0);
      limit.resets = std::to_string(*reset);
    }
    reading.limits.push_back(std::move(limit));
  }
  if (reading.limits.empty()) return std::nullopt;
  return reading;
}

std::optional<SessionReading> read_codex_session_limits(SessionLimitMap& map, std::int64_t now_ms,
                                                        const std::string& path) {
  auto info = platform::file_info(path);
  if (!info || info->is_folder) return std::nullopt;
  SessionLimitEntry& entry = map[path];
  const std::uint64_t size = info->size;
  if (size < entry.position) entry = SessionLimitEntry{};
  if (size != 0 && size == entry.size) return entry.reading;
  entry.size = size;
  const std::uint64_t start =
      std::max<std::uint64_t>(entry.position, size > kSessionReadBytes ? size - kSessionReadBytes : 0);
  auto part = platform::read_file_part(path, start, kSessionReadBytes, platform::Links::Follow);
  if (!part) return std::nullopt;
  std::string_view bytes = part->bytes;
  std::size_t from = 0;
  if (start > entry.position) {
    const auto lf = bytes.find('\n');
    from = lf == std::string_view::npos ? bytes.size() : lf + 1;
  }
  std::size_t consumed = from;
  while (true) {
    const auto lf = bytes.find('\n', from);
    if (lf == std::string_view::npos) break;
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
        if (auto info = platform::file_info(c.path)) c.written = info->last_write_ms;
        found.push_back(std::move(c));
      }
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

std::optional<Json> read_app_server_answer(
    const std::function<std::optional<std::string>(std::size_t)>& read) {
  std::string pending;
  std::size_t total = 0;
  while (true) {
    auto chunk = read(kAnswerReadChunk);
    if (!chunk || chunk->empty()) return std::nullopt;
    total += chunk->size();
    pending += *chunk;
    std::size_t from = 0;
    while (true) {
      const auto lf = pending.find('\n', from);
      if (lf == std::string::npos) break;
      if (lf + 1 - from > kAnswerLineBytes) return std::nullopt;
      auto v = parse_json(std::string_view(pending).substr(from, lf - from), {.max_bytes = kAnswerLineBytes});
      from = lf + 1;
      if (!v || !v->is_object()) continue;
      auto id = v->find("id");
      if (id == v->end() || !id->is_number_integer() || id->get<std::int64_t>() != 2) continue;
      auto result = v->find("result");
      if (result != v->end() && result->is_object()) return std::move(*result);
      return std::nullopt;
    }
    pending.erase(0, from);
    if (pending.size() > kAnswerLineBytes || total > kAnswerTotalBytes) return std::nullopt;
  }
}

std::vector<UsageLimit> app_server_windows(const Json& result) {
  std::vector<UsageLimit> out;
  auto rate = result.find("rateLimits");
  if (rate == result.end() || !rate->is_object()) return out;
  for (const char* name : {"primary", "secondary"}) {
    auto w = rate->find(name);
    if (w == rate->end() || !w->is_object()) continue;
    UsageLimit l;
    auto minutes = w->find("windowDurationMins");
    l.label = answer_label(minutes == w->end() ? nullptr : &*minutes);
    if (auto at = w->find("resetsAt"); at != w->end()) {
      if (at->is_number())
        l.resets = dump_json(*at);
      else if (at->is_string())
        l.resets = at->get<std::string>();
    }
    if (auto used = w->find("usedPercent"); used != w->end() && used->is_number())
      l.percent = used->get<double>();
    out.push_back(std::move(l));
  }
  return out;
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
    now = options.now_ms ? options.now_ms() : static_cast<std::int64_t>(now_ms());
    const auto files = newest_rollouts();
    std::erase_if(cache.map, [&](const auto& kv) {
      return std::ranges::none_of(files, [&](const Rollout& r) { return r.path == kv.first; });
    });
    for (const auto& f : files) {
      auto r = read_codex_session_limits(cache.map, now, f.path);
      if (r && (!reading || r->time_ms >= reading->time_ms)) reading = std::move(r);
    }
    if (reading)
      for (auto& l : reading->limits) {
        std::int64_t secs = 0;
        if (parse_signed(l.resets, secs) && saturating_mul_1000(secs) <= now) {
          l.percent = 0;
          l.resets.clear();
        }
      }
  }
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
