/*
 * Sorts each window event by its kind and then by the window's label, and turns it into saved
 * state, an event for a page or one of the callbacks in the context. on_program_window_event
 * builds that context afresh for each event and passes it to the single WindowEvents object, which
 * carries what must last between events. That is the settings window's latest placement, noted on
 * moves and resizes and written on close, and the last terminal state told, which keeps repeats
 * from being sent.
 */
#include "app/window_event_handler.hpp"

#include "app/bar_setup.hpp"
#include "apps/window_state.hpp"
#include "core/runtime.hpp"
#include "core/store.hpp"
#include "maint/update_state.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/window.hpp"
#include "terminal/terminal.hpp"

namespace velmoth {
namespace {

using platform::WindowEventKind;

// A label missing from this list, even an unknown one, makes its close request end the program, so
// a new window that may close alone has to be added here.
bool closes_alone(std::string_view label) {
  return label == "settings" || label == "preview" || label == "terminal" || label == "setup";
}

// "bar-2" and "top-2" match through the prefix with its hyphen; "barrel" does not.
bool is_bar_label(std::string_view label) {
  return label == "bar" || label == "top" ||
         (label.size() >= 4 && (label.starts_with("bar-") || label.starts_with("top-")));
}

}  // namespace

std::string_view window_event_name(WindowEventKind kind) {
  switch (kind) {
    case WindowEventKind::Resized: return "resized";
    case WindowEventKind::Moved: return "moved";
    case WindowEventKind::CloseRequested: return "close";
    case WindowEventKind::Destroyed: return "destroyed";
    case WindowEventKind::Focused: return "focus";
    case WindowEventKind::Blurred: return "blur";
    case WindowEventKind::ScaleChanged: return "scale";
    case WindowEventKind::DragDrop: return "drop";
    case WindowEventKind::ThemeChanged: return "theme";
    // The three drag names are also sent to pages, with "window:" in front, so changing one
    // changes an event name that pages listen for.
    case WindowEventKind::DragEnter: return "drag-enter";
    case WindowEventKind::DragOver: return "drag-over";
    case WindowEventKind::DragLeave: return "drag-leave";
  }
  // Reached just for a value outside the enumeration. The switch has no default, so a compiler can
  // point out a kind added without a name.
  return "other";
}

WindowEvents::WindowEvents(std::string geometry_path) : path_(std::move(geometry_path)) {}

void WindowEvents::on_window_event(WindowEventContext& c, const std::string& label,
                                   const platform::WindowEvent& event) {
  // Recorded before anything acts on it, so the ring already holds a close request when that
  // request ends the program.
  c.ring.record_window_event(label, window_event_name(event.kind));
  switch (event.kind) {
    case WindowEventKind::Resized:
      // A resize can mean that the window was minimised or restored, so its state is asked afresh.
      if (label == "terminal") report_terminal_state(c, true);
      if (label == "settings") note_settings_geometry(c.host);
      break;
    case WindowEventKind::Moved:
      if (label == "settings") note_settings_geometry(c.host);
      break;
    case WindowEventKind::CloseRequested:
      // The close itself goes ahead; a bar window is never closed alone.
      if (!closes_alone(label)) {
        if (c.exit_program) c.exit_program();
      } else if (label == "settings") {
        // Written here and again when the window is destroyed: a window destroyed without a close
        // request is still saved, and after a normal close the second call finds the slot empty.
        flush_settings_geometry();
      }
      break;
    case WindowEventKind::Destroyed:
      if (label == "terminal") {
        // The sessions end first, then the tab list is told as empty, then the window as closed.
        if (c.end_terminal_sessions) c.end_terminal_sessions();
        (void)emit_event(c.events, "term-tabs", Json::array());
        // False, because the window is gone and can no longer be asked for its state.
        report_terminal_state(c, false);
      } else if (label == "settings") {
        flush_settings_geometry();
        if (c.forget_install_attempt) c.forget_install_attempt();
      } else if (label == "setup") {
        if (c.start_bars) c.start_bars();  // does nothing when the bars already run
      }
      break;
    case WindowEventKind::Focused:
    case WindowEventKind::Blurred:
      if (label == "terminal") {
        report_terminal_state(c, true);
      } else if (event.kind == WindowEventKind::Blurred && (label == "bar" || label == "top")) {
        // The keyboard went to another program: there is nothing to give it back to.
        const auto foreground = platform::get_foreground_window();
        // When the keyboard moved to another window of this process, the remembered window is
        // kept; it is cleared when the foreground window belongs to a different process.
        if (platform::get_window_thread_process_id(foreground).process_id != platform::current_process_id())
          return_window().exchange(0);
      }
      break;
    case WindowEventKind::ScaleChanged:
      // Goes to the window whose scale changed and not to all bars, since bars on other monitors
      // can keep theirs.
      if (is_bar_label(label)) (void)emit_to_window(c.events, label, "rescale");
      break;
    case WindowEventKind::DragEnter:
    case WindowEventKind::DragOver:
    case WindowEventKind::DragLeave:
    case WindowEventKind::DragDrop: {
      // The window's drag-and-drop events reach its page as the shell's window events.
      Json payload = Json::object();
      payload["paths"] = event.paths;
      payload["position"] = Json{{"x", event.x}, {"y", event.y}};
      // A drop needs its name spelled out: it is recorded as "drop", which would give
      // "window:drop" here.
      const std::string name = event.kind == WindowEventKind::DragDrop
                                   ? "window:drag-drop"
                                   : "window:" + std::string(window_event_name(event.kind));
      (void)emit_value_to_window(c.events, label, name, payload);
      break;
    }
    case WindowEventKind::ThemeChanged: break;
  }
}

void WindowEvents::note_settings_geometry(const platform::WebViewHost& host) {
  // The window is built hidden and placed by the program before it is shown: only a placement
  // the user can have made counts, so a window closed without being moved writes nothing.
  if (!host.is_visible("settings").value_or(true)) return;
  // A minimised or maximised window has no rectangle worth restoring, so the placement noted
  // before stays pending. A state that cannot be read counts as neither.
  if (host.is_minimized("settings").value_or(false)) return;
  if (host.is_maximized("settings").value_or(false)) return;
  auto outer = host.outer_rect("settings");
  auto inner = host.inner_rect("settings");
  auto monitor = host.current_monitor("settings");
  if (!outer || !inner || !monitor) return;
  // The position is that of the outer frame, the size that of the inner area: a frame at 100, 80
  // around a 900 x 600 page is noted as {100, 80, 900, 600}. The key ties it to the monitor the
  // window is on.
  Pending noted{monitor_key(*monitor), {outer->x, outer->y, inner->width, inner->height}};
  // Locked for the assignment alone, after the host has been asked. Each placement replaces the
  // one before, so a long drag ends in one write.
  std::lock_guard lock(pending_mutex_);
  pending_ = std::move(noted);
}

void WindowEvents::flush_settings_geometry() {
  // Held through the write, so that a placement noted meanwhile waits for it.
  std::lock_guard lock(pending_mutex_);
  auto taken = std::exchange(pending_, std::nullopt);
  if (!taken) return;
  // The whole map is read back first, so the placements stored for other monitors survive the
  // save.
  GeometryMap map = read_window_geometry(path_);
  if (auto it = map.find(taken->key); it != map.end() && it->second == taken->geometry) return;
  map[taken->key] = taken->geometry;
  (void)save_json(path_, serialise_window_geometry(map));
}

std::optional<WindowEvents::Pending> WindowEvents::pending() const {
  std::lock_guard lock(pending_mutex_);
  return pending_;
}

void WindowEvents::report_terminal_state(WindowEventContext& c, bool open) {
  std::string state = "closed";
  if (open) {
    // Minimised is asked first and wins over focus; when neither answer can be read, the window
    // counts as "open".
    if (c.host.is_minimized("terminal").value_or(false))
      state = "minimised";
    else if (c.host.is_focused("terminal").value_or(false))
      state = "front";
    else
      state = "open";
  }
  {
    std::lock_guard lock(terminal_mutex_);
    // Comparing and storing under one lock keeps two threads from telling the same state twice.
    // The text starts empty, so the first report goes out whatever it says. The event is sent
    // after the lock is released.
    if (state == last_terminal_) return;
    last_terminal_ = state;
  }
  (void)emit_text_event(c.events, "term-win", state);
}

WindowEvents& program_window_events() {
  // Built on the first call, which is also when the path is asked for; later calls share the
  // object and its pending placement.
  static WindowEvents events(settings_window_path());
  return events;
}

void on_program_window_event(Application& app, const std::string& label, const platform::WindowEvent& event) {
  WindowEventContext c{app.host(), app, app.services().ring,   [&app] { app.exit(0); },
                       {},         {},  forget_install_attempt};
  c.end_terminal_sessions = term_close_all;
  c.start_bars = [&app] {
    // The shell asks to exit right after the last window is destroyed, and that request is
    // refused only while the bars have not been set up: the set-up starts after it.
    app.loop().post([weak = app.weak_from_this()] {
      // This task may run before the exit request has been queued, so it posts a second one that
      // lines up behind it. The last step then leaves the main thread for the bar set-up. Each
      // step holds the application weakly and does nothing once it is gone.
      if (auto a = weak.lock())
        a->loop().post([weak] {
          spawn_blocking([weak] {
            if (auto a = weak.lock()) build_bars(*a);
          });
        });
    });
  };
  program_window_events().on_window_event(c, label, event);
}

}  // namespace velmoth
