/*
 * Builds a map of app badges from the taskbar's buttons, fills gaps with notification counts, and
 * emits it when it differs from the last one. A detached thread repeats this pass at a pace set by
 * idle time, the dock and full screen. The last map is shared, under its mutex, between that
 * thread and badges_now, which lets a page fetch the current state without waiting for a change.
 */
#include "tray/badges.hpp"

#include <cmath>
#include <thread>

#include "base/panic.hpp"
#include "base/text.hpp"
#include "platform/com.hpp"
#include "tray/parked_threads.hpp"

namespace velmoth {
namespace {

// An empty `map` means no pass has finished yet, so the first pass sends its map even if it has no
// entries.
struct LastMap {
  std::mutex mutex;
  std::optional<BadgeMap> map;
};
// Never freed, so the detached thread can still use it while static objects are destroyed at exit.
LastMap& last_map() {
  static LastMap* l = new LastMap();
  return *l;
}

// A badge's digits: trimmed, trailing "+" removed, one leading "+" allowed.
std::optional<std::uint32_t> badge_number(std::string_view text) {
  text = trim_white_space(text);
  while (!text.empty() && text.back() == '+') text.remove_suffix(1);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
    // Testing after each digit keeps `v` far below the 64-bit limit. "99+" gives 99, while
    // "4294967296" gives none.
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

// Both maps are sorted by app id, so walking them in step compares like with like.
bool same(const BadgeMap& a, const BadgeMap& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first || i->second.count != j->second.count || i->second.dot != j->second.dot ||
        i->second.progress != j->second.progress)
      return false;
  return true;
}

}  // namespace

Json badge_map_json(const BadgeMap& map) {
  Json out = Json::object();
  for (const auto& [id, b] : map) {
    Json v = Json::object();
    if (b.count) v["count"] = *b.count;
    v["dot"] = b.dot;
    if (b.progress) v["progress"] = *b.progress;
    out[id] = std::move(v);
  }
  return out;
}

ToastCounts& toast_counts() {
  static ToastCounts* t = new ToastCounts();
  return *t;
}

std::atomic<bool>& dock_shown() {
  static std::atomic<bool> v{true};
  return v;
}

// The slowest pace that applies wins: 120,000 ms idle in full screen gives 60, not 5. An unset
// function never slows the pace.
std::uint32_t reader_poll_secs(const PollInputs& in) {
  if ((in.input_desktop && !in.input_desktop()) || (in.idle_ms && in.idle_ms() >= 120'000)) return 60;
  if ((in.bars_started && !in.bars_started()) || !dock_shown().load()) return 15;
  if (in.full_screen && in.full_screen()) return 5;
  return 1;
}

BadgeMap badges_from_buttons(const std::vector<platform::TaskbarButton>& buttons) {
  BadgeMap map;
  for (const auto& button : buttons) {
    constexpr std::string_view kPrefix = "Appid: ";
    if (!button.automation_id.starts_with(kPrefix)) continue;
    const std::string app(trim_white_space(std::string_view(button.automation_id).substr(kPrefix.size())));
    if (app.empty()) continue;
    BadgeState b;
    bool counted = false;
    for (const auto& child : button.children) {
      if (child.automation_id == "BadgeText") {
        if (auto n = badge_number(child.name)) {
          b.count = *n;
          counted = true;
        } else if (!trim_white_space(std::string_view(child.name)).empty()) {
          b.dot = true;
        }
      } else if (child.automation_id == "OverlayIcon") {
        b.dot = true;
      } else if (child.automation_id.find("Progress") != std::string::npos) {
        if (child.range_value) {
          double v = *child.range_value;
          // A value above 1 is taken as a percentage: 45 becomes 0.45, while 1 stays 1 and means
          // full.
          if (v > 1.0) v /= 100.0;
          // clamp would let a NaN through, and since NaN never equals itself, `same` would then
          // report a change on each pass.
          b.progress = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
        } else {
          b.progress.reset();
        }
      }
    }
    // The help text is a fallback for when no badge number was read: "3 Unread" gives 3, but "You
    // have 3 new" gives none, since the part before the match must be a number.
    if (!counted) {
      const std::string_view help = button.help_text;
      auto at = help.find(" Unread");
      if (at == std::string_view::npos) at = help.find(" new");
      if (at != std::string_view::npos) b.count = badge_number(help.substr(0, at));
    }
    // Zero is no badge. An app left with nothing is erased, so a later plain button also clears
    // what an earlier button of that app set.
    if (b.count == 0u) b.count.reset();
    if (b.count || b.dot || b.progress)
      map[app] = b;
    else
      map.erase(app);
  }
  return map;
}

// The counts are copied under the lock and merged after it is released. A taskbar count of 5
// stands against 2 notifications, while an app with just a dot keeps it and gains the 2. Zeros are
// skipped before map[app], which would otherwise create an empty entry.
void merge_toast_counts(BadgeMap& map, std::chrono::steady_clock::time_point now) {
  std::map<std::string, std::uint32_t> counts;
  {
    ToastCounts& tc = toast_counts();
    std::lock_guard lock(tc.mutex);
    if (!tc.read_at || now - *tc.read_at >= std::chrono::seconds(120)) return;
    counts = tc.counts;
  }
  for (const auto& [app, n] : counts) {
    if (n == 0) continue;
    BadgeState& b = map[app];
    if (!b.count) b.count = n;
  }
}

// Build 0 means unknown, and the taskbar is still tried. `emit` runs with the last map's mutex
// held, which keeps sends in the order of the stored maps; it must not call badges_now or
// reset_badges on the same thread, or it would deadlock.
void badges_pass(std::uint32_t build, const std::function<void(const Json&)>& emit) {
  BadgeMap map;
  if (build == 0 || build >= 22'000)
    if (auto buttons = platform::read_taskbar_buttons()) map = badges_from_buttons(*buttons);
  merge_toast_counts(map, std::chrono::steady_clock::now());
  LastMap& last = last_map();
  std::lock_guard lock(last.mutex);
  if (last.map && same(*last.map, map)) return;
  last.map = map;
  if (emit) emit(badge_map_json(map));
}

void reset_badges() {
  std::lock_guard lock(last_map().mutex);
  last_map().map.reset();
  dock_shown().store(true);
}

bool start_badges(BadgesOutlets outlets) {
  auto started = spawn_thread("velmoth-badges", [out = std::move(outlets)] {
    (void)platform::co_initialize_ex(platform::kCOINIT_MULTITHREADED);
    // The build does not change while the process runs: asked once, not on every pass.
    const std::uint32_t build = out.windows_build ? out.windows_build() : 0;
    ParkedThread parked;
    for (bool first = true;; first = false) {
      // The first pass runs without delay; the pace is worked out anew before each later wait.
      if (!first) parked.sleep_for(std::chrono::seconds(reader_poll_secs(out.poll)));
      badges_pass(build, out.emit_badges);
    }
  });
  if (!started) return false;
  started->detach();
  return true;
}

void install_badge_commands(CommandHandlers& h, std::function<void()> wake_parked_threads,
                            std::function<void()> wake_app_audio) {
  h.badges_now = [](Call&, BadgesNowArgs&) -> Outcome {
    std::lock_guard lock(last_map().mutex);
    return Answer(last_map().map ? badge_map_json(*last_map().map) : Json::object());
  };
  h.badges_shown = [wake_parked_threads, wake_app_audio](Call&, BadgesShownArgs& a) -> Outcome {
    // exchange returns the old value, so the threads are woken just when the flag flips. Without
    // that, a reader on the 15-second pace would notice the dock's return only after its wait.
    if (dock_shown().exchange(a.shown) != a.shown && wake_parked_threads) wake_parked_threads();
    if (wake_app_audio) wake_app_audio();
    return Answer(Json(nullptr));
  };
}

}  // namespace velmoth
