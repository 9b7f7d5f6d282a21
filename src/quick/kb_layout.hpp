// The keyboard layout the user is typing with: the commands `kb_layout` (read it, and arm the
// change event) and `kb_next` (ask the window being typed into for its next layout), and the
// operations the window-events thread uses to tell the dock of a change (`kblayout`).
//
// The target is the window keyboard input goes to: the foreground window when another program's,
// else the active window (core/window_state.hpp): the last foreign foreground window, which
// note_foreground_window here, the dock's `note_foreground` and its `activate` keep. Until a page has
// asked for the layout once, no change is reported. Each caller of kb_layout_changed keeps its
// own last-sent layout.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "core/commands_gen.hpp"
#include "platform/win_types.hpp"

namespace velmoth {

struct CoreServices;

struct KbLayout {
  std::string short_code;   // up to three upper-case letters or digits, or the id in hex
  std::string name;         // the language's English name; empty when there is none
  std::uint32_t count = 0;  // layouts installed
  friend bool operator==(const KbLayout&, const KbLayout&) = default;
};
// {short, name, count}.
Json kb_layout_json(const KbLayout& layout);

// Set by the first `kb_layout` call, never cleared.
std::atomic<bool>& kb_layout_armed();

// Remembers the window when it belongs to another process (0 and this program's own are not).
void note_foreground_window(platform::Hwnd window);
// The window keyboard input goes to, or 0.
platform::Hwnd input_target_window();
// The layout of the window's thread (the calling thread's for 0).
KbLayout kb_layout_read(platform::Hwnd window);
// When armed: the window's layout when it differs from `last_sent` (which then holds it).
std::optional<KbLayout> kb_layout_changed(std::optional<KbLayout>& last_sent, platform::Hwnd window);
// `kblayout` with the layout to the window "bar".
void emit_kblayout(CoreServices& services, const KbLayout& layout);

// `kb_layout` and `kb_next`.
void install_kb_layout_commands(CommandHandlers& h);

}  // namespace velmoth
