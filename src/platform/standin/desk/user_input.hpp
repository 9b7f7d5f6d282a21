// The user's pointer and keys on the simulated desktop: the one entry for synthetic user input
// (the control endpoint's `input_*` actions, hence tools/desk.cpp and the end-to-end rig, and
// the live view that forwards a person's input through them).
//
// A pointer event at a screen point goes where Windows would send it: to the window holding
// the pointer's capture while a button is held (the one the press went to), else to the
// topmost shown, not minimised and not cloaked top-level window whose rectangle holds the point
// and that is not WS_EX_TRANSPARENT (no window has a region narrower than its rectangle here:
// the bars make the parts outside their hit rectangles click-through instead). Every event
// moves the pointer first (GetCursorPos, the pointer's location WinEvent) and counts as input
// (GetLastInputInfo). A press activates its window (foreground and top of its band) unless it
// has WS_EX_NOACTIVATE; Explorer's desktop and taskbars are not activated.
//
// Keys go through the hot keys first (one this process registered gets WM_HOTKEY, one another
// program holds is taken by it), then to the foreground window. Text goes to the foreground
// window as typed characters.
//
// While a program's pop-up menu is open (popup_menu_view.hpp), it takes the pointer and the
// keys first, as Windows' menu loop does: moves highlight its items, a press outside it closes
// it and reaches no window (nor does that press's release), a click on an item picks it, and the
// keys move, open, pick and close as a menu's do. Such a call answers the menu's window (0 off
// the menu) with its class "#32768".
//
// Delivery: the host's web-view windows (class "VelmothWebView" of this process) get the event
// through the host's input sink (webview/host_desk.hpp), which answers once the page took it;
// every other window is posted the Windows message (WM_xBUTTONDOWN/UP, WM_xBUTTONDBLCLK,
// WM_MOUSEWHEEL, WM_KEYDOWN/UP or WM_SYSKEYDOWN/UP with Alt, WM_CHAR per UTF-16 unit;
// pointer moves are not posted), which simulated programs record (control::foreign_messages).
//
// Each call answers which window took the event, or a clear error: a point off every monitor,
// an unknown key name, empty text, or a window gone (or hidden) between the hit and the
// delivery. A press whose delivery failed leaves no button held, and a release always lets the
// button go, delivered or not.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "platform/standin/webview/host_desk.hpp"
#include "platform/win_types.hpp"

namespace velmoth::platform::desk {

// Which window took an event.
struct InputReach {
  Hwnd hwnd = 0;           // 0: no window (the point is over nothing, or nobody has the keys)
  bool activated = false;  // a press made it the foreground window
  bool hot_key = false;    // a key taken as a hot key (hwnd: its window, 0 for a thread's
                           // registration or another program's)
  std::string cls, title;  // the window's class and title when the event reached it (kept
                           // though the event closes the window)
};
using InputResult = std::expected<InputReach, std::string>;

// The pointer to `p` (pointer moves are delivered to the host's windows only, with the buttons
// held; the window the pointer leaves hears a move outside itself).
InputResult user_move(Point p);
// A button (0 left, 1 right, 2 middle) pressed or released at `p`; `click_count` 2 makes the
// press the second one of a double click.
InputResult user_button(Point p, int button, bool down, int click_count = 1);
// Press and release at `p`; twice when `twice` (a double click).
InputResult user_click(Point p, int button, bool twice);
// The left button pressed at `from`, the pointer carried to `to` in `steps` moves, released
// there. With `files`, the press must be on another program's window (Explorer's file icons):
// the drag carries those files (Windows paths) as Explorer's drag would, and the host's windows
// under the way hear it enter, move, leave and be dropped; answers the window dropped on.
InputResult user_drag(Point from, Point to, int steps, const std::vector<std::string>& files = {});
// Files dragged in from another program (its window elsewhere or hidden) straight onto the
// program's window under `at`: it hears the drag enter, move there and drop; answers that window.
// Refused when no window of the program is there.
InputResult user_drop_files(Point at, const std::vector<std::string>& files);
// The wheel turned at `p` by `delta` (120 a notch, positive away from the user).
InputResult user_wheel(Point p, int delta);
// A key pressed and released with modifiers (MOD_ALT, MOD_CONTROL, MOD_SHIFT, MOD_WIN).
// `name` is one of key_names(), case-insensitive.
InputResult user_key(const std::string& name, std::uint32_t modifiers);
// UTF-8 text typed into the foreground window.
InputResult user_text(const std::string& text);

// The key names user_key knows, in a stable order.
std::vector<std::string> key_names();

// Waits until the program has read the pointer since its last move (GetCursorPos from this
// process), for at most `limit_ms`, then `rest_ms` more: what a hand leaves between arriving
// and pressing, so that windows that change under the pointer (the bars' click-through parts)
// have done so. Answers at once when the pointer has not moved since the last read.
void let_pointer_rest(int limit_ms, int rest_ms);

// Where the host's windows' input goes (webview/host_desk.hpp); nullptr: nowhere.
void set_input_sink(
    std::function<std::expected<void, std::string>(Hwnd, const webview_host::DeskInput&)> deliver);

}  // namespace velmoth::platform::desk
