// The desktop window manager's thumbnails (platform/dwm_thumbnail.hpp) on the desk: a table of
// registrations behind its own mutex, drawn into the screen picture by picture.cpp. The desk's
// lock, when both are needed, is always taken first.
#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/dwm_thumbnail.hpp"
#include "platform/standin/desk/picture.hpp"
#include "platform/standin/desk/state.hpp"
#include "platform/standin/desk/thumbnail_control.hpp"

namespace velmoth::platform::desk {
namespace {

// Holds the thumbnail registrations and paints them into a destination window's picture.
// Registering checks both windows under the desk lock and adds an entry; updates then fill in its
// rectangle, opacity and visibility, and draw_thumbnails scales each source's picture into that
// rectangle. The entries and the fault switches share one mutex, and changes made through the dwm
// calls are reported with note_picture_changed.
struct Registry {
  std::mutex mu;
  std::vector<control::ThumbnailView> list;
  Hthumbnail next = 0x7100;
  bool fail_all = false;
  Hwnd fail_source = 0;
};

Registry& reg() {
  static Registry* r = new Registry;  // never destroyed: threads ending late may still ask
  return *r;
}

// The pointer leads into the vector, so it holds only while the caller keeps the mutex and nothing
// is added or erased.
control::ThumbnailView* find_thumb(Registry& r, Hthumbnail h) {
  auto it = std::ranges::find(r.list, h, &control::ThumbnailView::handle);
  return it == r.list.end() ? nullptr : &*it;
}

// Averages the source pixels that fall in each destination pixel (a box filter), so a window's
// lines stay readable at thumbnail size.
Image scale_box(const Image& src, std::int32_t w, std::int32_t h) {
  Image out;
  out.width = w, out.height = h;
  // Both sizes must be positive, which draw_thumbnails checks beforehand. An empty source returns
  // this zeroed, fully transparent image.
  out.rgba.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0);
  if (src.width <= 0 || src.height <= 0) return out;
  for (std::int32_t y = 0; y < h; ++y) {
    // The product is taken in 64 bits so large sizes cannot overflow. Shrinking 10 rows to 4, y =
    // 1 covers source rows 2 to 4 (10/4 = 2, 20/4 = 5, end excluded).
    const std::int32_t y0 = static_cast<std::int32_t>(static_cast<std::int64_t>(y) * src.height / h);
    // When enlarging, a box could be empty: 2 rows to 5 gives 0 and 0 for y = 1. The minimum of
    // one row makes it repeat row 0.
    const std::int32_t y1 =
        std::max(y0 + 1, static_cast<std::int32_t>(static_cast<std::int64_t>(y + 1) * src.height / h));
    for (std::int32_t x = 0; x < w; ++x) {
      const std::int32_t x0 = static_cast<std::int32_t>(static_cast<std::int64_t>(x) * src.width / w);
      const std::int32_t x1 =
          std::max(x0 + 1, static_cast<std::int32_t>(static_cast<std::int64_t>(x + 1) * src.width / w));
      std::uint64_t sum[4] = {0, 0, 0, 0}, n = 0;
      for (std::int32_t sy = y0; sy < y1 && sy < src.height; ++sy)
        for (std::int32_t sx = x0; sx < x1 && sx < src.width; ++sx, ++n) {
          const std::uint8_t* p =
              &src.rgba[(static_cast<std::size_t>(sy) * static_cast<std::size_t>(src.width) +
                         static_cast<std::size_t>(sx)) *
                        4];
          for (int i = 0; i < 4; ++i) sum[i] += p[i];
        }
      std::uint8_t* q = &out.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                   static_cast<std::size_t>(x)) *
                                  4];
      for (int i = 0; i < 4; ++i) q[i] = static_cast<std::uint8_t>(n ? sum[i] / n : 0);
    }
  }
  return out;
}

}  // namespace

void draw_thumbnails(Canvas& c, Hwnd destination, Point client_origin) {
  // Copies are taken so that the registry mutex is free again while pictures are fetched and
  // scaled.
  std::vector<control::ThumbnailView> mine;
  {
    std::lock_guard g(reg().mu);
    for (const auto& t : reg().list)
      if (t.destination == destination && t.visible && t.opacity > 0 && t.rect.width() > 0 &&
          t.rect.height() > 0)
        mine.push_back(t);
  }
  // Registration order decides overlap: a later thumbnail is drawn over an earlier one.
  for (const auto& t : mine) {
    auto picture = window_picture(t.source);
    if (!picture) continue;
    Image scaled = scale_box(*picture, t.rect.width(), t.rect.height());
    // Index 3 is the first alpha byte; the colours stay as they are. Adding 127 rounds to nearest:
    // alpha 201 at opacity 128 gives 25855 / 255 = 101, where plain division would give 100.
    for (std::size_t i = 3; i < scaled.rgba.size(); i += 4)
      scaled.rgba[i] = static_cast<std::uint8_t>((scaled.rgba[i] * t.opacity + 127) / 255);
    c.blit(scaled, Point{client_origin.x + t.rect.left, client_origin.y + t.rect.top});
  }
}

}  // namespace velmoth::platform::desk

namespace velmoth::platform {

using desk::reg;

// The destination must be a top-level window of this process; the source may belong to any program
// but must be top-level too.
std::expected<Hthumbnail, HResult> dwm_register_thumbnail(Hwnd destination, Hwnd source) {
  auto l = desk::lock();
  desk::Desk& k = desk::d();
  const desk::WindowRec* dst = desk::find(k, destination);
  const desk::WindowRec* src = desk::find(k, source);
  if (dst == nullptr || src == nullptr || destination == source || !dst->top_level() || !src->top_level() ||
      !desk::is_own_process(k, dst->pid))
    return std::unexpected(kE_INVALIDARG);
  // Taken with the desk lock still held, in the order desk first, registry second.
  std::lock_guard g(reg().mu);
  if (reg().fail_all || (reg().fail_source != 0 && reg().fail_source == source))
    return std::unexpected(kE_FAIL);
  desk::control::ThumbnailView t;
  // The counter only goes up, and reset_thumbnails leaves it alone, so a stale handle never
  // matches a newer registration.
  t.handle = ++reg().next;
  t.destination = destination;
  t.source = source;
  reg().list.push_back(t);
  desk::note_picture_changed();
  return t.handle;
}

HResult dwm_unregister_thumbnail(Hthumbnail thumbnail) {
  std::lock_guard g(reg().mu);
  auto& list = reg().list;
  const auto it = std::ranges::find(list, thumbnail, &desk::control::ThumbnailView::handle);
  if (thumbnail == 0 || it == list.end()) return kE_INVALIDARG;
  list.erase(it);
  desk::note_picture_changed();
  return kS_OK;
}

HResult dwm_update_thumbnail_properties(Hthumbnail thumbnail, const DwmThumbnailProperties& props) {
  std::lock_guard g(reg().mu);
  desk::control::ThumbnailView* t = desk::find_thumb(reg(), thumbnail);
  if (thumbnail == 0 || t == nullptr) return kE_INVALIDARG;
  // Only the properties named in flags change; the others keep their last values. The call counts
  // as an update even when no flag is set.
  if (props.flags & kDWM_TNP_RECTDESTINATION) t->rect = props.destination;
  if (props.flags & kDWM_TNP_OPACITY) t->opacity = props.opacity;
  if (props.flags & kDWM_TNP_VISIBLE) t->visible = props.visible;
  if (props.flags & kDWM_TNP_SOURCECLIENTAREAONLY) t->source_client_area_only = props.source_client_area_only;
  ++t->updates;
  desk::note_picture_changed();
  return kS_OK;
}

std::expected<ThumbnailSize, HResult> dwm_query_thumbnail_source_size(Hthumbnail thumbnail) {
  // The source is copied out and the registry mutex released before the desk lock is taken, since
  // holding it would reverse the lock order and could deadlock with a registration.
  Hwnd source = 0;
  {
    std::lock_guard g(reg().mu);
    const desk::control::ThumbnailView* t = desk::find_thumb(reg(), thumbnail);
    if (thumbnail == 0 || t == nullptr) return std::unexpected(kE_INVALIDARG);
    source = t->source;
  }
  auto l = desk::lock();
  const desk::WindowRec* w = desk::find(desk::d(), source);
  // The registration can outlast its source window, so the handle may be known and the window
  // gone.
  if (w == nullptr) return std::unexpected(kE_INVALIDARG);
  const Rect r = desk::visible_rect(desk::d(), *w);
  // A minimized window reports the size of its restored rectangle instead of its visible one.
  if (w->minimized) return ThumbnailSize{w->rect.width(), w->rect.height()};
  return ThumbnailSize{r.width(), r.height()};
}

}  // namespace velmoth::platform

namespace velmoth::platform::desk::control {

std::vector<ThumbnailView> thumbnails() {
  std::lock_guard g(reg().mu);
  return reg().list;
}

void fail_thumbnail_registration(bool on, Hwnd only) {
  std::lock_guard g(reg().mu);
  // At most one of the two faults is set, and each call replaces the previous choice. With on and
  // only = 0x10020, fail_all is false and just that source fails; with on false both are cleared.
  reg().fail_all = on && only == 0;
  reg().fail_source = on ? only : 0;
}

void reset_thumbnails() {
  std::lock_guard g(reg().mu);
  reg().list.clear();
  reg().fail_all = false;
  reg().fail_source = 0;
}

}  // namespace velmoth::platform::desk::control
