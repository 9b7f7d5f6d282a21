// The desk's side of the web-view host's seam (webview/host_desk.hpp).
#include <png.h>

#include <cmath>

#include "base/log.hpp"
#include "platform/standin/desk/picture.hpp"
#include "platform/standin/desk/remote_control.hpp"
#include "platform/standin/desk/state.hpp"
#include "platform/standin/desk/user_input.hpp"
#include "platform/standin/webview/host_desk.hpp"

namespace velmoth::platform::desk {
namespace {

// Adapts the desk to the web-view host's HostDesk interface, translating between the host's window
// states and the desk's window records. Reports from the host become desk operations under the
// desk's lock and then clear `touched`, so the host is not told of its own changes. Reads such as
// monitors and window_state build host types from what the desk holds at that moment. Close
// requests, captures and input travel the other way, through callbacks that the host installs.
Rect to_rect(const WindowRect& r) {
  return Rect{r.x, r.y, r.x + static_cast<std::int32_t>(r.width), r.y + static_cast<std::int32_t>(r.height)};
}

// A window's PNG as straight RGBA; nothing when it does not decode.
std::optional<Image> decode_png(const std::string& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // This call reads only the header, so the dimensions are known before the pixel buffer is
  // allocated.
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  // The bound keeps the buffer to at most 16384 x 16384 x 4 bytes, which is 1 GiB. Leaving here
  // skips png_image_finish_read, so the reader has to be freed by hand.
  if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
    png_image_free(&image);
    return std::nullopt;
  }
  // PNG_IMAGE_SIZE depends on the format, so that must be set first: a 2 x 3 picture in RGBA takes
  // 24 bytes.
  Image out{static_cast<std::int32_t>(image.width), static_cast<std::int32_t>(image.height),
            std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  // This frees the reader whether it succeeds or fails. A row stride of 0 means tightly packed
  // rows, top first, which is the layout Image needs.
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return std::nullopt;
  return out;
}

void set_own_window_observer(std::function<void(Hwnd)> observer) {
  auto l = lock();
  Desk& k = d();
  k.own_window_observer = std::move(observer);
  // Changes collected before this point are dropped, so a new observer hears only of later ones.
  k.touched.clear();
}

class DeskHostDesk final : public webview_host::HostDesk {
 public:
  std::int64_t add_window(const std::string& label, const std::string& title,
                          const webview_host::DeskWindowState& state) override {
    (void)label;
    WindowSpec spec;
    spec.class_name = "VelmothWebView";
    spec.title = title;
    spec.style = kWS_POPUP;
    spec.ex_style = state.topmost ? kWS_EX_TOPMOST : 0;
    spec.rect = to_rect(state.rect);
    // The window's procedure: a close request goes to the host, which asks the window's page.
    spec.proc = [asked = close_handler_](Hwnd h, std::uint32_t msg, std::uint64_t wp, std::int64_t lp) {
      // The procedure shares the handler's holder, so it sees a handler set after the window was
      // made. While the holder is empty, a close request takes the default path below.
      if (msg == kWM_CLOSE && *asked) {
        (*asked)(h);
        // The default procedure is not run for a handled close: the window stays until the host
        // calls remove_window.
        return std::int64_t{0};
      }
      return def_window_proc(h, msg, wp, lp);
    };
    const Hwnd h = create_window(spec);
    // The spec carries no visibility, minimized or maximized state, so the first update applies
    // them.
    if (h != 0) update_window(h, state);
    return h;
  }

  void update_window(std::int64_t handle, const webview_host::DeskWindowState& state) override {
    auto l = lock();
    Desk& k = d();
    WindowRec* w = find(k, handle);
    if (w == nullptr) return;
    // The browser moved or showed its window: record it as the user's doing, without activation.
    const std::uint32_t flags = kSWP_NOACTIVATE | (state.visible ? kSWP_SHOWWINDOW : kSWP_HIDEWINDOW);
    // The z-order is touched only when the topmost state changes. Without kSWP_NOZORDER, a plain
    // move or resize would also restack the window.
    apply_pos(k, handle, state.topmost ? kHWND_TOPMOST : kHWND_NOTOPMOST, state.rect.x, state.rect.y,
              static_cast<std::int32_t>(state.rect.width), static_cast<std::int32_t>(state.rect.height),
              w->topmost == state.topmost ? (flags | kSWP_NOZORDER) : flags, k.own_pid);
    // The record is looked up afresh after the position change instead of trusting the earlier
    // pointer, and the update ends if the window has gone.
    w = find(k, handle);
    if (w == nullptr) return;
    if (state.minimized != w->minimized)
      apply_show(k, handle, state.minimized ? kSW_SHOWMINNOACTIVE : kSW_SHOWNOACTIVATE, k.own_pid);
    // The rectangle above already came from the host, so only the flag is set and the change
    // announced. While the host reports the window as minimized, the maximized flag is not taken
    // from the report.
    if (state.maximized != w->maximized && !state.minimized) {
      w->maximized = state.maximized;
      emit_window(k, kEVENT_OBJECT_LOCATIONCHANGE, *w);
    }
    k.touched.clear();  // the host already knows: no echo back to it
  }

  void remove_window(std::int64_t handle) override {
    // The ordinary destruction is tried first, without holding the lock here; the direct removal
    // below is only for when it refuses.
    if (!destroy_window(handle)) {
      // Made on another thread: the host is ending it all the same.
      auto l = lock();
      // The qualified name is needed, because inside the class the plain name finds this member
      // function.
      desk::remove_window(d(), handle);
    }
  }

  void set_foreground(std::int64_t handle) override {
    auto l = lock();
    Desk& k = d();
    if (find(k, handle) != nullptr) set_foreground_locked(k, handle);  // the user clicked it
    k.touched.clear();
  }

  std::int64_t foreground() const override {
    auto l = lock();
    return d().foreground;
  }

  std::vector<MonitorInfo> monitors() const override {
    auto l = lock();
    Desk& k = d();
    // This runs before the monitors are read, so the rectangles and work areas copied below are
    // those after the sync.
    explorer_sync(k);
    std::vector<MonitorInfo> out;
    // The primary monitor first, as the host takes the first for new windows.
    for (int pass = 0; pass < 2; ++pass)
      for (const Monitor& m : k.monitors) {
        // Pass 0 takes the primary monitor and pass 1 the others in their own order: A, B
        // (primary), C comes out as B, A, C.
        if (m.primary != (pass == 0)) continue;
        out.push_back(MonitorInfo{m.device, m.rect.left, m.rect.top, static_cast<unsigned>(m.rect.width()),
                                  static_cast<unsigned>(m.rect.height()), m.work.left, m.work.top,
                                  static_cast<unsigned>(m.work.width()),
                                  static_cast<unsigned>(m.work.height()), m.scale});
      }
    return out;
  }

  std::optional<webview_host::DeskWindowState> window_state(std::int64_t handle) const override {
    auto l = lock();
    Desk& k = d();
    const WindowRec* w = find(k, handle);
    if (w == nullptr) return std::nullopt;
    // Width and height are held at 0 or more before the cast below, since a width of -1 would turn
    // into 4294967295 as unsigned.
    const Rect r = visible_rect(k, *w);
    return webview_host::DeskWindowState{
        WindowRect{r.left, r.top, static_cast<unsigned>(std::max(0, r.width())),
                   static_cast<unsigned>(std::max(0, r.height()))},
        w->visible, w->minimized, w->maximized, w->topmost};
  }

  void set_window_observer(std::function<void(std::int64_t handle)> observer) override {
    set_own_window_observer(std::move(observer));
  }

  void set_close_handler(std::function<void(std::int64_t handle)> asked) override {
    *close_handler_ = std::move(asked);
  }

  void open_control_endpoint() override {
    // Repeated calls keep the endpoint that is open. A failed attempt leaves `control_` empty, so
    // a later call tries again.
    if (control_) return;
    auto served = serve_remote_control();
    if (!served) {
      log_line("desk: no control endpoint: " + served.error());
      return;
    }
    control_ = std::move(*served);
  }

  void set_window_capture(std::function<std::optional<std::string>(std::int64_t handle)> capture) override {
    // An empty function is passed on as null. Wrapped in the lambda below it would look set, and
    // calling it would throw.
    if (!capture) return desk::set_window_capture(nullptr);
    desk::set_window_capture([capture = std::move(capture)](Hwnd h) -> std::optional<Image> {
      auto png = capture(h);
      return png ? decode_png(*png) : std::nullopt;
    });
  }

  void set_input_sink(std::function<std::expected<void, std::string>(std::int64_t handle,
                                                                     const webview_host::DeskInput& input)>
                          deliver) override {
    desk::set_input_sink(std::move(deliver));
  }

  void set_paint_watch(std::function<void()> begins) override { desk::set_watch_begins(std::move(begins)); }
  bool paints_watched() const override { return desk::picture_watched(); }
  void page_painted(std::int64_t) override { desk::note_page_painted(); }

 private:
  // Owns the open endpoint, which therefore lives as long as this object.
  std::unique_ptr<RemoteControl> control_;
  // Shared with the windows' procedures; set and called on the host's thread.
  std::shared_ptr<std::function<void(std::int64_t)>> close_handler_ =
      std::make_shared<std::function<void(std::int64_t)>>();
};

}  // namespace
}  // namespace velmoth::platform::desk

namespace velmoth::platform::webview_host {

// The class has internal linkage, so other code obtains it through this factory, as the interface
// type.
std::unique_ptr<HostDesk> make_host_desk() { return std::make_unique<desk::DeskHostDesk>(); }

}  // namespace velmoth::platform::webview_host
