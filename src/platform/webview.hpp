// The web-view runtime and its windows, as the program's shell uses them: one browser process
// per data folder, windows by label that show pages of our own origin, a message channel from
// the page to native code, scripts from native code into the page, window operations, window
// events and process failures. Everything here runs on the main thread's event loop; other
// threads hand work to it with EventLoop::post.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace velmoth::platform {

// The main thread's loop: a queue of work that any thread may add to, run in order on the
// thread that called run().
class EventLoop {
 public:
  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Adds work to the queue; callable from any thread, also while the loop is not running.
  // Work posted after quit() is dropped.
  void post(std::function<void()> work);
  // Runs queued work until quit(); answers the code given to quit().
  int run();
  // Runs queued work until `done` answers true or the time-out passes (tests, start-up).
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Ends run() after the work that is running now; later posts are dropped.
  void quit(int code);
  bool quitting() const;
  // True on the thread inside run()/run_until(), or before any run when called on the
  // thread that made the loop.
  bool on_loop_thread() const;

 private:
  struct State;
  // One turn of the loop: one piece of work, or the thread's window messages and a sleep
  // until there is something to do or the deadline passes. False once quitting.
  bool turn(std::chrono::steady_clock::time_point deadline, bool& timed_out);
  std::unique_ptr<State> state_;
};

// A window's own icon: straight RGBA pixels, rows top down.
struct WindowIcon {
  int width = 0;
  int height = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> rgba;
};

// Where a window shows up and how.
struct WebViewWindowSpec {
  std::string label;
  std::string url;  // full address; a page of ours is "<origin>/<path>"
  std::string title;
  int width = 800;  // inner size, logical pixels
  int height = 600;
  std::optional<int> x;  // outer position, logical pixels; centred on the primary monitor when absent
  std::optional<int> y;
  int min_width = 0;
  int min_height = 0;
  bool visible = true;
  bool focused = true;
  bool always_on_top = false;
  bool transparent = false;
  bool frameless = false;
  bool skip_taskbar = false;
  bool resizable = true;
  // Script run at the start of every document of the window, before the page's own scripts.
  std::string init_script;
  // A data folder of its own (host path): the window gets its own browser process.
  std::optional<std::string> data_folder;
  // Extra browser arguments, one text with blank-separated switches. Windows that share a
  // browser process share the arguments of the first one that started it.
  std::string browser_args;
  // None: the shell's default icon.
  std::optional<WindowIcon> icon;
};

enum class WindowEventKind {
  Resized,
  Moved,
  CloseRequested,
  Destroyed,
  Focused,
  Blurred,
  ScaleChanged,
  DragDrop,
  ThemeChanged,
  // Files dragged from another program over a window whose external drop is off: the window's
  // own drag-and-drop events (the pointer in page pixels in x, y; the files with enter and drop).
  DragEnter,
  DragOver,
  DragLeave,
};

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::Resized;
  int x = 0, y = 0;                // Moved: outer position, physical pixels; Drag*: the pointer
  unsigned width = 0, height = 0;  // Resized: inner size, physical pixels
  double scale = 1.0;              // ScaleChanged
  std::vector<std::string> paths;  // DragEnter, DragDrop
  bool dark = false;               // ThemeChanged
};

struct MonitorInfo {
  std::string name;
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
  int work_x = 0, work_y = 0;
  unsigned work_width = 0, work_height = 0;
  double scale = 1.0;
};

struct WindowRect {
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
};

enum class PageLoadStage { Started, Finished };

// One file of the pages: its bytes and its media type.
struct PageAsset {
  std::string bytes;
  std::string mime;
};

// Which process of a web view failed. The values are the kinds' numbers in the crash log.
enum class ProcessFailureKind : std::uint8_t {
  browser_exited = 0,   // the browser process (every web view of its data folder) ended
  renderer_exited = 1,  // the page's render process ended
  other = 2,            // any other process of the web view
};

struct WebViewHostOptions {
  // The one origin our pages are served from, "https://velmoth.localhost".
  std::string origin;
  // Host path under which each browser process of the default data folder keeps its profile.
  std::string default_data_folder;
  // The browser binary; empty: the installed runtime's own (stand-in: the host's Chromium binary,
  // never its launcher script).
  std::string browser_path;
  bool headless = true;
  // The page files by path ("/index.html"); nothing for a path that is not ours.
  std::function<std::optional<PageAsset>(std::string_view path)> assets;
  // Sent with every page document of our origin.
  std::string content_security_policy;
};

// Which document sent a message: its window, and the number the host gave that document (the
// page of the window's main frame, or of a frame in it). A document of the same window that
// comes later (a reload, a frame navigated elsewhere) has another number.
struct PageSender {
  std::string label;
  std::int64_t document = 0;
};

// What the host reports. Every handler is called on the main thread.
struct WebViewHandlers {
  // A message a page sent through its binding: from the main frame of a window showing our
  // origin, or from a frame of our origin whose every frame above it up to that main frame is
  // of our origin too. A frame posts with its window's label. Anything else is refused. A text
  // the page posted in pieces (the page bridge's long messages) arrives joined, as one message.
  std::function<void(const PageSender& from, std::string payload)> on_message;
  std::function<void(const std::string& label, const WindowEvent& event)> on_window_event;
  // A process of the window's web view failed.
  std::function<void(const std::string& label, ProcessFailureKind kind)> on_process_failed;
  std::function<void(const std::string& label, PageLoadStage stage, const std::string& url)> on_page_load;
  // A navigation of a window's page to an address outside our origin (not carried out).
  std::function<void(const std::string& label, const std::string& url)> on_foreign_navigation;
};

// A script made ready once for any number of pages: `prepare_script` (any thread, no host needed)
// turns it into the form the browser takes it in, so that posting it to each window costs no
// further pass over its text. Copies share the prepared text.
class PreparedScript {
 public:
  PreparedScript() = default;
  // The prepared text's size in bytes (what a window holding it keeps).
  std::size_t size() const { return (form_ ? form_->size() : 0) + (text_ ? text_->size() : 0); }
  const std::string& form() const;
  // For a script of `prepare_parsed_script` or `prepare_text_script` whose text goes to the page
  // apart (a large one): that text in the form the host carries it in; null otherwise, when
  // form() is the whole script.
  const std::shared_ptr<const std::string>& text() const { return text_; }
  // Whether text() is packed (a JSON text, which packs well) rather than the text as it is.
  bool text_packed() const { return packed_; }

 private:
  friend PreparedScript prepare_script(std::string_view script);
  friend PreparedScript prepare_parsed_script(std::string_view head, std::string_view json_text,
                                              std::string_view tail);
  friend PreparedScript prepare_text_script(std::string_view head, std::string_view text,
                                            std::string_view tail);
  std::shared_ptr<const std::string> form_;
  std::shared_ptr<const std::string> text_;
  bool packed_ = false;
};
PreparedScript prepare_script(std::string_view script);
// The script `head` JSON.parse(<json_text as a string>) `tail`: the way a large value reaches a
// page. The host may carry a large text to the page apart from the script (as a body the page
// fetches), so that no one message of the page's renderer is large; the script then reads it.
PreparedScript prepare_parsed_script(std::string_view head, std::string_view json_text,
                                     std::string_view tail);
// The script `head` <text as a string> `tail`, for a text that is no JSON value (a terminal's
// output): a long text may go apart as it is, UTF-8, read by the page without a parse, so that
// neither its page nor the program spends a pass over it on escapes. Invalid UTF-8 in `text`
// reaches the page as U+FFFD.
PreparedScript prepare_text_script(std::string_view head, std::string_view text, std::string_view tail);

class WebViewHost {
 public:
  virtual ~WebViewHost() = default;

  // Starts building the window; it exists (for queries and operations) at once, its page
  // loads later. Fails for a label in use or a browser process that cannot start.
  virtual std::expected<void, std::string> create_window(const WebViewWindowSpec& spec) = 0;
  virtual bool has_window(const std::string& label) const = 0;
  virtual std::vector<std::string> labels() const = 0;

  // Operations; each answers an error text when the window does not exist.
  virtual std::expected<void, std::string> show(const std::string& label) = 0;
  virtual std::expected<void, std::string> hide(const std::string& label) = 0;
  virtual std::expected<void, std::string> minimize(const std::string& label) = 0;
  virtual std::expected<void, std::string> unminimize(const std::string& label) = 0;
  virtual std::expected<void, std::string> maximize(const std::string& label) = 0;
  virtual std::expected<void, std::string> unmaximize(const std::string& label) = 0;
  // Asks the window to close: CloseRequested, then (unless prevent_close() was called from
  // the handler) Destroyed.
  virtual std::expected<void, std::string> close(const std::string& label) = 0;
  virtual void prevent_close(const std::string& label) = 0;
  // Destroys the window without asking.
  virtual std::expected<void, std::string> destroy(const std::string& label) = 0;
  virtual std::expected<void, std::string> set_position(const std::string& label, int x, int y) = 0;
  virtual std::expected<void, std::string> set_size(const std::string& label, unsigned width,
                                                    unsigned height) = 0;
  virtual std::expected<void, std::string> set_always_on_top(const std::string& label, bool on) = 0;
  virtual std::expected<void, std::string> focus(const std::string& label) = 0;
  virtual std::expected<void, std::string> reload(const std::string& label) = 0;

  // Queries.
  virtual std::expected<bool, std::string> is_visible(const std::string& label) const = 0;
  virtual std::expected<bool, std::string> is_minimized(const std::string& label) const = 0;
  virtual std::expected<bool, std::string> is_maximized(const std::string& label) const = 0;
  virtual std::expected<bool, std::string> is_focused(const std::string& label) const = 0;
  virtual std::expected<double, std::string> scale_factor(const std::string& label) const = 0;
  virtual std::expected<std::int64_t, std::string> native_handle(const std::string& label) const = 0;
  virtual std::expected<WindowRect, std::string> outer_rect(const std::string& label) const = 0;
  virtual std::expected<WindowRect, std::string> inner_rect(const std::string& label) const = 0;
  virtual std::expected<MonitorInfo, std::string> current_monitor(const std::string& label) const = 0;
  virtual std::expected<std::string, std::string> current_url(const std::string& label) const = 0;
  virtual std::vector<MonitorInfo> monitors() const = 0;

  // Runs a script in the page of the window's main frame when the page shown is one of ours;
  // dropped otherwise (a page still loading, another origin, a closed window). Never waits.
  // In order with post_event's scripts and answers.
  virtual void post_script(const std::string& label, PreparedScript script) = 0;
  // An event's script for the page of the window's main frame. A page still starting (its
  // document not made yet, or its scripts not yet run to the end: before DOMContentLoaded has
  // been handled) gets its events once it is ready, in the order they were posted; a ready page
  // gets them once the main loop's work queued before them is done (what comes for one page
  // meanwhile, events and answers, may reach it together, each script still run on its own and
  // in order). A page that starts again (a reload, a browser started again) holds anew.
  // At most kHeldEvents events and kHeldEventBytes bytes of them are held per window: past
  // either, the oldest are dropped, and the log says how many once the page is ready.
  static constexpr std::size_t kHeldEvents = 512;
  static constexpr std::size_t kHeldEventBytes = 16u << 20;
  virtual void post_event(const std::string& label, PreparedScript script) = 0;
  // The document of the window's main frame while it shows one of our pages (`id`: the
  // `document` of what that page sends; 0 when none), a number no other main-frame document of
  // this host has had (`serial`; ids can come again when a browser starts again), and whether
  // that page is ready in post_event's sense.
  struct MainDocument {
    std::int64_t id = 0;
    std::uint64_t serial = 0;
    bool ready = false;
  };
  virtual MainDocument main_document(const std::string& label) const = 0;
  // A script for the one document that sent a message (an answer the page waits for), dropped
  // once that document is gone; it goes as post_event's scripts do, in order with them. When the
  // page's browser refuses it or the script throws, `refused` (if any) runs on the main thread
  // with the reason. Prepared (`prepare_script`) by the caller, so that a large answer's pass over
  // its text need not be made on the main thread.
  virtual void post_script_checked(const PageSender& to, PreparedScript script,
                                   std::function<void(std::string reason)> refused) = 0;

  // A picture of the window's page as PNG bytes, handed to `done` on the main thread.
  virtual void capture_png(const std::string& label,
                           std::function<void(std::expected<std::string, std::string>)> done) = 0;

  // Window events that come from the desktop rather than from an operation (the desk's scale
  // and theme changes, file drops); delivered like every other window event.
  virtual void raise_window_event(const std::string& label, const WindowEvent& event) = 0;
  // ICoreWebView2Controller4::put_AllowExternalDrop: with it off, files dragged in from another
  // program are not handled by the page's own drop handling but reach the window's drag-and-drop
  // events. On by default. A host without the setting answers its error.
  virtual std::expected<void, std::string> set_allow_external_drop(const std::string& label, bool allow) {
    (void)label;
    (void)allow;
    return std::unexpected(std::string("the web view has no external drop setting"));
  }

  // The process number of the browser process serving the window (diagnostics, tests).
  virtual std::optional<ProcessId> browser_pid(const std::string& label) const = 0;

  // Ends every browser process and forgets every window; no events are sent.
  virtual void shutdown() = 0;
};

// The Chromium host of the stand-in (DevTools protocol over a pipe).
std::unique_ptr<WebViewHost> make_webview_host(EventLoop& loop, WebViewHostOptions options,
                                               WebViewHandlers handlers);

// True when the browser should show real windows: a display is there and headful mode is asked for.
bool webview_headful_wanted();

}  // namespace velmoth::platform
