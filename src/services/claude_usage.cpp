/*
 * Builds the Claude card from two local files and runs the loop that sends it out. The card takes
 * the history reading unless the status-line file carries a time at least as new. The loop waits,
 * compares the status-line file's modification time with the last one it handled, and only then
 * works out a card and decides whether to send or drop it. Its state belongs to the one thread
 * that calls step(); other threads reach it through the process-wide wake.
 */
#include "services/claude_usage.hpp"

#include <cmath>
#include <limits>
#include <thread>

#include "base/clock.hpp"
#include "base/panic.hpp"
#include "core/data_folder.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace velmoth {
namespace {

constexpr std::uint32_t kActiveBelowMs = 120'000;
constexpr std::int64_t kAsOfHoldMs = 300'000;
// The status line writes a small object; anything far larger is not its file.
constexpr std::size_t kMaxStatusLineBytes = 1u << 20;
constexpr std::string_view kBom = "\xEF\xBB\xBF";

struct Window {
  const char* status_key;
  const char* history_key;
  const char* label;
  std::int64_t length_ms;
};
constexpr Window kWindows[] = {{"five_hour", "fh", "5 hours", 18'000'000},
                               {"seven_day", "sd", "Week", 604'800'000}};

std::optional<std::int64_t> i64_of(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

std::string claude_usage_path() { return data_file("claude-usage.json"); }

// None when the file is missing, and none equals none, so a file that stays away counts as
// unchanged while its appearing or vanishing counts as a change.
std::optional<std::uint64_t> status_stamp() {
  auto info = platform::file_info(claude_usage_path());
  if (!info || !info->last_write_ms) return std::nullopt;
  return *info->last_write_ms;
}

// The history file with the newest last-write time (the later of equal ones).
std::optional<std::string> newest_history() {
  std::optional<std::string> chosen;
  std::uint64_t chosen_ms = 0;
  for (auto& path : claude_history_candidates()) {
    auto info = platform::file_info(path);
    if (!info || info->is_folder) continue;
    // A file without a write time counts as 0, so it is chosen only when no earlier candidate has
    // a real time.
    const std::uint64_t ms = info->last_write_ms.value_or(0);
    if (!chosen || ms >= chosen_ms) {
      chosen = std::move(path);
      chosen_ms = ms;
    }
  }
  return chosen;
}

std::optional<HistoryReading> history_reading(std::int64_t now) {
  auto path = newest_history();
  if (!path) return std::nullopt;
  auto bytes = platform::read_file(*path, kMaxClaudeHistoryBytes, platform::Links::Follow);
  if (!bytes) return std::nullopt;
  std::string_view text = *bytes;
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  return read_claude_history(text, now);
}

}  // namespace

// The paths are only composed here, not checked; newest_history() drops those that do not exist or
// are folders.
std::vector<std::string> claude_history_candidates() {
  std::vector<std::string> out;
  if (auto roaming = platform::get_env("APPDATA"))
    out.push_back(platform::join_path(*roaming, "Claude\\plan-usage-history.json"));
  if (auto local = platform::get_env("LOCALAPPDATA")) {
    const std::string packages = platform::join_path(*local, "Packages");
    if (auto entries = platform::list_folder(packages))
      for (const auto& e : *entries)
        if (e.name.size() >= 7 && e.name.starts_with("Claude_"))
          out.push_back(platform::join_path(platform::join_path(packages, e.name),
                                            "LocalCache\\Roaming\\Claude\\plan-usage-history.json"));
  }
  return out;
}

// A history reading at 2,000 beats a status time of 1,999 but loses to one of 2,000. A status file
// without a usable time loses to any history reading, yet still fills the card when there is none.
// The note appears only when both sources give nothing.
UsageCard claude_plan_usage() {
  UsageCard card;
  card.service = "Claude";
  std::optional<Json> status;
  if (auto bytes = platform::read_file(claude_usage_path(), kMaxStatusLineBytes))
    if (auto v = parse_json(*bytes, {.max_bytes = kMaxStatusLineBytes})) status = std::move(*v);
  std::optional<std::int64_t> status_time;
  if (status && status->is_object())
    if (auto t = status->find("time"); t != status->end()) status_time = i64_of(*t);

  if (auto history = history_reading(static_cast<std::int64_t>(now_ms()));
      history && !(status_time && history->time_ms <= *status_time)) {
    card.limits = std::move(history->limits);
    card.as_of = history->time_ms;
    card.source = "the Claude app";
    return card;
  }
  if (!status) {
    card.note = "No reading yet: it comes with Claude Code's next reply";
    return card;
  }
  const auto now = static_cast<std::int64_t>(now_secs());
  if (status->is_object()) {
    for (const auto& w : kWindows) {
      auto it = status->find(w.status_key);
      if (it == status->end() || !it->is_object()) continue;
      // In seconds, like now_secs(). It stays 0 when missing or not an integer, which the test
      // below treats as already past.
      std::int64_t resets_at = 0;
      if (auto r = it->find("resets_at"); r != it->end()) {
        if (r->is_number_unsigned())
          resets_at = i64_of(*r).value_or(0);
        else if (r->is_number_integer())
          resets_at = r->get<std::int64_t>();
      }
      UsageLimit limit{w.label, 0, ""};
      // The stored percent belongs to a window that ends at resets_at. With now at 1,000, a reset
      // at 1,000 shows 0 percent and no reset time; one at 1,001 shows the stored figures.
      if (resets_at > now) {
        if (auto u = it->find("used_percentage"); u != it->end() && u->is_number())
          limit.percent = u->get<double>();
        limit.resets = std::to_string(resets_at);
      }
      card.limits.push_back(std::move(limit));
    }
    if (auto c = status->find("cost_usd"); c != status->end() && c->is_number())
      card.cost_usd = c->get<double>();
  }
  card.as_of = status_time;
  return card;
}

ClaudeUsageOutlets claude_usage_outlets(std::function<void(const std::string&)> emit,
                                        std::function<std::uint32_t()> idle_ms) {
  // The settings loader and the card maker keep their defaults from the struct, and on_look stays
  // empty, which step() allows for.
  ClaudeUsageOutlets o;
  o.emit = std::move(emit);
  o.idle_ms = std::move(idle_ms);
  o.stamp = status_stamp;
  o.sleep = [](std::chrono::milliseconds d) { claude_usage_wake().park(d); };
  o.park = [] { claude_usage_wake().park(); };
  o.take_refresh = [] { return claude_usage_wake().take_refresh(); };
  return o;
}

ClaudeUsageWatch::ClaudeUsageWatch(ClaudeUsageOutlets outlets) : out_(std::move(outlets)) {
  // The file as found at start counts as already handled, so the first card waits for the stamp to
  // move.
  last_stamp_ = out_.stamp();
  switch_on_ = out_.load_settings().claude;
}

void ClaudeUsageWatch::wait() {
  if (switch_on_) {
    // At 119,999 ms without input the thread sleeps 5 seconds, at 120,000 it sleeps 30.
    out_.sleep(std::chrono::milliseconds(out_.idle_ms() < kActiveBelowMs ? 5'000 : 30'000));
    // Without the refresh flag the switch is not read again here; step() reads it before it works
    // out a card.
    if (!out_.take_refresh()) return;
    while (!out_.load_settings().claude) {
      out_.park();
      (void)out_.take_refresh();
    }
    return;
  }
  // Parks before it reads the switch. A wake sent between the constructor and this wait is not
  // lost, because the token is kept.
  do {
    out_.park();
    (void)out_.take_refresh();
  } while (!out_.load_settings().claude);
}

void ClaudeUsageWatch::step() {
  wait();
  switch_on_ = true;
  if (out_.on_look) out_.on_look();
  const auto stamp = out_.stamp();
  const bool unchanged = stamp == last_stamp_;
  const bool idle_now = out_.idle_ms() >= kActiveBelowMs;
  // active_at_last_ is false only after a card was dropped while the user was idle, so an
  // unchanged file is worked out again once the user is back.
  if (unchanged && (idle_now || active_at_last_)) return;
  if (!out_.load_settings().claude) {
    last_stamp_ = stamp;
    return;
  }
  UsageCard card = out_.card();
  // With nothing sent yet no drop rule applies, so the first card goes out even while the user is
  // idle.
  if (last_sent_) {
    bool drop = idle_now || usage_card_eq(card, *last_sent_);
    // Only status-line cards have no source. If the last card sent had time 1,000,000, the same
    // figures at 1,200,000 are dropped and at 1,300,000 are sent. last_sent_ does not move on a
    // drop, so the difference keeps growing until it reaches the limit.
    if (!drop && !card.source) {
      UsageCard same_time = card;
      same_time.as_of = last_sent_->as_of;
      if (usage_card_eq(same_time, *last_sent_) &&
          card.as_of.value_or(0) - last_sent_->as_of.value_or(0) < kAsOfHoldMs)
        drop = true;
    }
    if (drop) {
      last_stamp_ = stamp;
      active_at_last_ = !idle_now;
      return;
    }
  }
  out_.emit(usage_card_json(card));
  last_sent_ = std::move(card);
  active_at_last_ = true;
  last_stamp_ = stamp;
}

std::expected<void, std::string> start_claude_usage_thread(ClaudeUsageOutlets outlets) {
  auto t = spawn_thread("velmoth-claude-usage", [outlets = std::move(outlets)]() mutable {
    // Built inside the thread, so the constructor's file reads run there. The loop has no end and
    // the thread is detached, so whatever the outlets refer to must live as long as the process.
    ClaudeUsageWatch watch(std::move(outlets));
    for (;;) watch.step();
  });
  if (!t) return std::unexpected(t.error());
  t->detach();
  return {};
}

}  // namespace velmoth
