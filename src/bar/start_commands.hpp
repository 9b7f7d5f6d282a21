// The dock's Start and Task View buttons and opening the vask from outside: `open_start` and
// `task_view` press the keys that Windows itself answers, so the Start menu and Task View open
// exactly as from Windows' own taskbar; `open_island` gives the vask the keyboard. All three run
// on the main thread and answer null. Input that Windows blocks (an elevated window in front)
// is logged, never reported to the page.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/commands_gen.hpp"

namespace velmoth {

struct Bars;
struct CoreServices;

// One SendInput call: the keys down in order, then up in reverse order, every input with
// KEYEVENTF_EXTENDEDKEY (the releases also KEYEVENTF_KEYUP). Logs "vdesk: SendInput was blocked
// (an elevated window in front?)" when fewer inputs than sent were inserted.
void send_key_chord(std::span<const std::uint16_t> keys);

// The left Windows key pressed and released in one SendInput call; logs "start: SendInput was
// blocked (an elevated window in front?)" when input is blocked.
void open_start();

// Windows key + Tab through send_key_chord.
void task_view();

// When the web-view window `top` exists and is visible: gives it the keyboard focus and sends
// it `kb-focus`. A hidden or unreadable window is left alone.
void open_island(Bars& bars, CoreServices& services);

// `open_start`, `task_view` and `open_island`.
void install_start_commands(CommandHandlers& h, std::shared_ptr<Bars> bars);

}  // namespace velmoth
