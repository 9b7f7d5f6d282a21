// The page side of a web-view window: its session set up before its first request (request
// interception, the page-to-native binding, the start-up script), the page's messages coming
// in through the binding, scripts and screenshots going out, and its page's load events.
#include <algorithm>

#include "base/base64.hpp"
#include "base/log.hpp"
#include "platform/standin/webview/chromium_host.hpp"

namespace velmoth::platform::chromium {
namespace {

constexpr const char* kBindingName = "__velmothPost";

}  // namespace

void ChromiumHost::post_script(const std::string& label, std::string script) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  Window& w = it->second;
  if (w.our_context == 0 || w.session.empty() || !w.browser->alive) return;
  send(*w.browser, "Runtime.evaluate", {{"expression", std::move(script)}, {"contextId", w.our_context}},
       w.session);
}

void ChromiumHost::post_script_checked(const PageSender& to, std::string script,
                                       std::function<void(std::string reason)> refused) {
  auto it = windows_.find(to.label);
  if (it == windows_.end()) return;
  Window& w = it->second;
  const auto context = static_cast<int>(to.document);
  const bool there = context != 0 && std::ranges::any_of(w.frame_context, [&](const auto& frame) {
                       return frame.second == context;
                     });
  if (!there || w.session.empty() || !w.browser->alive) return;
  send(*w.browser, "Runtime.evaluate", {{"expression", std::move(script)}, {"contextId", context}}, w.session,
       [refused = std::move(refused)](const Json& r) {
         if (!refused) return;
         if (auto error = r.find("error"); error != r.end()) {
           refused(error->is_object() ? error->value("message", std::string("refused")) : "refused");
           return;
         }
         const Json result = r.value("result", Json::object());
         if (auto thrown = result.find("exceptionDetails"); thrown != result.end() && thrown->is_object()) {
           const Json exception = thrown->value("exception", Json::object());
           refused(exception.value("description", thrown->value("text", std::string("the script threw"))));
         }
       });
}

void ChromiumHost::capture_png(const std::string& label,
                               std::function<void(std::expected<std::string, std::string>)> done) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return done(std::unexpected(unexpected_window(label)));
  Window& w = it->second;
  if (w.session.empty() || !w.browser->alive) return done(std::unexpected("the window's page is not open"));
  send(*w.browser, "Page.captureScreenshot", {{"format", "png"}}, w.session, [done](const Json& r) {
    if (!r.contains("result"))
      return done(
          std::unexpected(r.value("error", Json::object()).value("message", std::string("capture failed"))));
    auto png = base64_decode(r["result"].value("data", std::string()));
    if (!png) return done(std::unexpected("capture failed: damaged picture"));
    done(std::move(*png));
  });
}

void ChromiumHost::capture_desk_window(Hwnd h, std::function<void(std::optional<std::string>)> done) {
  for (const auto& [label, w] : windows_) {
    if (w.handle != h) continue;
    return capture_png(label, [done = std::move(done)](std::expected<std::string, std::string> png) {
      done(png ? std::optional<std::string>(std::move(*png)) : std::nullopt);
    });
  }
  done(std::nullopt);
}

void ChromiumHost::set_up_window(Browser& b, Window& w, const std::string& session,
                                 const std::string& target) {
  w.session = session;
  w.target = target;
  w.opened = true;
  const std::string label = w.spec.label;
  send(b, "Page.enable", Json::object(), session);
  send(b, "Runtime.enable", Json::object(), session);
  send(b, "Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}})}},
       session);
  send(b, "Runtime.addBinding", {{"name", kBindingName}}, session);
  // The page is cut off from the root page that opened it.
  std::string script =
      "window.opener=null;Object.defineProperty(window,'__velmothLabel',{value:" + js_string(label) + "});\n";
  script += w.spec.init_script;
  send(b, "Page.addScriptToEvaluateOnNewDocument", {{"source", script}}, session);
  if (w.spec.transparent) {
    send(b, "Emulation.setDefaultBackgroundColorOverride",
         {{"color", {{"r", 0}, {"g", 0}, {"b", 0}, {"a", 0}}}}, session);
  }
  send(b, "Runtime.runIfWaitingForDebugger", Json::object(), session);
  send(b, "Browser.getWindowForTarget", {{"targetId", target}}, {}, [this, label](const Json& r) {
    auto it = windows_.find(label);
    if (it == windows_.end() || !r.contains("result")) return;
    it->second.browser_window_id = r["result"].value("windowId", 0LL);
    mirror(it->second);
  });
}

void ChromiumHost::on_window_message(Browser& b, Window& w, const std::string& method, Json& params) {
  if (method == "Fetch.requestPaused") {
    serve(b, w, params);
  } else if (method == "Runtime.bindingCalled") {
    if (params.value("name", std::string()) != kBindingName) return;
    const int context = params.value("executionContextId", 0);
    if (!is_our_document(w, context)) {
      log_line("webview: message refused from a page outside our origin in " + w.spec.label);
      return;
    }
    if (handlers_.on_message)
      handlers_.on_message(PageSender{w.spec.label, context}, params.value("payload", std::string()));
  } else if (method == "Runtime.executionContextCreated") {
    const Json& c = params["context"];
    const Json aux = c.value("auxData", Json::object());
    const std::string frame = aux.value("frameId", std::string());
    if (aux.value("isDefault", false) && !frame.empty() &&
        c.value("origin", std::string()) == options_.origin) {
      w.frame_context[frame] = c.value("id", 0);
      if (frame == w.target) w.our_context = c.value("id", 0);
    }
  } else if (method == "Runtime.executionContextDestroyed") {
    const int context = params.value("executionContextId", 0);
    std::erase_if(w.frame_context, [&](const auto& frame) { return frame.second == context; });
    if (context == w.our_context) w.our_context = 0;
  } else if (method == "Runtime.executionContextsCleared") {
    forget_contexts(w);
  } else if (method == "Page.frameAttached") {
    w.frame_parent[params.value("frameId", std::string())] = params.value("parentFrameId", std::string());
  } else if (method == "Page.frameDetached") {
    const std::string frame = params.value("frameId", std::string());
    w.frame_parent.erase(frame);
    w.frame_context.erase(frame);
  } else if (method == "Page.frameNavigated") {
    const Json& frame = params["frame"];
    if (frame.contains("parentId")) {
      w.frame_parent[frame.value("id", std::string())] = frame.value("parentId", std::string());
      return;
    }
    w.url = frame.value("url", std::string());
  } else if (method == "Page.frameStartedLoading") {
    if (params.value("frameId", std::string()) != w.target) return;
    if (handlers_.on_page_load) handlers_.on_page_load(w.spec.label, PageLoadStage::Started, w.url);
  } else if (method == "Page.loadEventFired") {
    if (!b.frame) measure_frame(b, w);
    if (handlers_.on_page_load) handlers_.on_page_load(w.spec.label, PageLoadStage::Finished, w.url);
  }
}

bool ChromiumHost::is_our_document(const Window& w, int context) const {
  if (context == 0) return false;
  auto at = std::ranges::find_if(w.frame_context, [&](const auto& frame) { return frame.second == context; });
  if (at == w.frame_context.end()) return false;
  // Up the frames to the main one, each showing our origin; a frame tree is no deeper than it
  // has frames, so a longer walk is a loop in what the browser said.
  std::string frame = at->first;
  for (std::size_t step = 0; step <= w.frame_parent.size(); ++step) {
    if (!w.frame_context.contains(frame)) return false;
    if (frame == w.target) return true;
    auto parent = w.frame_parent.find(frame);
    if (parent == w.frame_parent.end()) return false;
    frame = parent->second;
  }
  return false;
}

void ChromiumHost::forget_contexts(Window& w) {
  w.our_context = 0;
  w.frame_context.clear();
}

}  // namespace velmoth::platform::chromium
