// The web-view host of the stand-in: Chromium driven over the DevTools protocol.
//
// One browser process per data folder. Each browser gets a hidden root page; every window is
// a popup that the root opens with window.open(url, label, "popup,left,top,width,height"), so
// that it is a real browser window (screenshots of windows made by Target.createTarget never
// finish in this Chromium). New targets are attached paused, and each window's session is set
// up before its first request: request interception (our origin's pages come from the page
// files, nothing else is loaded), the page-to-native binding and the window's start-up script.
//
// This header holds what the host's parts share: the browser and window records and the host
// class. Its members are defined by concern:
//   chromium_host.cpp          the host's life, windows made and closed, protocol messages
//                              (targets attached, crashed, gone) and make_webview_host
//   chromium_browser.cpp       browser processes, their start arguments, the root page that
//                              opens the windows
//   chromium_bridge.cpp        a window's page session: set-up, binding calls in, scripts out
//   chromium_page_serving.cpp  request interception serving our origin's pages
//   chromium_windows.cpp       window operations and queries, mirrored between the desk and
//                              the browser
//   chromium_input.cpp         the user's pointer and keys from the desk, into the pages
//   chromium_paints.cpp        the pages' own frames told to the desk while someone watches
//   chromium_clipboard.cpp     the desk's clipboard and the browser's kept in step for the pages
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/js_string.hpp"
#include "base/json.hpp"
#include "platform/standin/microphone_control.hpp"
#include "platform/standin/webview/cdp_pipe.hpp"
#include "platform/standin/webview/host_desk.hpp"
#include "platform/webview.hpp"
#include "platform/win_types.hpp"

namespace velmoth::platform::chromium {

using webview_host::DeskWindowState;

inline WindowEvent plain_event(WindowEventKind kind) {
  WindowEvent e;
  e.kind = kind;
  return e;
}
inline WindowEvent resized_event(unsigned width, unsigned height) {
  WindowEvent e = plain_event(WindowEventKind::Resized);
  e.width = width;
  e.height = height;
  return e;
}
inline WindowEvent moved_event(int x, int y) {
  WindowEvent e = plain_event(WindowEventKind::Moved);
  e.x = x;
  e.y = y;
  return e;
}

inline std::string unexpected_window(const std::string& label) { return "window not found: " + label; }

struct Browser;

// A JSON text longer than this goes to its page apart from its script (prepare_parsed_script):
// the page fetches it (gzipped) from the host's own address for it, and the script then parses it.
inline constexpr std::size_t kValueApartBytes = 128 * 1024;
// A plain text longer than this goes apart too (prepare_text_script), as it is: the renderer
// scans a string written into a script slowly (a terminal's 256 KiB took it 60 ms under load, and
// every page waited), while a fetched body costs it a few fixed steps and a decode.
inline constexpr std::size_t kTextApartBytes = 16 * 1024;
// Where a page fetches a value that goes apart (under our origin), followed by its token.
inline constexpr std::string_view kValuePath = "/__velmoth/value/";
// The most script text one message of batched scripts holds (Browser::batches); a longer script
// goes alone.
inline constexpr std::size_t kBatchBytes = 64 * 1024;

struct Window {
  WebViewWindowSpec spec;
  Browser* browser = nullptr;
  std::string session;
  std::string target;
  std::string url;
  std::optional<long long> browser_window_id;
  int our_context = 0;                // our origin's main-frame default context, 0 when none
  std::uint64_t document_serial = 0;  // of the document our_context belongs to (main_document)
  // The page's frames as the browser reports them: each frame's parent, and the default
  // context of the document a frame of our origin shows now (the main frame's included).
  std::map<std::string, std::string> frame_parent;
  std::map<std::string, int> frame_context;
  // Events for the main frame's page, held while it starts (until DOMContentLoaded has run).
  bool page_ready = false;
  std::deque<PreparedScript> held_events;
  std::size_t held_bytes = 0;
  std::size_t held_dropped = 0;  // since the page was last ready
  std::int64_t handle = 0;
  DeskWindowState state;
  bool focused = false;
  double scale = 1.0;
  bool close_prevented = false;
  bool opened = false;  // its target exists
  int open_attempts = 0;
  bool external_drop = true;  // files from other programs go to the page's own drop handling
  bool casting = false;       // its page's frames are heard (chromium_paints.cpp)
  std::string last_cast;      // the last frame heard, to tell a new drawing from the same again
};

struct Browser {
  std::string key;  // data folder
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
  long long windows_opened = 0;  // names each popup afresh
  std::unordered_map<long long, std::function<void(const Json&)>> callbacks;
  std::deque<std::string> pending_opens;  // labels opened, waiting for their target
  std::deque<std::string> waiting_root;   // labels to open once the root page is there
  // The window the root page is opening. The next one is opened once this one's `window.open`
  // has answered (one run while another is under way answers null) and its page has started or
  // stopped loading (or the window is gone): the windows' pages load on one renderer, one after
  // another in the order asked for, so the first window's page is not held up by the next's.
  struct Opening {
    std::string label;
    bool answered = false;
    bool started = false;
  };
  std::optional<Opening> opening;
  // What goes to a page while a large value of its is being fetched (chromium_bridge.cpp), by
  // session, in the order it was sent: a value's script waits for its fetch, everything else for
  // what is before it. Each value's fetch starts when the value is sent, beside the others.
  struct Outgoing {
    bool ready = false;
    std::function<void()> send;
  };
  std::unordered_map<std::string, std::deque<std::shared_ptr<Outgoing>>> fetching;
  // The values waiting for their page's fetch, by token: the session that may fetch it once,
  // and the text as the browser takes a body (base64).
  struct Value {
    std::string session;
    std::shared_ptr<const std::string> body;
  };
  std::unordered_map<std::string, Value> values;
  // By session, the scripts for its document (answers, events) that came since the loop last
  // turned, sent together as one message once the work queued before them is done, or before
  // anything else is sent to this browser: every message costs the renderer the pages share a
  // task of its own and its protocol work, so that a burst of answers (the icons of a redrawn
  // row) held the other pages' answers behind as many tasks. At most kBatchBytes of scripts go
  // in one message.
  struct Batch {
    std::int64_t context = 0;
    std::size_t bytes = 0;
    std::vector<std::pair<std::string, std::function<void(const Json&)>>> scripts;  // escaped
  };
  std::unordered_map<std::string, Batch> batches;
  bool batch_flush_posted = false;
  // What the browser's own window frame takes (headful: title bar and borders), added to the
  // bounds so that pages get the size their windows ask for.
  std::optional<std::pair<int, int>> frame;
  // The desk's clipboard sequence number whose text the browser's clipboard holds (none: not
  // known, as after a start).
  std::optional<std::uint32_t> clipboard_sequence;
};

// A key press that pastes in a page (Ctrl+V, Ctrl+Shift+V, Shift+Insert).
bool is_paste_key(const webview_host::DeskInput& in);

class ChromiumHost final : public WebViewHost {
 public:
  ChromiumHost(EventLoop& loop, WebViewHostOptions options, WebViewHandlers handlers);
  ~ChromiumHost() override;
  std::expected<void, std::string> create_window(const WebViewWindowSpec& spec) override;
  bool has_window(const std::string& label) const override { return windows_.contains(label); }
  std::vector<std::string> labels() const override;
  std::expected<void, std::string> show(const std::string& label) override;
  std::expected<void, std::string> hide(const std::string& label) override;
  std::expected<void, std::string> minimize(const std::string& label) override;
  std::expected<void, std::string> unminimize(const std::string& label) override;
  std::expected<void, std::string> maximize(const std::string& label) override;
  std::expected<void, std::string> unmaximize(const std::string& label) override;
  std::expected<void, std::string> close(const std::string& label) override;
  void prevent_close(const std::string& label) override;
  std::expected<void, std::string> destroy(const std::string& label) override;
  std::expected<void, std::string> set_position(const std::string& label, int x, int y) override;
  std::expected<void, std::string> set_size(const std::string& label, unsigned width,
                                            unsigned height) override;
  std::expected<void, std::string> set_always_on_top(const std::string& label, bool on) override;
  std::expected<void, std::string> focus(const std::string& label) override;
  std::expected<void, std::string> reload(const std::string& label) override;
  std::expected<bool, std::string> is_visible(const std::string& label) const override;
  std::expected<bool, std::string> is_minimized(const std::string& label) const override;
  std::expected<bool, std::string> is_maximized(const std::string& label) const override;
  std::expected<bool, std::string> is_focused(const std::string& label) const override;
  std::expected<double, std::string> scale_factor(const std::string& label) const override;
  std::expected<std::int64_t, std::string> native_handle(const std::string& label) const override;
  std::expected<WindowRect, std::string> outer_rect(const std::string& label) const override;
  std::expected<WindowRect, std::string> inner_rect(const std::string& label) const override;
  std::expected<MonitorInfo, std::string> current_monitor(const std::string& label) const override;
  std::expected<std::string, std::string> current_url(const std::string& label) const override;
  std::vector<MonitorInfo> monitors() const override { return desk_->monitors(); }
  void post_script(const std::string& label, PreparedScript script) override;
  void post_event(const std::string& label, PreparedScript script) override;
  MainDocument main_document(const std::string& label) const override;
  void post_script_checked(const PageSender& to, PreparedScript script,
                           std::function<void(std::string reason)> refused) override;
  void capture_png(const std::string& label,
                   std::function<void(std::expected<std::string, std::string>)> done) override;
  void raise_window_event(const std::string& label, const WindowEvent& event) override;
  std::expected<void, std::string> set_allow_external_drop(const std::string& label, bool allow) override;
  std::optional<ProcessId> browser_pid(const std::string& label) const override;
  void shutdown() override;

 private:
  // ---- browsers and their root page (chromium_browser.cpp) ----
  std::expected<Browser*, std::string> browser_for(const std::string& key, const std::string& args);
  std::expected<void, std::string> start_browser(Browser& b);
  std::expected<void, std::string> restart_browser(Browser& b);
  void on_browser_closed(Browser& b);
  // Ends the browser of a data folder of its own once it serves no window (as the runtime ends
  // an environment's browser with its last web view); the shared one lives with the host.
  void stop_if_unused(const std::string& key);
  void send(Browser& b, const std::string& method, Json params, const std::string& session = {},
            std::function<void(const Json&)> callback = nullptr);
  void open_popup(Browser& b, const std::string& label);
  void open_next(Browser& b);
  // A step of the window being opened (Browser::opening); the next is opened after both.
  enum class OpenStep { answered, started };
  void open_progress(Browser& b, const std::string& label, OpenStep step);
  void on_root_message(Browser& b, const std::string& method, const Json& params);
  // The machine's microphone (standin/microphone_control.hpp) as the browser's permission for
  // our origin and the devices the pages list and open; an unplug takes the permission away
  // first, which ends the captures running now. `done` runs once the browser answered.
  void tell_microphone(Browser& b, const standin::MicrophoneChange& change, std::function<void()> done);
  // The start-up script part that makes a page's device list and opens follow the machine's
  // microphone (plugged in or out while the browser runs), as it stands now.
  static std::string microphone_script();

  // ---- protocol messages: targets and sessions (chromium_host.cpp) ----
  void on_message(Browser& b, Json m);
  void on_attached(Browser& b, const Json& params);

  // ---- a window's page: its session set up, binding calls in (chromium_bridge.cpp) ----
  // One message as the pipe read it: a page's binding call goes to its window, anything else
  // to on_message.
  void on_pipe_message(Browser& b, cdp::Incoming in);
  void on_binding_called(Window& w, const std::string& name, std::int64_t context, std::string payload);
  // Runs `script` in the page's context `context`: the message written as text, the script
  // escaped once into it.
  void evaluate(Browser& b, const std::string& session, std::int64_t context, std::string_view script,
                std::function<void(const Json&)> callback = nullptr);
  // The same with the script already escaped.
  // `batched`: a script that stands alone (an answer, an event) may share its message with the
  // scripts for the same document sent in the same turn of the loop (Browser::batches).
  void evaluate_escaped(Browser& b, const std::string& session, std::int64_t context,
                        std::string_view escaped_script, std::function<void(const Json&)> callback = nullptr,
                        bool batched = false);
  // A prepared script; the page fetches the text of one whose text goes apart first
  // (fetch_value). Whatever comes for the page meanwhile waits, and follows in order; the fetches
  // of several such scripts run side by side.
  void evaluate_prepared(Browser& b, const std::string& session, std::int64_t context,
                         const PreparedScript& script, std::function<void(const Json&)> callback = nullptr);
  void send_evaluate(Browser& b, const std::string& session, std::int64_t context,
                     std::string_view escaped_script, std::function<void(const Json&)> callback);
  // Adds a script to its session's batch (Browser::batches), sending the batch first when it is
  // for another document of the session or would grow past kBatchBytes.
  void batch_evaluate(Browser& b, const std::string& session, std::int64_t context,
                      std::string_view escaped_script, std::function<void(const Json&)> callback);
  // Sends every batch: one script as it is, several as one script that runs each in turn (a
  // script that throws does not keep the next from running) and says which threw, so that each
  // script's callback hears what it would have heard alone.
  void flush_batches(Browser& b);
  void send_batch(Browser& b, const std::string& session, Browser::Batch batch);
  void fetch_value(Browser& b, const std::string& session, std::int64_t context, PreparedScript script,
                   std::function<void(const Json&)> callback, std::shared_ptr<Browser::Outgoing> place);
  // Sends what has become ready at the head of the session's order.
  void send_fetched(Browser& b, const std::string& session);
  // Sets the window's clear background and waits for the page to draw two frames, `rounds` times
  // over, then calls `then` (with the last answer).
  void set_background_then(const Window& w, int rounds, std::function<void(const Json&)> then);
  void set_up_window(Browser& b, Window& w, const std::string& session, const std::string& target);
  void on_window_message(Browser& b, Window& w, const std::string& method, Json& params);
  // Whether a binding call from the context may reach the program: a default context of our
  // origin in a frame whose every frame up to the main frame shows our origin.
  bool is_our_document(const Window& w, int context) const;
  void forget_contexts(Window& w);
  // The window's page is ready for events: what was held for it goes in, in order.
  void page_ready(Browser& b, Window& w);

  // ---- request interception (chromium_page_serving.cpp) ----
  void serve(Browser& b, Window& w, const Json& params);
  // Answers a request of our origin with 404.
  void not_found(Browser& b, const Window& w, const std::string& request_id);
  // A value's fetch (kValuePath): its body once, to the session it was made for; 404 otherwise.
  void serve_value(Browser& b, Window& w, const std::string& request_id, std::string_view token);

  // ---- windows: looked up (chromium_host.cpp) ----
  Window* window_by_session(Browser& b, const std::string& session);
  Window* window_by_target(Browser& b, const std::string& target);
  Window* window_by_target_opener(Browser& b, const std::string& opener) {
    return window_by_target(b, opener);
  }

  // ---- windows: operations, and mirrored between the desk and the browser (chromium_windows.cpp) ----
  template <class F>
  std::expected<void, std::string> with_window(const std::string& label, F&& f) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::unexpected(unexpected_window(label));
    f(it->second);
    return {};
  }
  template <class F>
  auto query(const std::string& label, F&& f) const
      -> std::expected<decltype(f(std::declval<const Window&>())), std::string> {
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::unexpected(unexpected_window(label));
    return f(it->second);
  }
  void fire(const std::string& label, const WindowEvent& event);
  void blur(std::string label);
  void focus_window(const std::string& label);
  MonitorInfo primary_monitor() const;
  MonitorInfo monitor_for(const Window& w) const;
  WindowRect effective_rect(const Window& w) const;
  void mirror(Window& w);
  void mirror_browser(Window& w);
  void measure_frame(Browser& b, Window& w);
  void on_desk_changed(Hwnd h);
  // The window's page as PNG bytes for the desk's screen picture, or nothing; on the loop.
  void capture_desk_window(Hwnd h, std::function<void(std::optional<std::string>)> done);

  // ---- the user's input from the desk, into the pages (chromium_input.cpp) ----
  // Hands one event to the page of the window `h` through the protocol's input domain; `done`
  // runs once the page took it, or with why not. On the loop.
  void deliver_input(Hwnd h, const webview_host::DeskInput& input,
                     std::function<void(std::expected<void, std::string>)> done);

  // ---- the machine's clipboard for the pages (chromium_clipboard.cpp) ----
  // The start-up script part that tells the host when a page copied and asks it before a page
  // reads the clipboard.
  static std::string clipboard_script();
  // The browser lets our origin's pages (and the root page) use its clipboard.
  void set_up_clipboard(Browser& b);
  // A page's word through the clipboard binding: "copied", or "sync <n>" (answered with
  // `__velmothClipSynced(n)` once the browser holds the desk's text).
  void on_clipboard_call(Window& w, std::int64_t context, const std::string& payload);
  // The desk's text into the browser's clipboard when the desk changed since it was last put
  // there; `then` runs once the browser holds it (or at once, when there is nothing to do).
  void clipboard_to_browser(Browser& b, std::function<void()> then);
  // The browser's clipboard text onto the desk.
  void clipboard_from_browser(Browser& b);

  // ---- the pages' frames for a watched screen picture (chromium_paints.cpp) ----
  // Listens for the frames of the window's page while the desk's picture is watched.
  void watch_paints(Window& w);
  // One frame of a page: acknowledged, and told to the desk, or the listening ends once nobody
  // watches.
  void on_screencast_frame(Browser& b, Window& w, const Json& params);

  EventLoop& loop_;
  WebViewHostOptions options_;
  WebViewHandlers handlers_;
  std::unique_ptr<webview_host::HostDesk> desk_;
  std::shared_ptr<ChromiumHost*> alive_;
  std::map<std::string, std::unique_ptr<Browser>> browsers_;
  // Browsers being stopped, by data folder, ready once the process is gone: a browser started on
  // a folder whose last browser has not left yet finds its profile in use and ends at once (exit
  // code 21), so a new one waits for it.
  std::map<std::string, std::shared_future<void>> leaving_;
  std::map<std::string, Window> windows_;
  std::uint64_t documents_made_ = 0;  // main-frame documents seen: the last serial given
  std::string focused_;
};

}  // namespace velmoth::platform::chromium
