// The commands of the vask's media card and volume control: read and drive the shown media
// session (`media_state`, `media_art`, `media_control`, `media_seek`, `media_front`,
// `media_source`), the last track (`media_last`, `media_last_art`, `media_forget`), and the
// sound and battery (`sound_state`, `set_volume`, `toggle_mute`, `battery`). Windows work runs
// as jobs on the COM workers (the media and audio ones on velmoth-com-mta, `media_front`'s
// window search on velmoth-com-sta); no Windows failure reaches the page as an error, but a job
// that fails (throws) answers its error text, and a worker that is gone answers
// "COM thread unavailable".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands_gen.hpp"
#include "platform/win_types.hpp"

namespace velmoth {

class EventOutlet;

// A listed top-level window as `media_front` matches it.
struct FrontWindow {
  platform::Hwnd hwnd = 0;
  std::string exe;    // full image path
  std::string aumid;  // app user model id; "" when none
};

// What the media commands need of the window code above them.
struct MediaWindowHooks {
  // The window list in its order (frontmost first); runs on the STA worker.
  std::function<std::vector<FrontWindow>()> windows;
  // Clears the return window, restores and raises (or flashes) the window, makes it the active one.
  std::function<void(platform::Hwnd)> bring_to_front;
};

void install_media_commands(CommandHandlers& h, MediaWindowHooks hooks);

// `media_front`'s match: the first window whose aumid equals the id's key ignoring ASCII case,
// or whose exe's file name without ".exe" equals the key without ".exe". An empty id matches
// nothing.
std::optional<platform::Hwnd> match_front_window(std::string_view id, std::span<const FrontWindow> windows);

// The jobs (on the caller's thread, which has entered COM).
// One transport action on the shown session; false for any other word, no session, a
// failure or no answer within the media wait.
bool media_control_action(std::string_view action);
// Moves the session `id` (exact, "#n" included) to `secs` (negative: 0; saturating).
bool media_seek_to(std::string_view id, double secs);
// `secs` as 100-nanosecond units: truncated, at least 0, saturating at the 64-bit maximum.
std::int64_t seek_ticks(double secs);

// Sends `name` with `payload` to the window "top" and then to every "top-" window.
void emit_feed_to_top(const EventOutlet& events, std::string_view name, const Json& payload = nullptr);

}  // namespace velmoth
