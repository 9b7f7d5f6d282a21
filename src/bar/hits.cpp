/*
 * Lets clicks pass through the bar windows except where their pages have placed something, and
 * tells the pages when the pointer enters or leaves. Pages hand in rectangles through set_hit; the
 * thread in run waits for a wake or a time-out, and run_round then makes passes, checks that
 * pointer events still arrive and picks the next wait. A pass also follows the user's idle time
 * and the drag zone of a vask. It settles the entries' state under the registry lock, with the
 * zone lock taken inside it, and changes styles and sends events after both are released.
 * cursor_mode chooses between sleeping until an event (1) and polling (2).
 */
#include "bar/hits.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>

#include "bar/taskbar.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/panic.hpp"
#include "core/command_call.hpp"
#include "core/core_services.hpp"
#include "platform/display.hpp"
#include "platform/input.hpp"
#include "platform/locale_info.hpp"
#include "platform/window.hpp"

namespace velmoth {

using platform::Hwnd;
using platform::Point;

namespace {

// Converting a double outside the int32 range is undefined behaviour, so the limits are tested
// before the cast; NaN fails both comparisons and needs its own answer, 0.
std::int32_t saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

// round(), halves away from zero, saturated.
std::int32_t round_px(double v) { return saturate(std::round(v)); }

bool is_vask_label(std::string_view label) { return label == "top" || label.starts_with("top-"); }

// The vask's drop zone: the bounding box of its rectangles, 48 x scale wider on each side and
// 72 x scale longer downward.
HitRect zone_of(const HitEntry& e) {
  // Without rectangles the box stays 0,0,0,0 and is still widened below. Example at scale 1.5: a
  // rectangle at 100,0 of 200 x 40 gets 72 on each side and 108 downward, giving 28,0 and 344 x
  // 148. The sums are 64-bit so that extreme rectangles cannot overflow before saturate.
  HitRect box{};
  if (!e.rects.empty()) {
    std::int64_t l = std::numeric_limits<std::int64_t>::max(), t = l;
    std::int64_t r = std::numeric_limits<std::int64_t>::min(), b = r;
    for (const HitRect& h : e.rects) {
      l = std::min<std::int64_t>(l, h.x);
      t = std::min<std::int64_t>(t, h.y);
      r = std::max<std::int64_t>(r, std::int64_t{h.x} + h.w);
      b = std::max<std::int64_t>(b, std::int64_t{h.y} + h.h);
    }
    box = {saturate(static_cast<double>(l)), saturate(static_cast<double>(t)),
           saturate(static_cast<double>(r - l)), saturate(static_cast<double>(b - t))};
  }
  const std::int64_t side = round_px(48.0 * e.scale);
  const std::int64_t down = round_px(72.0 * e.scale);
  return {saturate(static_cast<double>(box.x - side)), box.y, saturate(static_cast<double>(box.w + 2 * side)),
          saturate(static_cast<double>(box.h + down))};
}

// GetAsyncKeyState reports the physical buttons, so with swapped buttons the user's primary one is
// VK_RBUTTON. The top bit of the 16-bit result means that it is down now.
bool primary_button_down() {
  const int vk = platform::get_system_metrics(platform::kSM_SWAPBUTTON) != 0 ? platform::kVK_RBUTTON
                                                                             : platform::kVK_LBUTTON;
  return (static_cast<std::uint16_t>(platform::get_async_key_state(vk)) & 0x8000u) != 0;
}

// Asks the thread of the foreground window whether it is in the move or size loop, which tells
// dragging a window from dragging content. A failing query counts as no.
bool foreground_in_move_size() {
  const Hwnd fg = platform::get_foreground_window();
  if (fg == 0) return false;
  const auto tp = platform::get_window_thread_process_id(fg);
  if (tp.thread_id == 0) return false;
  const auto info = platform::get_gui_thread_info(tp.thread_id);
  return info && (info->flags & platform::kGUI_INMOVESIZE) != 0;
}

// A layered window with WS_EX_TRANSPARENT hands the mouse to whatever lies beneath it, so the
// layered bit is put on in both cases and stays when click-through ends. The style is written only
// when a bit really changes.
void apply_click_through(Hwnd h, bool click_through) {
  const auto old = static_cast<std::uint32_t>(platform::get_window_long(h, platform::kGWL_EXSTYLE));
  std::uint32_t style = old | platform::kWS_EX_LAYERED;
  if (click_through)
    style |= platform::kWS_EX_TRANSPARENT;
  else
    style &= ~platform::kWS_EX_TRANSPARENT;
  if (style != old) (void)platform::set_window_long(h, platform::kGWL_EXSTYLE, style);
}

}  // namespace

// Page pixels become physical ones: origins are cut towards zero, sizes rounded up. At scale 1.25,
// x 10.5 and w 20.1 give 13.125 and 25.125, stored as 13 and 26.
HitRect hit_rect_from_page(double x, double y, double w, double h, double scale) {
  return {saturate(std::trunc(x * scale)), saturate(std::trunc(y * scale)), saturate(std::ceil(w * scale)),
          saturate(std::ceil(h * scale))};
}

// The distance is the larger of the horizontal and vertical gaps to the nearest rectangle, 0
// inside the margin and kFarAway for an empty list. With x 10, w 20 and margin 4 the span is 6 to
// 33: px 33 gives 0, px 34 gives 1 and px 5 gives 1.
std::int32_t hit_distance(const std::vector<HitRect>& rects, std::int32_t px, std::int32_t py,
                          std::int32_t margin) {
  std::int64_t best = kFarAway;
  for (const HitRect& r : rects) {
    const std::int64_t left = std::int64_t{r.x} - margin;
    const std::int64_t right = std::int64_t{r.x} + r.w + margin;  // exclusive
    const std::int64_t top = std::int64_t{r.y} - margin;
    const std::int64_t bottom = std::int64_t{r.y} + r.h + margin;
    const std::int64_t dx = px < left ? left - px : (px >= right ? px - right + 1 : 0);
    const std::int64_t dy = py < top ? top - py : (py >= bottom ? py - bottom + 1 : 0);
    best = std::min(best, std::max(dx, dy));
  }
  return static_cast<std::int32_t>(std::min<std::int64_t>(best, kFarAway));
}

// The uptime clock paces the passes and times the drag zone; the Unix clock stamps when the user
// went away. local_day puts year, month and day into one decimal number, which the pass merely
// compares for change.
HitClock system_hit_clock() {
  HitClock c;
  c.now_ms = [] { return uptime_ms(); };
  c.unix_ms = [] { return now_ms(); };
  c.local_day = [] {
    const platform::SystemTime t = platform::get_local_time();
    return static_cast<std::uint32_t>(t.year * 10000 + t.month * 100 + t.day);
  };
  c.sleep_ms = [](std::uint64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  return c;
}

HitLoop::HitLoop(std::shared_ptr<Bars> bars, HitClock clock)
    : bars_(std::move(bars)), clock_(std::move(clock)) {
  const std::uint64_t now = clock_.now_ms();
  // Setting the last pass 16 ms back lets the first one start without a pacing sleep; the test
  // keeps the unsigned subtraction from wrapping right after boot.
  last_tick_ = now >= 16 ? now - 16 : 0;
  health_check_time_ = now;
  health_point_ = platform::get_cursor_pos();
  health_count_ = cursor_events.load();
}

void HitLoop::set_hit(const std::string& label, double x, double y, double w, double h,
                      const std::optional<std::vector<std::array<double, 4>>>& parts) {
  if (!bars_->shell) return;
  const double scale = bars_->shell->scale_factor(label).value_or(1.0);
  std::vector<HitRect> rects;
  // Parts replace the single rectangle; an absent or empty list falls back to x, y, w and h.
  if (parts && !parts->empty()) {
    for (const auto& p : *parts) rects.push_back(hit_rect_from_page(p[0], p[1], p[2], p[3], scale));
  } else {
    rects.push_back(hit_rect_from_page(x, y, w, h, scale));
  }
  const auto hwnd = bars_->shell->native_handle(label);
  if (!hwnd) return;
  // A page can still report while its extra window is being taken down. Without this test such a
  // late call could bring back an entry that drop had just removed.
  if (label.starts_with("bar-") || label.starts_with("top-")) {
    const bool wanted = bars_->registry.with([&](const std::vector<BarEntry>& list) {
      return std::ranges::any_of(list, [&](const BarEntry& b) { return b.label == label; });
    });
    if (!wanted) return;
  }
  {
    std::lock_guard lock(registry_mutex_);
    // A known label gets new rectangles and scale but keeps its handle and its last reported
    // state. A window rebuilt under the same label therefore needs a drop first, or the old handle
    // stays in use.
    auto it = std::ranges::find(registry_, label, &HitEntry::label);
    if (it != registry_.end()) {
      it->rects = std::move(rects);
      it->scale = scale;
    } else {
      HitEntry e;
      e.label = label;
      e.rects = std::move(rects);
      e.hwnd = *hwnd;
      e.scale = scale;
      registry_.push_back(std::move(e));
    }
  }
  // The pointer may be resting where the new rectangles lie, and without a wake they would count
  // only at the next pass.
  wake();
}

void HitLoop::drop(const std::string& label) {
  std::lock_guard lock(registry_mutex_);
  std::erase_if(registry_, [&](const HitEntry& e) { return e.label == label; });
}

// The token is set under the mutex that the waiting side uses, so a wake sent before the wait
// begins is kept; several wakes before one wait merge into a single round.
void HitLoop::wake() {
  {
    std::lock_guard lock(park_mutex_);
    park_token_ = true;
  }
  park_cv_.notify_one();
}

void HitLoop::note_pointer_move() {
  // This store has to precede the exchange: when `busy` is found set, the running pass either
  // still reads the pointer afterwards or leaves `moved` for run_round to see, so the move is not
  // lost.
  moved.store(true);
  // Once per pass at most: a running pass sees `moved` and runs another; while the loop polls,
  // `busy` stays set and the hook wakes nobody.
  if (!busy.exchange(true)) wake();
  // Counted last: whoever waits on the count finds the move marked.
  cursor_events.fetch_add(1);
  cursor_events.notify_all();
}

std::vector<HitEntry> HitLoop::entries() {
  std::lock_guard lock(registry_mutex_);
  return registry_;
}

DragZoneState HitLoop::drag_zone() {
  std::lock_guard lock(zone_mutex_);
  return zone_;
}

std::uint32_t HitLoop::current_idle_ms() const {
  if (neighbours.idle_ms) return neighbours.idle_ms();
  const auto last = platform::get_last_input_info();
  if (!last) return 0;
  // Unsigned subtraction survives the wrap of the 32-bit tick count: a count of 5 and a last input
  // at 0xFFFFFFFB give 10 ms.
  return platform::get_tick_count() - *last;
}

bool HitLoop::session_away() const { return neighbours.session_away && neighbours.session_away(); }

bool HitLoop::display_off() const { return neighbours.display_off && neighbours.display_off(); }

void HitLoop::emit_to(std::string_view label, std::string_view name, const Json& payload) const {
  if (bars_->services != nullptr) bars_->services->events.emit_to(label, name, payload);
}

void HitLoop::emit_all(std::string_view name, const Json& payload) const {
  if (bars_->services != nullptr) bars_->services->events.emit_all(name, payload);
}

// Called by the pass when an idle spell ends, before it takes its locks, so the callbacks may use
// set_hit or drop.
void HitLoop::user_back() {
  for (const auto& wake_one : neighbours.on_user_back)
    if (wake_one) wake_one();
  if (bars_->services != nullptr && bars_->services->hooks.bar.send_window_event)
    bars_->services->hooks.bar.send_window_event(WindowEventMessage::windows_changed, 0);
  post_tray_fast(*bars_);
}

// What a pass does to one entry once both locks are released.
struct HitLoop::Action {
  std::string label;
  Hwnd hwnd = 0;
  bool style_changed = false;
  bool click_through = false;
  bool left = false;
  bool entered = false;
};

std::uint8_t HitLoop::pass() {
  // 1. Pace and mark the pass.
  const std::uint8_t mode = cursor_mode.load();
  if (mode == 1) {
    // In event mode passes start at least 16 ms apart: 5 ms after the last one this sleeps 11.
    const std::uint64_t since = clock_.now_ms() - last_tick_;
    if (since < 16) clock_.sleep_ms(16 - since);
  }
  busy.store(true);
  // Cleared before the pointer is read, so a move arriving after that reading stays marked and
  // causes another pass.
  moved.store(false);
  last_tick_ = clock_.now_ms();

  // 2-6. The user's activity.
  const std::uint32_t idle = current_idle_ms();
  const bool is_idle = idle >= kIdleFromMs;
  const bool held_back = session_away() || display_off();
  if (!held_back) {
    if (const auto tick = platform::get_last_input_info()) {
      const std::uint32_t before = last_input_tick.exchange(*tick);
      // The first tick read after the start only seeds the comparison. Later a new tick counts as
      // input, and owner-input goes out when the day differs from the one stored.
      if (*tick != before && before != 0 && idle < kIdleFromMs) {
        const std::uint32_t today = clock_.local_day();
        if (last_input_day.exchange(today) != today) emit_all("owner-input", nullptr);
      }
    }
  }
  if (was_idle_ && !is_idle) {
    user_back();
    if (const std::uint64_t since = away_since.exchange(0); since != 0) back_pending.store(since);
  } else if (!was_idle_ && is_idle) {
    const std::uint64_t now = clock_.unix_ms();
    // The absence is dated from the last input, not from the moment it was noticed: at 1000000
    // with 300000 ms idle it starts at 700000. 0 means that no absence is recorded, and a clock
    // reading below the idle time gives that too.
    away_since.store(now > idle ? now - idle : 0);
  }
  if (!held_back) {
    // The return waits in back_pending while the session is away or the display is off, then the
    // exchange takes it out so that it is sent once. Its length runs to the moment of sending.
    if (const std::uint64_t since = back_pending.exchange(0); since != 0) {
      const std::uint64_t now = clock_.unix_ms();
      emit_all("owner-back", Json(now > since ? now - since : 0));
    }
  }
  if (was_idle_ != is_idle) {
    for (const char* label : {"bar", "top", "settings"}) emit_to(label, "owner-idle", Json(is_idle));
    was_idle_ = is_idle;
  }
  idle_flag.store(is_idle);

  // 7-12. The pointer against every window.
  const std::optional<Point> cursor = platform::get_cursor_pos();
  const bool primary_down = primary_button_down();
  const std::uint64_t now = clock_.now_ms();
  std::vector<Action> actions;
  struct ZoneNote {
    std::string label;
    bool open = false;
    std::string reason;
  };
  std::vector<ZoneNote> notes;
  std::int32_t nearest = kFarAway;
  bool zone_open = false;
  {
    std::lock_guard registry_lock(registry_mutex_);
    std::vector<std::optional<Point>> pointer(registry_.size());
    for (std::size_t i = 0; i < registry_.size(); ++i) {
      const HitEntry& e = registry_[i];
      // Windows that are hidden or whose rectangle cannot be read keep an empty pointer and count
      // as far away below, which also makes a window hidden under the pointer report a leave.
      if (!cursor || !platform::is_window_visible(e.hwnd)) continue;
      const auto rect = platform::get_window_rect(e.hwnd);
      if (!rect) continue;
      pointer[i] = Point{cursor->x - rect->left, cursor->y - rect->top};
    }
    const auto label_of = [&](Hwnd h) -> const HitEntry* {
      for (const HitEntry& e : registry_)
        if (e.hwnd == h) return &e;
      return nullptr;
    };

    // Taken inside the registry lock; code that needs both has to keep this order or it can
    // deadlock with the pass.
    std::lock_guard zone_lock(zone_mutex_);
    // State 2 is button up, 0 is pressed and 1 is zone open. In state 2 with the button still up
    // there is nothing to work out.
    if (primary_down || zone_.state != 2) {
      const HitEntry* zone_entry = nullptr;
      bool over_hit = false;
      for (std::size_t i = 0; i < registry_.size(); ++i) {
        if (!pointer[i]) continue;
        const HitEntry& e = registry_[i];
        if (zone_entry == nullptr && is_vask_label(e.label) &&
            hit_distance({zone_of(e)}, pointer[i]->x, pointer[i]->y, 0) == 0)
          zone_entry = &e;
        if (hit_distance(e.rects, pointer[i]->x, pointer[i]->y, 4) == 0) over_hit = true;
      }
      const double threshold = 8.0 * (zone_entry != nullptr ? zone_entry->scale : 1.0);
      const bool moving = primary_down && (foreground_in_move_size() ||
                                           (neighbours.shelf_dragging && neighbours.shelf_dragging()));
      const Point at = cursor.value_or(Point{});
      const auto press = [&] {
        zone_.press_x = at.x;
        zone_.press_y = at.y;
        zone_.press_time = now;
        // Fixed at the press: one that begins in a drop zone, on a hit rectangle or during a
        // window move cannot open the zone.
        zone_.ineligible = zone_entry != nullptr || moving || over_hit;
        zone_.state = 0;
      };
      const auto close = [&](const char* reason) {
        // The entry may have been dropped while its zone was open; then nobody is left to tell,
        // and the caller still changes the state.
        if (const HitEntry* e = label_of(zone_.zone_window)) notes.push_back({e->label, false, reason});
      };
      switch (zone_.state) {
        case 2:
          if (primary_down) press();
          break;
        case 0:
          if (!primary_down) {
            zone_.state = 2;
          } else {
            const std::uint64_t held = now - zone_.press_time;
            const std::int64_t dx = std::int64_t{at.x} - zone_.press_x;
            const std::int64_t dy = std::int64_t{at.y} - zone_.press_y;
            // At scale 1.5 the threshold is 12 pixels, so a pointer 13 away on either axis opens
            // the zone and one 12 away does not. The hold must have lasted 151 to 9999 ms.
            if (zone_entry != nullptr && !zone_.ineligible && !moving && held >= 151 && held <= 9999 &&
                static_cast<double>(std::max(std::abs(dx), std::abs(dy))) > threshold) {
              zone_.zone_window = zone_entry->hwnd;
              zone_.ineligible = false;
              zone_.release_seen = false;
              zone_.release_time = 0;
              zone_.state = 1;
              notes.push_back({zone_entry->label, true, ""});
            } else {
              // A window move seen at any pass of the hold bars the zone until the next press.
              zone_.ineligible = zone_.ineligible || moving;
            }
          }
          break;
        case 1:
          if (!primary_down) {
            // The release starts a grace period: the first pass with the button up notes the time,
            // and the zone closes at the first one at least 250 ms later. Until then the window
            // keeps taking the mouse, so a drop can still land.
            const std::uint64_t since = zone_.release_seen ? zone_.release_time : now;
            if (now - since > 249) {
              close("release");
              zone_.state = 2;
            } else {
              if (!zone_.release_seen) zone_.release_time = now;
              zone_.release_seen = true;
            }
          } else if (zone_.release_seen) {
            close("release");
            press();
          } else if (now - zone_.press_time > 9999) {
            close("timeout");
            zone_.ineligible = true;
            zone_.state = 0;
          } else if (moving) {
            close("leave");
            zone_.ineligible = true;
            zone_.state = 0;
          }
          break;
        default: break;
      }
    }
    zone_open = zone_.state == 1;

    for (std::size_t i = 0; i < registry_.size(); ++i) {
      HitEntry& e = registry_[i];
      const std::int32_t d = pointer[i] ? hit_distance(e.rects, pointer[i]->x, pointer[i]->y, 4) : kFarAway;
      nearest = std::min(nearest, d);
      const bool inside = d == 0;
      // A window takes the mouse while the pointer is within 4 pixels of a rectangle, or anywhere
      // on it while its drag zone is open.
      const bool click_through = !inside && !(zone_open && zone_.zone_window == e.hwnd);
      const bool entered = inside && !e.inside;
      const bool left = e.inside && !inside;
      e.inside = inside;
      const bool reported_changed = e.reported != static_cast<std::uint8_t>(inside);
      const bool style_changed = e.click_through != static_cast<std::uint8_t>(click_through);
      if (reported_changed || entered || left || style_changed) {
        e.reported = inside;
        e.click_through = click_through;
        actions.push_back(
            {e.label, e.hwnd, style_changed, click_through, left, entered || (reported_changed && inside)});
      }
    }
  }
  nearest_ = nearest;
  // A held button within 300 pixels of a rectangle, or an open zone, makes next_wait answer 16 ms
  // in either mode, since a drag has to be followed closely.
  fast.store(zone_open || (primary_down && nearest < 300));

  for (const ZoneNote& n : notes) {
    emit_to(n.label, "drag-zone", Json(n.open));
    const Point at = cursor.value_or(Point{});
    if (n.open)
      log_line(fmt::format("shelf: drag zone open at {},{}", at.x, at.y));
    else
      log_line(fmt::format("shelf: drag zone closed ({}) at {},{}", n.reason, at.x, at.y));
  }
  for (const Action& a : actions) {
    // Changing a style sends messages to the window's own thread. With the locks held, that thread
    // could be waiting for one of them and neither would go on.
    if (a.style_changed) apply_click_through(a.hwnd, a.click_through);
    if (a.left) emit_to(a.label, "hit-out", nullptr);
    if (a.entered && !primary_button_down()) emit_to(a.label, "hit-in", nullptr);
  }

  // Cleared before run_round reads `moved`: a move before this point is seen there, and a later
  // one finds `busy` clear and wakes the loop.
  if (mode == 1) busy.store(false);
  return mode;
}

void HitLoop::health_check() {
  const std::uint8_t mode = cursor_mode.load();
  if (mode == 0) return;
  const std::uint64_t now = clock_.now_ms();
  if (now - health_check_time_ < (nearest_ < 300 ? 1000u : 5000u)) return;
  const std::optional<Point> point = platform::get_cursor_pos();
  const std::uint64_t count = cursor_events.load();
  // The pointer stands elsewhere than at the last check although no event was counted in between,
  // so events are not arriving.
  const bool moved_without_events =
      point && health_point_ && *point != *health_point_ && count == health_count_;
  std::uint8_t next = mode;
  if (mode == 2) {
    // While polling, a single counted event is enough to return to event mode.
    next = count != health_count_ ? 1 : 2;
    strikes_ = false;
  } else if (moved_without_events) {
    // Polling starts at the second such check in a row; the first only sets the strike, and a
    // check without the symptom clears it.
    next = strikes_ ? 2 : 1;
    strikes_ = !strikes_;
  } else {
    next = 1;
    strikes_ = false;
  }
  if (next != mode) {
    std::uint8_t expected = mode;
    // If another thread changed the mode since it was read, its value stays and nothing is logged.
    if (cursor_mode.compare_exchange_strong(expected, next))
      log_line(next == 2 ? "cursor events: none while the pointer moved, the hit loop polls"
                         : "cursor events: back, the hit loop sleeps");
  }
  health_check_time_ = now;
  health_point_ = point;
  health_count_ = cursor_events.load();
}

std::uint32_t HitLoop::next_wait() const {
  if (fast.load()) return 16;
  if (display_off()) return 60000;
  const bool away = session_away();
  // In event mode a move ends the wait early, so these times merely match the intervals of
  // health_check.
  if (cursor_mode.load() == 1 && !away) return nearest_ < 300 ? 1000 : 5000;
  if (away) return 60000;
  if (nearest_ < 300) return 16;
  // Polling slows with distance: 300 pixels give 37, raised to 40 ms, 800 give 100, and from 2000
  // on it stays at 250.
  return static_cast<std::uint32_t>(std::clamp(nearest_ / 8, 40, 250));
}

std::uint32_t HitLoop::run_round() {
  // Repeats in event mode only; when polling, the short wait brings the next pass.
  while (pass() == 1 && moved.load()) {
  }
  health_check();
  return next_wait();
}

void HitLoop::run() {
  std::uint32_t wait = 40;
  for (;;) {
    {
      std::unique_lock lock(park_mutex_);
      park_cv_.wait_for(lock, std::chrono::milliseconds(wait), [&] { return park_token_; });
      park_token_ = false;
    }
    wait = run_round();
  }
}

void install_hit_commands(CommandHandlers& h, std::shared_ptr<HitLoop> loop) {
  h.set_hit = [loop](Call& call, SetHitArgs& a) -> Outcome {
    // The label comes from the calling window, not from the arguments, so a page sets rectangles
    // for itself alone.
    auto label = calling_window(call);
    if (!label) return std::unexpected(std::move(label.error()));
    loop->set_hit(*label, a.x, a.y, a.w, a.h, a.parts);
    return Answer(nullptr);
  };
}

void connect_hit_loop(Bars& bars, std::shared_ptr<HitLoop> loop) {
  // The loop owns `bars` through a shared_ptr, so a strong pointer in these hooks would keep both
  // alive for good.
  bars.neighbours.wake_hits = [weak = std::weak_ptr(loop)] {
    if (auto l = weak.lock()) l->wake();
  };
  bars.neighbours.drop_hit_regions = [weak = std::weak_ptr(loop)](const std::string& label) {
    if (auto l = weak.lock()) l->drop(label);
  };
}

namespace {
std::mutex published_mutex;
std::shared_ptr<HitLoop> published;
}  // namespace

std::expected<void, std::string> start_hit_thread(std::shared_ptr<HitLoop> loop) {
  // The thread's copy of the pointer keeps the loop alive after the detach, as run does not
  // return.
  auto thread = spawn_thread("velmoth-hits", [loop] { loop->run(); });
  if (!thread) return std::unexpected(std::move(thread.error()));
  thread->detach();
  std::lock_guard lock(published_mutex);
  // The first loop started stays the published one, and a failed start publishes nothing, so
  // published_hit_loop can return null.
  if (!published) published = std::move(loop);
  return {};
}

std::shared_ptr<HitLoop> published_hit_loop() {
  std::lock_guard lock(published_mutex);
  return published;
}

}  // namespace velmoth
