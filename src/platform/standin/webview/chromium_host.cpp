// The web-view host of the stand-in: Chromium driven over the DevTools protocol.
//
// One browser process per data folder. Each browser gets a hidden root page; every window is
// a popup that the root opens with window.open(url, label, "popup,left,top,width,height"), so
// that it is a real browser window (screenshots of windows made by Target.createTarget never
// finish in this Chromium). New targets are attached paused, and each window's session is set
// up before its first request: request interception (our origin's pages come from the page
// files, nothing else is loaded), the page-to-native binding and the window's start-up script.
#include <sodium.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <unordered_map>

#include "core/base64.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "platform/env.hpp"
#include "platform/session_user.hpp"
#include "platform/standin/webview/cdp_pipe.hpp"
#include "platform/standin/desk/host_bridge.hpp"
#include "platform/standin/webview/host_desk.hpp"
#include "platform/webview.hpp"
#include "platform/window.hpp"

namespace velmoth::platform {
namespace {

using webview_host::DeskWindowState;

constexpr const char* kBindingName = "__velmothPost";

std::vector<std::string> split_args(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

std::string js_string(std::string_view text) { return dump_json(Json(std::string(text))); }

WindowEvent plain_event(WindowEventKind kind) {
  WindowEvent e;
  e.kind = kind;
  return e;
}
WindowEvent resized_event(unsigned width, unsigned height) {
  WindowEvent e = plain_event(WindowEventKind::Resized);
  e.width = width;
  e.height = height;
  return e;
}
WindowEvent moved_event(int x, int y) {
  WindowEvent e = plain_event(WindowEventKind::Moved);
  e.x = x;
  e.y = y;
  return e;
}

std::string unexpected_window(const std::string& label) { return "window not found: " + label; }

struct Browser;

struct Window {
  WebViewWindowSpec spec;
  Browser* browser = nullptr;
  std::string session;
  std::string target;
  std::string url;
  std::optional<long long> browser_window_id;
  int our_context = 0;            // our origin's main-frame default context, 0 when none
  std::int64_t handle = 0;
  DeskWindowState state;
  bool focused = false;
  double scale = 1.0;
  bool close_prevented = false;
  bool opened = false;            // its target exists
  int open_attempts = 0;
};

struct Browser {
  std::string key;                // data folder
  std::string user_data_folder;
  std::vector<std::string> argv;
  std::unique_ptr<cdp::Pipe> pipe;
  std::string root_session;
  std::string root_target;
  bool ready = false;
  bool root_on_origin = false;
  bool alive = false;
  bool stopping = false;
  long long next_id = 1;
  std::unordered_map<long long, std::function<void(const Json&)>> callbacks;
  std::deque<std::string> pending_opens;  // labels opened, waiting for their target
  std::deque<std::string> waiting_root;   // labels to open once the root page is there
  // What the browser's own window frame takes (headful: title bar and borders), added to the
  // bounds so that pages get the size their windows ask for.
  std::optional<std::pair<int, int>> frame;
};

class ChromiumHost final : public WebViewHost {
 public:
  ChromiumHost(EventLoop& loop, WebViewHostOptions options, WebViewHandlers handlers)
      : loop_(loop),
        options_(std::move(options)),
        handlers_(std::move(handlers)),
        desk_(desk::make_desk_host_desk()),
        alive_(std::make_shared<ChromiumHost*>(this)) {
    // The desk is the truth for the windows' geometry and visibility: what the program does
    // to them there comes back here and goes on to the browser.
    std::weak_ptr<ChromiumHost*> weak = alive_;
    desk::set_own_window_observer([weak, &loop](Hwnd h) {
      loop.post([weak, h] {
        if (auto self = weak.lock()) (*self)->on_desk_changed(h);
      });
    });
  }

  ~ChromiumHost() override {
    desk::set_own_window_observer(nullptr);
    shutdown();
  }

  std::expected<void, std::string> create_window(const WebViewWindowSpec& spec) override {
    if (spec.label.empty()) return std::unexpected("a window needs a label");
    if (windows_.contains(spec.label)) return std::unexpected("a window with the label " + spec.label + " already exists");
    const std::string key = spec.data_folder.value_or(options_.default_data_folder);
    auto browser = browser_for(key, spec.browser_args);
    if (!browser) return std::unexpected(browser.error());
    auto& w = windows_[spec.label];
    w.spec = spec;
    w.browser = *browser;
    w.url = spec.url;
    w.spec.width = std::max(spec.width, spec.min_width);
    w.spec.height = std::max(spec.height, spec.min_height);
    const auto monitor = primary_monitor();
    w.state.rect.width = static_cast<unsigned>(std::max(1, w.spec.width));
    w.state.rect.height = static_cast<unsigned>(std::max(1, w.spec.height));
    w.state.rect.x = spec.x.value_or(monitor.x + (static_cast<int>(monitor.width) - w.spec.width) / 2);
    w.state.rect.y = spec.y.value_or(monitor.y + (static_cast<int>(monitor.height) - w.spec.height) / 2);
    w.state.visible = spec.visible;
    w.state.topmost = spec.always_on_top;
    w.scale = monitor.scale;
    w.handle = desk_->add_window(spec.label, spec.title, w.state);
    if ((*browser)->ready) {
      open_popup(**browser, spec.label);
    } else {
      (*browser)->waiting_root.push_back(spec.label);
    }
    if (spec.visible && spec.focused) focus_window(spec.label);
    return {};
  }

  bool has_window(const std::string& label) const override { return windows_.contains(label); }

  std::vector<std::string> labels() const override {
    std::vector<std::string> out;
    for (const auto& [label, w] : windows_) out.push_back(label);
    return out;
  }

  std::expected<void, std::string> show(const std::string& label) override {
    return with_window(label, [&](Window& w) {
      if (w.state.visible) return;
      w.state.visible = true;
      mirror(w);
    });
  }
  std::expected<void, std::string> hide(const std::string& label) override {
    return with_window(label, [&](Window& w) {
      if (!w.state.visible) return;
      w.state.visible = false;
      mirror(w);
      if (w.focused) blur(label);
    });
  }
  std::expected<void, std::string> minimize(const std::string& label) override {
    return with_window(label, [&](Window& w) {
      if (w.state.minimized) return;
      w.state.minimized = true;
      mirror(w);
      if (w.focused) blur(label);
    });
  }
  std::expected<void, std::string> unminimize(const std::string& label) override {
    return with_window(label, [&](Window& w) {
      if (!w.state.minimized) return;
      w.state.minimized = false;
      mirror(w);
    });
  }
  std::expected<void, std::string> maximize(const std::string& label) override {
    return with_window(label, [&](Window& w) {
      if (w.state.maximized) return;
      w.state.maximized = true;
      w.state.minimized = false;
      mirror(w);
      auto m = monitor_for(w);
      fire(label, resized_event(m.work_width, m.work_height));
    });
  }
  std::expected<void, std::string> unmaximize(const std::string& label) override {
    return with_window(label, [&](Window& w) {
      if (!w.state.maximized) return;
      w.state.maximized = false;
      mirror(w);
      fire(label, resized_event(w.state.rect.width, w.state.rect.height));
    });
  }

  std::expected<void, std::string> close(const std::string& label) override {
    if (!windows_.contains(label)) return std::unexpected(unexpected_window(label));
    windows_[label].close_prevented = false;
    fire(label, plain_event(WindowEventKind::CloseRequested));
    auto it = windows_.find(label);
    if (it == windows_.end()) return {};  // the handler destroyed it
    if (it->second.close_prevented) {
      it->second.close_prevented = false;
      return {};
    }
    return destroy(label);
  }

  void prevent_close(const std::string& label) override {
    if (auto it = windows_.find(label); it != windows_.end()) it->second.close_prevented = true;
  }

  std::expected<void, std::string> destroy(const std::string& label) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::unexpected(unexpected_window(label));
    Window w = std::move(it->second);
    windows_.erase(it);
    if (w.browser) {
      // A window still being opened: its target is closed when it turns up.
      for (auto& l : w.browser->pending_opens)
        if (l == label) l.clear();
      std::erase(w.browser->waiting_root, label);
      if (!w.target.empty() && w.browser->alive) send(*w.browser, "Target.closeTarget", {{"targetId", w.target}});
    }
    desk_->remove_window(w.handle);
    if (focused_ == label) focused_.clear();
    fire(label, plain_event(WindowEventKind::Destroyed));
    return {};
  }

  std::expected<void, std::string> set_position(const std::string& label, int x, int y) override {
    return with_window(label, [&](Window& w) {
      if (w.state.rect.x == x && w.state.rect.y == y) return;
      w.state.rect.x = x;
      w.state.rect.y = y;
      mirror(w);
      fire(label, moved_event(x, y));
    });
  }

  std::expected<void, std::string> set_size(const std::string& label, unsigned width, unsigned height) override {
    return with_window(label, [&](Window& w) {
      width = std::max(width, static_cast<unsigned>(std::max(0, w.spec.min_width)));
      height = std::max(height, static_cast<unsigned>(std::max(0, w.spec.min_height)));
      if (w.state.rect.width == width && w.state.rect.height == height) return;
      w.state.rect.width = width;
      w.state.rect.height = height;
      mirror(w);
      fire(label, resized_event(width, height));
    });
  }

  std::expected<void, std::string> set_always_on_top(const std::string& label, bool on) override {
    return with_window(label, [&](Window& w) {
      w.state.topmost = on;
      desk_->update_window(w.handle, w.state);
    });
  }

  std::expected<void, std::string> focus(const std::string& label) override {
    if (!windows_.contains(label)) return std::unexpected(unexpected_window(label));
    focus_window(label);
    return {};
  }

  std::expected<void, std::string> reload(const std::string& label) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::unexpected(unexpected_window(label));
    Window& w = it->second;
    if (!w.browser->alive) return restart_browser(*w.browser);
    if (w.session.empty()) return std::unexpected("the window's page is not open yet");
    send(*w.browser, "Page.reload", Json::object(), w.session);
    return {};
  }

  std::expected<bool, std::string> is_visible(const std::string& label) const override {
    return query(label, [](const Window& w) { return w.state.visible; });
  }
  std::expected<bool, std::string> is_minimized(const std::string& label) const override {
    return query(label, [](const Window& w) { return w.state.minimized; });
  }
  std::expected<bool, std::string> is_maximized(const std::string& label) const override {
    return query(label, [](const Window& w) { return w.state.maximized; });
  }
  std::expected<bool, std::string> is_focused(const std::string& label) const override {
    return query(label, [](const Window& w) { return w.focused; });
  }
  std::expected<double, std::string> scale_factor(const std::string& label) const override {
    return query(label, [](const Window& w) { return w.scale; });
  }
  std::expected<std::int64_t, std::string> native_handle(const std::string& label) const override {
    return query(label, [](const Window& w) { return w.handle; });
  }
  std::expected<WindowRect, std::string> outer_rect(const std::string& label) const override {
    return query(label, [this](const Window& w) { return effective_rect(w); });
  }
  std::expected<WindowRect, std::string> inner_rect(const std::string& label) const override {
    // Frameless windows and the stand-in's popups have no frame of their own to subtract.
    return query(label, [this](const Window& w) { return effective_rect(w); });
  }
  std::expected<MonitorInfo, std::string> current_monitor(const std::string& label) const override {
    return query(label, [this](const Window& w) { return monitor_for(w); });
  }
  std::expected<std::string, std::string> current_url(const std::string& label) const override {
    return query(label, [](const Window& w) { return w.url; });
  }
  std::vector<MonitorInfo> monitors() const override { return desk_->monitors(); }

  void post_script(const std::string& label, std::string script) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    Window& w = it->second;
    if (w.our_context == 0 || w.session.empty() || !w.browser->alive) return;
    send(*w.browser, "Runtime.evaluate", {{"expression", std::move(script)}, {"contextId", w.our_context}}, w.session);
  }

  void capture_png(const std::string& label,
                   std::function<void(std::expected<std::string, std::string>)> done) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return done(std::unexpected(unexpected_window(label)));
    Window& w = it->second;
    if (w.session.empty() || !w.browser->alive) return done(std::unexpected("the window's page is not open"));
    send(*w.browser, "Page.captureScreenshot", {{"format", "png"}}, w.session, [done](const Json& r) {
      if (!r.contains("result")) return done(std::unexpected(r.value("error", Json::object()).value("message", std::string("capture failed"))));
      auto png = base64_decode(r["result"].value("data", std::string()));
      if (!png) return done(std::unexpected("capture failed: damaged picture"));
      done(std::move(*png));
    });
  }

  void raise_window_event(const std::string& label, const WindowEvent& event) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    if (event.kind == WindowEventKind::ScaleChanged) it->second.scale = event.scale;
    fire(label, event);
  }

  std::optional<int> browser_pid(const std::string& label) const override {
    auto it = windows_.find(label);
    if (it == windows_.end() || !it->second.browser->alive) return std::nullopt;
    return it->second.browser->pipe->pid();
  }

  void shutdown() override {
    for (auto& [key, b] : browsers_) {
      b->stopping = true;
      if (b->pipe) b->pipe->terminate();
      b->alive = false;
    }
    windows_.clear();
    browsers_.clear();
  }

 private:
  // ---- browsers ----

  std::expected<Browser*, std::string> browser_for(const std::string& key, const std::string& args) {
    if (auto it = browsers_.find(key); it != browsers_.end()) return it->second.get();
    auto b = std::make_unique<Browser>();
    b->key = key;
    b->user_data_folder = key;
    std::error_code ec;
    std::filesystem::create_directories(b->user_data_folder, ec);
    if (ec) return std::unexpected("web view data folder " + key + ": " + ec.message());
    b->argv = {options_.browser_path,
               "--remote-debugging-pipe",
               "--user-data-dir=" + b->user_data_folder,
               "--no-first-run",
               "--no-default-browser-check",
               "--disable-background-networking",
               "--disable-component-update",
               "--disable-sync",
               "--disable-quic",
               "--password-store=basic",
               "--disable-popup-blocking",
               "--disable-breakpad",
               "--disable-crash-reporter"};
    if (options_.headless) b->argv.push_back("--headless=new");
    if (running_as_administrator()) b->argv.push_back("--no-sandbox");
    // Chromium reads only one --disable-features switch: the window's list and the host's own
    // go into one.
    std::string disabled = "SpareRendererForSitePerProcess,WebUIOmniboxPopup,WebUIOmniboxAimPopup,PreloadTopChromeWebUI";
    for (auto& a : split_args(args)) {
      constexpr std::string_view kDisable = "--disable-features=";
      if (a.starts_with(kDisable)) {
        disabled = a.substr(kDisable.size()) + "," + disabled;
        continue;
      }
      b->argv.push_back(std::move(a));
    }
    b->argv.push_back("--disable-features=" + disabled);
    b->argv.push_back("about:blank");
    auto* raw = b.get();
    browsers_[key] = std::move(b);
    if (auto started = start_browser(*raw); !started) {
      browsers_.erase(key);
      return std::unexpected(started.error());
    }
    return raw;
  }

  std::expected<void, std::string> start_browser(Browser& b) {
    b.ready = false;
    b.root_on_origin = false;
    b.frame.reset();
    b.root_session.clear();
    b.root_target.clear();
    b.callbacks.clear();
    b.pending_opens.clear();
    Browser* bp = &b;
    auto pipe = cdp::Pipe::start(b.argv, b.user_data_folder + "/browser.log", loop_,
                                 {.on_message = [this, bp](Json m) { on_message(*bp, std::move(m)); },
                                  .on_closed = [this, bp] { on_browser_closed(*bp); }});
    if (!pipe) return std::unexpected("browser process failed to start: " + pipe.error());
    b.pipe = std::move(*pipe);
    b.alive = true;
    send(b, "Target.setDiscoverTargets", {{"discover", true}});
    send(b, "Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
    return {};
  }

  std::expected<void, std::string> restart_browser(Browser& b) {
    if (b.pipe) b.pipe->terminate(0);
    for (auto& [label, w] : windows_) {
      if (w.browser != &b) continue;
      w.session.clear();
      w.target.clear();
      w.our_context = 0;
      w.opened = false;
      w.browser_window_id.reset();
      b.waiting_root.push_back(label);
    }
    return start_browser(b);
  }

  void on_browser_closed(Browser& b) {
    if (b.stopping) return;
    b.alive = false;
    b.ready = false;
    std::string how = b.pipe ? b.pipe->reap() : "";
    log_line("webview: browser process ended (" + how + ")");
    std::vector<std::string> affected;
    for (auto& [label, w] : windows_) {
      if (w.browser != &b) continue;
      w.our_context = 0;
      affected.push_back(label);
    }
    for (const auto& label : affected) {
      if (windows_.contains(label) && handlers_.on_process_failed) handlers_.on_process_failed(label, 0);
    }
  }

  void send(Browser& b, const std::string& method, Json params, const std::string& session = {},
            std::function<void(const Json&)> callback = nullptr) {
    if (!b.pipe) return;
    const long long id = b.next_id++;
    Json m = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) m["sessionId"] = session;
    if (callback) b.callbacks[id] = std::move(callback);
    b.pipe->send(m);
  }

  // Opens one window at a time, so that each new target is known by the order of opening.
  void open_popup(Browser& b, const std::string& label) {
    if (!b.pending_opens.empty()) {
      b.waiting_root.push_back(label);
      return;
    }
    auto it = windows_.find(label);
    if (it == windows_.end()) return open_next(b);
    Window& w = it->second;
    const std::string features = "popup,left=" + std::to_string(w.state.rect.x) + ",top=" +
                                 std::to_string(w.state.rect.y) + ",width=" + std::to_string(w.state.rect.width) +
                                 ",height=" + std::to_string(w.state.rect.height);
    b.pending_opens.push_back(label);
    const std::string expression =
        "window.open(" + js_string(w.spec.url) + "," + js_string(label) + "," + js_string(features) + ")!==null";
    send(b, "Runtime.evaluate", {{"expression", expression}, {"userGesture", true}, {"returnByValue", true}},
         b.root_session, [this, &b, label](const Json& r) {
           bool opened = r.contains("result") && r["result"].value("result", Json::object()).value("value", false);
           if (!opened) {
             std::erase(b.pending_opens, label);
             auto w = windows_.find(label);
             if (w != windows_.end() && ++w->second.open_attempts < 3) {
               b.waiting_root.push_front(label);
             } else {
               log_line("webview: window " + label + " could not be opened");
             }
             open_next(b);
           }
         });
  }

  void open_next(Browser& b) {
    if (!b.ready || !b.pending_opens.empty() || b.waiting_root.empty()) return;
    const std::string label = b.waiting_root.front();
    b.waiting_root.pop_front();
    open_popup(b, label);
  }

  // ---- protocol messages ----

  void on_message(Browser& b, Json m) {
    if (m.contains("id")) {
      auto it = b.callbacks.find(m["id"].get<long long>());
      if (it == b.callbacks.end()) return;
      auto callback = std::move(it->second);
      b.callbacks.erase(it);
      callback(m);
      return;
    }
    const std::string method = m.value("method", std::string());
    Json& params = m["params"];
    if (m.contains("sessionId")) {
      const std::string session = m["sessionId"].get<std::string>();
      if (session == b.root_session) {
        on_root_message(b, method, params);
        return;
      }
      if (auto* w = window_by_session(b, session)) on_window_message(b, *w, method, params);
      return;
    }
    if (method == "Target.attachedToTarget") {
      on_attached(b, params);
    } else if (method == "Target.targetCrashed") {
      const std::string target = params.value("targetId", std::string());
      if (target == b.root_target) {
        send(b, "Page.reload", Json::object(), b.root_session);
        return;
      }
      if (auto* w = window_by_target(b, target)) {
        w->our_context = 0;
        if (handlers_.on_process_failed) handlers_.on_process_failed(w->spec.label, 1);
      }
    } else if (method == "Target.targetDestroyed" || method == "Target.detachedFromTarget") {
      const std::string target = params.value("targetId", std::string());
      if (auto* w = window_by_target(b, target)) {
        // The window went away by itself (its page closed it, a tool or the user closed it):
        // it was asked to close, and it is gone.
        const std::string label = w->spec.label;
        w->target.clear();
        fire(label, plain_event(WindowEventKind::CloseRequested));
        if (windows_.contains(label)) destroy(label);
      }
    }
  }

  void on_root_message(Browser& b, const std::string& method, const Json& params) {
    if (method == "Fetch.requestPaused") {
      send(b, "Fetch.fulfillRequest",
           {{"requestId", params.value("requestId", std::string())},
            {"responseCode", 200},
            {"responseHeaders", Json::array({{{"name", "Content-Type"}, {"value", "text/html"}}})},
            {"body", ""}},
           b.root_session);
    } else if (method == "Page.frameNavigated" && !params["frame"].contains("parentId")) {
      b.root_on_origin = params["frame"].value("url", std::string()).starts_with(options_.origin + "/");
    } else if (method == "Page.loadEventFired" && b.root_on_origin && !b.ready) {
      b.ready = true;
      open_next(b);
    }
  }

  void on_attached(Browser& b, const Json& params) {
    const std::string session = params.value("sessionId", std::string());
    const Json& info = params["targetInfo"];
    const std::string type = info.value("type", std::string());
    const std::string target = info.value("targetId", std::string());
    const std::string opener = info.value("openerId", std::string());
    const bool waiting = params.value("waitingForDebugger", false);
    if (type == "page" && b.root_target.empty() && opener.empty()) {
      // The root page moves to our origin (an empty document: nothing is served for it), so
      // that the windows it opens are of its own site and share its renderer process.
      //
      // The root is the browser's start-up tab: it was there before auto-attach, so it is not
      // paused like the windows are. Its readiness is seen only through the Page domain's
      // events (frameNavigated, loadEventFired), and Page.enable is carried out in the
      // renderer while Page.navigate is carried out in the browser process: sent back to
      // back, the navigation can commit and load before the page agent is on, its events are
      // never sent and the windows wait for ever. So the root navigates only once both
      // domains have answered.
      b.root_target = target;
      b.root_session = session;
      auto unanswered = std::make_shared<int>(2);
      auto navigate_when_set_up = [this, &b, session, unanswered](const Json&) {
        if (--*unanswered != 0 || !b.alive || b.root_session != session) return;
        send(b, "Page.navigate", {{"url", options_.origin + "/"}}, session);
      };
      send(b, "Page.enable", Json::object(), session, navigate_when_set_up);
      send(b, "Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}})}}, session,
           navigate_when_set_up);
      if (waiting) send(b, "Runtime.runIfWaitingForDebugger", Json::object(), session);
      // Out of sight when the browser shows real windows.
      send(b, "Browser.getWindowForTarget", {{"targetId", target}}, {}, [this, &b](const Json& r) {
        if (!r.contains("result") || !b.alive) return;
        send(b, "Browser.setWindowBounds",
             {{"windowId", r["result"].value("windowId", 0LL)}, {"bounds", {{"windowState", "minimized"}}}});
      });
      return;
    }
    if (type == "page" && opener == b.root_target && !b.pending_opens.empty()) {
      const std::string label = b.pending_opens.front();
      b.pending_opens.pop_front();
      auto it = windows_.find(label);
      if (it != windows_.end()) {
        set_up_window(b, it->second, session, target);
      } else {
        send(b, "Target.closeTarget", {{"targetId", target}});
      }
      open_next(b);
      return;
    }
    if (type == "page" && (opener == b.root_target || window_by_target_opener(b, opener))) {
      // A page of ours opened a window of its own: the program's pages never need one.
      send(b, "Target.closeTarget", {{"targetId", target}});
      return;
    }
    if (type == "browser_ui") {
      // The browser's own address-bar pop-up: there is no address bar to serve, and it holds
      // a renderer process of its own.
      send(b, "Target.closeTarget", {{"targetId", target}});
      return;
    }
    // Anything else (a tool's own page, a worker): let it run, untouched.
    if (waiting) send(b, "Runtime.runIfWaitingForDebugger", Json::object(), session);
    send(b, "Target.detachFromTarget", {{"sessionId", session}});
  }

  void set_up_window(Browser& b, Window& w, const std::string& session, const std::string& target) {
    w.session = session;
    w.target = target;
    w.opened = true;
    const std::string label = w.spec.label;
    send(b, "Page.enable", Json::object(), session);
    send(b, "Runtime.enable", Json::object(), session);
    send(b, "Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}})}}, session);
    send(b, "Runtime.addBinding", {{"name", kBindingName}}, session);
    // The page is cut off from the root page that opened it.
    std::string script = "window.opener=null;Object.defineProperty(window,'__velmothLabel',{value:" + js_string(label) + "});\n";
    script += w.spec.init_script;
    send(b, "Page.addScriptToEvaluateOnNewDocument", {{"source", script}}, session);
    if (w.spec.transparent) {
      send(b, "Emulation.setDefaultBackgroundColorOverride", {{"color", {{"r", 0}, {"g", 0}, {"b", 0}, {"a", 0}}}},
           session);
    }
    send(b, "Runtime.runIfWaitingForDebugger", Json::object(), session);
    send(b, "Browser.getWindowForTarget", {{"targetId", target}}, {}, [this, label](const Json& r) {
      auto it = windows_.find(label);
      if (it == windows_.end() || !r.contains("result")) return;
      it->second.browser_window_id = r["result"].value("windowId", 0LL);
      mirror(it->second);
    });
  }

  void on_window_message(Browser& b, Window& w, const std::string& method, Json& params) {
    if (method == "Fetch.requestPaused") {
      serve(b, w, params);
    } else if (method == "Runtime.bindingCalled") {
      if (params.value("name", std::string()) != kBindingName) return;
      const int context = params.value("executionContextId", 0);
      if (context == 0 || context != w.our_context) {
        log_line("webview: message refused from a page outside our origin's main frame in " + w.spec.label);
        return;
      }
      if (handlers_.on_message) handlers_.on_message(w.spec.label, params.value("payload", std::string()));
    } else if (method == "Runtime.executionContextCreated") {
      const Json& c = params["context"];
      const Json aux = c.value("auxData", Json::object());
      if (aux.value("isDefault", false) && aux.value("frameId", std::string()) == w.target &&
          c.value("origin", std::string()) == options_.origin) {
        w.our_context = c.value("id", 0);
      }
    } else if (method == "Runtime.executionContextDestroyed") {
      if (params.value("executionContextId", 0) == w.our_context) w.our_context = 0;
    } else if (method == "Runtime.executionContextsCleared") {
      w.our_context = 0;
    } else if (method == "Page.frameNavigated") {
      const Json& frame = params["frame"];
      if (frame.contains("parentId")) return;
      w.url = frame.value("url", std::string());
    } else if (method == "Page.frameStartedLoading") {
      if (params.value("frameId", std::string()) != w.target) return;
      if (handlers_.on_page_load) handlers_.on_page_load(w.spec.label, PageLoadStage::Started, w.url);
    } else if (method == "Page.loadEventFired") {
      if (!b.frame) measure_frame(b, w);
      if (handlers_.on_page_load) handlers_.on_page_load(w.spec.label, PageLoadStage::Finished, w.url);
    }
  }

  void measure_frame(Browser& b, Window& w) {
    send(b, "Runtime.evaluate",
         {{"expression", "[outerWidth-innerWidth,outerHeight-innerHeight]"}, {"returnByValue", true}}, w.session,
         [this, &b](const Json& r) {
           const Json v = r.contains("result") ? r["result"].value("result", Json::object()).value("value", Json()) : Json();
           if (b.frame || !v.is_array() || v.size() != 2 || !v[0].is_number_integer() || !v[1].is_number_integer()) return;
           b.frame = std::pair<int, int>(std::clamp(v[0].get<int>(), 0, 200), std::clamp(v[1].get<int>(), 0, 200));
           if (b.frame->first == 0 && b.frame->second == 0) return;
           for (auto& [label, win] : windows_)
             if (win.browser == &b) mirror_browser(win);
         });
  }

  void serve(Browser& b, Window& w, const Json& params) {
    const std::string request_id = params.value("requestId", std::string());
    const std::string url = params["request"].value("url", std::string());
    const std::string prefix = options_.origin + "/";
    if (url.starts_with(prefix)) {
      std::string path = url.substr(options_.origin.size());
      if (auto cut = path.find_first_of("?#"); cut != std::string::npos) path.resize(cut);
      if (path == "/") path = "/index.html";
      std::optional<PageAsset> asset = options_.assets ? options_.assets(path) : std::nullopt;
      if (!asset) {
        send(b, "Fetch.fulfillRequest",
             {{"requestId", request_id},
              {"responseCode", 404},
              {"responseHeaders", Json::array({{{"name", "Content-Type"}, {"value", "text/plain"}}})},
              {"body", ""}},
             w.session);
        return;
      }
      Json headers = Json::array({{{"name", "Content-Type"}, {"value", asset->mime}},
                                  {{"name", "Cache-Control"}, {"value", "no-store"}}});
      if (asset->mime.starts_with("text/html") && !options_.content_security_policy.empty()) {
        headers.push_back({{"name", "Content-Security-Policy"}, {"value", options_.content_security_policy}});
      }
      send(b, "Fetch.fulfillRequest",
           {{"requestId", request_id},
            {"responseCode", 200},
            {"responseHeaders", std::move(headers)},
            {"body", base64_encode(asset->bytes)}},
           w.session);
      return;
    }
    const bool main_document =
        params.value("resourceType", std::string()) == "Document" && params.value("frameId", std::string()) == w.target;
    send(b, "Fetch.failRequest", {{"requestId", request_id}, {"errorReason", main_document ? "Aborted" : "BlockedByClient"}},
         w.session);
    if (main_document && handlers_.on_foreign_navigation) handlers_.on_foreign_navigation(w.spec.label, url);
  }

  // ---- windows ----

  Window* window_by_session(Browser& b, const std::string& session) {
    for (auto& [label, w] : windows_)
      if (w.browser == &b && w.session == session) return &w;
    return nullptr;
  }
  Window* window_by_target(Browser& b, const std::string& target) {
    if (target.empty()) return nullptr;
    for (auto& [label, w] : windows_)
      if (w.browser == &b && w.target == target) return &w;
    return nullptr;
  }
  Window* window_by_target_opener(Browser& b, const std::string& opener) { return window_by_target(b, opener); }

  template <class F>
  std::expected<void, std::string> with_window(const std::string& label, F&& f) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::unexpected(unexpected_window(label));
    f(it->second);
    return {};
  }

  template <class F>
  auto query(const std::string& label, F&& f) const -> std::expected<decltype(f(std::declval<const Window&>())), std::string> {
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::unexpected(unexpected_window(label));
    return f(it->second);
  }

  void fire(const std::string& label, const WindowEvent& event) {
    if (handlers_.on_window_event) handlers_.on_window_event(label, event);
  }

  void blur(std::string label) {
    if (focused_ != label) return;
    focused_.clear();
    if (auto it = windows_.find(label); it != windows_.end()) it->second.focused = false;
    fire(label, plain_event(WindowEventKind::Blurred));
  }

  void focus_window(const std::string& label) {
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
    if (!w.target.empty() && w.browser->alive) send(*w.browser, "Target.activateTarget", {{"targetId", w.target}});
    fire(label, plain_event(WindowEventKind::Focused));
  }

  MonitorInfo primary_monitor() const {
    auto list = desk_->monitors();
    for (const auto& m : list)
      if (m.x <= 0 && 0 < m.x + static_cast<int>(m.width) && m.y <= 0 && 0 < m.y + static_cast<int>(m.height)) return m;
    return list.empty() ? MonitorInfo{} : list.front();
  }

  MonitorInfo monitor_for(const Window& w) const {
    const int cx = w.state.rect.x + static_cast<int>(w.state.rect.width) / 2;
    const int cy = w.state.rect.y + static_cast<int>(w.state.rect.height) / 2;
    for (const auto& m : desk_->monitors())
      if (cx >= m.x && cx < m.x + static_cast<int>(m.width) && cy >= m.y && cy < m.y + static_cast<int>(m.height)) return m;
    return primary_monitor();
  }

  WindowRect effective_rect(const Window& w) const {
    if (!w.state.maximized) return w.state.rect;
    auto m = monitor_for(w);
    return {m.work_x, m.work_y, m.work_width, m.work_height};
  }

  // The desk holds the truth; the browser window follows it.
  void mirror(Window& w) {
    desk_->update_window(w.handle, w.state);
    mirror_browser(w);
  }

  void mirror_browser(Window& w) {
    if (!w.browser_window_id || !w.browser->alive) return;
    std::string state = "normal";
    if (!w.state.visible || w.state.minimized) state = "minimized";
    else if (w.state.maximized) state = "maximized";
    // A window leaves the minimised or maximised state before it takes new bounds.
    send(*w.browser, "Browser.setWindowBounds", {{"windowId", *w.browser_window_id}, {"bounds", {{"windowState", state}}}});
    if (state == "normal") {
      send(*w.browser, "Browser.setWindowBounds",
           {{"windowId", *w.browser_window_id},
            {"bounds",
             {{"left", w.state.rect.x},
              {"top", w.state.rect.y},
              {"width", w.state.rect.width + static_cast<unsigned>(w.browser->frame ? w.browser->frame->first : 0)},
              {"height", w.state.rect.height + static_cast<unsigned>(w.browser->frame ? w.browser->frame->second : 0)}}}});
    }
  }

  // The desk changed one of our windows (the program moved, showed, hid or minimised it).
  void on_desk_changed(Hwnd h) {
    Window* found = nullptr;
    for (auto& [label, w] : windows_)
      if (w.handle == h) found = &w;
    if (!found) return;
    Window& w = *found;
    const std::string label = w.spec.label;
    if (!is_window(h)) {
      // Another program closed it on the desk.
      fire(label, plain_event(WindowEventKind::CloseRequested));
      if (windows_.contains(label)) destroy(label);
      return;
    }
    const DeskWindowState now = desk::desk_window_state(h);
    const DeskWindowState before = w.state;
    w.state.visible = now.visible;
    w.state.minimized = now.minimized;
    w.state.maximized = now.maximized;
    w.state.topmost = now.topmost;
    if (!now.minimized && !now.maximized) w.state.rect = now.rect;
    mirror_browser(w);
    if (!now.minimized && !now.maximized) {
      if (before.rect.x != now.rect.x || before.rect.y != now.rect.y) fire(label, moved_event(now.rect.x, now.rect.y));
      if (!windows_.contains(label)) return;
      if (before.rect.width != now.rect.width || before.rect.height != now.rect.height)
        fire(label, resized_event(now.rect.width, now.rect.height));
    }
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    const double scale = monitor_for(it->second).scale;
    if (scale != it->second.scale) {
      it->second.scale = scale;
      WindowEvent e = plain_event(WindowEventKind::ScaleChanged);
      e.scale = scale;
      fire(label, e);
    }
  }

  EventLoop& loop_;
  WebViewHostOptions options_;
  WebViewHandlers handlers_;
  std::unique_ptr<webview_host::HostDesk> desk_;
  std::shared_ptr<ChromiumHost*> alive_;
  std::map<std::string, std::unique_ptr<Browser>> browsers_;
  std::map<std::string, Window> windows_;
  std::string focused_;
};

}  // namespace

std::unique_ptr<WebViewHost> make_webview_host(EventLoop& loop, WebViewHostOptions options, WebViewHandlers handlers) {
  if (sodium_init() < 0) return nullptr;
  return std::make_unique<ChromiumHost>(loop, std::move(options), std::move(handlers));
}

bool webview_headful_wanted() {
  auto display = get_env("DISPLAY");
  auto headful = get_env("LARKSPAN_HEADFUL");
  return display && !display->empty() && headful && *headful == "1";
}

}  // namespace velmoth::platform
