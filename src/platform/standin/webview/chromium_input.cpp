// The user's pointer and keys, routed by the desk to one of the host's windows, into its page
// through the protocol's input domain: mouse events, key events and committed text; and the
// drag events of files dragged in from another program. The browser answers each once the page took
// it, and only then is the desk told, so the events of one user keep their order.
//
// Positions: the browser draws each page at a device scale of 1 in a window as large as the
// desk's (the stand-in sizes its windows in physical pixels), so one pixel of the screen is one
// CSS pixel of the page and the window-relative point is the page's client point.
#include <cctype>
#include <cstdio>

#include "platform/standin/webview/chromium_host.hpp"

namespace velmoth::platform::chromium {
namespace {

using webview_host::DeskInput;
using Kind = DeskInput::Kind;

// The protocol's modifier bits: Alt 1, Ctrl 2, Meta 4, Shift 8.
int protocol_modifiers(std::uint32_t mods) {
  return ((mods & 0x1u) ? 1 : 0) | ((mods & 0x2u) ? 2 : 0) | ((mods & 0x8u) ? 4 : 0) |
         ((mods & 0x4u) ? 8 : 0);
}

const char* button_name(int button) {
  switch (button) {
    case 0: return "left";
    case 1: return "right";
    case 2: return "middle";
    default: return "none";
  }
}

// A Windows path as a file address ("C:\a b.txt" is "file:///C:/a%20b.txt", "\\srv\s\x" is
// "file://srv/s/x").
std::string file_address(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  std::string head = "file://";
  if (p.starts_with("//")) {
    p = p.substr(2);
  } else {
    head += "/";
  }
  std::string out = head;
  for (unsigned char c : p) {
    if (std::isalnum(c) || c == '/' || c == ':' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// The protocol call that carries one event, or nothing for events the host handles itself.
std::pair<std::string, Json> protocol_call(const DeskInput& in) {
  switch (in.kind) {
    case Kind::mouse_move:
    case Kind::mouse_down:
    case Kind::mouse_up: {
      const char* type = in.kind == Kind::mouse_move
                             ? "mouseMoved"
                             : (in.kind == Kind::mouse_down ? "mousePressed" : "mouseReleased");
      Json p{{"type", type}, {"x", in.x}, {"y", in.y}, {"modifiers", protocol_modifiers(in.modifiers)}};
      if (in.kind == Kind::mouse_move) {
        p["button"] = (in.buttons & 1)   ? "left"
                      : (in.buttons & 2) ? "right"
                      : (in.buttons & 4) ? "middle"
                                         : "none";
        p["buttons"] = in.buttons;
      } else {
        p["button"] = button_name(in.button);
        p["clickCount"] = in.click_count;
        // The buttons held after this event, as the browser counts them.
        const int mask = 1 << (in.button == 1 ? 1 : in.button == 2 ? 2 : 0);
        p["buttons"] = in.kind == Kind::mouse_down ? (in.buttons | mask) : (in.buttons & ~mask);
      }
      return {"Input.dispatchMouseEvent", std::move(p)};
    }
    case Kind::wheel:
      // A notch (120) scrolls 100 CSS pixels; the wheel turned away from the user scrolls up.
      return {"Input.dispatchMouseEvent", Json{{"type", "mouseWheel"},
                                               {"x", in.x},
                                               {"y", in.y},
                                               {"deltaX", 0},
                                               {"deltaY", -static_cast<double>(in.delta) * 100.0 / 120.0},
                                               {"modifiers", protocol_modifiers(in.modifiers)}}};
    case Kind::key_down:
    case Kind::key_up: {
      const char* type = in.kind == Kind::key_up ? "keyUp" : (in.text.empty() ? "rawKeyDown" : "keyDown");
      Json p{{"type", type},
             {"key", in.key},
             {"code", in.code},
             {"windowsVirtualKeyCode", in.vk},
             {"nativeVirtualKeyCode", in.vk},
             {"modifiers", protocol_modifiers(in.modifiers)}};
      if (!in.text.empty()) p["text"] = p["unmodifiedText"] = in.text;
      return {"Input.dispatchKeyEvent", std::move(p)};
    }
    case Kind::text: return {"Input.insertText", Json{{"text", in.text}}};
    case Kind::drag_enter:
    case Kind::drag_over:
    case Kind::drag_drop:
    case Kind::drag_leave: {
      // The browser hides file addresses in a drop it did not start itself (its own drags from
      // the system are granted them), so a drag of files from another program reaches the page
      // as the drag events the browser would fire: at the element under the point, with the
      // files' text/uri-list, bubbling and cancelable.
      std::string uris;
      for (const auto& f : in.files) uris += (uris.empty() ? "" : "\r\n") + file_address(f);
      const char* type = in.kind == Kind::drag_enter  ? "dragenter"
                         : in.kind == Kind::drag_over ? "dragover"
                         : in.kind == Kind::drag_drop ? "drop"
                                                      : "dragleave";
      const std::string x = std::to_string(in.x), y = std::to_string(in.y);
      std::string script =
          "(() => { const dt = new DataTransfer(); dt.setData('text/uri-list', " + js_string(uris) +
          "); dt.effectAllowed = 'copyLink'; const at = document.elementFromPoint(" + x + ", " + y +
          ") || document.documentElement; at.dispatchEvent(new DragEvent(" + js_string(type) +
          ", {bubbles: true, cancelable: true, composed: true, clientX: " + x + ", clientY: " + y +
          ", dataTransfer: dt})); return true; })()";
      return {"Runtime.evaluate", Json{{"expression", std::move(script)}, {"returnByValue", true}}};
    }
    case Kind::focus:
    case Kind::blur: break;
  }
  return {};
}

}  // namespace

void ChromiumHost::deliver_input(Hwnd h, const DeskInput& input,
                                 std::function<void(std::expected<void, std::string>)> done) {
  Window* found = nullptr;
  for (auto& [label, w] : windows_)
    if (w.handle == h) found = &w;
  if (found == nullptr) return done(std::unexpected("the window is gone"));
  Window& w = *found;
  if (input.kind == Kind::blur) {
    blur(w.spec.label);
    return done({});
  }
  if (!w.state.visible || w.state.minimized) return done(std::unexpected("the window is not shown"));
  if (input.kind == Kind::focus) {
    focus_window(w.spec.label);
    return done({});
  }
  if (!w.opened || w.session.empty() || !w.browser->alive)
    return done(std::unexpected("the window's page is not there"));
  const bool file_drag = input.kind == Kind::drag_enter || input.kind == Kind::drag_over ||
                         input.kind == Kind::drag_drop || input.kind == Kind::drag_leave;
  if (file_drag && !w.external_drop) {
    // The window's own drag-and-drop events take the files instead of the page.
    WindowEvent event;
    event.kind = input.kind == Kind::drag_enter  ? WindowEventKind::DragEnter
                 : input.kind == Kind::drag_over ? WindowEventKind::DragOver
                 : input.kind == Kind::drag_drop ? WindowEventKind::DragDrop
                                                 : WindowEventKind::DragLeave;
    event.x = input.x;
    event.y = input.y;
    if (event.kind == WindowEventKind::DragEnter || event.kind == WindowEventKind::DragDrop)
      event.paths = input.files;
    fire(w.spec.label, event);
    return done({});
  }
  auto [method, params] = protocol_call(input);
  auto dispatch = [this, browser = w.browser, session = w.session, method, params = std::move(params),
                   done = std::move(done)]() mutable {
    if (!browser->alive) return done(std::unexpected("the window's page is not there"));
    send(*browser, method, std::move(params), session, [done = std::move(done)](const Json& r) {
      if (r.contains("error")) {
        const Json& e = r["error"];
        return done(
            std::unexpected("the page refused it: " +
                            (e.is_object() ? e.value("message", std::string("an error")) : dump_json(e))));
      }
      done({});
    });
  };
  // A paste reads the browser's clipboard: it holds the desk's text first.
  if (is_paste_key(input)) return clipboard_to_browser(*w.browser, std::move(dispatch));
  dispatch();
}

}  // namespace velmoth::platform::chromium
