// Events from native code to the pages. An event is a name, a JSON payload and a target:
// every window, or the windows of one label. Any thread may emit; the payload is serialised
// once per emission and delivered later on the main thread's loop, to each page listener
// whose own target admits it (listener_receives). Nothing is queued for windows that open
// later or pages that are not listening.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace velmoth {

// One emission's target: every window (no label) or one window label.
using EventTarget = std::optional<std::string>;

// Where emissions go: the application. deliver() must not block and may be called from any
// thread; `payload` is the JSON text, shared by every window it reaches.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void deliver(const EventTarget& target, std::string name,
                       std::shared_ptr<const std::string> payload) = 0;
  // The labels of the open windows, in the order of the window list.
  virtual std::vector<std::string> window_labels() const = 0;
};

// Letters and digits of any script, and "-", "/", ":", "_"; at least one character.
bool is_valid_event_name(std::string_view name);

// The delivery rule: a listener whose own target is "any" (no label) receives every event of
// its name; an emission to every window reaches every listener; an emission to a label
// reaches the listeners whose target is that label.
bool listener_receives(const EventTarget& listener_target, const EventTarget& emission_target);

using EmitResult = std::expected<void, std::string>;

// Emits `payload_json` (already serialised) to `target`: the one place that checks the name.
EmitResult emit_serialised(EventSink& app, const EventTarget& target, std::string_view name,
                           std::string payload_json);

EmitResult emit_to_all(EventSink& app, std::string_view name);
EmitResult emit_event(EventSink& app, std::string_view name, const Json& value);
EmitResult emit_text_event(EventSink& app, std::string_view name, std::string_view text);
EmitResult emit_to_window(EventSink& app, std::string_view label, std::string_view name);
EmitResult emit_text_to_window(EventSink& app, std::string_view label, std::string_view name,
                               std::string_view text);
EmitResult emit_value_to_window(EventSink& app, std::string_view label, std::string_view name,
                                const Json& value);
EmitResult emit_flag_to_window(EventSink& app, std::string_view label, std::string_view name, bool flag);
EmitResult emit_to_top(EventSink& app, std::string_view name, std::uint64_t count);
// To `top`, then to each window whose label begins "top-", in the order of the window list.
EmitResult emit_to_vasks(EventSink& app, std::string_view name);

// Where the core services send their events: the application's sink, held weakly, so that an
// emission before the application is connected or after it is gone reaches nobody (and
// changes nothing). Any thread; connect() is meant for the application builder, once.
class EventOutlet {
 public:
  EventOutlet() = default;
  // A copy reaches the same application as the original did when copied, and lives on its own:
  // what a task that may outlive the core services captures instead of a pointer to them.
  EventOutlet(const EventOutlet& other);
  EventOutlet& operator=(const EventOutlet&) = delete;

  void connect(std::weak_ptr<EventSink> sink);
  void emit_all(std::string_view name, const Json& payload = nullptr) const;
  void emit_to(std::string_view label, std::string_view name, const Json& payload = nullptr) const;
  // The labels of the open windows; none without an application.
  std::vector<std::string> labels() const;

 private:
  std::shared_ptr<EventSink> sink() const;

  mutable std::mutex mutex_;
  std::weak_ptr<EventSink> sink_;
};

// The program's event names, for tests and tools.
struct NativeEventInfo {
  std::string_view name;
  std::string_view target;
  std::string_view payload;
};
struct PageEventInfo {
  std::string_view name;
  std::string_view from;
  std::string_view to;
  std::string_view payload;
};
std::span<const NativeEventInfo> native_events();  // 63 names sent by native code
std::span<const PageEventInfo> page_events();      // 26 names the pages send each other

}  // namespace velmoth
