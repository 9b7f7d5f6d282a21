// The page side of a web-view window: its session set up before its first request (request
// interception, the page-to-native binding, the start-up script), the page's messages coming
// in through the binding, scripts and screenshots going out, and its page's load events.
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

void ChromiumHost::post_script_checked(const std::string& label, std::string script,
                                       std::function<void(std::string reason)> refused) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  Window& w = it->second;
  if (w.our_context == 0 || w.session.empty() || !w.browser->alive) return;
  send(*w.browser, "Runtime.evaluate", {{"expression", std::move(script)}, {"contextId", w.our_context}},
       w.session, [refused = std::move(refused)](const Json& r) {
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
  send(*w.browser, "Page.captureScreenshot", {{"format", "png"}, {"optimizeForSpeed", true}}, w.session,
       [done](const Json& r) {
         if (!r.contains("result"))
           return done(std::unexpected(
               r.value("error", Json::object()).value("message", std::string("capture failed"))));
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
  script += microphone_script();
  script += w.spec.init_script;
  send(b, "Page.addScriptToEvaluateOnNewDocument", {{"source", script}}, session);
  if (w.spec.transparent) {
    send(b, "Emulation.setDefaultBackgroundColorOverride",
         {{"color", {{"r", 0}, {"g", 0}, {"b", 0}, {"a", 0}}}}, session);
  }
  send(b, "Runtime.runIfWaitingForDebugger", Json::object(), session);
  w.casting = false;  // a new session: its frames are not heard yet
  watch_paints(w);
  send(b, "Browser.getWindowForTarget", {{"targetId", target}}, {}, [this, label](const Json& r) {
    auto it = windows_.find(label);
    if (it == windows_.end() || !r.contains("result")) return;
    it->second.browser_window_id = r["result"].value("windowId", 0LL);
    mirror(it->second);
  });
}

void ChromiumHost::on_window_message(Browser& b, Window& w, const std::string& method, Json& params) {
  if (method == "Page.screencastFrame") {
    on_screencast_frame(b, w, params);
  } else if (method == "Fetch.requestPaused") {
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

}  // namespace velmoth::platform::chromium
