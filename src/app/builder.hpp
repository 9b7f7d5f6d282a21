// The application on the desktop web-view shell: the builder that installs the program's
// hooks, facilities and handlers, and the running application they act on. The application
// owns the main thread's loop, the windows, the page bridge (commands in, answers, events and
// channel messages out) and the run loop with its run events.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app_config.hpp"
#include "app/bridge_protocol.hpp"
#include "base/json.hpp"
#include "core/command_call.hpp"
#include "core/core_services.hpp"
#include "core/dispatcher.hpp"
#include "core/events.hpp"
#include "platform/single_instance.hpp"
#include "platform/webview.hpp"

namespace velmoth {

class Application;
using AppHandle = std::shared_ptr<Application>;

// A stream of messages to one page, created from the page's channel argument; any thread.
class Channel {
 public:
  Channel(std::weak_ptr<Application> app, std::string label, std::uint64_t id);
  // Nothing when the value is not a channel argument.
  static std::optional<Channel> from_arg(const AppHandle& app, const std::string& label, const Json& value);
  void send(const Json& message);
  // The message {member: text}; the text goes as text (a long one apart from the script, never
  // written as JSON on the way: what a terminal prints). Invalid UTF-8 arrives as U+FFFD.
  void send_text(std::string_view member, std::string_view text);
  // One message at a given index (the page puts messages in index order).
  void send_at(std::uint64_t index, const Json& message);
  // The end marker after the last message sent.
  void end();
  std::uint64_t id() const { return state_->id; }

 private:
  struct State {
    std::weak_ptr<Application> app;
    std::string label;
    std::uint64_t id;
    std::atomic<std::uint64_t> next{0};
  };
  std::shared_ptr<State> state_;
};

// Serves some page calls ahead of the dispatcher (the test rig's commands, a test harness):
// true when it took the call (and answers it through call.reply); false leaves the call as it
// was, and the dispatcher answers it.
using CommandFilter = std::function<bool(Application& app, Invoke& call)>;
using WindowEventHandler =
    std::function<void(Application& app, const std::string& label, const platform::WindowEvent& event)>;
using PageLoadHook =
    std::function<void(Application& app, const std::string& label, platform::PageLoadStage stage)>;
// A web view has been created for the window `label` (main thread).
using WebViewCreatedHook = std::function<void(Application& app, const std::string& label)>;
enum class AddressDecision { NoDecision, No, Yes };
// Asked whether an address that a window's page tried to reach is handed to the system's
// opener; the flag says the window itself already decided.
using PageAddressHook = std::function<AddressDecision(Application& app, const std::string& label, bool flag)>;
using SetupHook = std::function<std::expected<void, std::string>(Application& app)>;
using SecondLaunchCallback =
    std::function<void(Application& app, std::vector<std::string> args, std::string working_folder)>;
using ProcessFailedHandler =
    std::function<void(Application& app, const std::string& label, platform::ProcessFailureKind kind)>;

struct RunEvent {
  enum class Kind { Ready, ExitRequested, Exit };
  Kind kind = Kind::Ready;
  std::optional<int> code;  // ExitRequested: the exit code, none when the last window closed
  // ExitRequested without a code: keep running. Ignored for every other event.
  void prevent_exit() { prevented = true; }
  bool prevented = false;
};
using RunEventHandler = std::function<void(Application& app, RunEvent& event)>;

// The updater facility: its settings now, its checks and installs come with the updater.
struct UpdaterSettings {
  std::string public_key;
};

// The running application: the main thread's loop, the windows, the page bridge, and the core
// services with the dispatcher that every page call reaches (after the command filter, and
// apart from the shell's own `__` commands). Every call a page makes is answered exactly once.
class Application final : public EventSink, public std::enable_shared_from_this<Application> {
 public:
  struct Hooks {
    CommandFilter filter;
    WindowEventHandler window_event;
    PageLoadHook page_load;
    WebViewCreatedHook webview_created;
    PageAddressHook page_address;
    SetupHook setup;
    SecondLaunchCallback second_launch;
    ProcessFailedHandler process_failed;
  };

  Application(AppConfig config, Hooks hooks, std::shared_ptr<CoreServices> services,
              CommandHandlers handlers);
  ~Application() override;

  const AppConfig& config() const { return config_; }
  // The application's core services; its event outlet sends to this application's windows.
  CoreServices& services() const { return *services_; }
  const Dispatcher& dispatcher() const { return dispatcher_; }
  const UpdaterSettings& updater() const { return updater_; }
  platform::EventLoop& loop() { return loop_; }
  // The windows; main thread only.
  platform::WebViewHost& host() { return *host_; }
  bool on_main_thread() const { return loop_.on_loop_thread(); }
  // Runs `work` on the main thread (at once when called there).
  void run_on_main(std::function<void()> work);

  // Main thread: builds a window; its label must be new.
  std::expected<void, std::string> create_window(platform::WebViewWindowSpec spec);
  // Main thread: builds one of the declared windows of the configuration.
  std::expected<void, std::string> create_declared_window(const std::string& label);

  // Ends the application with `code`: the run events ExitRequested (with the code) and Exit
  // follow, then run() returns. Any thread.
  void exit(int code);
  // Asks to exit without a code (as when the last window closes); the run-event handler may
  // refuse. Any thread.
  void request_exit();

  // Runs the loop until the application exits; answers the exit code.
  int run(RunEventHandler on_run_event);

  // EventSink: delivered with the target to the page of every window (the page applies the
  // listener rule), except a ready page whose document has said which event names it listens
  // to (`__listening`) and not this one; a page still starting gets it once it is ready
  // (WebViewHost::post_event). The expression is built once per emission.
  void deliver(const EventTarget& target, std::string name,
               std::shared_ptr<const std::string> payload) override;
  std::vector<std::string> window_labels() const override;

  // Delivers a script to the page of one window's main frame (channel messages). Any thread.
  void post_to_page(const std::string& label, platform::PreparedScript script);
  void post_to_page(const std::string& label, std::string_view script) {
    post_to_page(label, platform::prepare_script(script));
  }

 private:
  friend class AppBuilder;
  void attach_host(std::unique_ptr<platform::WebViewHost> host);
  // A reply handle that settles call `id` of the document that sent it (a window's page or a
  // frame of it).
  ReplyHandle page_reply(const platform::PageSender& from, std::int64_t id);
  // A page's message: read at once when it is small and nothing its window sent earlier is
  // still on its way, else read on the blocking pool (one at a time per window, in arrival
  // order) and dispatched on the main thread afterwards, so that no long text holds the main
  // thread, a window's calls keep their order, and one window's long text holds up no other's.
  void on_page_message(const platform::PageSender& from, std::string payload);
  void read_queued_messages(const std::string& label);
  void on_page_call(const platform::PageSender& from, std::expected<PageCall, PageCallError> call);
  void on_shell_call(CommandRequest request, ReplyHandle reply);
  // `__listening` {names: [event name, ...]}: the names the sending document now has listeners
  // for (the whole set, each time it changes); null: every event, as for a document that never
  // said. Kept for the window's main-frame document only.
  void on_listening(const platform::PageSender& from, const CommandRequest& call, ReplyHandle reply);
  // Main thread: whether an event of this name goes to the window's page.
  bool listens(const std::string& label, const std::string& name) const;
  // Main thread: whether the window's ready page said it has listeners for this name.
  bool page_hears(const std::string& label, std::string_view name) const;
  // The event a page listens for to take its window's close requests itself.
  static constexpr std::string_view kCloseRequested = "window:close-requested";
  void on_window_event(const std::string& label, const platform::WindowEvent& event);
  void on_foreign_navigation(const std::string& label, const std::string& url);
  void finish_exit(int code);
  void refresh_labels();

  AppConfig config_;
  Hooks hooks_;
  std::shared_ptr<CoreServices> services_;
  Dispatcher dispatcher_;
  UpdaterSettings updater_;
  platform::EventLoop loop_;
  std::unique_ptr<platform::WebViewHost> host_;
  std::unique_ptr<platform::InstanceOwner> instance_;
  RunEventHandler on_run_event_;
  bool exiting_ = false;
  mutable std::mutex labels_mutex_;
  std::vector<std::string> labels_;
  // Messages read off the main thread, by window label: those waiting and whether a reader
  // runs (under the mutex), and (main thread only) how many were queued and are not yet
  // dispatched.
  struct ReadQueue {
    std::deque<std::pair<platform::PageSender, std::string>> waiting;
    bool reader_running = false;
  };
  std::mutex reading_mutex_;
  std::map<std::string, ReadQueue> to_read_;
  std::map<std::string, std::size_t> reads_in_flight_;
  // Main thread: by window label, the event names its main-frame document said it listens to.
  struct Listening {
    std::uint64_t document = 0;  // WebViewHost::MainDocument::serial
    std::set<std::string, std::less<>> names;
  };
  std::map<std::string, Listening> listening_;

  // What goes to a window's page leaves in the order it was sent. A large answer is written
  // (serialised, then made into its script) on the blocking pool, so that its size costs the
  // main thread nothing; whatever is sent to the same window after it waits behind it here
  // (main thread only; an entry lives while something waits).
  struct Outgoing {
    bool ready = false;
    std::function<void()> send;
  };
  std::map<std::string, std::deque<std::shared_ptr<Outgoing>>> outgoing_;
  // Main thread: sends now, or after what waits for the window.
  void send_in_order(const std::string& label, std::function<void()> send);
  // Main thread: a place in the window's order for what is still being written.
  std::shared_ptr<Outgoing> hold_place(const std::string& label);
  // Main thread: sends what has become ready at the head of the window's order.
  void send_ready(const std::string& label);
  void post_reply(const platform::PageSender& from, std::int64_t id, platform::PreparedScript script);
};

// What build() reports when the application does not come up.
struct BuildFailure {
  bool handed_over = false;  // another instance runs and took this start's arguments
  std::string message;
  bool not_taken = false;  // another instance runs but did not take them (message says why)
};

// The exit code of a second start whose arguments the running instance did not take.
inline constexpr int kHandOverNotTakenExitCode = 3;

class AppBuilder {
 public:
  AppBuilder();
  AppBuilder& on_page_load(PageLoadHook hook);
  AppBuilder& on_webview_created(WebViewCreatedHook hook);
  AppBuilder& on_page_address(PageAddressHook hook);
  AppBuilder& updater(UpdaterSettings settings);
  AppBuilder& single_instance(std::vector<std::string> args, SecondLaunchCallback callback);
  AppBuilder& on_window_event(WindowEventHandler handler);
  AppBuilder& command_filter(CommandFilter filter);
  // The handler slots of the application's dispatcher (all empty unless set: every command of
  // the table then answers "not built yet").
  AppBuilder& commands(CommandHandlers handlers);
  // The core services to use (a fresh set unless given).
  AppBuilder& services(std::shared_ptr<CoreServices> services);
  AppBuilder& on_process_failed(ProcessFailedHandler handler);
  AppBuilder& setup(SetupHook hook);
  AppBuilder& config(AppConfig config);
  // Where the pages come from (the embedded pages unless set).
  AppBuilder& assets(std::function<std::optional<platform::PageAsset>(std::string_view path)> source);
  // The host path under which the shared browser process keeps its profile.
  AppBuilder& web_data_folder(std::string host_path);
  AppBuilder& headless(bool on);

  // Claims the single instance, makes the application with its core services (their event
  // outlet, exit and focus hooks connected to it) and its dispatcher, makes the web-view host,
  // and runs the setup hook on this (the main) thread.
  std::expected<AppHandle, BuildFailure> build();

 private:
  AppConfig config_;
  Application::Hooks hooks_;
  CommandHandlers handlers_;
  std::shared_ptr<CoreServices> services_;
  UpdaterSettings updater_;
  std::optional<std::vector<std::string>> instance_args_;
  std::function<std::optional<platform::PageAsset>(std::string_view)> assets_;
  std::string web_data_folder_;
  std::optional<bool> headless_;
};

// The embedded pages, decompressed on request; a path not in the table is not served.
std::optional<platform::PageAsset> embedded_page(std::string_view path);

// The page-address rule of the vask windows: with the flag set no decision; for `top` and
// `top-*` windows "no" when the address is one of ours or on the local host, else "yes"; "yes"
// for every other window.
AddressDecision page_address_answer(const std::string& label, bool flag, const std::string& url);

// Whether an instance of the program is running for this user (for the process entry).
bool single_instance_marker_exists();

}  // namespace velmoth
