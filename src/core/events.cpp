/*
 * Turns typed emissions into JSON text and hands them to an EventSink. The emit functions differ
 * in target and payload form, and they all end in emit_serialised(), which checks the name and
 * calls deliver(). EventOutlet sits in front for callers that hold no sink: it promotes its weak
 * pointer for the length of one call and then uses the same functions. The two tables at the top
 * are descriptive data, and no emission looks a name up in them.
 */
#include "core/events.hpp"

#include "base/text.hpp"

namespace velmoth {
namespace {

// Kept in name order. Adding an event here does not make it deliverable, and leaving one out does
// not block it, because emit_serialised() checks only the characters of the name.
constexpr NativeEventInfo kNativeEvents[] = {
    {"agents", "all", "JSON, as agents_state"},
    {"alarms", "all", "null"},
    {"always-allowed", "all", "text (the rule that was allowed)"},
    {"app-audio", "all", "JSON"},
    {"badges", "all", "JSON, as badges_now"},
    {"battery", "all", "JSON, as battery"},
    {"brightness", "all", "number (percent)"},
    {"cal", "all", "null"},
    {"capture", "top", "JSON, as capture_use"},
    {"claude-usage", "all", "JSON (one usage card)"},
    {"clip", "top", "JSON, as clip_list"},
    {"config", "each dock window except the one that saved (bar-<n> first, then bar)",
     "JSON (the configuration)"},
    {"connections", "all", "text (the service id that changed)"},
    {"devices-changed", "top", "null"},
    {"dnd-state", "all", "JSON, as dnd_state"},
    {"download-done", "top", "JSON"},
    {"download-progress", "top", "JSON"},
    {"drag-zone", "the vask window whose drop zone opened or closed", "bool (open)"},
    {"fg-app", "top", "text (lower-case executable name)"},
    {"flash", "all", "JSON {hwnd}"},
    {"hit-in", "the window entered", "null"},
    {"hit-out", "the window left", "null"},
    {"kb-focus", "bar or top", "null"},
    {"kb-search", "bar", "null"},
    {"kblayout", "bar", "JSON, as kb_layout"},
    {"media", "top", "JSON, as media_state"},
    {"media-forget", "vask windows", "null"},
    {"note", "all", "null"},
    {"outputs", "vask windows", "null"},
    {"owner-back", "all", "number (milliseconds away)"},
    {"owner-idle", "bar, top, settings", "bool (away)"},
    {"owner-input", "all", "null"},
    {"prefs", "all", "JSON (the changed switches, or {hotkeys})"},
    {"preview", "preview", "JSON"},
    {"preview-hide", "preview", "null"},
    {"rescale", "the dock or vask window whose scale changed", "null"},
    {"resumed", "all", "null"},
    {"screen-reader", "all", "null"},
    {"settings-tab", "all", "text (tab name)"},
    {"shelf", "top", "JSON, as shelf_list"},
    {"shelf-drag", "top", "JSON"},
    {"shelf-dropped", "top", "number (files added)"},
    {"shelf-note", "top", "text"},
    {"shelf-saved", "top", "number (files saved)"},
    {"shot", "bar, top", "bool"},
    {"signals", "all", "JSON, as signal_state"},
    {"sound", "all", "JSON, as sound_state"},
    {"sysstat", "top", "JSON"},
    {"taskbar-pins", "bar", "null"},
    {"tasks", "all", "null"},
    {"term-focus", "all (only while the terminal window exists)", "number (tab id)"},
    {"term-new", "all", "true"},
    {"term-tabs", "all", "JSON (an empty array when the terminal window is destroyed)"},
    {"term-win", "all", "text (the terminal state, for example \"closed\")"},
    {"toast", "all", "JSON"},
    {"tray", "bar and the other dock windows", "JSON, as tray_list"},
    {"update-ready", "all", "text (new version)"},
    {"update-state", "all", "JSON, as update_state"},
    {"volume", "all", "JSON"},
    {"wallpaper", "all", "null"},
    {"windows", "bar and each bar-<n>", "JSON, as windows_list for that window"},
    {"wx-city", "all (from status_retry); vask windows (from set_weather_city)", "null"},
    {"wx-units", "top", "text (units)"},
};

// A name may stand in both tables when native code and pages each send it, as term-focus, term-new
// and term-tabs do, with targets and payloads that can differ.
constexpr PageEventInfo kPageEvents[] = {
    {"drag-start", "dock", "top", "null"},
    {"err-note", "dock", "top", "text"},
    {"file-pin", "preview", "bar", "{app, path}"},
    {"hello-preview", "settings", "top", "null"},
    {"island-open", "dock, dock tiles", "top",
     "text (what to open, for example \"mixer\" or \"mixer-kb:\" and an id) or null"},
    {"launch-failed", "any page", "top", "text (the app's name)"},
    {"preview-kb", "preview", "bar",
     "text (the spoken position: item name, its number and the count; empty when none)"},
    {"preview-key", "dock", "preview", "text (\"end\", \"enter\" or a key name)"},
    {"preview-pointer", "preview", "bar", "bool"},
    {"sysdark", "dock", "all", "bool (dark)"},
    {"term-focus", "dock, preview", "terminal", "number (tab)"},
    {"term-new", "dock", "terminal", "bool"},
    {"term-tabs", "terminal", "all", "JSON (the tabs)"},
    {"term-tabs-ask", "dock", "all", "null"},
    {"top-alarm", "vask top", "all", "JSON"},
    {"top-clk", "vask top", "all", "JSON"},
    {"top-data", "vask top", "all", "JSON"},
    {"top-hello", "vask top-<n>", "top", "null"},
    {"top-pull", "vask top-<n>", "top", "text (\"ai\", \"wx\")"},
    {"top-rec", "vask top", "all", "JSON"},
    {"top-rec-cmd", "vask top-<n>", "top", "{c}"},
    {"top-rec-hello", "vask top-<n>", "top", "null"},
    {"top-timer", "vask top", "all", "[a, b]"},
    {"widgets", "vask", "bar", "JSON"},
    {"widgets-hello", "dock tiles", "top", "null"},
    {"workshop-confirmed", "designer", "all", "null"},
};

}  // namespace

bool is_valid_event_name(std::string_view name) {
  // The encoding is checked before decoding, so the loop below sees whole code points and a letter
  // of several bytes is judged as one character. "bar-1" passes; "a b" and "a.b" are refused.
  if (name.empty() || !is_valid_utf8(name)) return false;
  for (char32_t cp : to_utf32(name))
    if (!is_alphanumeric(cp) && cp != '-' && cp != '/' && cp != ':' && cp != '_') return false;
  return true;
}

bool listener_receives(const EventTarget& listener_target, const EventTarget& emission_target) {
  // A missing label on either side matches everything. Otherwise the labels must be equal as a
  // whole: an emission to "top" does not reach a listener on "top-2", which is why emit_to_vasks()
  // sends to each window by itself.
  if (!listener_target || !emission_target) return true;
  return *listener_target == *emission_target;
}

EmitResult emit_serialised(EventSink& app, const EventTarget& target, std::string_view name,
                           std::string payload_json) {
  // A refused name returns before deliver(), so the sink never sees it and the caller gets the
  // reason as text.
  if (!is_valid_event_name(name)) {
    return std::unexpected("invalid event name `" + std::string(name) +
                           "`: only letters, digits, \"-\", \"/\", \":\" and \"_\" are allowed");
  }
  // The name is copied out of the caller's view, and the payload moves into a shared constant
  // string, so delivery after this call returns does not depend on the caller's buffers.
  app.deliver(target, std::string(name), std::make_shared<const std::string>(std::move(payload_json)));
  return {};
}

EmitResult emit_to_all(EventSink& app, std::string_view name) {
  // The payload is the JSON text null, not an empty string, so it stays parseable.
  return emit_serialised(app, std::nullopt, name, "null");
}

EmitResult emit_event(EventSink& app, std::string_view name, const Json& value) {
  return emit_serialised(app, std::nullopt, name, dump_json(value));
}

EmitResult emit_text_event(EventSink& app, std::string_view name, std::string_view text) {
  // Going through a Json string adds the quotes and escapes the contents: the text closed is sent
  // as "closed", with its quotes. Passing raw text to emit_serialised() would give a payload that
  // is not JSON.
  return emit_serialised(app, std::nullopt, name, dump_json(Json(std::string(text))));
}

EmitResult emit_to_window(EventSink& app, std::string_view label, std::string_view name) {
  return emit_serialised(app, std::string(label), name, "null");
}

EmitResult emit_text_to_window(EventSink& app, std::string_view label, std::string_view name,
                               std::string_view text) {
  // The label becomes an owned string because EventTarget stores one. An empty label is still a
  // label here and does not mean every window.
  return emit_serialised(app, std::string(label), name, dump_json(Json(std::string(text))));
}

EmitResult emit_value_to_window(EventSink& app, std::string_view label, std::string_view name,
                                const Json& value) {
  return emit_serialised(app, std::string(label), name, dump_json(value));
}

EmitResult emit_flag_to_window(EventSink& app, std::string_view label, std::string_view name, bool flag) {
  // true and false are already complete JSON texts, so no Json value is built.
  return emit_serialised(app, std::string(label), name, flag ? "true" : "false");
}

EmitResult emit_to_top(EventSink& app, std::string_view name, std::uint64_t count) {
  // The decimal digits are themselves a JSON number, so the page receives a number and not a
  // string.
  return emit_serialised(app, std::string("top"), name, std::to_string(count));
}

EmitResult emit_to_vasks(EventSink& app, std::string_view name) {
  // A bad name is reported here, before the window list is read. Each later emission carries the
  // same name, so it passes the same check and its result is not looked at.
  if (auto r = emit_serialised(app, std::string("top"), name, "null"); !r) return r;
  for (const auto& label : app.window_labels()) {
    // The dash matters: "top" was served above and must not get the event twice. With the windows
    // bar, top, top-1 and top-2, the loop emits to the last two.
    if (label.starts_with("top-")) emit_serialised(app, label, name, "null");
  }
  return {};
}

EventOutlet::EventOutlet(const EventOutlet& other) {
  // Only the source needs locking, since no other thread can see the object under construction. It
  // gets its own mutex, and a later connect() on the original does not reach it.
  std::lock_guard lock(other.mutex_);
  sink_ = other.sink_;
}

void EventOutlet::connect(std::weak_ptr<EventSink> sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

std::shared_ptr<EventSink> EventOutlet::sink() const {
  std::lock_guard lock(mutex_);
  // Promotes under the mutex, which is released on return. The emission then runs without holding
  // it, so a sink may call back into this outlet, and the shared pointer keeps the application
  // alive until the emission is over.
  return sink_.lock();
}

void EventOutlet::emit_all(std::string_view name, const Json& payload) const {
  // The result is dropped, so a badly formed name is silently not sent. The same holds for
  // emit_to().
  if (auto s = sink()) (void)emit_event(*s, name, payload);
}

void EventOutlet::emit_to(std::string_view label, std::string_view name, const Json& payload) const {
  if (auto s = sink()) (void)emit_value_to_window(*s, label, name, payload);
}

std::vector<std::string> EventOutlet::labels() const {
  if (auto s = sink()) return s->window_labels();
  return {};
}

// Both spans point at constant arrays with static storage, so they stay valid for the whole run.
std::span<const NativeEventInfo> native_events() { return kNativeEvents; }
std::span<const PageEventInfo> page_events() { return kPageEvents; }

}  // namespace velmoth
