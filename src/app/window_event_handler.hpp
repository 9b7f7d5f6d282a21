// The one handler the web-view shell calls for every event of every window of the program. It
// records each event in the event ring ("win:{label}:{event}"), remembers where the settings
// window was last placed and writes that to settings-window.json when the window closes, tells
// the dock how the terminal window stands ("term-win"), cleans up after the terminal and the
// settings window, starts the bars when the setup window goes away, passes scale changes on to
// the bar pages ("rescale") and turns a close request on a dock or vask window into the end of
// the program (exit code 0). `settings`, `preview`, `terminal` and `setup` close alone.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/builder.hpp"
#include "app/settings_window.hpp"
#include "core/event_ring.hpp"
#include "core/events.hpp"
#include "platform/webview.hpp"

namespace velmoth {

// The name an event is recorded under: "resized", "moved", "close", "destroyed", "focus",
// "blur", "scale", "drop", "theme".
std::string_view window_event_name(platform::WindowEventKind kind);

// What the handler acts on. Main thread.
struct WindowEventContext {
  platform::WebViewHost& host;
  EventSink& events;
  EventRing& ring;
  std::function<void()> exit_program;  // the exit sequence with code 0
  std::function<void()> start_bars;    // the bar set-up, off the main thread
  // Each may be empty: the step is skipped.
  std::function<void()> end_terminal_sessions;
  std::function<void()> forget_install_attempt;
};

// The settings window's pending placement and the terminal state last told, each behind its
// own lock.
class WindowEvents {
 public:
  explicit WindowEvents(std::string geometry_path);

  void on_window_event(WindowEventContext& c, const std::string& label, const platform::WindowEvent& event);

  // Writes the pending placement into the geometry file (unless the file already holds exactly
  // it) and empties the slot; a failed save is dropped. Any thread.
  void flush_settings_geometry();

  struct Pending {
    std::string key;
    WindowGeometry geometry;
    bool operator==(const Pending&) const = default;
  };
  std::optional<Pending> pending() const;

 private:
  void note_settings_geometry(const platform::WebViewHost& host);
  void report_terminal_state(WindowEventContext& c, bool open);

  const std::string path_;
  mutable std::mutex pending_mutex_;
  std::optional<Pending> pending_;
  std::mutex terminal_mutex_;
  std::string last_terminal_;
};

// The program's handler state, over settings_window_path().
WindowEvents& program_window_events();

// The application's window-event handler: program_window_events() acting on `app`.
void on_program_window_event(Application& app, const std::string& label, const platform::WindowEvent& event);

}  // namespace velmoth
