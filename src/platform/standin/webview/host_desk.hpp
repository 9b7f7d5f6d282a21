// Where the web-view host meets the simulated desktop, and the host's only way to it: each
// window of the host is also a top-level window of this process on the desk (handle, class,
// rectangle, visibility, owner process), the desk is then the truth for the windows' geometry
// and visibility and for the monitors, and the host hears when the program changes its
// windows there. The desk implements this (desk/host_bridge.cpp).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/webview.hpp"

namespace velmoth::platform::webview_host {

// One event of the user's that the desk routed to one of the host's windows (the desk's
// user_input.hpp says which and when). Positions are relative to the window's top-left corner,
// in physical pixels; the host turns them into the page's CSS pixels.
struct DeskInput {
  enum class Kind {
    mouse_move,  // buttons: the buttons held
    mouse_down,  // button, click_count (2: the second press of a double click)
    mouse_up,    // button, click_count
    wheel,       // delta: Windows' wheel units, 120 a notch, positive away from the user
    key_down,    // key, code, vk, text (the character typed, empty for other keys)
    key_up,      // key, code, vk
    text,        // text: committed text, as a keyboard layout would type it
    drag_enter,  // files: a drag from another program carrying these files enters the window
    drag_over,   // files
    drag_drop,   // files: dropped here
    drag_leave,  // the drag left the window or was given up
    focus,       // the window became the foreground window by the user's click
    blur,        // the foreground went elsewhere by the user's click
  };
  Kind kind = Kind::mouse_move;
  int x = 0;
  int y = 0;
  int button = 0;   // 0 left, 1 right, 2 middle
  int buttons = 0;  // held: 1 left, 2 right, 4 middle
  int click_count = 1;
  int delta = 0;
  std::uint32_t modifiers = 0;  // MOD_ALT 1, MOD_CONTROL 2, MOD_SHIFT 4, MOD_WIN 8
  std::string key;              // DOM key value ("a", "Enter")
  std::string code;             // DOM code value ("KeyA", "Enter")
  std::uint32_t vk = 0;
  std::string text;
  std::vector<std::string> files;  // Windows paths
};

struct DeskWindowState {
  WindowRect rect;  // outer rectangle, physical pixels
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool topmost = false;
};

class HostDesk {
 public:
  virtual ~HostDesk() = default;
  // A new top-level window of this process, made on the calling thread (the host's main
  // thread), which then owns it; class "VelmothWebView", the given title. Answers its handle.
  virtual std::int64_t add_window(const std::string& label, const std::string& title,
                                  const DeskWindowState& state) = 0;
  // The browser moved, showed or hid the window: the desk follows without telling the host.
  virtual void update_window(std::int64_t handle, const DeskWindowState& state) = 0;
  virtual void remove_window(std::int64_t handle) = 0;
  virtual void set_foreground(std::int64_t handle) = 0;
  // The desk's foreground window now (0 when none).
  virtual std::int64_t foreground() const = 0;
  // The primary monitor first.
  virtual std::vector<MonitorInfo> monitors() const = 0;
  // The window's state as the desk holds it now; nothing once it is gone from the desk
  // (another program closed it).
  virtual std::optional<DeskWindowState> window_state(std::int64_t handle) const = 0;
  // Called, outside the desk's lock and on the thread that made the change, for each of this
  // process's windows whose rectangle, visibility, state or place in the z-order may have
  // changed, or that lost the foreground. One observer at a time; nullptr removes it.
  virtual void set_window_observer(std::function<void(std::int64_t handle)> observer) = 0;
  // Where a close request for one of the host's windows goes (WM_CLOSE: the taskbar's Close,
  // another program asking): `asked` runs on the window's thread as it takes the message, and the
  // window stays until the host removes it. Without one, WM_CLOSE destroys the window, as
  // DefWindowProc does. One at a time; nullptr removes it.
  virtual void set_close_handler(std::function<void(std::int64_t handle)> asked) = 0;
  // Opens the desk's control endpoint for outside tools (desk/remote_control.hpp) for as long
  // as this lives; a failure is logged. Only the program's host asks, once, at its start.
  virtual void open_control_endpoint() = 0;
  // Where the desk's screen picture (desk/picture.hpp) gets the program's windows from:
  // `capture` answers a window's page as PNG bytes, or nothing. Called outside the desk's lock
  // on the thread that asks for the picture. One at a time; nullptr removes it.
  virtual void set_window_capture(std::function<std::optional<std::string>(std::int64_t handle)> capture) = 0;
  // Where the user's input for the host's windows goes: `deliver` hands one event to the
  // window's page and answers once the page took it, or why it could not (the window is gone,
  // hidden, or its page is not there). Called outside the desk's lock, one event at a time in
  // the order the user made them, on the thread that carries the input (never the host's
  // loop). One at a time; nullptr removes it, and the host's windows then take no input.
  virtual void set_input_sink(
      std::function<std::expected<void, std::string>(std::int64_t handle, const DeskInput& input)>
          deliver) = 0;
  // The pages' own frames, which the screen picture cannot see coming, for someone watching it
  // (the live view): `begins` is called, on another thread, when someone begins to watch;
  // paints_watched answers whether someone still does (the host stops listening for frames
  // once nobody does); page_painted tells the desk that the window's page drew a new frame.
  virtual void set_paint_watch(std::function<void()> begins) = 0;
  virtual bool paints_watched() const = 0;
  virtual void page_painted(std::int64_t handle) = 0;
};

// The desk's side of the seam.
std::unique_ptr<HostDesk> make_host_desk();

}  // namespace velmoth::platform::webview_host
