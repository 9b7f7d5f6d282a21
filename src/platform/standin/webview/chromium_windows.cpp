// The web-view host's window operations and queries. The desk holds the truth for a window's
// geometry and visibility: operations are written there and the browser window follows, and
// changes the program makes on the desk come back and go on to the browser with their events.
#include <algorithm>

#include "platform/standin/webview/chromium_host.hpp"

namespace velmoth::platform::chromium {

std::expected<void, std::string> ChromiumHost::show(const std::string& label) {
  return with_window(label, [&](Window& w) {
    if (w.state.visible) return;
    w.state.visible = true;
    mirror(w);
  });
}

std::expected<void, std::string> ChromiumHost::hide(const std::string& label) {
  return with_window(label, [&](Window& w) {
    if (!w.state.visible) return;
    w.state.visible = false;
    mirror(w);
    // A hidden window cannot keep the focus; blur comes after the mirror, so a handler of the
    // Blurred event already finds the window hidden.
    if (w.focused) blur(label);
  });
}

std::expected<void, std::string> ChromiumHost::minimize(const std::string& label) {
  return with_window(label, [&](Window& w) {
    if (w.state.minimized) return;
    w.state.minimized = true;
    mirror(w);
    if (w.focused) blur(label);
  });
}

std::expected<void, std::string> ChromiumHost::unminimize(const std::string& label) {
  return with_window(label, [&](Window& w) {
    if (!w.state.minimized) return;
    w.state.minimized = false;
    mirror(w);
  });
}

std::expected<void, std::string> ChromiumHost::maximize(const std::string& label) {
  return with_window(label, [&](Window& w) {
    if (w.state.maximized) return;
    w.state.maximized = true;
    // Cleared because mirror_browser tests minimized before maximized and would otherwise keep the
    // browser window minimised.
    w.state.minimized = false;
    mirror(w);
    // The event carries the monitor's work area, while state.rect keeps the normal bounds, which
    // unmaximize later reports and restores.
    auto m = monitor_for(w);
    fire(label, resized_event(m.work_width, m.work_height));
  });
}

std::expected<void, std::string> ChromiumHost::unmaximize(const std::string& label) {
  return with_window(label, [&](Window& w) {
    if (!w.state.maximized) return;
    w.state.maximized = false;
    mirror(w);
    fire(label, resized_event(w.state.rect.width, w.state.rect.height));
  });
}

std::expected<void, std::string> ChromiumHost::set_position(const std::string& label, int x, int y) {
  return with_window(label, [&](Window& w) {
    if (w.state.rect.x == x && w.state.rect.y == y) return;
    w.state.rect.x = x;
    w.state.rect.y = y;
    mirror(w);
    fire(label, moved_event(x, y));
  });
}

std::expected<void, std::string> ChromiumHost::set_size(const std::string& label, unsigned width,
                                                        unsigned height) {
  return with_window(label, [&](Window& w) {
    // A negative minimum counts as 0; cast directly, -1 would become a huge unsigned number and
    // win the max. With a minimum of 400, a request for 300 gives 400, and asking for 300 again
    // changes nothing and fires no event.
    width = std::max(width, static_cast<unsigned>(std::max(0, w.spec.min_width)));
    height = std::max(height, static_cast<unsigned>(std::max(0, w.spec.min_height)));
    if (w.state.rect.width == width && w.state.rect.height == height) return;
    w.state.rect.width = width;
    w.state.rect.height = height;
    mirror(w);
    fire(label, resized_event(width, height));
  });
}

std::expected<void, std::string> ChromiumHost::set_always_on_top(const std::string& label, bool on) {
  return with_window(label, [&](Window& w) {
    w.state.topmost = on;
    // Only the desk is told: mirror_browser sends no z-order, so the browser window has nothing to
    // follow here.
    desk_->update_window(w.handle, w.state);
  });
}

std::expected<void, std::string> ChromiumHost::focus(const std::string& label) {
  if (!windows_.contains(label)) return std::unexpected(unexpected_window(label));
  focus_window(label);
  return {};
}

std::expected<bool, std::string> ChromiumHost::is_visible(const std::string& label) const {
  return query(label, [](const Window& w) { return w.state.visible; });
}

std::expected<bool, std::string> ChromiumHost::is_minimized(const std::string& label) const {
  return query(label, [](const Window& w) { return w.state.minimized; });
}

std::expected<bool, std::string> ChromiumHost::is_maximized(const std::string& label) const {
  return query(label, [](const Window& w) { return w.state.maximized; });
}

std::expected<bool, std::string> ChromiumHost::is_focused(const std::string& label) const {
  return query(label, [](const Window& w) { return w.focused; });
}

std::expected<double, std::string> ChromiumHost::scale_factor(const std::string& label) const {
  return query(label, [](const Window& w) { return w.scale; });
}

std::expected<std::int64_t, std::string> ChromiumHost::native_handle(const std::string& label) const {
  return query(label, [](const Window& w) { return w.handle; });
}

std::expected<WindowRect, std::string> ChromiumHost::outer_rect(const std::string& label) const {
  // For a maximised window this is the monitor's work area, not the stored normal rectangle.
  return query(label, [this](const Window& w) { return effective_rect(w); });
}

std::expected<WindowRect, std::string> ChromiumHost::inner_rect(const std::string& label) const {
  // Frameless windows and the stand-in's popups have no frame of their own to subtract.
  return query(label, [this](const Window& w) { return effective_rect(w); });
}

std::expected<MonitorInfo, std::string> ChromiumHost::current_monitor(const std::string& label) const {
  return query(label, [this](const Window& w) { return monitor_for(w); });
}

std::expected<std::string, std::string> ChromiumHost::current_url(const std::string& label) const {
  return query(label, [](const Window& w) { return w.url; });
}

void ChromiumHost::raise_window_event(const std::string& label, const WindowEvent& event) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // Stored before the event goes out, so a handler that asks scale_factor gets the new value.
  if (event.kind == WindowEventKind::ScaleChanged) it->second.scale = event.scale;
  fire(label, event);
}

std::expected<void, std::string> ChromiumHost::set_allow_external_drop(const std::string& label, bool allow) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected("no window " + label);
  it->second.external_drop = allow;
  return {};
}

// Asks the page how much larger its outer window is than its viewport. The answer comes later in
// the callback, which uses the browser by reference but not the window, so the browser must still
// exist then.
void ChromiumHost::measure_frame(Browser& b, Window& w) {
  send(b, "Runtime.evaluate",
       {{"expression", "[outerWidth-innerWidth,outerHeight-innerHeight]"}, {"returnByValue", true}},
       w.session, [this, &b](const Json& r) {
         const Json v = r.contains("result")
                            ? r["result"].value("result", Json::object()).value("value", Json())
                            : Json();
         // The first usable answer counts for the whole browser; later ones are dropped, as is a
         // reply without two integers.
         if (b.frame || !v.is_array() || v.size() != 2 || !v[0].is_number_integer() ||
             !v[1].is_number_integer())
           return;
         // An outer width of 1296 over an inner 1280 gives 16; negative differences become 0 and
         // anything above 200 becomes 200.
         b.frame =
             std::pair<int, int>(std::clamp(v[0].get<int>(), 0, 200), std::clamp(v[1].get<int>(), 0, 200));
         // mirror_browser adds 0 for an unmeasured frame, so a zero frame changes no bounds. Any
         // other size means this browser's windows must be sent theirs again.
         if (b.frame->first == 0 && b.frame->second == 0) return;
         for (auto& [label, win] : windows_)
           if (win.browser == &b) mirror_browser(win);
       });
}

void ChromiumHost::fire(const std::string& label, const WindowEvent& event) {
  if (handlers_.on_window_event) handlers_.on_window_event(label, event);
}

// The label is taken by value because focus_window passes focused_ itself, and a reference to it
// would be empty after the clear below. Both records of the focus are reset before the event
// fires.
void ChromiumHost::blur(std::string label) {
  if (focused_ != label) return;
  focused_.clear();
  if (auto it = windows_.find(label); it != windows_.end()) it->second.focused = false;
  fire(label, plain_event(WindowEventKind::Blurred));
}

// Moves the focus in a fixed order: the old window is blurred first, then this one is restored if
// minimised, recorded, brought forward on the desk and in the browser, and last told. A window
// that already has the focus gets no second event.
void ChromiumHost::focus_window(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  if (focused_ == label) return;
  if (!focused_.empty()) blur(focused_);
  Window& w = it->second;
  if (w.state.minimized) {
    w.state.minimized = false;
    mirror(w);
  }
  w.focused = true;
  focused_ = label;
  desk_->set_foreground(w.handle);
  if (!w.target.empty() && w.browser->alive)
    send(*w.browser, "Target.activateTarget", {{"targetId", w.target}});
  fire(label, plain_event(WindowEventKind::Focused));
}

MonitorInfo ChromiumHost::primary_monitor() const {
  auto list = desk_->monitors();
  // The primary monitor is the one that contains the desktop's origin (0, 0); failing that the
  // first in the list, or a default MonitorInfo when there is none.
  for (const auto& m : list)
    if (m.x <= 0 && 0 < m.x + static_cast<int>(m.width) && m.y <= 0 && 0 < m.y + static_cast<int>(m.height))
      return m;
  return list.empty() ? MonitorInfo{} : list.front();
}

MonitorInfo ChromiumHost::monitor_for(const Window& w) const {
  // The window's centre decides its monitor: at x 1800 and 400 wide the centre is 2000, past a
  // first monitor 1920 wide. The width is cast before the sum so that a negative x stays negative.
  const int cx = w.state.rect.x + static_cast<int>(w.state.rect.width) / 2;
  const int cy = w.state.rect.y + static_cast<int>(w.state.rect.height) / 2;
  for (const auto& m : desk_->monitors())
    if (cx >= m.x && cx < m.x + static_cast<int>(m.width) && cy >= m.y &&
        cy < m.y + static_cast<int>(m.height))
      return m;
  return primary_monitor();
}

WindowRect ChromiumHost::effective_rect(const Window& w) const {
  if (!w.state.maximized) return w.state.rect;
  auto m = monitor_for(w);
  return {m.work_x, m.work_y, m.work_width, m.work_height};
}

// The desk holds the truth; the browser window follows it.
void ChromiumHost::mirror(Window& w) {
  // For changes that start in the host. on_desk_changed calls mirror_browser alone, since the desk
  // already has that state.
  desk_->update_window(w.handle, w.state);
  mirror_browser(w);
}

void ChromiumHost::mirror_browser(Window& w) {
  // Without a browser window id there is nothing to address yet; the state stays in w.state for a
  // later mirror.
  if (!w.browser_window_id || !w.browser->alive) return;
  std::string state = "normal";
  // The browser protocol has no hidden window state, so a hidden window is minimised instead, and
  // this test outranks maximized.
  if (!w.state.visible || w.state.minimized)
    state = "minimized";
  else if (w.state.maximized)
    state = "maximized";
  // A window leaves the minimised or maximised state before it takes new bounds.
  send(*w.browser, "Browser.setWindowBounds",
       {{"windowId", *w.browser_window_id}, {"bounds", {{"windowState", state}}}});
  if (state == "normal") {
    // The frame is added so that the page gets the window's full size: a width of 800 with a frame
    // of 16 asks for 816.
    send(*w.browser, "Browser.setWindowBounds",
         {{"windowId", *w.browser_window_id},
          {"bounds",
           {{"left", w.state.rect.x},
            {"top", w.state.rect.y},
            {"width",
             w.state.rect.width + static_cast<unsigned>(w.browser->frame ? w.browser->frame->first : 0)},
            {"height", w.state.rect.height +
                           static_cast<unsigned>(w.browser->frame ? w.browser->frame->second : 0)}}}});
  }
}

// The desk changed one of our windows (the program moved, showed, hid or minimised it).
void ChromiumHost::on_desk_changed(Hwnd h) {
  Window* found = nullptr;
  for (auto& [label, w] : windows_)
    if (w.handle == h) found = &w;
  if (!found) return;
  Window& w = *found;
  // A copy, because the handlers called below may destroy the window and its spec with it.
  const std::string label = w.spec.label;
  const std::optional<DeskWindowState> on_desk = desk_->window_state(h);
  if (!on_desk) {
    // Another program closed it on the desk.
    fire(label, plain_event(WindowEventKind::CloseRequested));
    // The handler may already have destroyed the window in answer to the close request.
    if (windows_.contains(label)) destroy(label);
    return;
  }
  const DeskWindowState now = *on_desk;
  // Kept for the comparisons below, as w.state is overwritten before any event fires.
  const DeskWindowState before = w.state;
  w.state.visible = now.visible;
  w.state.minimized = now.minimized;
  w.state.maximized = now.maximized;
  w.state.topmost = now.topmost;
  // A minimised or maximised rectangle is not taken over, so state.rect goes on holding the normal
  // bounds.
  if (!now.minimized && !now.maximized) w.state.rect = now.rect;
  mirror_browser(w);
  if (!now.minimized && !now.maximized) {
    if (before.rect.x != now.rect.x || before.rect.y != now.rect.y)
      fire(label, moved_event(now.rect.x, now.rect.y));
    // Each event can end in the window's removal, so it is looked up again before anything more is
    // done with it.
    if (!windows_.contains(label)) return;
    if (before.rect.width != now.rect.width || before.rect.height != now.rect.height)
      fire(label, resized_event(now.rect.width, now.rect.height));
  }
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // Another window took the foreground (another program's, or one the program brought forward
  // on the desk): this one has lost the focus, as a click elsewhere takes it.
  if (it->second.focused && desk_->foreground() != h) {
    blur(label);
    it = windows_.find(label);
    if (it == windows_.end()) return;
  }
  // The window may now lie on another monitor: going from scale 1.0 to 1.5 stores 1.5 first and
  // then fires ScaleChanged with it.
  const double scale = monitor_for(it->second).scale;
  if (scale != it->second.scale) {
    it->second.scale = scale;
    WindowEvent e = plain_event(WindowEventKind::ScaleChanged);
    e.scale = scale;
    fire(label, e);
  }
}

}  // namespace velmoth::platform::chromium
