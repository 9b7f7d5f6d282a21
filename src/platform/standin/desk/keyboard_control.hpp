// Test controls of the desk's keyboard layouts (platform/keyboard_layout.hpp): which layouts the
// user installed and which one a program's window is typing with.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.hpp"

namespace velmoth::platform::desk::control {

// The installed layouts by language id, in order (an empty list: none); every thread starts
// with the first one. `reset` brings back one layout, English (United States), 0x0409.
void set_keyboard_layouts(const std::vector<std::uint16_t>& language_ids);
std::vector<std::uint16_t> keyboard_layouts();
// The user installs the layout of a language, last in the list; false (nothing changes) when it
// is installed already. Threads keep the layouts they type with.
bool add_keyboard_layout(std::uint16_t language_id);
// The user removes a layout; the threads typing with it take the first layout left (none when
// the list is empty), and the shell-hook windows hear HSHELL_LANGUAGE for each. False (nothing
// changes) when it is not installed.
bool remove_keyboard_layout(std::uint16_t language_id);
// The thread of the window `h` types with this language from now on; the shell-hook windows hear
// HSHELL_LANGUAGE (as they do when a program takes its next layout).
void set_window_layout(Hwnd h, std::uint16_t language_id);
// The language the thread of the window `h` types with; 0 for no such window or no layout.
std::uint16_t window_layout(Hwnd h);

// A language id from its locale name among those the desk knows ("de-DE", case ignored) or from
// four hexadecimal digits ("0407"); nothing for any other text (and for 0000).
std::optional<std::uint16_t> language_of(std::string_view name);
// The locale name of a language id the desk knows ("de-DE"), else its four hexadecimal digits.
std::string language_name(std::uint16_t language_id);

// The control endpoint's "layout" action: {"op": "add"|"remove", "language": a name as
// `language_of` reads it}, or no "op" to only read; "hwnd" asks for that window's layout too.
// Answers {"ok", "layouts": [names in order], "foreground": {"hwnd", "title", "layout"} or null,
// "window": the same for "hwnd"}; {"ok": false, "error"} for a request it cannot read or an add
// of an installed layout or a remove of a missing one.
nlohmann::ordered_json layout_remote_action(const nlohmann::ordered_json& request);

}  // namespace velmoth::platform::desk::control
