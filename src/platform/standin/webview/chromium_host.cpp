// The web-view host tying its parts together: its life, windows made and closed, and the
// protocol messages of the browser as a whole (targets attached, crashed and gone), handed on
// to the root page or the window they belong to. See chromium_host.hpp for the other parts.
#include "platform/standin/webview/chromium_host.hpp"

#include <sodium.h>

#include <algorithm>
#include <future>

#include "base/log.hpp"
#include "platform/env.hpp"

namespace velmoth::platform {
namespace chromium {

ChromiumHost::ChromiumHost(EventLoop& loop, WebViewHostOptions options, WebViewHandlers handlers)
    : loop_(loop),
      options_(std::move(options)),
      handlers_(std::move(handlers)),
      desk_(webview_host::make_host_desk()),
      alive_(std::make_shared<ChromiumHost*>(this)) {
  // The desk is the truth for the windows' geometry and visibility: what the program does
  // to them there comes back here and goes on to the browser.
  std::weak_ptr<ChromiumHost*> weak = alive_;
  desk_->set_window_observer([weak, &loop](Hwnd h) {
    loop.post([weak, h] {
      if (auto self = weak.lock()) (*self)->on_desk_changed(h);
    });
  });
  // A close request from the desk (the taskbar's Close, another program's WM_CLOSE) is the
  // window asked to close, which its handler may refuse; taken after the message, not inside it.
  desk_->set_close_handler([weak, &loop](std::int64_t h) {
    loop.post([weak, h] {
      auto self = weak.lock();
      if (!self) return;
      std::string label;
      for (const auto& [l, w] : (*self)->windows_)
        if (w.handle == h) label = l;
      if (!label.empty()) (void)(*self)->close(label);
    });
  });
  // The desk's screen picture shows the windows' pages. It is asked for on another thread
  // (the desk's control endpoint), which waits here for the capture made on the loop.
  desk_->set_window_capture([weak, &loop](std::int64_t h) -> std::optional<std::string> {
    if (loop.on_loop_thread()) return std::nullopt;  // it would wait for itself
    auto result = std::make_shared<std::promise<std::optional<std::string>>>();
    auto answer = result->get_future();
    loop.post([weak, h, result] {
      auto self = weak.lock();
      if (!self) return result->set_value(std::nullopt);
      (*self)->capture_desk_window(
          h, [result](std::optional<std::string> png) { result->set_value(std::move(png)); });
    });
    if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return std::nullopt;
    try {
      return answer.get();
    } catch (const std::future_error&) {  // the loop ended with the work undone
      return std::nullopt;
    }
  });
  // The user's input for our windows, routed by the desk, goes into their pages; the desk's
  // thread waits here until the page took it, so events keep their order.
  desk_->set_input_sink([weak, &loop](
                            std::int64_t h,
                            const webview_host::DeskInput& input) -> std::expected<void, std::string> {
    if (loop.on_loop_thread()) return std::unexpected("input from the host's own loop would wait for itself");
    auto result = std::make_shared<std::promise<std::expected<void, std::string>>>();
    auto answer = result->get_future();
    loop.post([weak, h, input, result] {
      auto self = weak.lock();
      if (!self) return result->set_value(std::unexpected("the web-view host has ended"));
      (*self)->deliver_input(
          h, input, [result](std::expected<void, std::string> done) { result->set_value(std::move(done)); });
    });
    if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
      return std::unexpected("the page did not take the event within 5 s");
    try {
      return answer.get();
    } catch (const std::future_error&) {  // the loop ended with the work undone
      return std::unexpected("the web-view host ended before the page took the event");
    }
  });
  // A change of the machine's microphone reaches every browser; the thread that made it waits
  // until the browsers took it, so that what a page does next meets the new microphone.
  standin::set_microphone_watch(
      [weak, &loop](const standin::MicrophoneChange& change) -> std::expected<void, std::string> {
        if (loop.on_loop_thread())
          return std::unexpected("a change from the host's own loop would wait for itself");
        auto result = std::make_shared<std::promise<void>>();
        auto answer = result->get_future();
        loop.post([weak, change, result] {
          auto self = weak.lock();
          if (!self) return result->set_value();
          auto left = std::make_shared<std::size_t>(1);  // one more than the answers awaited
          const auto one_done = [result, left] {
            if (--*left == 0) result->set_value();
          };
          for (auto& [key, b] : (*self)->browsers_) {
            if (!b->alive) continue;
            ++*left;
            (*self)->tell_microphone(*b, change, one_done);
          }
          one_done();
        });
        if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
          return std::unexpected("the web views did not take the microphone within 5 s");
        try {
          answer.get();
          return {};
        } catch (const std::future_error&) {  // the loop ended, or a browser, with the work undone
          return std::unexpected("the web views ended before they took the microphone");
        }
      });
  // Someone began to watch the screen picture: every page's frames are heard from now on.
  desk_->set_paint_watch([weak, &loop] {
    loop.post([weak] {
      if (auto self = weak.lock())
        for (auto& [label, w] : (*self)->windows_) (*self)->watch_paints(w);
    });
  });
  desk_->open_control_endpoint();  // the program's desk, reachable by tools/desk.cpp
}

ChromiumHost::~ChromiumHost() {
  standin::set_microphone_watch(nullptr);
  desk_->set_paint_watch(nullptr);
  desk_->set_input_sink(nullptr);
  desk_->set_window_capture(nullptr);
  desk_->set_window_observer(nullptr);
  desk_->set_close_handler(nullptr);
  shutdown();
}

std::expected<void, std::string> ChromiumHost::create_window(const WebViewWindowSpec& spec) {
  if (spec.label.empty()) return std::unexpected("a window needs a label");
  if (windows_.contains(spec.label))
    return std::unexpected("a window with the label " + spec.label + " already exists");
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

std::vector<std::string> ChromiumHost::labels() const {
  std::vector<std::string> out;
  for (const auto& [label, w] : windows_) out.push_back(label);
  return out;
}

std::expected<void, std::string> ChromiumHost::close(const std::string& label) {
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

void ChromiumHost::prevent_close(const std::string& label) {
  if (auto it = windows_.find(label); it != windows_.end()) it->second.close_prevented = true;
}

std::expected<void, std::string> ChromiumHost::destroy(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(unexpected_window(label));
  Window w = std::move(it->second);
  windows_.erase(it);
  if (w.browser) {
    // A window still being opened: its target is closed when it turns up.
    for (auto& l : w.browser->pending_opens)
      if (l == label) l.clear();
    std::erase(w.browser->waiting_root, label);
    open_progress(*w.browser, label, OpenStep::started);
    if (!w.target.empty() && w.browser->alive)
      send(*w.browser, "Target.closeTarget", {{"targetId", w.target}});
  }
  desk_->remove_window(w.handle);
  if (focused_ == label) focused_.clear();
  if (w.browser) {
    // Not at once: this may run inside the browser's own failure report.
    std::weak_ptr<ChromiumHost*> weak = alive_;
    loop_.post([weak, key = w.browser->key] {
      if (auto self = weak.lock()) (*self)->stop_if_unused(key);
    });
  }
  fire(label, plain_event(WindowEventKind::Destroyed));
  return {};
}

std::expected<void, std::string> ChromiumHost::reload(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(unexpected_window(label));
  Window& w = it->second;
  if (!w.browser->alive) return restart_browser(*w.browser);
  if (w.session.empty()) return std::unexpected("the window's page is not open yet");
  send(*w.browser, "Page.reload", Json::object(), w.session);
  return {};
}

std::optional<ProcessId> ChromiumHost::browser_pid(const std::string& label) const {
  auto it = windows_.find(label);
  if (it == windows_.end() || !it->second.browser->alive) return std::nullopt;
  return static_cast<ProcessId>(it->second.browser->pipe->pid());
}

void ChromiumHost::shutdown() {
  for (auto& [key, b] : browsers_) {
    b->stopping = true;
    if (b->pipe) b->pipe->terminate();
    b->alive = false;
  }
  windows_.clear();
  browsers_.clear();
}

void ChromiumHost::on_message(Browser& b, Json m) {
  if (m.contains("id")) {
    const auto id = m["id"].is_number_integer() ? m["id"].get<long long>() : -1;
    auto it = b.callbacks.find(id);
    if (it == b.callbacks.end()) {
      // A message the browser could not read at all is a fault of ours: said, not dropped.
      if (auto error = m.find("error");
          error != m.end() && error->is_object() && error->value("code", 0) == -32700)
        log_line("webview: the browser could not read a message (" + error->value("message", std::string()) +
                 ")");
      return;
    }
    auto callback = std::move(it->second);
    b.callbacks.erase(it);
    callback(m);
    return;
  }
  if (auto error = m.find("error"); error != m.end()) {  // an answer to no message of ours
    log_line("webview: the browser refused a message (" + dump_json(*error) + ")");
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
      forget_contexts(*w);
      open_progress(b, w->spec.label, OpenStep::started);
      if (handlers_.on_process_failed)
        handlers_.on_process_failed(w->spec.label, ProcessFailureKind::renderer_exited);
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

void ChromiumHost::on_attached(Browser& b, const Json& params) {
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
    // The root page reads and writes the browser's clipboard for the desk (chromium_clipboard.cpp),
    // which the browser allows a page that has the focus only.
    send(b, "Emulation.setFocusEmulationEnabled", {{"enabled", true}}, session);
    send(b, "Page.enable", Json::object(), session, navigate_when_set_up);
    send(b, "Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}})}},
         session, navigate_when_set_up);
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

Window* ChromiumHost::window_by_session(Browser& b, const std::string& session) {
  for (auto& [label, w] : windows_)
    if (w.browser == &b && w.session == session) return &w;
  return nullptr;
}

Window* ChromiumHost::window_by_target(Browser& b, const std::string& target) {
  if (target.empty()) return nullptr;
  for (auto& [label, w] : windows_)
    if (w.browser == &b && w.target == target) return &w;
  return nullptr;
}

}  // namespace chromium

std::unique_ptr<WebViewHost> make_webview_host(EventLoop& loop, WebViewHostOptions options,
                                               WebViewHandlers handlers) {
  if (sodium_init() < 0) return nullptr;
  return std::make_unique<chromium::ChromiumHost>(loop, std::move(options), std::move(handlers));
}

bool webview_headful_wanted() {
  auto display = get_env("DISPLAY");
  auto headful = get_env("LARKSPAN_HEADFUL");
  return display && !display->empty() && headful && *headful == "1";
}

}  // namespace velmoth::platform
