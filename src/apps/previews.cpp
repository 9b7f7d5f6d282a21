/*
 * Carries the preview card from a request to its teardown. A show request filters the windows and
 * takes a new generation number; after the hover delay it fills the record, registers the
 * thumbnails and sends the payload. The page answers with that payload's id, upon which the window
 * is placed and the thumbnails fade in. The generation drops delayed steps that a newer request
 * has overtaken, and the preview id drops page calls about an earlier layout. The record's mutex
 * is released before events, main-thread work and fades, and the object must outlive every wait,
 * since the delayed steps hold a bare `this`.
 */
#include "apps/previews.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

#include "base/log.hpp"
#include "base/text.hpp"
#include "core/command_call.hpp"
#include "core/runtime.hpp"
#include "platform/display.hpp"
#include "platform/window.hpp"

namespace velmoth {
namespace {

using platform::Hthumbnail;
using platform::Hwnd;

constexpr std::size_t kTitleUnits = 255;

// DWM properties of one preview thumbnail: the rectangle, its opacity and visibility, and the
// whole source window (not its client area only).
void set_thumbnail(Hthumbnail thumb, platform::Rect rect, bool visible, std::uint8_t opacity) {
  // A handle of 0 marks a failed registration. Such entries stay in the lists to keep the indexes
  // aligned, so callers may pass them here.
  if (thumb == 0) return;
  platform::DwmThumbnailProperties props;
  // DWM reads only the fields named in the flags, so each field set below needs its flag here.
  props.flags = platform::kDWM_TNP_RECTDESTINATION | platform::kDWM_TNP_OPACITY | platform::kDWM_TNP_VISIBLE |
                platform::kDWM_TNP_SOURCECLIENTAREAONLY;
  props.destination = rect;
  props.opacity = opacity;
  props.visible = visible;
  props.source_client_area_only = false;
  (void)platform::dwm_update_thumbnail_properties(thumb, props);
}

// Leaves out the failed registrations, so an index into the result need not match the same index
// in `thumbs`.
std::vector<Hthumbnail> handles_of(const std::vector<ThumbEntry>& thumbs) {
  std::vector<Hthumbnail> out;
  for (const auto& t : thumbs)
    if (t.handle != 0) out.push_back(t.handle);
  return out;
}

// The window's text, at most 255 UTF-16 units.
std::string window_title(Hwnd hwnd) {
  std::u16string units = to_utf16(platform::internal_get_window_text(hwnd));
  // The cut may fall inside a surrogate pair and leave half a character at the end for the lossy
  // conversion to deal with.
  if (units.size() > kTitleUnits) units.resize(kTitleUnits);
  return from_utf16_lossy(units);
}

// Turns a page offset inside the dock into a physical screen coordinate. The offset is rounded
// before the edge is added: edge 100, page 50.5 and scale 1.5 give 75.75, then 76, then 176. The
// sum is made in double, so a huge offset is clamped instead of overflowing; a NaN offset yields
// the edge itself.
std::int32_t anchor_at(std::int32_t edge, double page, double scale) {
  const double v = std::round(page * scale);
  if (std::isnan(v)) return edge;
  return round_to_i32(static_cast<double>(edge) + v);
}

// A menu is kept when it has rows to show, or names its app beside at least one window.
bool menu_kept(const Json& menu, bool has_windows) {
  if (!menu.is_object()) return false;
  if (menu.contains("rows") && menu["rows"].is_array() && !menu["rows"].empty()) return true;
  return has_windows && menu.contains("app") && menu["app"].is_object();
}

}  // namespace

PreviewTiming system_preview_timing() {
  PreviewTiming t;
  t.after = [](std::uint32_t ms, std::function<void()> then) {
    // Even a wait of 0 ms goes through the pool, so `then` does not run inside the caller's own
    // call.
    spawn_blocking([ms, then = std::move(then)] {
      if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      then();
    });
  };
  t.sleep = [](std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  // The sleep function is captured by copy, because `t` is a local whose members may be moved to
  // another place before a fade starts.
  t.fade_in = [sleep = t.sleep](std::shared_ptr<ThumbFade> fade, std::vector<Hthumbnail> thumbs,
                                std::uint32_t delay_ms) {
    (void)spawn_preview_fade(std::move(fade), std::move(thumbs), delay_ms, sleep);
  };
  return t;
}

std::vector<Hwnd> visible_preview_windows(const std::vector<Hwnd>& hwnds) {
  std::vector<Hwnd> out;
  for (const Hwnd h : hwnds) {
    // The limit counts windows kept, not windows looked at: of five handles whose second is
    // hidden, the first, third, fourth and fifth are returned.
    if (out.size() == kPreviewMaxWindows) break;
    if (platform::is_window(h) && platform::is_window_visible(h)) out.push_back(h);
  }
  return out;
}

void place_preview_window(Hwnd hwnd, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  const platform::Rect wanted{x, y, x + w, y + h};
  const auto put = [&] {
    for (int i = 0; i < 3; ++i) {
      (void)platform::set_window_pos(hwnd, platform::kHWND_TOPMOST, x, y, w, h, platform::kSWP_NOACTIVATE);
      const auto now = platform::get_window_rect(hwnd);
      // Leaves only the lambda, so the steps after `put` still run when the first attempt
      // succeeds.
      if (now && *now == wanted) return;
    }
  };
  // Placed while still hidden, so the window does not appear at its old rectangle first; the
  // second `put` corrects a rectangle that changed as the window was shown.
  put();
  (void)platform::set_window_pos(
      hwnd, platform::kHWND_TOPMOST, 0, 0, 0, 0,
      platform::kSWP_SHOWWINDOW | platform::kSWP_NOACTIVATE | platform::kSWP_NOMOVE | platform::kSWP_NOSIZE);
  put();
  const auto now = platform::get_window_rect(hwnd).value_or(platform::Rect{});
  if (now != wanted)
    log_line(fmt::format("preview: window rect ({}, {}, {}, {}), wanted ({}, {}, {}, {})", now.left, now.top,
                         now.width(), now.height(), x, y, w, h));
}

Previews::Previews(PreviewShell shell, PreviewTiming timing)
    : shell_(std::move(shell)), timing_(std::move(timing)) {}

// Reads the dock's geometry and finds the preview window on the calling thread, leaving only the
// layout to the timer. Each path ends in `done`, early returns included, because the command's
// reply hangs on it.
void Previews::show(const std::string& label, std::vector<Hwnd> hwnds, double anchor_x, double anchor_y,
                    const std::optional<std::string>& edge_text, std::optional<Json> menu,
                    std::function<void()> done) {
  const std::uint8_t edge = edge_from_text(edge_text);
  std::vector<Hwnd> kept = visible_preview_windows(hwnds);
  if (menu && !menu_kept(*menu, !kept.empty())) menu.reset();
  // fetch_add returns the old value, so the added 1 gives this request its own number. Taking it
  // here also cancels any show or hide still waiting, even if this request is dropped further
  // down.
  const std::uint64_t generation = generation_.fetch_add(1) + 1;
  // With nothing to show, or a full-screen app in front, a card left from an earlier request is
  // hidden without delay. `done` does not wait for that hide to finish.
  if ((kept.empty() && !menu) || (shell_.full_screen && shell_.full_screen())) {
    hide_routine(generation, 0);
    done();
    return;
  }
  if (!shell_.window_handle || !shell_.scale_factor || !shell_.make_window) return done();
  const auto owner = shell_.window_handle(label);
  const auto scale = shell_.scale_factor(label);
  if (!owner || !scale) return done();
  const platform::Rect dock = platform::get_window_rect(*owner).value_or(platform::Rect{});
  const std::int32_t ax = anchor_at(dock.left, anchor_x, *scale);
  const std::int32_t ay = anchor_at(dock.top, anchor_y, *scale);
  auto preview = shell_.make_window();
  if (!preview) {
    log_line("preview window failed: " + preview.error());
    return done();
  }
  // A card already on screen switches to the new button at once; only a hidden one waits for the
  // hover delay.
  bool shown = false;
  {
    std::lock_guard lock(mutex_);
    shown = state_ && state_->shown;
  }
  auto finish = [this, generation, kept = std::move(kept), ax, ay, owner = *owner, scale = *scale, edge,
                 menu = std::move(menu), window = *preview, done = std::move(done)]() mutable {
    // An overtaken request skips its layout but still calls `done`, so its command gets an answer.
    if (generation_.load() == generation)
      finish_show(generation, std::move(kept), ax, ay, owner, scale, edge, std::move(menu), window);
    done();
  };
  if (shown)
    finish();
  else
    timing_.after(kPreviewHoverMs, std::move(finish));
}

void Previews::finish_show(std::uint64_t generation, std::vector<Hwnd> hwnds, std::int32_t anchor_x,
                           std::int32_t anchor_y, Hwnd owner, double scale, std::uint8_t edge,
                           std::optional<Json> menu, Hwnd preview) {
  std::unique_lock lock(mutex_);
  // A newer request may have arrived while this thread waited for the lock, so the generation is
  // compared again before the record changes.
  if (generation_.load() != generation) return;
  if (!state_) state_.emplace();
  PreviewState& s = *state_;
  // Repeating the request for the card on screen changes nothing. Laying it out again would
  // register new thumbnails, invisible until the page reports ready once more.
  if (s.shown && s.hwnds == hwnds && s.anchor_x == anchor_x && s.anchor_y == anchor_y && s.edge == edge &&
      s.menu == menu)
    return;
  s.hwnds = std::move(hwnds);
  s.menu = std::move(menu);
  s.anchor_x = anchor_x;
  s.anchor_y = anchor_y;
  s.owner = owner;
  s.scale = scale;
  s.edge = edge;
  s.payload.reset();
  s.window_rect = {};
  const bool place = layout_locked(s, preview);
  const Json payload = s.payload.value_or(Json(nullptr));
  const auto rect = s.window_rect;
  // The lock must go before on_main, which waits for the main thread: that thread may itself be
  // waiting for this mutex in `ready`, `layout` or `thumbs`. The payload and rectangle were copied
  // for this reason.
  lock.unlock();
  // A card that was already shown is not moved here; its new rectangle is applied when `ready`
  // comes in for the new payload.
  if (place && shell_.on_main)
    shell_.on_main([preview, rect] { place_preview_window(preview, rect[0], rect[1], rect[2], rect[3]); });
  if (shell_.emit) shell_.emit("preview", payload);
}

bool Previews::layout_locked(PreviewState& s, Hwnd preview) {
  // Raised before the old handles are unregistered, so that a running fade stops using them.
  fade_->generation.fetch_add(1);
  for (const ThumbEntry& t : s.thumbs)
    if (t.handle != 0) (void)platform::dwm_unregister_thumbnail(t.handle);
  s.thumbs.clear();

  std::vector<Hthumbnail> handles;
  std::vector<ThumbBox> boxes;
  std::vector<PreviewItem> items;
  // Each window adds one entry to all three lists, even when registration or the size query fails,
  // so handles, boxes, items and the card's thumbnails share one index.
  for (const Hwnd h : s.hwnds) {
    const auto reg = platform::dwm_register_thumbnail(preview, h);
    const Hthumbnail handle = reg ? *reg : 0;
    std::optional<platform::ThumbnailSize> size;
    if (handle != 0)
      if (auto got = platform::dwm_query_thumbnail_source_size(handle)) size = *got;
    handles.push_back(handle);
    boxes.push_back(thumb_box(size));
    items.push_back(PreviewItem{h, window_title(h)});
  }
  static const Json kNoRows;
  const RowsLayout rows = layout_rows(s.menu && s.menu->contains("rows") ? (*s.menu)["rows"] : kNoRows);
  const auto info =
      platform::get_monitor_info(platform::monitor_from_window(s.owner, platform::kMONITOR_DEFAULTTONEAREST));
  // Without monitor information the work area is empty, and the card height falls back to its
  // fixed maximum.
  const platform::Rect work = info ? info->work : platform::Rect{};
  const CardLayout card = layout_card(boxes, rows, max_card_height(work.height(), s.scale));
  for (std::size_t i = 0; i < handles.size(); ++i) {
    const platform::Rect r = to_physical(card.thumbs[i], s.scale);
    s.thumbs.push_back(ThumbEntry{handles[i], r});
    // Starts invisible at opacity 0: DWM would otherwise draw the thumbnail before the page has
    // laid out the card around it.
    set_thumbnail(handles[i], r, false, 0);
  }
  const CardPlacement at = place_card(card, s.scale, work, s.anchor_x, s.anchor_y, s.edge);
  s.window_rect = {at.x, at.y, at.w, at.h};
  // The new id makes `ready` and `thumbs` calls that still refer to the previous layout fall away.
  const std::uint64_t id = preview_id_.fetch_add(1) + 1;
  s.payload = preview_payload(id, card, items, s.menu, at, s.anchor_x, s.anchor_y, s.scale);
  const bool place = !s.shown;
  s.shown = true;
  return place;
}

// Hides the card in stages: the page's exit event, the thumbnails' fade, then the window. An
// ordinary hide takes about 250 + 60 + 140 = 450 ms, an immediate one about 200 ms.
void Previews::hide_routine(std::uint64_t generation, std::uint32_t delay_ms) {
  timing_.after(delay_ms, [this, generation] {
    if (generation_.load() != generation) return;
    std::vector<ThumbEntry> taken;
    {
      std::lock_guard lock(mutex_);
      if (!state_ || !state_->shown) return;
      state_->shown = false;
      state_->payload.reset();
      // Moving the entries out makes this step their sole owner, so a layout or menu hide running
      // during the fade cannot unregister the same handles again.
      taken = std::move(state_->thumbs);
      state_->thumbs.clear();
    }
    if (shell_.emit) shell_.emit("preview-hide", nullptr);
    const std::vector<Hthumbnail> handles = handles_of(taken);
    // Begins at the opacity reached so far, so a card hidden halfway through its fade-in does not
    // flash to full first.
    fade_thumbnails(*fade_, handles, fade_->opacity.load(), 0, 0, kPreviewFadeOutMs, timing_.sleep);
    for (const Hthumbnail h : handles) (void)platform::dwm_unregister_thumbnail(h);
    timing_.after(kPreviewExitMs, [this] {
      if (!shell_.on_main) return;
      shell_.on_main([this] {
        std::lock_guard lock(mutex_);
        // A new show may have come during the exit wait; the window then belongs to that card and
        // stays visible.
        if (!state_ || state_->shown || !shell_.window) return;
        if (const auto w = shell_.window()) (void)platform::show_window(*w, platform::kSW_HIDE);
      });
    });
  });
}

void Previews::hide(bool now) {
  const std::uint64_t generation = generation_.fetch_add(1) + 1;
  hide_routine(generation, now ? 0 : kPreviewHideMs);
}

void Previews::keep() { generation_.fetch_add(1); }

void Previews::hide_for_menu() {
  generation_.fetch_add(1);
  std::vector<ThumbEntry> taken;
  {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || !state_) return;
    state_->shown = false;
    state_->payload.reset();
    taken = std::exchange(state_->thumbs, {});
  }
  fade_->generation.fetch_add(1);  // a fade-in still running leaves the thumbnails alone
  fade_->opacity.store(0);
  for (const Hthumbnail h : handles_of(taken)) (void)platform::dwm_unregister_thumbnail(h);
  if (shell_.emit) shell_.emit("preview-hide", nullptr);
  // Calls show_window directly, without on_main, because the caller is already on the main thread.
  if (const auto w = shell_.window ? shell_.window() : std::nullopt)
    (void)platform::show_window(*w, platform::kSW_HIDE);
}

void Previews::ready(std::uint64_t id, std::optional<std::uint64_t> wait) {
  if (id != preview_id_.load()) return;
  std::array<std::int32_t, 4> rect{};
  std::vector<ThumbEntry> thumbs;
  {
    std::lock_guard lock(mutex_);
    if (!state_ || !state_->shown) return;
    rect = state_->window_rect;
    thumbs = state_->thumbs;
  }
  const auto window = shell_.window ? shell_.window() : std::nullopt;
  if (!window) return;
  // Done for each layout: for a card that switched buttons or was refreshed, this is the only
  // placement.
  place_preview_window(*window, rect[0], rect[1], rect[2], rect[3]);
  for (const ThumbEntry& t : thumbs) set_thumbnail(t.handle, t.rect, true, 0);
  // Reset before the fade's delay begins, so a `thumbs` call arriving meanwhile reads 0 and does
  // not reveal the thumbnails early.
  fade_->opacity.store(0);
  // Compared in 64 bits before narrowing, so a wait of 5000 becomes 400 and a very large one
  // cannot wrap to a small number.
  const auto delay = static_cast<std::uint32_t>(std::min<std::uint64_t>(wait.value_or(0), kPreviewMaxWait));
  if (timing_.fade_in) timing_.fade_in(fade_, handles_of(thumbs), delay);
}

Json Previews::layout() const {
  std::lock_guard lock(mutex_);
  if (!state_ || !state_->payload) return nullptr;
  return *state_->payload;
}

void Previews::thumbs(std::uint64_t id, const std::vector<std::array<double, 4>>& rects) {
  if (id != preview_id_.load()) return;
  std::lock_guard lock(mutex_);
  if (!state_ || !state_->shown) return;
  PreviewState& s = *state_;
  // Surplus rectangles are ignored, and thumbnails without a rectangle keep the one they have.
  const std::size_t n = std::min(rects.size(), s.thumbs.size());
  for (std::size_t i = 0; i < n; ++i) {
    const platform::Rect r =
        to_physical(PageRect{rects[i][0], rects[i][1], rects[i][2], rects[i][3]}, s.scale);
    s.thumbs[i].rect = r;
    // Uses the fade's current opacity, so moving a thumbnail in mid-fade causes no jump in
    // brightness.
    set_thumbnail(s.thumbs[i].handle, r, true, fade_->opacity.load());
  }
}

void Previews::refresh(std::function<void()> done) {
  timing_.after(kPreviewRefreshMs, [this, done = std::move(done)] {
    const auto window = shell_.window ? shell_.window() : std::nullopt;
    if (!window) return done();
    std::optional<Json> payload;
    bool hide_now = false;
    {
      std::lock_guard lock(mutex_);
      if (state_ && state_->shown) {
        PreviewState& s = *state_;
        // Filters the record's own list, so a refresh can only remove windows; new ones come in
        // through `show`.
        std::vector<Hwnd> now = visible_preview_windows(s.hwnds);
        if (now != s.hwnds) {
          s.hwnds = std::move(now);
          (void)layout_locked(s, *window);
          payload = s.payload;
          // Once the last window is gone, a card with menu rows or an app entry stays; one without
          // a menu is hidden.
          hide_now = s.hwnds.empty() && !s.menu;
        }
      }
    }
    if (hide_now) hide_routine(generation_.fetch_add(1) + 1, 0);
    if (payload && shell_.emit) shell_.emit("preview", *payload);
    done();
  });
}

std::optional<PreviewState> Previews::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void install_preview_commands(CommandHandlers& h, std::shared_ptr<Previews> previews) {
  h.preview_show = [previews](Call& call, PreviewShowArgs& a) -> Outcome {
    auto label = calling_window(call);
    if (!label) return std::unexpected(label.error());
    // Taken after the label check, so that a failure there can still be returned as the outcome.
    // The shared pointer keeps the callback copyable, as std::function requires.
    auto reply = std::make_shared<ReplyHandle>(call.take_reply());
    previews->show(*label, std::vector<Hwnd>(a.hwnds.begin(), a.hwnds.end()), a.anchorX,
                   a.anchorY.value_or(0), a.edge, std::move(a.menu), [reply] { reply->answer_null(); });
    return Json(nullptr);
  };
  h.preview_hide = [previews](Call&, PreviewHideArgs& a) -> Outcome {
    previews->hide(a.now.value_or(false));
    return Json(nullptr);
  };
  h.preview_keep = [previews](Call&, PreviewKeepArgs&) -> Outcome {
    previews->keep();
    return Json(nullptr);
  };
  h.preview_ready = [previews](Call&, PreviewReadyArgs& a) -> Outcome {
    previews->ready(a.id, a.wait);
    return Json(nullptr);
  };
  h.preview_layout = [previews](Call&, PreviewLayoutArgs&) -> Outcome { return previews->layout(); };
  h.preview_thumbs = [previews](Call&, PreviewThumbsArgs& a) -> Outcome {
    previews->thumbs(a.id, a.rects);
    return Json(nullptr);
  };
  h.preview_refresh = [previews](Call& call, PreviewRefreshArgs&) -> Outcome {
    auto reply = std::make_shared<ReplyHandle>(call.take_reply());
    previews->refresh([reply] { reply->answer_null(); });
    return Json(nullptr);
  };
}

std::shared_ptr<Previews> program_previews() {
  // Starts with an empty shell, which is why the methods test its functions before calling them.
  static const auto previews = std::make_shared<Previews>(PreviewShell{});
  return previews;
}

}  // namespace velmoth
