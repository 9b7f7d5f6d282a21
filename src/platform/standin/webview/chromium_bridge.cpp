// The page side of a web-view window: its session set up before its first request (request
// interception, the page-to-native binding, the start-up script), the page's messages coming
// in through the binding, scripts and screenshots going out, and its page's load events.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <utility>

#include "base/base64.hpp"
#include "base/log.hpp"
#include "platform/standin/webview/cdp_message.hpp"
#include "platform/standin/webview/chromium_host.hpp"

namespace velmoth::platform {

// The browser takes a script as a JSON text inside its protocol message: prepared, a script is
// that text, escaped once for every page it goes to.
PreparedScript prepare_script(std::string_view script) {
  std::string form;
  cdp::append_json_text(form, script);
  PreparedScript prepared;
  prepared.form_ = std::make_shared<const std::string>(std::move(form));
  return prepared;
}

namespace {

// The text in gzip's form, made for speed (level 1). The browser carries a body inside a protocol
// message, which it reads whole on its main thread: a list of like items goes a few times smaller.
std::string gzipped(std::string_view text) {
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int done = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (done != Z_STREAM_END) throw std::bad_alloc();
  return out;
}

}  // namespace

// A large text is kept apart, as the body the page fetches (chromium::fetch_value) in gzip's form,
// and the script reads what the fetch left; a small one is written into the script as a string.
PreparedScript prepare_parsed_script(std::string_view head, std::string_view json_text,
                                     std::string_view tail) {
  if (json_text.size() <= chromium::kValueApartBytes)
    return prepare_script(std::string(head) + "JSON.parse(" + js_string(json_text) + ")" + std::string(tail));
  PreparedScript prepared = prepare_script(
      std::string(head) + "JSON.parse(globalThis.__velmothValues.shift().t)" + std::string(tail));
  prepared.text_ = std::make_shared<const std::string>(base64_encode(gzipped(json_text)));
  prepared.packed_ = true;
  return prepared;
}

PreparedScript prepare_text_script(std::string_view head, std::string_view text, std::string_view tail) {
  if (text.size() <= chromium::kTextApartBytes)
    return prepare_script(std::string(head) + js_string(text) + std::string(tail));
  PreparedScript prepared =
      prepare_script(std::string(head) + "globalThis.__velmothValues.shift().t" + std::string(tail));
  prepared.text_ = std::make_shared<const std::string>(base64_encode(text));
  return prepared;
}

const std::string& PreparedScript::form() const {
  static const std::string kEmpty = "\"\"";
  return form_ ? *form_ : kEmpty;
}

}  // namespace velmoth::platform

namespace velmoth::platform::chromium {
namespace {

constexpr const char* kBindingName = cdp::kPageBinding;
// The pages' word to the host about the clipboard (chromium_clipboard.cpp).
constexpr const char* kClipboardBinding = "__velmothClip";

Json transparent_background() { return {{"color", {{"r", 0}, {"g", 0}, {"b", 0}, {"a", 0}}}}; }

}  // namespace

void ChromiumHost::post_script(const std::string& label, PreparedScript script) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  Window& w = it->second;
  if (w.our_context == 0 || w.session.empty() || !w.browser->alive) return;
  evaluate_prepared(*w.browser, w.session, w.our_context, script);
}

void ChromiumHost::post_event(const std::string& label, PreparedScript script) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  Window& w = it->second;
  if (w.page_ready && w.our_context != 0 && !w.session.empty() && w.browser->alive) {
    evaluate_prepared(*w.browser, w.session, w.our_context, script);
    return;
  }
  w.held_bytes += script.size();
  w.held_events.push_back(std::move(script));
  while (w.held_events.size() > kHeldEvents || w.held_bytes > kHeldEventBytes) {
    w.held_bytes -= w.held_events.front().size();
    w.held_events.pop_front();
    ++w.held_dropped;
  }
}

WebViewHost::MainDocument ChromiumHost::main_document(const std::string& label) const {
  auto it = windows_.find(label);
  if (it == windows_.end()) return {};
  const Window& w = it->second;
  if (w.our_context == 0) return {};
  return {w.our_context, w.document_serial, w.page_ready};
}

void ChromiumHost::page_ready(Browser& b, Window& w) {
  if (w.our_context == 0 || w.page_ready) return;
  w.page_ready = true;
  if (w.held_dropped != 0)
    log_line("webview: " + std::to_string(w.held_dropped) + " events for " + w.spec.label +
             " dropped while its page started");
  w.held_dropped = 0;
  w.held_bytes = 0;
  for (const auto& script : std::exchange(w.held_events, {}))
    evaluate_prepared(b, w.session, w.our_context, script);
}

void ChromiumHost::post_script_checked(const PageSender& to, PreparedScript script,
                                       std::function<void(std::string reason)> refused) {
  auto it = windows_.find(to.label);
  if (it == windows_.end()) return;
  Window& w = it->second;
  const auto context = static_cast<int>(to.document);
  const bool there = context != 0 && std::ranges::any_of(w.frame_context, [&](const auto& frame) {
                       return frame.second == context;
                     });
  if (!there || w.session.empty() || !w.browser->alive) return;
  evaluate_prepared(*w.browser, w.session, context, script, [refused = std::move(refused)](const Json& r) {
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

void ChromiumHost::evaluate(Browser& b, const std::string& session, std::int64_t context,
                            std::string_view script, std::function<void(const Json&)> callback) {
  std::string escaped;
  cdp::append_json_text(escaped, script);
  evaluate_escaped(b, session, context, escaped, std::move(callback));
}

void ChromiumHost::evaluate_escaped(Browser& b, const std::string& session, std::int64_t context,
                                    std::string_view escaped_script,
                                    std::function<void(const Json&)> callback, bool batched) {
  if (!b.pipe) return;
  const auto send = batched ? &ChromiumHost::batch_evaluate : &ChromiumHost::send_evaluate;
  if (auto waiting = b.fetching.find(session); waiting != b.fetching.end()) {
    waiting->second.push_back(std::make_shared<Browser::Outgoing>(Browser::Outgoing{
        true,
        [this, &b, session, context, escaped = std::string(escaped_script), callback = std::move(callback),
         send]() mutable { (this->*send)(b, session, context, escaped, std::move(callback)); }}));
    return;
  }
  (this->*send)(b, session, context, escaped_script, std::move(callback));
}

void ChromiumHost::evaluate_prepared(Browser& b, const std::string& session, std::int64_t context,
                                     const PreparedScript& script,
                                     std::function<void(const Json&)> callback) {
  if (!b.pipe) return;
  if (!script.text()) return evaluate_escaped(b, session, context, script.form(), std::move(callback), true);
  auto place = std::make_shared<Browser::Outgoing>();
  b.fetching[session].push_back(place);
  fetch_value(b, session, context, script, std::move(callback), std::move(place));
}

void ChromiumHost::send_fetched(Browser& b, const std::string& session) {
  auto waiting = b.fetching.find(session);
  if (waiting == b.fetching.end()) return;
  while (!waiting->second.empty() && waiting->second.front()->ready) {
    auto next = std::move(waiting->second.front());
    waiting->second.pop_front();
    next->send();
  }
  if (waiting->second.empty()) b.fetching.erase(waiting);
}

void ChromiumHost::send_evaluate(Browser& b, const std::string& session, std::int64_t context,
                                 std::string_view escaped_script, std::function<void(const Json&)> callback) {
  flush_batches(b);
  const long long id = b.next_id++;
  std::string text =
      R"({"id":)" + std::to_string(id) + R"(,"method":"Runtime.evaluate","params":{"expression":)";
  text.reserve(text.size() + escaped_script.size() + session.size() + 64);
  text += escaped_script;
  text += R"(,"contextId":)" + std::to_string(context) + R"(},"sessionId":)";
  cdp::append_json_text(text, session);
  text += '}';
  if (callback) b.callbacks[id] = std::move(callback);
  b.pipe->send_text(std::move(text));
}

void ChromiumHost::batch_evaluate(Browser& b, const std::string& session, std::int64_t context,
                                  std::string_view escaped_script,
                                  std::function<void(const Json&)> callback) {
  if (!b.pipe) return;
  if (escaped_script.size() > kBatchBytes)
    return send_evaluate(b, session, context, escaped_script, std::move(callback));
  auto it = b.batches.find(session);
  if (it != b.batches.end() &&
      (it->second.context != context || it->second.bytes + escaped_script.size() > kBatchBytes)) {
    Browser::Batch full = std::move(it->second);
    b.batches.erase(it);
    send_batch(b, session, std::move(full));
    it = b.batches.end();
  }
  if (it == b.batches.end()) it = b.batches.emplace(session, Browser::Batch{context, 0, {}}).first;
  it->second.bytes += escaped_script.size();
  it->second.scripts.emplace_back(std::string(escaped_script), std::move(callback));
  if (b.batch_flush_posted) return;
  b.batch_flush_posted = true;
  std::weak_ptr<ChromiumHost*> weak = alive_;
  loop_.post([weak, key = b.key] {
    auto self = weak.lock();
    if (!self) return;
    if (auto found = (*self)->browsers_.find(key); found != (*self)->browsers_.end()) {
      found->second->batch_flush_posted = false;
      (*self)->flush_batches(*found->second);
    }
  });
}

void ChromiumHost::flush_batches(Browser& b) {
  if (b.batches.empty()) return;
  for (auto& [session, batch] : std::exchange(b.batches, {})) send_batch(b, session, std::move(batch));
}

void ChromiumHost::send_batch(Browser& b, const std::string& session, Browser::Batch batch) {
  if (!b.pipe || batch.scripts.empty()) return;
  if (batch.scripts.size() == 1) {
    auto& [script, callback] = batch.scripts.front();
    return send_evaluate(b, session, batch.context, script, std::move(callback));
  }
  // (()=>{const thrown=[];try{A\n}catch(e){thrown.push([0,...])}...;return thrown})(), written
  // escaped: each script's escaped text without its quotes goes between escaped pieces of ours.
  const long long id = b.next_id++;
  std::string text =
      R"({"id":)" + std::to_string(id) +
      R"(,"method":"Runtime.evaluate","params":{"expression":"(()=>{const __velmothThrown=[];)";
  text.reserve(text.size() + batch.bytes + batch.scripts.size() * 96 + session.size() + 96);
  for (std::size_t i = 0; i < batch.scripts.size(); ++i) {
    const std::string& escaped = batch.scripts[i].first;
    text += "try{";
    text.append(escaped, 1, escaped.size() - 2);
    text += R"(\n}catch(e){__velmothThrown.push([)" + std::to_string(i) + R"(,String(e&&e.stack||e)])})";
  }
  text += R"js(return __velmothThrown})()","returnByValue":true,"contextId":)js" +
          std::to_string(batch.context) + R"(},"sessionId":)";
  cdp::append_json_text(text, session);
  text += '}';
  std::vector<std::function<void(const Json&)>> callbacks;
  bool any = false;
  for (auto& [script, callback] : batch.scripts) {
    any = any || static_cast<bool>(callback);
    callbacks.push_back(std::move(callback));
  }
  if (any) {
    b.callbacks[id] = [callbacks = std::move(callbacks)](const Json& r) {
      // What each script would have heard alone: the browser's refusal, its exception, or its run.
      const bool refused = r.contains("error");
      std::vector<std::optional<std::string>> thrown(callbacks.size());
      if (!refused) {
        const Json value =
            r.value("result", Json::object()).value("result", Json::object()).value("value", Json());
        if (value.is_array())
          for (const Json& t : value)
            if (t.is_array() && t.size() == 2 && t[0].is_number_unsigned() &&
                t[0].get<std::size_t>() < thrown.size())
              thrown[t[0].get<std::size_t>()] = t[1].is_string() ? t[1].get<std::string>() : std::string();
      }
      for (std::size_t i = 0; i < callbacks.size(); ++i) {
        if (!callbacks[i]) continue;
        if (refused)
          callbacks[i](r);
        else if (thrown[i])
          callbacks[i](Json{{"result",
                             {{"result", Json::object()},
                              {"exceptionDetails",
                               {{"text", "Uncaught"}, {"exception", {{"description", *thrown[i]}}}}}}}});
        else
          callbacks[i](Json{{"result", {{"result", {{"type", "undefined"}}}}}});
      }
    };
  }
  b.pipe->send_text(std::move(text));
}

namespace {

// A name nobody can guess for a value on its way: 128 random bits, in hexadecimal.
std::string value_token() {
  static std::random_device source;
  std::string token;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(source()));
    token += part;
  }
  return token;
}

}  // namespace

// A large value reaches its page as the body of a fetch the page makes from our origin, and the
// script that reads it follows once the fetch is done. The renderer reads a protocol message
// whole on its main thread, which every window shares, and slowly (a string argument of 128 KiB
// took it 7-60 ms); a body comes to it through the loading every page uses, read as it arrives.
// What comes for the page meanwhile follows the script, in order. The fetch begins by taking the
// page's next slot for a value, so the slots are in the order the values were sent, as are the
// scripts that read them (each takes the first slot): fetches may end in any order.
void ChromiumHost::fetch_value(Browser& b, const std::string& session, std::int64_t context,
                               PreparedScript script, std::function<void(const Json&)> callback,
                               std::shared_ptr<Browser::Outgoing> place) {
  const std::string token = value_token();
  b.values[token] = {session, script.text()};
  const std::string url = options_.origin + std::string(kValuePath) + token;
  const std::string expression =
      "(()=>{const s={};(globalThis.__velmothValues||(globalThis.__velmothValues=[])).push(s);"
      "return(async()=>{const r=await fetch(" +
      js_string(url) + ",{cache:'no-store'});if(!r.ok)throw new Error('value: '+r.status);" +
      (script.text_packed()
           ? "s.t=await new Response(r.body.pipeThrough(new DecompressionStream('gzip'))).text()"
           : "s.t=await r.text()") +
      "})()})()";
  send(b, "Runtime.evaluate", {{"expression", expression}, {"contextId", context}, {"awaitPromise", true}},
       session,
       [this, &b, session, context, token, script = std::move(script), callback = std::move(callback),
        place = std::move(place)](const Json& r) mutable {
         b.values.erase(token);
         const Json result = r.value("result", Json::object());
         if (r.contains("error") || result.contains("exceptionDetails")) {
           auto* w = window_by_session(b, session);
           log_line("webview: a value for " + (w ? w->spec.label : std::string("a page")) +
                    " was not fetched: " +
                    (r.contains("error") ? r["error"].dump()
                                         : result["exceptionDetails"].value("text", std::string())));
         }
         place->send = [this, &b, session, context, script = std::move(script),
                        callback = std::move(callback)]() mutable {
           batch_evaluate(b, session, context, script.form(), std::move(callback));
         };
         place->ready = true;
         send_fetched(b, session);
       });
}

void ChromiumHost::on_pipe_message(Browser& b, cdp::Incoming in) {
  if (in.call) {
    if (auto* w = window_by_session(b, in.session))
      on_binding_called(*w, in.call->name, in.call->context, std::move(in.call->payload));
    return;
  }
  if (in.message) on_message(b, std::move(*in.message));
}

void ChromiumHost::on_binding_called(Window& w, const std::string& name, std::int64_t context,
                                     std::string payload) {
  if (name != kBindingName && name != kClipboardBinding) return;
  if (!is_our_document(w, static_cast<int>(context))) {
    log_line("webview: message refused from a page outside our origin in " + w.spec.label);
    return;
  }
  if (name == kClipboardBinding) return on_clipboard_call(w, context, payload);
  if (handlers_.on_message) handlers_.on_message(PageSender{w.spec.label, context}, std::move(payload));
}

void ChromiumHost::capture_png(const std::string& label,
                               std::function<void(std::expected<std::string, std::string>)> done) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return done(std::unexpected(unexpected_window(label)));
  Window& w = it->second;
  if (w.session.empty() || !w.browser->alive) return done(std::unexpected("the window's page is not open"));
  auto capture = [this, browser = w.browser, session = w.session, done = std::move(done)](const Json&) {
    if (!browser->alive) return done(std::unexpected("the window's page is not open"));
    send(*browser, "Page.captureScreenshot", {{"format", "png"}, {"optimizeForSpeed", true}}, session,
         [done](const Json& r) {
           if (!r.contains("result"))
             return done(std::unexpected(
                 r.value("error", Json::object()).value("message", std::string("capture failed"))));
           auto png = base64_decode(r["result"].value("data", std::string()));
           if (!png) return done(std::unexpected("capture failed: damaged picture"));
           done(std::move(*png));
         });
  };
  if (!w.spec.transparent) return capture(Json::object());
  // Another client of the browser's debugging port that leaves the page takes the page's
  // background override with it (the browser resets it for every session when one session
  // ends), and nothing tells the other sessions. So the window's clear background is set again
  // before each picture, which then shows the window as the program made it whoever came and
  // went. The picture waits for the answer, which comes once the page has the background.
  // The answer says the page has the background; the picture is the last frame the page drew,
  // so the page draws two more first (or 250 ms pass: a page out of sight draws nothing).
  // A client whose leaving the browser carries out only while those frames are drawn (it closed
  // its connection just before the picture was asked) resets the background once more: the
  // background is set a second time after them, and two more frames drawn.
  set_background_then(w, 2, std::move(capture));
}

void ChromiumHost::set_background_then(const Window& w, int rounds, std::function<void(const Json&)> then) {
  send(*w.browser, "Emulation.setDefaultBackgroundColorOverride", transparent_background(), w.session,
       [this, label = w.spec.label, browser = w.browser, session = w.session, context = w.our_context, rounds,
        then = std::move(then)](const Json&) mutable {
         if (context == 0 || !browser->alive) return then(Json::object());
         send(*browser, "Runtime.evaluate",
              {{"expression",
                "Promise.race([new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))),"
                "new Promise((r) => setTimeout(r, 250))]).then(() => true)"},
               {"contextId", context},
               {"awaitPromise", true}},
              session, [this, label, browser, rounds, then = std::move(then)](const Json& drawn) mutable {
                auto it = windows_.find(label);
                if (rounds <= 1 || it == windows_.end() || it->second.browser != browser || !browser->alive)
                  return then(drawn);
                set_background_then(it->second, rounds - 1, std::move(then));
              });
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
  // The window's page is held until every part of its set-up has answered. Each part is carried
  // out where the browser keeps it (the start-up script and the binding in the renderer, the
  // interception in the browser process), and the navigation that the resume lets go reaches
  // the renderer on another channel than these messages: resumed at once, under load the page's
  // first document can be made before its script is there, and the page starts without its label.
  auto unanswered = std::make_shared<int>(0);
  auto resume_when_set_up = [this, &b, session, unanswered](const Json&) {
    if (--*unanswered != 0 || !b.alive) return;
    send(b, "Runtime.runIfWaitingForDebugger", Json::object(), session);
  };
  const auto set_up = [&](const char* method, Json params) {
    ++*unanswered;
    send(b, method, std::move(params), session, resume_when_set_up);
  };
  set_up("Page.enable", Json::object());
  set_up("Runtime.enable", Json::object());
  set_up("Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}})}});
  set_up("Runtime.addBinding", {{"name", kBindingName}});
  set_up("Runtime.addBinding", {{"name", kClipboardBinding}});
  // The page is cut off from the root page that opened it.
  std::string script =
      "window.opener=null;Object.defineProperty(window,'__velmothLabel',{value:" + js_string(label) + "});\n";
  script += microphone_script();
  script += clipboard_script();
  script += w.spec.init_script;
  set_up("Page.addScriptToEvaluateOnNewDocument", {{"source", script}});
  if (w.spec.transparent) set_up("Emulation.setDefaultBackgroundColorOverride", transparent_background());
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
    on_binding_called(w, params.value("name", std::string()), params.value("executionContextId", 0),
                      params.value("payload", std::string()));
  } else if (method == "Runtime.executionContextCreated") {
    const Json& c = params["context"];
    const Json aux = c.value("auxData", Json::object());
    const std::string frame = aux.value("frameId", std::string());
    if (aux.value("isDefault", false) && !frame.empty() &&
        c.value("origin", std::string()) == options_.origin) {
      w.frame_context[frame] = c.value("id", 0);
      if (frame == w.target) {
        w.our_context = c.value("id", 0);
        w.document_serial = ++documents_made_;
        w.page_ready = false;  // a new document of the window's page: it starts
      }
    }
  } else if (method == "Runtime.executionContextDestroyed") {
    const int context = params.value("executionContextId", 0);
    std::erase_if(w.frame_context, [&](const auto& frame) { return frame.second == context; });
    if (context == w.our_context) {
      w.our_context = 0;
      w.page_ready = false;
    }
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
  } else if (method == "Page.frameStoppedLoading") {
    // Loaded or failed: either way the next window may open.
    if (params.value("frameId", std::string()) == w.target) open_progress(b, w.spec.label, OpenStep::started);
  } else if (method == "Page.domContentEventFired") {
    // The main frame's document has run its scripts and handled DOMContentLoaded: its label
    // and the listeners it registers as it starts are in place.
    page_ready(b, w);
    open_progress(b, w.spec.label, OpenStep::started);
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
  w.page_ready = false;
  w.frame_context.clear();
}

}  // namespace velmoth::platform::chromium
