/*
 * Steps the opacity of a list of thumbnails towards a target, sleeping in between, on the caller's
 * thread or on a detached one. Each fade takes a new generation number and gives up once the
 * shared number has moved on, so the newest wins without a join.
 */
#include "apps/thumbnail_fade.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/log.hpp"
#include "base/panic.hpp"

namespace velmoth {
namespace {

void apply_opacity(const std::vector<platform::Hthumbnail>& thumbs, std::uint8_t opacity) {
  platform::DwmThumbnailProperties props;
  props.flags = platform::kDWM_TNP_OPACITY | platform::kDWM_TNP_VISIBLE;
  props.opacity = opacity;
  props.visible = true;
  for (const auto t : thumbs) (void)platform::dwm_update_thumbnail_properties(t, props);
}

}  // namespace

void fade_thumbnails(ThumbFade& fade, const std::vector<platform::Hthumbnail>& thumbs, std::uint8_t from,
                     std::uint8_t to, std::uint32_t delay_ms, std::uint32_t duration_ms,
                     const FadeSleep& sleep) {
  const std::uint64_t token = fade.generation.fetch_add(1) + 1;
  if (thumbs.empty()) return;
  if (delay_ms > 0) sleep(delay_ms);
  // 120 ms gives 6 steps of 20 ms, 50 ms gives 2 of 25 ms. The minimum of 1 avoids a division by
  // zero.
  const std::uint32_t steps = std::max<std::uint32_t>(duration_ms / 20, 1);
  const std::uint32_t step_ms = duration_ms / steps;
  for (std::uint32_t i = 1; i <= steps; ++i) {
    sleep(step_ms);
    // Checked after the sleep, so a fade overtaken while sleeping or during its delay writes
    // nothing more.
    if (fade.generation.load() != token) return;
    const double value = std::round(from + static_cast<double>(i) * (static_cast<double>(to) - from) / steps);
    const auto opacity = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
    fade.opacity.store(opacity);
    apply_opacity(thumbs, opacity);
  }
}

bool spawn_preview_fade(std::shared_ptr<ThumbFade> fade, std::vector<platform::Hthumbnail> thumbs,
                        std::uint32_t delay_ms, FadeSleep sleep) {
  auto started = spawn_thread("velmoth-preview-fade", [fade, thumbs, delay_ms, sleep] {
    fade_thumbnails(*fade, thumbs, 0, 255, delay_ms, 120, sleep);
  });
  if (started) {
    started->detach();
    return true;
  }
  log_line("preview: fade thread failed: " + started.error());
  // Stops any older fade, which could otherwise dim the thumbnails again after the lines below.
  fade->generation.fetch_add(1);
  fade->opacity.store(255);
  apply_opacity(thumbs, 255);
  return false;
}

}  // namespace velmoth
