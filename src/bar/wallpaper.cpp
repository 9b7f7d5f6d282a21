/*
 * Turns the wallpaper of one monitor into a PNG data URL and notices when any monitor's wallpaper
 * changes. The command handler collects the window and monitor rectangles on the calling thread,
 * then gives the runner a job that owns the reply. The job reads the wallpaper state, tries the
 * caller's key and the cache, and otherwise decodes, places, composes, blurs and encodes.
 * Separately, `pass` starts background refreshes that store a signature text and compares the
 * newest one with the one it remembers. The cache and the stored signature each have their own
 * mutex, because jobs and callers may run on different threads.
 */
#include "bar/wallpaper.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/base64.hpp"
#include "base/png.hpp"
#include "core/command_call.hpp"
#include "core/core_services.hpp"
#include "platform/display.hpp"
#include "platform/files.hpp"
#include "platform/imaging.hpp"
#include "platform/input.hpp"
#include "platform/window.hpp"

namespace velmoth {
namespace {

using platform::Rect;

// A 1920 x 1080 monitor gets a blurred canvas of 240 x 135.
constexpr double kBlurDivisor = 8;
// Limits the height as well as the width: a sharp 3840 x 2160 monitor is divided by 1.5 and
// becomes 2560 x 1440.
constexpr double kSharpWidth = 2560;
// The divisor 9 in box_blur_line is 2 * 4 + 1, so the two must change together.
constexpr int kBlurRadius = 4;
// Repeated box passes come close to a Gaussian blur, without the square look of a single pass.
constexpr int kBlurPasses = 3;
// The refresh follows the user: it runs only after input within this many milliseconds.
constexpr std::uint32_t kActiveWithinMs = 120'000;

// "None" keeps a background without a file apart from a file whose time is 0.
std::string time_text(std::optional<std::uint64_t> written_ms) {
  return written_ms ? std::to_string(*written_ms) : std::string("None");
}

// The smaller (or larger) of two ratios; a ratio that is not a number gives way to the other.
double pick(double a, double b, bool larger) {
  // 0 / 0 gives such a ratio when the monitor and the picture both have an empty side. std::max
  // and std::min would then depend on the order of their arguments.
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return larger ? std::max(a, b) : std::min(a, b);
}

// Converting NaN, an infinity or a value beyond 64 bits to an integer is undefined, so the first
// two become 0 and the rest is clamped first.
std::int64_t round_or_zero(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<std::int64_t>(std::clamp(std::round(v), -1e15, 1e15));
}

// max(1, round(v)), at most the largest unsigned 32-bit value.
std::uint32_t canvas_side(double v) {
  // NaN ends up as 1 and positive infinity as the upper limit, so the cast stays defined and the
  // scaler is not asked for an empty side.
  const double r = std::isnan(v) ? 0.0 : std::round(v);
  return static_cast<std::uint32_t>(
      std::clamp(r, 1.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

// The picture as it lies on the canvas: cw x ch pixels of red, green, blue, or none for a
// plain colour.
struct CanvasPicture {
  // Rows from the top without padding, exactly w * h * 3 bytes; compose_canvas indexes it without
  // a bounds check.
  std::vector<std::uint8_t> rgb;
  std::uint32_t w = 0, h = 0;
  // The picture's top-left corner in canvas pixels, negative where it hangs over the left or top
  // edge.
  std::int64_t x = 0, y = 0;
  bool tiled = false;
};

// Chooses the source of each canvas pixel: the picture where it covers that spot, otherwise the
// background colour. A null picture gives a plain canvas.
std::vector<std::uint8_t> compose_canvas(CanvasSize size, const CanvasPicture* picture,
                                         platform::ColorRef colour) {
  // A COLORREF keeps red in its lowest byte: 0xFF8000 is red 0, green 128, blue 255.
  const std::uint8_t fill[3] = {static_cast<std::uint8_t>(colour & 0xFF),
                                static_cast<std::uint8_t>((colour >> 8) & 0xFF),
                                static_cast<std::uint8_t>((colour >> 16) & 0xFF)};
  // Widened before multiplying, so the byte count is not computed in 32 bits.
  std::vector<std::uint8_t> out(std::size_t{size.w} * size.h * 3);
  const bool tiled = picture != nullptr && picture->tiled && picture->w > 0 && picture->h > 0;
  for (std::uint32_t r = 0; r < size.h; ++r) {
    for (std::uint32_t c = 0; c < size.w; ++c) {
      std::uint8_t* dst = &out[(std::size_t{r} * size.w + c) * 3];
      const std::uint8_t* src = fill;
      if (picture != nullptr && picture->w > 0 && picture->h > 0) {
        // Signed 64-bit, since the canvas position may lie left of or above the picture.
        std::int64_t px = static_cast<std::int64_t>(c) - picture->x;
        std::int64_t py = static_cast<std::int64_t>(r) - picture->y;
        if (tiled) {
          // The C++ remainder keeps the sign, so the width is added and the remainder taken again:
          // with a width of 10, -3 gives -3, then 7, and column 7 is used.
          px = ((px % picture->w) + picture->w) % picture->w;
          py = ((py % picture->h) + picture->h) % picture->h;
        }
        // Outside the picture `src` stays on the fill colour, which makes the borders of Center
        // and Fit.
        if (px >= 0 && py >= 0 && px < picture->w && py < picture->h)
          src = &picture->rgb[(static_cast<std::size_t>(py) * picture->w + static_cast<std::size_t>(px)) * 3];
      }
      std::memcpy(dst, src, 3);
    }
  }
  return out;
}

// Each pass blurs the rows and then the columns, which equals a square box at far fewer reads. A
// column is a line whose pixels lie one row of bytes apart.
void blur(std::vector<std::uint8_t>& rgb, CanvasSize size) {
  for (int pass = 0; pass < kBlurPasses; ++pass) {
    for (std::uint32_t r = 0; r < size.h; ++r) box_blur_line(&rgb[std::size_t{r} * size.w * 3], size.w, 3);
    for (std::uint32_t c = 0; c < size.w; ++c)
      box_blur_line(&rgb[std::size_t{c} * 3], size.h, std::size_t{size.w} * 3);
  }
}

// decode_image_rgb: the picture's size, or with a target size its pixels at exactly that size.
struct Decoded {
  std::uint32_t w = 0, h = 0;
  std::vector<std::uint8_t> rgb;
};
// capture calls this twice: first for the size alone, which placing the picture needs, then for
// the pixels at the size the placement gave.
std::optional<Decoded> decode_image_rgb(const std::string& path,
                                        std::optional<std::pair<std::uint32_t, std::uint32_t>> size) {
  auto frame = platform::wic_decode_frame(path);
  if (!frame) return std::nullopt;
  // Three bytes per pixel whatever the file holds; the length check and the channel swap below
  // rely on it.
  auto source = platform::wic_convert_format(*frame, platform::WicPixelFormat::bgr24);
  if (!source) return std::nullopt;
  if (!size) return Decoded{(*source)->width(), (*source)->height(), {}};
  auto scaled = platform::wic_scale(*source, size->first, size->second, platform::WicInterpolation::fant);
  if (!scaled) return std::nullopt;
  auto pixels = (*scaled)->copy_pixels();
  // A buffer of another length would make compose_canvas read wrong pixels or past the end.
  if (!pixels || pixels->size() != std::size_t{size->first} * size->second * 3) return std::nullopt;
  for (std::size_t i = 0; i < pixels->size(); i += 3)
    std::swap((*pixels)[i], (*pixels)[i + 2]);  // to red first
  return Decoded{size->first, size->second, std::move(*pixels)};
}

// The rectangle around every monitor, grown from `start`.
Rect all_monitors(Rect start) {
  // Monitors that cannot be read are skipped; the result still contains `start`.
  for (const auto monitor : platform::enum_display_monitors()) {
    const auto info = platform::get_monitor_info(monitor);
    if (!info) continue;
    start.left = std::min(start.left, info->monitor.left);
    start.top = std::min(start.top, info->monitor.top);
    start.right = std::max(start.right, info->monitor.right);
    start.bottom = std::max(start.bottom, info->monitor.bottom);
  }
  return start;
}

// The reply of a call whose job may never run: answers null when dropped unanswered.
struct NullUnlessAnswered {
  explicit NullUnlessAnswered(ReplyHandle r) : reply(std::move(r)) {}
  NullUnlessAnswered(const NullUnlessAnswered&) = delete;
  NullUnlessAnswered& operator=(const NullUnlessAnswered&) = delete;
  ReplyHandle reply;
  // Runs when the last shared owner lets go, so it covers a job that finished, failed or was
  // dropped. A reply that is no longer pending is left alone.
  ~NullUnlessAnswered() {
    if (!reply.pending()) return;
    // A job that failed says why; one that never ran (the worker is gone) answers null.
    if (auto failure = com_job_failure())
      reply.answer_error(std::move(*failure));
    else
      reply.answer_null();
  }
};

}  // namespace

// The names stand in the order of the DWPOS values, so the position is the index.
std::string_view position_name(std::uint32_t position) {
  static constexpr std::string_view kNames[] = {"Center", "Tile", "Stretch", "Fit", "Fill", "Span"};
  return position < std::size(kNames) ? kNames[position] : kNames[platform::kDWPOS_FILL];
}

std::string rect_text(const Rect& r) {
  return fmt::format("({}, {}, {}, {})", r.left, r.top, r.right, r.bottom);
}

// `all` belongs to the key because Span places the picture by it. Sharpness does not, so a key
// alone cannot tell a sharp picture from a blurred one.
std::string wallpaper_key(const Rect& monitor, const Rect& all, const WallpaperState& state,
                          std::optional<std::uint64_t> written_ms) {
  return fmt::format("{}|{}|{}|{}|{}|{}", rect_text(monitor), rect_text(all), state.path,
                     time_text(written_ms), position_name(state.position), state.background);
}

// Works in monitor pixels; capture scales the result to the canvas. Only Span uses `all`.
PicturePlacement place_picture(std::uint32_t position, const Rect& monitor, const Rect& all, double iw,
                               double ih) {
  const double mw = monitor.width(), mh = monitor.height();
  PicturePlacement p{iw, ih, 0, 0};
  switch (position) {
    case platform::kDWPOS_CENTER: break;
    // Returns before the centring below, so the first tile starts in the monitor's corner.
    case platform::kDWPOS_TILE: return p;
    case platform::kDWPOS_STRETCH: return PicturePlacement{mw, mh, 0, 0};
    case platform::kDWPOS_FIT: {
      // The smaller ratio shows the whole picture: 1000 x 1000 on 1920 x 1080 is scaled by 1.08 to
      // 1080 x 1080, with 420 pixels free on each side.
      const double s = pick(mw / iw, mh / ih, false);
      p.w = iw * s, p.h = ih * s;
      break;
    }
    case platform::kDWPOS_SPAN: {
      const double bw = all.width(), bh = all.height();
      const double s = pick(bw / iw, bh / ih, true);
      p.w = iw * s, p.h = ih * s;
      // Centred in the rectangle around all monitors, then shifted to this one. With two 1920-wide
      // monitors side by side and a 3840-wide picture, the right one gets x = -1920 and so shows
      // the right half.
      p.x = (bw - p.w) / 2 + (all.left - monitor.left);
      p.y = (bh - p.h) / 2 + (all.top - monitor.top);
      return p;
    }
    default: {  // Fill, and anything unknown
      // The larger ratio leaves no gap: 1000 x 1000 on 1920 x 1080 becomes 1920 x 1920 with y =
      // -420, so the top and bottom are cut off.
      const double s = pick(mw / iw, mh / ih, true);
      p.w = iw * s, p.h = ih * s;
      break;
    }
  }
  p.x = (mw - p.w) / 2;
  p.y = (mh - p.h) / 2;
  return p;
}

// Both sides share one divisor. A blurred monitor of 1,000,000 x 1080 is divided by 390.625 and
// gives 2560 x 2. Negative sizes count as 0, and the result is at least 1 x 1.
CanvasSize canvas_size(const Rect& monitor, bool sharp) {
  const double mw = std::max(0, monitor.width()), mh = std::max(0, monitor.height());
  // Either way no side passes 2560: a monitor's size comes from outside (a desk may report
  // 10^6 pixels), and the canvas is allocated from it.
  const double d = std::max({sharp ? 1.0 : kBlurDivisor, mw / kSharpWidth, mh / kSharpWidth});
  // The small allowance keeps a quotient meant to be whole (3840 / 1.5) from falling just short.
  auto side = [d](double v) { return static_cast<std::uint32_t>(std::max(1.0, std::floor(v / d + 1e-9))); };
  return CanvasSize{side(mw), side(mh)};
}

void box_blur_line(std::uint8_t* first, std::size_t count, std::size_t stride) {
  if (count == 0) return;
  // Works from a copy, since the pixels already written are still neighbours of the later ones.
  std::vector<std::uint8_t> in(count * 3);
  for (std::size_t i = 0; i < count; ++i) std::memcpy(&in[i * 3], first + i * stride, 3);
  const auto last = static_cast<std::int64_t>(count) - 1;
  for (std::size_t i = 0; i < count; ++i) {
    unsigned sum[3] = {0, 0, 0};
    for (int k = -kBlurRadius; k <= kBlurRadius; ++k) {
      // At the first pixel the offsets -4 to 0 all read pixel 0, so it counts five times.
      const std::int64_t at = std::clamp<std::int64_t>(static_cast<std::int64_t>(i) + k, 0, last);
      for (int c = 0; c < 3; ++c) sum[c] += in[static_cast<std::size_t>(at) * 3 + c];
    }
    // Adding 4 rounds to the nearest value: a sum of 13 gives 1 and 14 gives 2. The largest sum,
    // 2295, still gives 255.
    for (int c = 0; c < 3; ++c) first[i * stride + c] = static_cast<std::uint8_t>((sum[c] + 4) / 9);
  }
}

std::optional<WallpaperState> wallpaper_of_monitor(platform::DesktopWallpaper& object, const Rect& monitor) {
  const auto count = object.monitor_device_path_count();
  if (!count) return std::nullopt;
  std::vector<std::string> ids;
  for (std::uint32_t i = 0; i < *count; ++i)
    if (auto id = object.monitor_device_path_at(i)) ids.push_back(std::move(*id));
  if (ids.empty()) return std::nullopt;
  // The caller knows only a rectangle and the object only ids, so an exact match of rectangles
  // joins them.
  const auto match = std::find_if(ids.begin(), ids.end(), [&](const std::string& id) {
    const auto r = object.monitor_rect(id);
    return r && *r == monitor;
  });
  if (match == ids.end()) return std::nullopt;
  WallpaperState state;
  state.monitor_id = *match;
  // An empty text read successfully counts as the monitor's own answer. The common picture is
  // asked for only when that read fails, and when both fail the path stays empty, which means a
  // plain colour.
  if (auto own = object.wallpaper(std::string_view(state.monitor_id)))
    state.path = std::move(*own);
  else if (auto common = object.wallpaper(std::nullopt))
    state.path = std::move(*common);
  const auto position = object.position();
  if (!position) return std::nullopt;
  state.position = *position;
  state.background = object.background_color().value_or(0);
  return state;
}

Wallpaper::Wallpaper(JobRunner run) : run_(std::move(run)) {
  if (!run_) run_ = [](ComJob job) { return com_mta_worker().submit(std::move(job)); };
}

// Goes from cheap to costly: the caller's key, the cache, then a full rendering. A path whose file
// is missing or is a folder gives nothing instead of a plain colour.
std::optional<WallpaperCapture> Wallpaper::capture(std::string_view have, const Rect& monitor,
                                                   const Rect& all, bool sharp) {
  auto object = platform::create_desktop_wallpaper();
  if (!object) return std::nullopt;
  const auto state = wallpaper_of_monitor(**object, monitor);
  if (!state) return std::nullopt;
  std::optional<std::uint64_t> written;
  if (!state->path.empty()) {
    const auto info = platform::file_info(state->path);
    if (!info || info->is_folder) return std::nullopt;
    written = info->last_write_ms;
  }
  std::string key = wallpaper_key(monitor, all, *state, written);
  // A sharp request skips this and the cache, because an equal key may belong to the blurred
  // picture.
  if (key == have && !sharp) return WallpaperCapture{std::move(key), {}};
  if (!sharp) {
    // Held for the search only, not while decoding. Two jobs may therefore render the same
    // picture, and the later one replaces the entry.
    std::lock_guard lock(cache_mutex_);
    for (const auto& e : cache_)
      if (e.monitor_id == state->monitor_id && e.key == key) return WallpaperCapture{std::move(key), e.url};
  }

  const CanvasSize canvas = canvas_size(monitor, sharp);
  std::optional<CanvasPicture> picture;
  if (!state->path.empty()) {
    const auto size = decode_image_rgb(state->path, std::nullopt);
    if (!size) return std::nullopt;
    const double mw = monitor.width(), mh = monitor.height();
    const PicturePlacement place = place_picture(state->position, monitor, all, size->w, size->h);
    // Monitor pixels become canvas pixels, so the file is scaled straight to its final size:
    // placed 1920 wide on a 1920 monitor with a 240 canvas, it is decoded 240 wide.
    const std::uint32_t pw = canvas_side(canvas.w / mw * place.w);
    const std::uint32_t ph = canvas_side(place.h * canvas.h / mh);
    auto pixels = decode_image_rgb(state->path, std::pair{pw, ph});
    if (!pixels) return std::nullopt;
    picture = CanvasPicture{std::move(pixels->rgb),
                            pw,
                            ph,
                            round_or_zero(canvas.w / mw * place.x),
                            round_or_zero(canvas.h / mh * place.y),
                            state->position == platform::kDWPOS_TILE};
  }
  auto rgb = compose_canvas(canvas, picture ? &*picture : nullptr, state->background);
  // Blurred after composing, so the picture's edges blend into the background colour too.
  if (!sharp) blur(rgb, canvas);
  const PngBytes png = encode_png_rgb(rgb, canvas.w, canvas.h);
  if (png.empty()) return std::nullopt;
  std::string url = "data:image/png;base64," +
                    base64_encode(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
  if (!sharp) {
    std::lock_guard lock(cache_mutex_);
    // Drops this monitor's older picture first, which keeps the cache at one entry per monitor id.
    std::erase_if(cache_, [&](const CacheEntry& e) { return e.monitor_id == state->monitor_id; });
    cache_.push_back(CacheEntry{state->monitor_id, key, url});
  }
  return WallpaperCapture{std::move(key), std::move(url)};
}

// Monitors whose state cannot be read are left out. Unlike in capture, a missing file only turns
// the time into "None", so its vanishing or return changes the text.
std::string Wallpaper::signature() {
  auto object = platform::create_desktop_wallpaper();
  if (!object) return {};
  std::string out;
  for (const auto monitor : platform::enum_display_monitors()) {
    const auto info = platform::get_monitor_info(monitor);
    if (!info) continue;
    const auto state = wallpaper_of_monitor(**object, info->monitor);
    if (!state) continue;
    std::optional<std::uint64_t> written;
    if (!state->path.empty())
      if (const auto file = platform::file_info(state->path); file && !file->is_folder)
        written = file->last_write_ms;
    out += fmt::format("{}|{}|{}|{}|{};", rect_text(info->monitor), state->path, time_text(written),
                       position_name(state->position), state->background);
  }
  return out;
}

std::string Wallpaper::latest_signature() const {
  std::lock_guard lock(signature_mutex_);
  return latest_;
}

// The caller must have set `refresh_running_` already. The job holds a plain pointer to this
// object, which must outlive it.
void Wallpaper::refresh() {
  // The job stores what it computed; a job that never runs stores the empty signature. Either
  // way the running flag is cleared.
  struct Store {
    explicit Store(Wallpaper* w) : self(w) {}
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    Wallpaper* self;
    std::optional<std::string> value;
    ~Store() {
      {
        // Stored before the running flag is cleared, so a later refresh cannot start and then be
        // overwritten by this one.
        std::lock_guard lock(self->signature_mutex_);
        self->latest_ = value.value_or(std::string());
      }
      self->refresh_running_.exchange(false);
    }
  };
  auto store = std::make_shared<Store>(this);
  run_([store] { store->value = signature(); });
}

bool Wallpaper::pass(bool full_screen, std::uint32_t idle_ms) {
  // The exchange stands last, so the flag is taken only when a refresh really starts. Its result
  // may be seen only at a later pass.
  if (asked() && !full_screen && idle_ms < kActiveWithinMs && !refresh_running_.exchange(true)) refresh();
  const std::string latest = latest_signature();
  // An empty signature, from before the first refresh or after a failed one, leaves the remembered
  // one in place.
  if (latest.empty() || latest == remembered_) return false;
  // With signatures A, A, B the passes answer false, false, true: the first is only remembered.
  const bool had = !remembered_.empty();
  remembered_ = latest;
  return had;
}

std::shared_ptr<Wallpaper> process_wallpaper() {
  static const auto instance = std::make_shared<Wallpaper>();
  return instance;
}

bool wallpaper_pass(bool full_screen, std::uint32_t idle_ms) {
  return process_wallpaper()->pass(full_screen, idle_ms);
}

void wallpaper_tick(Bars& bars, Wallpaper& wallpaper) {
  const auto last_input = platform::get_last_input_info();
  const std::uint32_t idle =
      last_input ? platform::get_tick_count() - *last_input : 0;  // wraps as the tick does
  // `pass` is called first, so the remembered signature moves on even when there are no services
  // to send through.
  if (wallpaper.pass(bars.full_screen.load(), idle) && bars.services != nullptr)
    bars.services->events.emit_all("wallpaper");
}

void install_wallpaper_commands(CommandHandlers& h, std::shared_ptr<Bars> bars,
                                std::shared_ptr<Wallpaper> wallpaper) {
  h.wallpaper = [bars, wallpaper](Call& call, WallpaperArgs& a) -> Outcome {
    auto label = calling_window(call);
    if (!label) return std::unexpected(std::move(label.error()));
    // Noted before the checks below, so even a call answered with null switches the refreshes on.
    wallpaper->note_asked();
    const Json null_answer = nullptr;
    if (!bars->shell) return Answer(null_answer);
    const auto handle = bars->shell->native_handle(*label);
    if (!handle || *handle == 0) return Answer(null_answer);
    double scale = bars->shell->scale_factor(*label).value_or(1.0);
    // The answer is divided by the scale, so zero, negative and non-finite values are replaced.
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
    const auto info = platform::get_monitor_info(
        platform::monitor_from_window(*handle, platform::kMONITOR_DEFAULTTONEAREST));
    if (!info) return Answer(null_answer);
    const Rect m = info->monitor;
    const auto r = platform::get_window_rect(*handle);
    if (!r) return Answer(null_answer);
    const Rect b = all_monitors(m);

    // From here on the reply belongs to `held`, which the job shares; whichever of the two lets go
    // last settles a reply still open.
    auto held = std::make_shared<NullUnlessAnswered>(call.take_reply());
    wallpaper->run(
        [held, wallpaper, have = std::move(a.have), m, b, r = *r, scale, sharp = a.sharp.value_or(false)] {
          const auto got = wallpaper->capture(have, m, b, sharp);
          if (!got) return held->reply.answer_null();
          Json answer = Json::object();
          answer["key"] = got->key;
          answer["url"] = got->url;
          // From screen pixels to the page's units, relative to the window: monitor left 1920,
          // window left 2000 and scale 1.25 give x = -64.
          answer["x"] = (m.left - r.left) / scale;
          answer["y"] = (m.top - r.top) / scale;
          answer["w"] = m.width() / scale;
          answer["h"] = m.height() / scale;
          held->reply.answer_json(std::move(answer));
        });
    return Answer(null_answer);  // the job answers, or `held` answers null when it is dropped
  };
}

}  // namespace velmoth
