// The web-view host's browser processes: one per data folder, started with the arguments the
// host and the window ask for, started again when a window is reloaded after its browser
// ended, and each with its hidden root page that opens the windows with window.open.
#include <chrono>
#include <filesystem>
#include <future>
#include <string_view>

#include "base/log.hpp"
#include "base/panic.hpp"
#include "platform/session_user.hpp"
#include "platform/standin/browser_install.hpp"
#include "platform/standin/webview/chromium_host.hpp"

namespace velmoth::platform::chromium {
namespace {

// A headless browser shows its pages a screen of 800 x 600 unless told otherwise: it is told
// the desk's monitors (the primary first), in page pixels, so a page that sizes its window
// from `screen` sees the monitor it stands on.
std::string screen_info(const std::vector<MonitorInfo>& monitors) {
  std::string info;
  for (const auto& m : monitors) {
    const double scale = m.scale > 0 ? m.scale : 1.0;
    const auto page = [&](double v) { return static_cast<long>(v / scale + 0.5); };
    if (m.width == 0 || m.height == 0) continue;
    info += "{" + std::to_string(page(m.x)) + "," + std::to_string(page(m.y)) + " " +
            std::to_string(page(m.width)) + "x" + std::to_string(page(m.height)) + "}";
  }
  return info.empty() ? info : "--screen-info=" + info;
}

// What every browser is started with, beside its pipe, profile and the window's own arguments:
// no first-run or default-browser prompts, nothing fetched or updated in the background (our
// pages come from the bundle), no crash reporting of its own, popups allowed for the root page,
// one zygote: the second ("unsandboxed") one is a whole browser binary loaded and relocated at
// every start only to fork the odd utility process faster, which then starts on its own; and no
// software GPU. Our pages draw in software either way, and bringing that GPU up (a Vulkan device)
// sets the Vulkan loader's environment variables from the GPU thread: with the GPU inside the
// browser process (the bars' arguments) that races the main thread reading the environment, and
// the browser now and then died of it at start under load. It also spares the device's eight
// threads.
constexpr std::string_view kLaunchFlags[] = {
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-quic",
    "--password-store=basic",
    "--disable-popup-blocking",
    "--disable-breakpad",
    "--disable-crash-reporter",
    "--no-unsandboxed-zygote",
    "--disable-software-rasterizer",
};

// Chromium reads only one --enable-features and one --disable-features: the window's lists and
// these go into one of each. A name Chromium does not know is ignored without a word, so each
// is the name the browser itself holds (its feature list, not the constant's name).
//   - the network service runs inside the browser process ("NetworkServiceInProcess2"): every
//     request of our pages is answered by the host, so a process of its own only adds its start
//     to the first paint;
//   - no spare renderer, so the windows of one browser share one renderer process;
//   - none of the address-bar pop-up's WebUI, which would hold a renderer of its own;
//   - no segmentation platform (the browser's own usage models for its address bar and new-tab
//     page, which our pages have none of): it read its signal database about a hundred times a
//     second while nothing happened, over a quarter of the browser process's idle time.
constexpr std::string_view kEnabledFeatures = "NetworkServiceInProcess2";
constexpr std::string_view kDisabledFeatures =
    "SpareRendererForSitePerProcess,WebUIOmniboxPopup,WebUIOmniboxAimPopup,PreloadTopChromeWebUI,"
    "SegmentationPlatform";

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

}  // namespace

std::expected<Browser*, std::string> ChromiumHost::browser_for(const std::string& key,
                                                               const std::string& args) {
  if (auto it = browsers_.find(key); it != browsers_.end()) {
    Browser& b = *it->second;
    // Its process ended (crashed, killed) and a new window asks for it: it starts again, with
    // the windows it still serves.
    if (!b.alive && !b.stopping) {
      if (auto started = restart_browser(b); !started) return std::unexpected(started.error());
    }
    return &b;
  }
  if (auto leaving = leaving_.find(key); leaving != leaving_.end()) {
    // Bounded by the stopper's grace and the kill after it.
    leaving->second.wait_for(std::chrono::seconds(5));
    leaving_.erase(leaving);
  }
  auto b = std::make_unique<Browser>();
  b->key = key;
  b->user_data_folder = key;
  std::error_code ec;
  std::filesystem::create_directories(b->user_data_folder, ec);
  if (ec) return std::unexpected("web view data folder " + key + ": " + ec.message());
  b->argv = {options_.browser_path.empty() ? standin::browser_binary() : options_.browser_path,
             "--remote-debugging-pipe", "--user-data-dir=" + b->user_data_folder};
  for (auto flag : kLaunchFlags) b->argv.emplace_back(flag);
  for (auto& flag : standin::browser_launcher_flags()) b->argv.push_back(std::move(flag));
  if (options_.headless) {
    b->argv.push_back("--headless=new");
    if (auto screens = screen_info(desk_->monitors()); !screens.empty()) b->argv.push_back(screens);
  }
  if (running_as_administrator()) b->argv.push_back("--no-sandbox");
  std::string enabled(kEnabledFeatures);
  std::string disabled(kDisabledFeatures);
  for (auto& a : split_args(args)) {
    constexpr std::string_view kEnable = "--enable-features=";
    constexpr std::string_view kDisable = "--disable-features=";
    if (a.starts_with(kEnable)) {
      enabled = a.substr(kEnable.size()) + "," + enabled;
    } else if (a.starts_with(kDisable)) {
      disabled = a.substr(kDisable.size()) + "," + disabled;
    } else {
      b->argv.push_back(std::move(a));
    }
  }
  b->argv.push_back("--enable-features=" + enabled);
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

std::expected<void, std::string> ChromiumHost::start_browser(Browser& b) {
  // The machine's microphone is Chromium's fake capture device, read at each start as Chromium
  // takes its devices then; a machine without one has audio capture switched off.
  std::vector<std::string> argv = b.argv;
  argv.insert(argv.end() - 1, standin::microphone() == standin::Microphone::absent
                                  ? "--disable-audio-input"
                                  : "--use-fake-device-for-media-stream");
  b.ready = false;
  b.root_on_origin = false;
  b.frame.reset();
  b.root_session.clear();
  b.root_target.clear();
  b.callbacks.clear();
  b.batches.clear();
  b.fetching.clear();
  b.values.clear();
  b.pending_opens.clear();
  b.opening.reset();
  b.clipboard_sequence.reset();
  Browser* bp = &b;
  auto pipe =
      cdp::Pipe::start(argv, b.user_data_folder + "/browser.log", loop_,
                       {.on_message = [this, bp](cdp::Incoming m) { on_pipe_message(*bp, std::move(m)); },
                        .on_closed = [this, bp] { on_browser_closed(*bp); }});
  if (!pipe) return std::unexpected("browser process failed to start: " + pipe.error());
  b.pipe = std::move(*pipe);
  b.alive = true;
  send(b, "Target.setDiscoverTargets", {{"discover", true}});
  send(b, "Target.setAutoAttach",
       {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
  tell_microphone(b, {.now = standin::microphone()}, nullptr);
  set_up_clipboard(b);
  return {};
}

void ChromiumHost::tell_microphone(Browser& b, const standin::MicrophoneChange& change,
                                   std::function<void()> done) {
  const auto permission = [&](bool allowed) {
    return Json{{"permission", {{"name", "microphone"}}},
                {"setting", allowed ? "granted" : "denied"},
                {"origin", options_.origin}};
  };
  const bool allowed = change.now != standin::Microphone::denied;
  // The pages' device list: the state for documents to come, then for each page now, which
  // hears the change.
  const std::string state = std::string("globalThis.__velmothMicAbsent=") +
                            (change.now == standin::Microphone::absent ? "true" : "false") + ";";
  for (auto& [label, w] : windows_) {
    if (w.browser != &b || w.session.empty()) continue;
    send(b, "Page.addScriptToEvaluateOnNewDocument", {{"source", state}}, w.session);
    send(b, "Runtime.evaluate",
         {{"expression", state + "navigator.mediaDevices?.dispatchEvent(new Event('devicechange'));"}},
         w.session);
  }
  if (change.unplugged && allowed) send(b, "Browser.setPermission", permission(false));
  send(b, "Browser.setPermission", permission(allowed), {}, [done = std::move(done)](const Json&) {
    if (done) done();
  });
}

std::string ChromiumHost::microphone_script() {
  return std::string("globalThis.__velmothMicAbsent=") +
         (standin::microphone() == standin::Microphone::absent ? "true" : "false") +
         ";(()=>{const md=navigator.mediaDevices;if(!md)return;"
         "const list=md.enumerateDevices.bind(md),open=md.getUserMedia.bind(md);"
         "const absent=()=>globalThis.__velmothMicAbsent===true;"
         "md.enumerateDevices=()=>list().then(l=>absent()?l.filter(d=>d.kind!=='audioinput'):l);"
         "md.getUserMedia=c=>absent()&&c&&c.audio?Promise.reject(new DOMException('Requested device not "
         "found','NotFoundError')):open(c);})();\n";
}

std::expected<void, std::string> ChromiumHost::restart_browser(Browser& b) {
  if (b.pipe) b.pipe->terminate(0);
  // Every window of the browser waits anew, once each: one it died before opening was waiting
  // already, and listed twice it would be opened twice, the first copy paused before its page.
  b.waiting_root.clear();
  for (auto& [label, w] : windows_) {
    if (w.browser != &b) continue;
    w.session.clear();
    w.target.clear();
    forget_contexts(w);
    w.frame_parent.clear();
    w.opened = false;
    w.browser_window_id.reset();
    b.waiting_root.push_back(label);
  }
  return start_browser(b);
}

void ChromiumHost::on_browser_closed(Browser& b) {
  if (b.stopping) return;
  b.alive = false;
  b.ready = false;
  std::string how = b.pipe ? b.pipe->exit_text() : "";
  log_line("webview: browser process ended (" + how + ")");
  std::vector<std::string> affected;
  for (auto& [label, w] : windows_) {
    if (w.browser != &b) continue;
    forget_contexts(w);
    affected.push_back(label);
  }
  for (const auto& label : affected) {
    if (windows_.contains(label) && handlers_.on_process_failed)
      handlers_.on_process_failed(label, ProcessFailureKind::browser_exited);
  }
}

void ChromiumHost::stop_if_unused(const std::string& key) {
  if (key == options_.default_data_folder) return;
  auto it = browsers_.find(key);
  if (it == browsers_.end()) return;
  for (const auto& [label, w] : windows_)
    if (w.browser == it->second.get()) return;
  std::shared_ptr<cdp::Pipe> pipe = std::move(it->second->pipe);
  browsers_.erase(it);
  if (!pipe) return;
  pipe->detach_callbacks();
  // The browser is given its time to leave off the loop; a new browser on the folder waits for it.
  auto gone = std::make_shared<std::promise<void>>();
  leaving_[key] = gone->get_future().share();
  auto stopper = spawn_thread("velmoth-cdp-stop", [pipe, gone] {
    pipe->terminate();
    gone->set_value();
  });
  if (stopper) {
    stopper->detach();
  } else {
    pipe->terminate(0);
    gone->set_value();
  }
}

void ChromiumHost::send(Browser& b, const std::string& method, Json params, const std::string& session,
                        std::function<void(const Json&)> callback) {
  if (!b.pipe) return;
  flush_batches(b);
  const long long id = b.next_id++;
  Json m = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!session.empty()) m["sessionId"] = session;
  if (callback) b.callbacks[id] = std::move(callback);
  b.pipe->send(m);
}

// Opens one window at a time, so that each new target is known by the order of opening.
void ChromiumHost::open_popup(Browser& b, const std::string& label) {
  if (!b.pending_opens.empty() || b.opening) {
    b.waiting_root.push_back(label);
    return;
  }
  auto it = windows_.find(label);
  if (it == windows_.end()) return open_next(b);
  Window& w = it->second;
  const std::string features =
      "popup,left=" + std::to_string(w.state.rect.x) + ",top=" + std::to_string(w.state.rect.y) +
      ",width=" + std::to_string(w.state.rect.width) + ",height=" + std::to_string(w.state.rect.height);
  b.pending_opens.push_back(label);
  b.opening = Browser::Opening{.label = label};
  // Each popup has a name of its own: a window opened under the name of one just closed would
  // find that one, still on its way out, and load the page there instead of opening a window.
  const std::string name = label + "@" + std::to_string(++b.windows_opened);
  const std::string expression =
      "window.open(" + js_string(w.spec.url) + "," + js_string(name) + "," + js_string(features) + ")!==null";
  send(b, "Runtime.evaluate", {{"expression", expression}, {"userGesture", true}, {"returnByValue", true}},
       b.root_session, [this, &b, label](const Json& r) {
         bool opened =
             r.contains("result") && r["result"].value("result", Json::object()).value("value", false);
         if (opened) return open_progress(b, label, OpenStep::answered);
         if (b.opening && b.opening->label == label) b.opening.reset();
         // A window destroyed while its open was under way left its entry blank: that entry
         // goes too, or no later window of this browser would ever open.
         std::erase_if(b.pending_opens, [&](const std::string& l) { return l == label || l.empty(); });
         auto w = windows_.find(label);
         if (w != windows_.end() && ++w->second.open_attempts < 3) {
           b.waiting_root.push_front(label);
         } else {
           log_line("webview: window " + label + " could not be opened");
         }
         open_next(b);
       });
}

void ChromiumHost::open_progress(Browser& b, const std::string& label, OpenStep step) {
  if (!b.opening || b.opening->label != label) return;
  (step == OpenStep::answered ? b.opening->answered : b.opening->started) = true;
  if (!b.opening->answered || !b.opening->started) return;
  b.opening.reset();
  open_next(b);
}

void ChromiumHost::open_next(Browser& b) {
  if (!b.ready || !b.pending_opens.empty() || b.opening || b.waiting_root.empty()) return;
  const std::string label = b.waiting_root.front();
  b.waiting_root.pop_front();
  open_popup(b, label);
}

void ChromiumHost::on_root_message(Browser& b, const std::string& method, const Json& params) {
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

}  // namespace velmoth::platform::chromium
