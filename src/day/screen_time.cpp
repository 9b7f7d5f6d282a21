/*
 * Turns foreground changes and timer ticks into seconds per app, spans and breaks for the local
 * day. advance() charges the stretch since State::last to the app in front until then; only
 * afterwards may the app or the idle flag change. Days it closes go to rollover(), which writes
 * them, prunes old files and writes the new day. State is shared under mutex_, and the helpers
 * taking a State& expect the caller to hold it. today() turns the same record into JSON, with
 * summaries of earlier days from their files.
 */
#include "day/screen_time.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace velmoth::day {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kLongestChargedGapMs = 60'000;
// Away begins above this value, while a break begins on reaching kBreakMs: at exactly 300,000 ms
// idle a break is running but the app is still charged.
constexpr std::uint64_t kAwayMs = 300'000;
constexpr std::uint64_t kBreakMs = 120'000;
constexpr std::uint64_t kFullScreenGraceMs = 1'800'000;
constexpr std::uint32_t kSaveEveryTicks = 12;
constexpr std::int64_t kKeepDays = 30;
constexpr int kPastDays = 13;
constexpr std::string_view kLockApp = "lockapp.exe";

// One number per local moment, so that gaps and subtractions work across midnight.
std::int64_t total_ms(const LocalMoment& m) { return days_from_civil(m.date) * kDayMs + m.ms; }

LocalMoment moment_of_total(std::int64_t total) {
  std::int64_t days = total / kDayMs;
  std::int64_t rest = total % kDayMs;
  // Division truncates toward zero, so a negative total needs a borrow: -1 gives day 0 and rest
  // -1, which become day -1 and 86,399,999 ms.
  if (rest < 0) {
    rest += kDayMs;
    --days;
  }
  return LocalMoment{civil_from_days(days), rest};
}

// Takes back the time after `cut` (a second of the day): spans end there at the latest, apps
// lose what their spans lost; empty spans and apps go.
void cut_idle(ScreenDay& day, std::uint32_t cut) {
  day.changed = true;
  for (auto& span : day.spans) {
    if (span.end <= cut) continue;
    // A span that starts after the cut collapses to its own start: with cut 150, 100-200 becomes
    // 100-150 and loses 50, while 160-200 becomes 160-160, loses 40 and is erased below.
    const std::uint32_t new_end = std::max(span.start, cut);
    const std::uint32_t removed = span.end - new_end;
    span.end = new_end;
    // Capped at what the app has, since secs is unsigned and would wrap.
    if (auto app = day.apps.find(span.exe); app != day.apps.end())
      app->second.secs -= std::min(removed, app->second.secs);
  }
  std::erase_if(day.spans, [](const ScreenSpan& s) { return s.start >= s.end; });
  std::erase_if(day.apps, [](const auto& entry) { return entry.second.secs == 0; });
}

std::string exe_name_of(std::string_view path) {
  const auto slash = path.find_last_of("\\/");
  return lower_case(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

LocalMoment zoned_now() {
  const auto ms = static_cast<std::int64_t>(now_ms());
  const Zone zone = system_zone();
  const std::int64_t instant = ms / 1000;
  return LocalMoment{zone.date_at(instant),
                     static_cast<std::int64_t>(zone.seconds_of_day_at(instant)) * 1000 + ms % 1000};
}

std::vector<DaySummary> past_day_summaries(const Date& today, int first, int last) {
  std::vector<DaySummary> out;
  const std::int64_t base = days_from_civil(today);
  for (int n = first; n <= last; ++n) {
    const std::int64_t days = base - n;
    if (days < min_days() || days > max_days()) continue;
    const ScreenDay day = load_screen_day(civil_from_days(days));
    DaySummary summary;
    summary.date = day.date;
    for (const auto& [exe, app] : day.apps) summary.total += app.secs;
    for (const auto& span : day.spans) summary.spans.emplace_back(span.start, span.end);
    out.push_back(std::move(summary));
  }
  return out;
}

Json past_day_json(const DaySummary& summary, std::uint32_t at) {
  std::uint32_t sofar = 0;
  for (const auto& [start, end] : summary.spans) {
    // Both ends are clamped to `at`: for a span 36000-36120 and `at` 36060 this adds 60; a span
    // wholly after `at` adds 0.
    const std::uint32_t a = std::min(at, start), b = std::min(at, end);
    if (b > a) sofar += b - a;
  }
  return json_object_of({{"date", summary.date}, {"total", summary.total}, {"sofar", sofar}});
}

void prune_screentime_days(const Date& today) {
  auto entries = platform::list_folder(screentime_dir());
  if (!entries) return;
  const std::int64_t base = days_from_civil(today);
  for (const auto& entry : *entries) {
    if (entry.is_folder) continue;
    // Only the last extension is removed, so 2026-12-12.json gives a date, whereas
    // 2026-12-12.json.bad leaves 2026-12-12.json, which is not one, and stays.
    const auto dot = entry.name.rfind('.');
    const auto date = parse_date_text(dot == std::string::npos ? entry.name : entry.name.substr(0, dot));
    if (date && base - days_from_civil(*date) > kKeepDays)
      (void)platform::delete_file(platform::join_path(screentime_dir(), entry.name));
  }
}

struct ScreenTime::State {
  ScreenDay day;
  std::optional<std::pair<std::string, std::string>> current;  // executable, display name
  LocalMoment last;
  bool idle = false;
  bool in_break = false;
  std::optional<std::pair<std::string, std::vector<DaySummary>>> past_days;
  std::map<std::string, std::string> paths;  // executable -> full path
  std::map<std::string, std::string> names;  // full path -> display name
  platform::Hwnd last_window = 0;
  std::uint32_t ticks = 0;
};

ScreenTime::ScreenTime(ScreenTimeSources sources) : sources_(std::move(sources)) {}
ScreenTime::~ScreenTime() = default;

void ScreenTime::set_sources(ScreenTimeSources sources) {
  std::lock_guard lock(mutex_);
  sources_ = std::move(sources);
}

bool ScreenTime::enabled() const { return sources_.enabled && sources_.enabled(); }
LocalMoment ScreenTime::now() const { return sources_.now ? sources_.now() : zoned_now(); }

// The caller must hold mutex_. Since `last` starts at the present moment, time before the set-up
// is not charged, even when today's file already holds entries.
ScreenTime::State& ScreenTime::state_locked() {
  if (!state_) {
    const LocalMoment at = now();
    prune_screentime_days(at.date);
    state_ = std::make_unique<State>();
    state_->day = load_screen_day(at.date);
    state_->last = at;
  }
  return *state_;
}

// `second` ends the stretch, as a second of the day up to 86400. Whole seconds are compared, so
// fractions are not lost between calls: 10.9 to 15.1 charges 5, and 15.1 to 20.0 charges 5 more.
void ScreenTime::charge_to(State& s, std::uint32_t second, bool allowed) {
  const std::uint32_t start = s.last.second();
  if (!allowed || s.idle || !s.current || second <= start) return;
  const auto& [exe, name] = *s.current;
  s.day.changed = true;
  ScreenApp& app = s.day.apps[exe];
  app.name = name;
  app.secs += second - start;
  // Joined only forward: after the clock went back, a span never ends before it starts.
  if (!s.day.spans.empty() && s.day.spans.back().exe == exe && start >= s.day.spans.back().end &&
      start <= s.day.spans.back().end + 1)
    s.day.spans.back().end = second;
  else
    s.day.spans.push_back(ScreenSpan{start, second, exe});
}

// Charges from s.last to `moment` with the app and idle flag as they still stand, so callers
// change these afterwards. The days returned are no longer in the state; the caller hands them to
// rollover() to be written.
std::vector<ScreenDay> ScreenTime::advance(State& s, const LocalMoment& moment) {
  std::vector<ScreenDay> finished;
  const std::int64_t gap = total_ms(moment) - total_ms(s.last);
  if (gap < 0) {  // the clock went back
    s.last = moment;
    return finished;
  }
  const bool allowed = gap <= kLongestChargedGapMs;
  if (!allowed && s.last.date < moment.date) {
    // A long gap charges nothing: the days in between are empty and never written.
    finished.push_back(std::move(s.day));
    s.day = new_screentime_day(moment.date);
    s.last = LocalMoment{moment.date, 0};
  }
  // An allowed gap crosses at most one midnight. From 23:59:58 to 00:00:03 the old day gets 2
  // seconds, up to 86400, and the new one 3.
  while (s.last.date < moment.date) {
    charge_to(s, 86'400, allowed);
    finished.push_back(std::move(s.day));
    const Date next = civil_from_days(days_from_civil(s.last.date) + 1);
    s.day = new_screentime_day(next);
    s.last = LocalMoment{next, 0};
  }
  charge_to(s, moment.second(), allowed);
  s.last = moment;
  return finished;
}

// Runs with mutex_ held, so the `saved` callback must not call a locking method of this object.
// For the current day, `changed` staying set after a failure makes tick() try again.
void ScreenTime::write(ScreenDay& day) {
  const auto error = write_screentime_day(day);
  if (error)
    log_line(fmt::format("screen time: save failed: {}", *error));
  else
    day.changed = false;
  if (sources_.saved) sources_.saved(error);
}

// Pruning counts from the day after the last finished one: when 2026-12-12 ends, 2026-12-13 is
// taken as today.
void ScreenTime::rollover(State& s, std::vector<ScreenDay> finished) {
  if (finished.empty()) return;
  for (auto& day : finished) write(day);
  const auto last = parse_date_text(finished.back().date);
  prune_screentime_days(last ? civil_from_days(days_from_civil(*last) + 1) : now().date);
  write(s.day);
}

void ScreenTime::charge(platform::Hwnd window) {
  if (!enabled() || window == 0) return;
  {
    std::lock_guard lock(mutex_);
    if (state_locked().last_window == window) return;
  }
  // Without the lock: the process's image and the executable's version resource.
  const std::string path = sources_.image_path ? sources_.image_path(window) : std::string();
  const std::string exe = path.empty() ? std::string() : exe_name_of(path);
  std::optional<std::string> name;
  if (!exe.empty()) {
    {
      std::lock_guard lock(mutex_);
      if (auto known = state_locked().names.find(path); known != state_locked().names.end())
        name = known->second;
    }
    if (!name) name = sources_.display_name ? sources_.display_name(path) : exe;
  }

  std::lock_guard lock(mutex_);
  // The state is fetched anew, since the lock was released in between and save_and_drop() may have
  // reset it.
  State& s = state_locked();
  s.last_window = window;
  std::optional<std::pair<std::string, std::string>> app;
  if (!exe.empty()) {
    if (exe != kLockApp) app = std::pair{exe, *name};
    s.names[path] = *name;
    s.paths[exe] = path;
  }
  // advance() comes before the change of `current`, or the time since `last` would go to the new
  // app instead of the one that was in front.
  auto finished = advance(s, now());
  s.current = std::move(app);
  rollover(s, std::move(finished));
}

void ScreenTime::tick(bool full_screen) {
  if (!enabled()) return;
  fullscreen_seen_.store(full_screen);
  charge(sources_.foreground ? sources_.foreground() : 0);
  std::uint64_t idle = sources_.idle_ms ? sources_.idle_ms().value_or(0) : 0;
  // Twenty full-screen minutes without input count as 0 idle. Past 1,800,000 ms the real value
  // stands, so the user is at once both away and in a break.
  if (full_screen && idle <= kFullScreenGraceMs) idle = 0;

  std::lock_guard lock(mutex_);
  State& s = state_locked();
  const LocalMoment at = now();
  // Runs while s.idle still has its old value, so the stretch in which input returned is not
  // charged.
  auto finished = advance(s, at);
  if (idle <= kAwayMs) {
    s.idle = false;
  } else if (!s.idle) {
    // Just went away: the time since the last input is taken back.
    const LocalMoment input = moment_of_total(total_ms(at) - static_cast<std::int64_t>(idle));
    // The day holding the last input is cut at that second, a later day at 0; an earlier one is
    // left alone.
    const auto cut = [&](ScreenDay& day) {
      const auto date = parse_date_text(day.date);
      if (!date || *date < input.date) return;
      cut_idle(day, *date == input.date ? input.second() : 0);
    };
    // Finished days must be cut before rollover() writes them.
    for (auto& day : finished) cut(day);
    cut(s.day);
    s.idle = true;
  }
  if (idle < kBreakMs) {
    s.in_break = false;
  } else {
    const std::uint32_t second = at.second();
    if (s.in_break && !s.day.breaks.empty()) {
      s.day.breaks.back().end = second;
    } else {
      // Capped so that the start cannot fall before midnight: 125 idle seconds at second 50 give
      // 0-50. At second 37000, 120 idle seconds give 36880-37000, and later ticks move only the
      // end.
      const auto idle_secs = static_cast<std::uint32_t>(std::min<std::uint64_t>(idle / 1000, second));
      s.day.breaks.push_back(ScreenBreak{second - idle_secs, second});
    }
    s.in_break = true;
    s.day.changed = true;
  }
  rollover(s, std::move(finished));
  ++s.ticks;
  if (s.ticks % kSaveEveryTicks == 0 && s.day.changed) write(s.day);
}

std::expected<Json, std::string> ScreenTime::today() {
  // Switched off: nothing is set up (and so nothing pruned or held in memory).
  if (!enabled()) return std::unexpected(std::string("off"));
  std::lock_guard lock(mutex_);
  State& s = state_locked();
  auto finished = advance(s, now());
  rollover(s, std::move(finished));

  std::vector<std::pair<const std::string*, const ScreenApp*>> apps;
  std::uint32_t total = 0;
  for (const auto& [exe, app] : s.day.apps) {
    apps.emplace_back(&exe, &app);
    total += app.secs;
  }
  std::stable_sort(apps.begin(), apps.end(),
                   [](const auto& a, const auto& b) { return a.second->secs > b.second->secs; });

  // The earlier days' files are read once per date, not on every call; only `sofar` is worked out
  // anew, from `at`.
  if (!s.past_days || s.past_days->first != s.day.date) {
    const auto date = parse_date_text(s.day.date);
    s.past_days.emplace(s.day.date,
                        date ? past_day_summaries(*date, 1, kPastDays) : std::vector<DaySummary>{});
  }
  const std::uint32_t at = s.last.second();

  Json breaks = Json::array();
  for (const auto& b : s.day.breaks) breaks.push_back(Json::array({b.start, b.end}));
  Json days = Json::array();
  for (const auto& summary : s.past_days->second) days.push_back(past_day_json(summary, at));
  Json app_list = Json::array();
  for (const auto& [exe, app] : apps) {
    // `paths` holds only windows seen since the set-up, so an app known just from the loaded file
    // gets an empty path.
    const auto path = s.paths.find(*exe);
    app_list.push_back(json_object_of({{"exe", *exe},
                                       {"name", app->name},
                                       {"secs", app->secs},
                                       {"path", path == s.paths.end() ? std::string() : path->second}}));
  }
  Json spans = Json::array();
  for (const auto& span : s.day.spans) spans.push_back(Json::array({span.start, span.end, span.exe}));

  return json_object_of({{"date", s.day.date},
                         {"now", at},
                         {"idle", s.in_break},
                         {"first", s.day.spans.empty() ? Json(nullptr) : Json(s.day.spans.front().start)},
                         {"breaks", std::move(breaks)},
                         {"days", std::move(days)},
                         {"fullscreen", sources_.full_screen ? sources_.full_screen() : false},
                         {"wake", sources_.wake_ms ? sources_.wake_ms() : 0},
                         {"total", total},
                         {"apps", std::move(app_list)},
                         {"spans", std::move(spans)}});
}

// Does not ask enabled(), so the day can still be written after the preference went off.
void ScreenTime::save() {
  std::lock_guard lock(mutex_);
  if (!state_) return;
  State& s = *state_;
  auto finished = advance(s, now());
  rollover(s, std::move(finished));
  write(s.day);
}

// save() takes and releases the lock itself; holding it across both steps would deadlock, as the
// mutex is not recursive.
void ScreenTime::save_and_drop() {
  save();
  std::lock_guard lock(mutex_);
  state_.reset();
}

bool ScreenTime::active() {
  std::lock_guard lock(mutex_);
  return state_ != nullptr;
}

std::optional<ScreenDay> ScreenTime::current_day() {
  std::lock_guard lock(mutex_);
  if (!state_) return std::nullopt;
  return state_->day;
}

ScreenTime& program_screen_time() {
  static ScreenTime screen_time;
  return screen_time;
}

void install_screen_time_commands(CommandHandlers& h) {
  h.screen_today = [](Call&, ScreenTodayArgs&) -> Outcome {
    auto answer = program_screen_time().today();
    if (!answer) return std::unexpected(answer.error());
    return Answer(std::move(*answer));
  };
}

}  // namespace velmoth::day
