/*
 * Summarises the session logs of the two agents into one ModelUse each. local_usage_scan fixes the
 * period, gathers the log paths and hands them to scan_agent, which feeds the tail of each log to
 * count_log_lines and turns the shared ModelCounts into texts. Files and lines that cannot be read
 * or understood are skipped, so a scan yields lower counts instead of an error. ai_models_answer
 * puts a cache with a single entry in front of the scan.
 */
#include "services/local_usage.hpp"

#include <date/tz.h>

#include <algorithm>
#include <cmath>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "core/data_folder.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "services/codex_usage.hpp"

namespace velmoth {
namespace {

constexpr std::size_t kLogsPerAgent = 60;
constexpr std::size_t kTailBytes = 1'048'576;
constexpr std::int64_t kWeekSecs = 604'800;
constexpr std::int64_t kDaySecs = 86'400;
// The markers are compared with the raw text of a line before any parsing. This one matches only
// JSON written without a space after the colon.
constexpr std::string_view kClaudeMarker = "\"type\":\"assistant\"";
constexpr std::string_view kCodexMarker = "\"turn_context\"";

// current_zone throws when the zone or its database cannot be found. A null result makes the
// functions below count days in UTC.
const date::time_zone* system_zone() {
  try {
    return date::current_zone();
  } catch (...) {
    return nullptr;
  }
}

date::local_days local_day(const date::time_zone* zone, std::int64_t secs) {
  const date::sys_seconds tp{std::chrono::seconds(secs)};
  if (!zone) return date::local_days{date::floor<date::days>(tp).time_since_epoch()};
  return date::floor<date::days>(zone->to_local(tp));
}

// "earliest" settles the days on which midnight occurs twice or is skipped by a clock change;
// without it the conversion would throw. In a zone two hours ahead of UTC, now = 90'000 is 03:00
// on 2 January 1970, and the result is 79'200. If the conversion fails, the last 24 hours stand in
// for today.
std::int64_t local_midnight(const date::time_zone* zone, std::int64_t now) {
  try {
    const auto day = local_day(zone, now);
    if (!zone) return date::sys_seconds(day.time_since_epoch()).time_since_epoch().count();
    return zone->to_sys(date::local_seconds(day), date::choose::earliest).time_since_epoch().count();
  } catch (...) {
    return now - kDaySecs;
  }
}

std::optional<std::int64_t> line_secs(const Json& ts) {
  if (!ts.is_string()) return std::nullopt;
  return rfc3339_secs(ts.get<std::string>());
}

// Follows two or three keys and gives null as soon as one is missing or a value on the way is no
// object. The type of the final value is left to the caller to check. The pointer refers into v
// and is valid only as long as v is.
const Json* at(const Json& v, const char* a, const char* b, const char* c = nullptr) {
  auto i = v.find(a);
  if (i == v.end() || !i->is_object()) return nullptr;
  auto j = i->find(b);
  if (j == i->end()) return nullptr;
  if (!c) return &*j;
  if (!j->is_object()) return nullptr;
  auto k = j->find(c);
  return k == j->end() ? nullptr : &*k;
}

// Missing, fractional and negative values count as 0. Unsigned numbers are read as such first,
// because values above the signed range would not survive the signed read.
std::uint64_t tokens(const Json* v) {
  if (!v || !v->is_number_integer()) return 0;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  const auto i = v->get<std::int64_t>();
  return i < 0 ? 0 : static_cast<std::uint64_t>(i);
}

// The log's last 1 MiB as text, cut after its first line feed when the file is longer.
std::string log_tail(const std::string& path) {
  auto info = platform::file_info(path);
  if (!info || info->is_folder) return {};
  const std::uint64_t from = info->size > kTailBytes ? info->size - kTailBytes : 0;
  auto part = platform::read_file_part(path, from, kTailBytes, platform::Links::Follow);
  if (!part) return {};
  // The tail may begin in the middle of a multi-byte character, so the bytes are made valid before
  // they are searched and parsed.
  std::string text = to_valid_utf8(part->bytes);
  if (part->size > kTailBytes) {
    const auto lf = text.find('\n');
    // Drops the first line, which is usually cut. A tail without any line feed is a piece of one
    // long line, and nothing of it is kept.
    text.erase(0, lf == std::string::npos ? text.size() : lf + 1);
  }
  return text;
}

struct Log {
  std::string path;
  std::int64_t written = 0;
};

// Looks at the files directly in the folder, not in its subfolders. The extension must be exactly
// "jsonl" in lower case. A log last written before the week began is left out early, so it does
// not use up one of the places scan_agent allows.
void gather_logs(const std::string& folder, std::int64_t week_start, std::vector<Log>& into) {
  auto entries = platform::list_folder(folder);
  if (!entries) return;
  for (const auto& e : *entries) {
    if (e.is_folder) continue;
    const auto dot = e.name.rfind('.');
    if (dot == std::string::npos || e.name.substr(dot + 1) != "jsonl") continue;
    Log log{platform::join_path(folder, e.name), 0};
    auto info = platform::file_info(log.path);
    if (!info || !info->last_write_ms) continue;
    log.written = static_cast<std::int64_t>(*info->last_write_ms / 1000);
    if (log.written >= week_start) into.push_back(std::move(log));
  }
}

ModelUse scan_agent(Agent agent, std::vector<Log> logs, const ScanPeriod& period) {
  // Newest first, so that the cut to 60 drops the logs written longest ago. Logs written in the
  // same second keep the order in which they were gathered.
  std::ranges::stable_sort(logs, std::greater<>(), &Log::written);
  if (logs.size() > kLogsPerAgent) logs.resize(kLogsPerAgent);
  ModelCounts counts;
  // For Claude the seen ids live on from log to log, so a message that appears in two logs is
  // counted once, in the more recently written one.
  for (const auto& log : logs) {
    if (agent == Agent::codex) counts.seen_ids.clear();
    count_log_lines(agent, log_tail(log.path), period, counts);
  }
  ModelUse m;
  m.service = agent == Agent::claude ? "Claude" : "Codex";
  m.week = model_summary(counts.week, "this week");
  m.today = model_summary(counts.today, "today");
  m.tokens_today = counts.tokens_today;
  m.sessions_today = counts.sessions_today;
  return m;
}

}  // namespace

Json model_use_value(const ModelUse& m) {
  return json_object_of({{"service", m.service},
                         {"week", m.week},
                         {"today", m.today},
                         {"tokens_today", m.tokens_today},
                         {"sessions_today", m.sessions_today}});
}

// Drops eight-digit date pieces and empty pieces, then joins the rest: the first is capitalised,
// the second follows a space and later ones a dot. "claude-opus-4-1-20250805" leaves opus, 4 and 1
// and becomes "Opus 4.1".
std::string shown_model_name(std::string_view id) {
  if (!id.starts_with("claude-")) return std::string(id);
  std::vector<std::string> pieces;
  std::string_view rest = id.substr(7);
  while (true) {
    const auto dash = rest.find('-');
    std::string_view piece = rest.substr(0, dash);
    const bool date =
        piece.size() == 8 && std::ranges::all_of(piece, [](char c) { return c >= '0' && c <= '9'; });
    if (!date && !piece.empty()) pieces.emplace_back(piece);
    if (dash == std::string_view::npos) break;
    rest.remove_prefix(dash + 1);
  }
  // Nothing is left of ids such as "claude-20250805", so they are shown whole.
  if (pieces.empty()) return std::string(id);
  std::string out = pieces[0];
  if (out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  for (std::size_t i = 1; i < pieces.size(); ++i) out += (i == 1 ? " " : ".") + pieces[i];
  return out;
}

// Adds to counts without resetting them, so one object gathers all logs of an agent. Call it once
// per log: sessions_today grows by at most one per call. The cheap text search comes before the
// parse, which spares most of the work on lines of other kinds.
void count_log_lines(Agent agent, std::string_view text, const ScanPeriod& period, ModelCounts& counts) {
  const std::string_view marker = agent == Agent::claude ? kClaudeMarker : kCodexMarker;
  bool active_today = false;
  while (!text.empty()) {
    const auto lf = text.find('\n');
    const std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (line.find(marker) == std::string_view::npos) continue;
    auto v = parse_json(line, {.max_bytes = kTailBytes});
    if (!v || !v->is_object()) continue;
    auto ts = v->find("timestamp");
    if (ts == v->end()) continue;
    const auto secs = line_secs(*ts);
    if (!secs || *secs < period.week_start) continue;
    const Json* model = agent == Agent::claude ? at(*v, "message", "model") : at(*v, "payload", "model");
    if (!model || !model->is_string()) continue;
    const std::string id = model->get<std::string>();
    if (id.empty() || id.starts_with("<")) continue;
    // The id is recorded only after the time and the model have passed, so an unusable line does
    // not block a later good one with the same id. Lines repeating an id add neither to the counts
    // nor to the tokens. A Claude line without an id is counted each time.
    if (agent == Agent::claude)
      if (const Json* mid = at(*v, "message", "id"); mid && mid->is_string())
        if (!counts.seen_ids.insert(mid->get<std::string>()).second) continue;
    ++counts.week[id];
    if (*secs >= period.today_start) {
      ++counts.today[id];
      // Tokens are summed for Claude only, so tokens_today stays 0 for Codex.
      if (agent == Agent::claude)
        counts.tokens_today += tokens(at(*v, "message", "usage", "input_tokens")) +
                               tokens(at(*v, "message", "usage", "output_tokens"));
      active_today = true;
    }
  }
  if (active_today) ++counts.sessions_today;
}

// The share is the leading model's part of all counted lines, rounded to the nearest whole: counts
// of 2 and 1 give 67%. A map that is not empty must hold a count above zero, or the division has
// no meaning; count_log_lines only creates entries by adding one.
std::string model_summary(const std::map<std::string, std::uint64_t>& counts, std::string_view label) {
  if (counts.empty()) return {};
  std::uint64_t total = 0;
  const std::pair<const std::string, std::uint64_t>* best = nullptr;
  for (const auto& kv : counts) {
    total += kv.second;
    if (!best || kv.second > best->second) best = &kv;  // the map's order: the first id wins ties
  }
  const long long share =
      std::llround(static_cast<double>(best->second) * 100.0 / static_cast<double>(total));
  return "Mostly " + shown_model_name(best->first) + " " + std::string(label) + ", " + std::to_string(share) +
         "%";
}

std::vector<ModelUse> local_usage_scan(bool claude, bool codex) {
  std::vector<ModelUse> out;
  if (!claude && !codex) return out;
  const auto now = static_cast<std::int64_t>(now_secs());
  const auto* zone = system_zone();
  // The week is a rolling window of 7 x 24 hours, while today begins at the local midnight.
  const ScanPeriod period{now - kWeekSecs, local_midnight(zone, now)};
  if (claude) {
    std::vector<Log> logs;
    const std::string projects = home_dir(".claude\\projects");
    if (auto entries = platform::list_folder(projects))
      for (const auto& e : *entries)
        if (e.is_folder) gather_logs(platform::join_path(projects, e.name), period.week_start, logs);
    out.push_back(scan_agent(Agent::claude, std::move(logs), period));
  }
  if (codex) {
    std::vector<Log> logs;
    std::set<std::string> seen;
    // Eight steps, from 0 to 7 days back: the last one is exactly the start of the week window,
    // whose date still has to be looked at.
    for (int k = 0; k < 8; ++k) {
      const date::year_month_day ymd{local_day(zone, now - k * kDaySecs)};
      char folder[32];
      std::snprintf(folder, sizeof folder, "%04d\\%02u\\%02u", static_cast<int>(ymd.year()),
                    static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
      const std::string path = home_dir(std::string(".codex\\sessions\\") + folder);
      // Steps of 24 hours can hit the same local date twice: on a day of 25 hours, 23:30 less 24
      // hours is 00:30 of that day. Without the set its logs would be gathered and counted twice.
      if (seen.insert(path).second) gather_logs(path, period.week_start, logs);
    }
    out.push_back(scan_agent(Agent::codex, std::move(logs), period));
  }
  return out;
}

// None means that a scan is needed: nothing stored, other switches, or an age of 600 s or more.
// The list is returned as a copy, so the caller can use it after the lock is released.
std::optional<std::vector<ModelUse>> ModelUseCache::get(bool claude, bool codex,
                                                        std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (!list_ || claude_ != claude || codex_ != codex || now - made_ >= std::chrono::seconds(600))
    return std::nullopt;
  return list_;
}

// There is one entry only, so storing an answer for another pair of switches replaces the former
// one.
void ModelUseCache::put(bool claude, bool codex, std::vector<ModelUse> list,
                        std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  list_ = std::move(list);
  claude_ = claude;
  codex_ = codex;
  made_ = now;
}

ModelUseCache& model_use_cache() {
  static ModelUseCache cache;
  return cache;
}

Json ai_models_answer(bool claude, bool codex) {
  auto list = model_use_cache().get(claude, codex, std::chrono::steady_clock::now());
  if (!list) {
    // No lock is held during the scan, so calls arriving together may each scan, and the last to
    // finish is kept. The time is taken anew for the store, so the 600 s run from the end of the
    // scan.
    list = local_usage_scan(claude, codex);
    model_use_cache().put(claude, codex, *list, std::chrono::steady_clock::now());
  }
  Json out = Json::array();
  for (const auto& m : *list) out.push_back(model_use_value(m));
  return out;
}

}  // namespace velmoth
