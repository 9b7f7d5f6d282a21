// The machine's clipboard for the pages. A web view's clipboard is the system's; a browser of
// ours keeps a clipboard of its own (headless, in memory). The two are kept in step here, for
// text: the desk's text goes into the browser's clipboard before a page can read it (a paste
// key, the page's `navigator.clipboard.read`/`readText`), and what a page copied (a copy or cut,
// its `write`/`writeText`) is read out of the browser's clipboard onto the desk. Both go through
// the browser's root page (our origin, its focus emulated, the clipboard permissions granted);
// the pages tell the host through a binding of its own (`__velmothClip`), which the program
// never sees.
#include <chrono>
#include <cstring>
#include <thread>

#include "base/log.hpp"
#include "platform/clipboard.hpp"
#include "platform/standin/webview/chromium_host.hpp"
#include "platform/wide_text.hpp"

namespace velmoth::platform::chromium {
namespace {

using webview_host::DeskInput;

// Another program may hold the clipboard open for a moment (a copy under way, a history
// reader): asked again a few times, as a browser on Windows asks.
bool open_desk_clipboard() {
  constexpr int kAttempts = 5;
  for (int i = 0; i < kAttempts; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (open_clipboard(0)) return true;
  }
  return false;
}

// The desk's text (empty when it holds none), or nothing when the clipboard could not be had.
std::optional<std::string> desk_text() {
  if (!open_desk_clipboard()) return std::nullopt;
  std::string text;
  if (const Hglobal h = get_clipboard_data(kCF_UNICODETEXT); h != 0) {
    const auto bytes = global_lock(h);
    std::u16string units(bytes.size() / 2, u'\0');
    std::memcpy(units.data(), bytes.data(), units.size() * 2);
    (void)global_unlock(h);
    const std::u16string_view all(units);
    text = from_utf16_lossy(until_nul(all).value_or(all));
  }
  (void)close_clipboard();
  return text;
}

bool set_desk_text(const std::string& text) {
  std::u16string units = to_utf16(text);
  units.push_back(u'\0');
  const Hglobal memory = global_alloc(kGMEM_MOVEABLE, units.size() * 2);
  if (memory == 0) return false;
  std::memcpy(global_lock(memory).data(), units.data(), units.size() * 2);
  (void)global_unlock(memory);
  if (!open_desk_clipboard()) {
    (void)global_free(memory);
    return false;
  }
  (void)empty_clipboard();
  const bool set = set_clipboard_data(kCF_UNICODETEXT, memory) != 0;
  if (!set) (void)global_free(memory);
  (void)close_clipboard();
  return set;
}

// The error of an evaluation's answer, or nothing when it ran and did not throw.
std::optional<std::string> evaluation_error(const Json& r) {
  if (r.contains("error")) return dump_json(r["error"]);
  const Json result = r.value("result", Json::object());
  if (result.contains("exceptionDetails")) {
    const Json& e = result["exceptionDetails"];
    return e.value("exception", Json::object()).value("description", e.value("text", std::string()));
  }
  return std::nullopt;
}

}  // namespace

bool is_paste_key(const DeskInput& in) {
  if (in.kind != DeskInput::Kind::key_down) return false;
  constexpr std::uint32_t kAlt = 1, kCtrl = 2, kShift = 4, kWin = 8;
  if ((in.modifiers & (kAlt | kWin)) != 0) return false;
  if ((in.modifiers & kCtrl) != 0) return in.key == "v" || in.key == "V";
  return (in.modifiers & kShift) != 0 && in.key == "Insert";
}

std::string ChromiumHost::clipboard_script() {
  return "(()=>{const post=globalThis.__velmothClip,c=navigator.clipboard;if(!post||!c)return;"
         "const told=()=>post('copied');let n=0;const waits=new Map();"
         "Object.defineProperty(globalThis,'__velmothClipSynced',{value:(id)=>{const f=waits.get(id);"
         "waits.delete(id);if(f)f();}});"
         "const synced=()=>new Promise((r)=>{const id=++n;waits.set(id,r);post('sync '+id);});"
         "const wt=c.writeText.bind(c),w=c.write.bind(c),rt=c.readText.bind(c),rd=c.read.bind(c);"
         "c.writeText=(t)=>wt(t).then((v)=>{told();return v;});"
         "c.write=(i)=>w(i).then((v)=>{told();return v;});"
         "c.readText=()=>synced().then(()=>rt());"
         "c.read=(o)=>synced().then(()=>rd(o));"
         "const after=()=>setTimeout(told,0);"
         "addEventListener('copy',after,true);addEventListener('cut',after,true);})();\n";
}

void ChromiumHost::set_up_clipboard(Browser& b) {
  for (const char* name : {"clipboard-read", "clipboard-write"})
    send(b, "Browser.setPermission",
         {{"permission", {{"name", name}}}, {"setting", "granted"}, {"origin", options_.origin}});
}

void ChromiumHost::on_clipboard_call(Window& w, std::int64_t context, const std::string& payload) {
  Browser& b = *w.browser;
  if (payload == "copied") return clipboard_from_browser(b);
  if (!payload.starts_with("sync ")) return;
  const std::string id = payload.substr(5);
  if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) return;
  clipboard_to_browser(b, [this, &b, session = w.session, context, id] {
    if (b.alive) evaluate(b, session, context, "globalThis.__velmothClipSynced?.(" + id + ")");
  });
}

void ChromiumHost::clipboard_to_browser(Browser& b, std::function<void()> then) {
  const std::uint32_t now = get_clipboard_sequence_number();
  if (!b.alive || !b.ready || b.clipboard_sequence == now) return then();
  auto text = desk_text();
  if (!text) return then();  // held by another program: the browser keeps what it had
  send(b, "Runtime.evaluate",
       {{"expression", "navigator.clipboard.writeText(" + js_string(*text) + ").then(()=>true)"},
        {"awaitPromise", true}},
       b.root_session, [&b, now, then = std::move(then)](const Json& r) {
         if (auto error = evaluation_error(r))
           log_line("webview: the desk's clipboard did not reach the browser: " + *error);
         else
           b.clipboard_sequence = now;
         then();
       });
}

void ChromiumHost::clipboard_from_browser(Browser& b) {
  if (!b.alive || !b.ready) return;
  send(b, "Runtime.evaluate",
       {{"expression", "navigator.clipboard.readText()"}, {"awaitPromise", true}, {"returnByValue", true}},
       b.root_session, [&b](const Json& r) {
         if (auto error = evaluation_error(r)) {
           log_line("webview: a page's copy did not reach the desk: " + *error);
           return;
         }
         const Json value =
             r.value("result", Json::object()).value("result", Json::object()).value("value", Json());
         if (!value.is_string()) return;
         if (set_desk_text(value.get<std::string>())) {
           b.clipboard_sequence = get_clipboard_sequence_number();  // the browser holds it already
         } else {
           log_line("webview: a page's copy did not reach the desk: the clipboard is held");
         }
       });
}

}  // namespace velmoth::platform::chromium
