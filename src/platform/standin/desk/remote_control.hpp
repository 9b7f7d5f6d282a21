// The desk's control endpoint: the running program's simulated desktop, reachable from outside
// its process, for end-to-end tests and for a person (tools/desk.cpp is the client). A Unix
// stream socket in the machine folder, `<machine>/desk/control.sock` (folder 0700, socket
// 0600, peers of another user id refused), served by one thread of the process that opened it.
//
// One request per connection: the peer sends one JSON object and ends its writing (shutdown);
// the endpoint answers with one JSON object and closes. A request is at most
// kRemoteRequestLimit bytes and kJsonMaxDepth deep; a peer has kRemotePeerDeadline to send it
// and as long again to take the answer, and a slow or silent peer never holds another one up.
//
//   {"action": "windows"}                        -> {"ok": true, "windows": [{hwnd, class, title,
//                                                pid, image, rect, visible, minimized, maximized,
//                                                topmost, cloaked, z}], "foreground": hwnd},
//                                                top first; foreground 0 when none
//   {"action": "open", "exe", "class", "title", "rect": {x, y, w, h}, "visible", "topmost",
//    "borderless", "foreground", "transparent"}  -> {"ok": true, "hwnd", "pid"}; transparent:
//                                                a click-through overlay (WS_EX_LAYERED |
//                                                WS_EX_TRANSPARENT)
//   {"action": "close" | "focus", "hwnd"}       close: WM_CLOSE, as the taskbar's Close sends it
//   {"action": "move", "hwnd", "rect"}
//   {"action": "show", "hwnd", "command"}        command: an SW_* number or its name ("hide",
//                                                "show", "minimize", "maximize", "restore", ...)
// The user's input: the one entry for synthetic input (user_input.hpp routes it as Windows
// would, into the program's pages or as messages to other programs' windows). Points are screen
// pixels; each answers which window took the event:
//                                              -> {"ok": true, "hwnd", "class", "title",
//                                                "activated", "hot_key"}; hwnd 0: no window
//   {"action": "input_move", "x", "y"}           the pointer moves there (hover, leave)
//   {"action": "input_click", "x", "y", "button", "double"}
//                                                button: "left" (default), "right", "middle";
//                                                double: a double click (default false)
//   {"action": "input_button", "x", "y", "button", "down"}
//                                                one press (down true, the default) or release
//   {"action": "input_drag", "x", "y", "x2", "y2", "steps", "files"}
//                                                the left button carried from x, y to x2, y2 in
//                                                steps moves (default 10, 1 to 100); files: Windows
//                                                paths a drag out of another program's window
//                                                carries (Explorer's file icons); answers the
//                                                window dropped on
//   {"action": "input_drop_files", "x", "y", "paths"}
//                                                files from another program dropped straight on
//                                                the program's window at x, y (enter, over, drop)
//   {"action": "input_wheel", "x", "y", "delta"} 120 a notch, positive away from the user
//   {"action": "input_key", "key", "modifiers"}  key: a name of user_input.hpp's key_names();
//                                                modifiers: ["ctrl", "alt", "shift", "win"]
//   {"action": "input_type", "text"}             typed into the foreground window
//   {"action": "click", ...}                     the older name of input_click
//   {"action": "idle", "ms"?}                  -> {"ok": true, "idle_ms"}: the user's idle time
//                                                as the program reads it; ms sets it first
//   {"action": "shutting_down", "on"}            Windows shutting down (SM_SHUTTINGDOWN) or not
// Beside them, for tests of the pointer loop, the pointer's state without any delivery:
//   {"action": "cursor", "x", "y"}               the pointer placed there
//   {"action": "button", "x", "y", "down"}       the pointer to x, y, then the left button's
//                                                state down (default) or up
//   {"action": "target", "x", "y"}              -> {"ok": true, "hwnd"}: the window a click there
//                                                would reach (0: none)
//   {"action": "retitle", "hwnd", "title"}
//   {"action": "ping", "hwnd", "timeout_ms"?}   -> {"ok": true, "us"}: how long the window's
//                                                thread took to take a sent WM_NULL (fails after
//                                                timeout_ms, default 5,000, 1 to 60,000); the
//                                                endpoint answers no one else meanwhile
//   {"action": "hotkey_take" | "hotkey_release", "modifiers", "vk"}
//                                                another program holds a hot key / lets it go
//   {"action": "plug", "device", "rect", "scale", "primary"} / {"action": "unplug", "device"}
//   {"action": "explorer_restart"}
//   {"action": "session", "event"}               lock, unlock, remote, console, display_off,
//                                                display_on, resume
//   {"action": "picture", "path"}                an absolute host path; -> {"ok", "path", "x",
//                                                "y", "width", "height", "bytes", "generation"}:
//                                                the screen's rectangle, and the picture's
//                                                generation (picture.hpp) as it was before
//                                                composing began
//   {"action": "picture_wait", "after", "timeout_ms"}
//                                                -> {"ok": true, "generation"}: answered once the
//                                                picture's generation is no longer `after`, or
//                                                after timeout_ms (default 25,000, at most
//                                                60,000) with it unchanged; a waiting peer costs
//                                                the endpoint nothing until then
//   {"action": "appbars"}                        -> {"ok": true, "appbars": [...]}
//   {"action": "taskbar"}                        -> {"ok": true, "running", "shown", ...}
//   {"action": "thumbnails"}                   -> {"ok": true, "thumbnails": [{handle, destination,
//                                                source, rect, opacity, visible}]}: the DWM
//                                                thumbnails, oldest first; rect relative to the
//                                                destination's client area
//   {"action": "clipboard" | "clipboard_hold" | "drag" | "drag_answer", ...}
//                                                the clipboard and drags out of the program
//                                                (desk/clipboard_remote.hpp)
//   {"action": "file_dialog_answer", "paths": [...]}   several files chosen at once
//   {"action": "shell"}                          -> {"ok": true, "executed": [{verb, file,
//                                                parameters, show, result}], "items_shown",
//                                                "urls"}: what the serving process's shell was
//                                                asked (standin/shell_control.hpp), oldest first
//   {"action": "sounds"}                         -> {"ok": true, "calls": [{alias, flags, at}],
//                                                "looping"}: the serving process's sounds
//                                                (standin/sound_control.hpp), oldest first;
//                                                alias null for a stop, looping the alias that
//                                                loops now or null
//   {"action": "microphone", "state"}            the machine's microphone "present", "absent",
//                                                "denied" or "unplug" (standin/
//                                                microphone_control.hpp); answered once the
//                                                running web views took it
//   {"action": "tray_*" | "notify_*", ...}       the notification area's programs, Explorer's
//                                                model of it, toasts and taskbar badges
//                                                (tray_area.hpp lists them)
//
// Every answer is {"ok": true, ...} or {"ok": false, "error": "..."}. The actions go through
// the desk's control API (control.hpp), so they act as other programs and the user would.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace velmoth::platform::desk {

inline constexpr std::size_t kRemoteRequestLimit = 64 * 1024;
inline constexpr auto kRemotePeerDeadline = std::chrono::seconds(2);

// Host path of the endpoint's socket in the machine folder `machine`.
std::string remote_control_socket(const std::string& machine);

// Answers one request text as the endpoint does, without a socket.
Json answer_remote_request(std::string_view text);

// The endpoint while it is open: destroying it stops its thread and removes the socket.
class RemoteControl {
 public:
  virtual ~RemoteControl() = default;
  virtual const std::string& socket_path() const = 0;
};

// Opens the endpoint in the desk's machine folder (control::set_machine_dir, else
// LARKSPAN_STANDIN) and serves it on a thread of its own. Made only on request: the program's
// web-view host asks once at its start; a desk that a test builds opens nothing by itself.
// Fails (with the reason) when another process of the machine serves it already, or the
// socket cannot be made.
std::expected<std::unique_ptr<RemoteControl>, std::string> serve_remote_control();

// The peer's side: sends `request` to the endpoint at `socket` and reads its answer, within
// `timeout`. The failure says whether nothing answered at all (`unreachable`).
struct RemoteFailure {
  bool unreachable = false;
  std::string message;
};
std::expected<Json, RemoteFailure> ask_remote_control(const std::string& socket, const Json& request,
                                                      std::chrono::milliseconds timeout);

}  // namespace velmoth::platform::desk
