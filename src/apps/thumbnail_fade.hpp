// The opacity fades of the preview card's live thumbnails. The thumbnails are composed by the
// desktop window manager, not drawn by the page, so the page's own fade cannot reach them: they
// are faded here in steps of about 20 ms by changing each thumbnail's opacity. A newer fade, and
// every new layout of the card (which bumps the generation), stops an older fade at its next step.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/dwm_thumbnail.hpp"

namespace velmoth {

// The two shared values: the generation that stops stale fades and the opacity the thumbnails
// were last given. Atomics, read and written without any lock.
struct ThumbFade {
  std::atomic<std::uint64_t> generation{0};
  std::atomic<std::uint8_t> opacity{0};
};

// Blocks the calling thread for that many milliseconds (a test's clock makes it return at once).
using FadeSleep = std::function<void(std::uint32_t ms)>;

// Fades the thumbnails from `from` to `to` over `duration_ms` after `delay_ms`, blocking the
// caller until the last step or until another fade (or a layout) takes the generation. Steps:
// max(duration / 20, 1), each of duration / steps milliseconds; step i sets the opacity
// round(from + i * (to - from) / steps) (halves away from zero), stores it and applies it to
// every thumbnail with visible true (opacity and visibility only); DWM failures are ignored.
// An empty list still takes the generation.
void fade_thumbnails(ThumbFade& fade, const std::vector<platform::Hthumbnail>& thumbs, std::uint8_t from,
                     std::uint8_t to, std::uint32_t delay_ms, std::uint32_t duration_ms,
                     const FadeSleep& sleep);

// The fade-in on the thread velmoth-preview-fade, which owns the list and is not joined: from 0
// to 255 over 120 ms after `delay_ms`. False when the thread could not be started (logged);
// the thumbnails are then shown at full opacity at once, so the card never stays empty.
bool spawn_preview_fade(std::shared_ptr<ThumbFade> fade, std::vector<platform::Hthumbnail> thumbs,
                        std::uint32_t delay_ms, FadeSleep sleep);

}  // namespace velmoth
