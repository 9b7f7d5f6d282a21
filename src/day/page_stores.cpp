/*
 * Keeps a few JSON texts as opaque strings on disk and wires them, together with the alarm sound,
 * into the command handlers. A `PageStore` row ties a file name to its default, messages and shape
 * check, so one load and one save serve all the stores. The same check guards both directions, so
 * tightening it also makes texts saved earlier count as damaged on their next load. The alarm part
 * uses no store: its only state is one process-wide flag.
 */
#include "day/page_stores.hpp"

#include "base/json.hpp"
#include "core/core_services.hpp"
#include "core/data_folder.hpp"
#include "core/notices.hpp"
#include "core/store.hpp"
#include "platform/sound.hpp"

namespace velmoth::day {

namespace {

// The limit is inclusive and comes before the parse, so an oversized text costs no parsing. Too
// long and not parsable both end as none.
std::optional<Json> within(std::string_view text, std::size_t max_bytes) {
  if (text.size() > max_bytes) return std::nullopt;
  auto value = parse_json(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace

bool tasks_shape_ok(std::string_view text) {
  const auto v = within(text, 1'000'000);
  return v && v->is_array();
}

bool note_shape_ok(std::string_view text) {
  const auto v = within(text, 200'000);
  if (!v || !v->is_object()) return false;
  const auto found = v->find("text");
  return found != v->end() && found->is_string();
}

bool alarms_shape_ok(std::string_view text) {
  const auto v = within(text, 200'000);
  if (!v || !v->is_object()) return false;
  const auto found = v->find("alarms");
  return found != v->end() && found->is_array();
}

bool usage_day_shape_ok(std::string_view text) {
  const auto v = within(text, 100'000);
  return v && v->is_object();
}

bool usage_hist_shape_ok(std::string_view text) {
  const auto v = within(text, 65'536);
  if (!v || !v->is_object()) return false;
  // An object without members passes, as there is nothing to refuse; `{"a":[1],"b":2}` fails at
  // `b`.
  for (const auto& [key, member] : v->items())
    if (!member.is_array()) return false;
  return true;
}

// The first five entries are all string views, so two swapped ones would still compile. Each
// default passes its own shape check, so a page can save back what it got for a missing file.
const PageStore kTasksStore{"tasks.json", "[]", "tasks", "tasks", "tasks: not a JSON array", tasks_shape_ok};
const PageStore kNoteStore{
    "note.json", R"({"text":""})", "note", "note", "note: not a JSON object with a text", note_shape_ok};
const PageStore kAlarmsStore{
    "alarms.json",  R"({"alarms":[]})", "alarms", "alarms", "alarms: not a JSON object with an alarms list",
    alarms_shape_ok};
const PageStore kUsageDayStore{"usageday.json",   "{}", "", "", "usageday: not a JSON object",
                               usage_day_shape_ok};
const PageStore kUsageHistStore{
    "usagehist.json", "{}", "", "", "usagehist: not a bounded JSON object of arrays", usage_hist_shape_ok};

std::string load_page_store(const PageStore& store) {
  // The check hands the text itself on, so that the answer is the file's text unchanged.
  const JsonCheck check = [&store](std::string_view text) -> std::optional<Json> {
    if (!store.shape_ok(text)) return std::nullopt;
    // Wrapped as one JSON string, since writing out a parsed value could change the spacing. The
    // default below is wrapped the same way, so get<std::string>() fits either result.
    return Json(std::string(text));
  };
  const Json loaded =
      load_json_keeping_copies(store.file, check, Json(std::string(store.fallback)), [&store] {
        if (!store.notice_detail.empty()) persist_notice("store_damaged", store.notice_detail);
      });
  return loaded.get<std::string>();
}

std::optional<std::string> save_page_store(const PageStore& store, std::string_view text,
                                           const EventOutlet& events) {
  // The shape is tested before the file is touched, and the event comes last: a window that
  // reloads on it finds the new text, and a refused or failed save announces nothing.
  if (!store.shape_ok(text)) return std::string(store.shape_error);
  if (auto saved = save_json(data_file(store.file), text); !saved) return saved.error().message;
  if (!store.event.empty()) events.emit_all(store.event);
  return std::nullopt;
}

std::atomic<bool>& alarm_playing() {
  static std::atomic<bool> playing{false};
  return playing;
}

void alarm_sound(bool on) {
  // The swap yields the old state in the same step, so of two threads turning the alarm on at once
  // only one sees false and starts it. On, on, off gives start, nothing, stop.
  const bool was = alarm_playing().exchange(on);
  if (on && !was)
    (void)platform::play_sound(u"Notification.Looping.Alarm",
                               platform::kSND_ALIAS | platform::kSND_LOOP | platform::kSND_ASYNC);
  else if (!on && was)
    (void)platform::play_sound(nullptr, 0);
}

void install_page_store_commands(CommandHandlers& h) {
  const auto load = [](const PageStore& store) -> Outcome { return Answer(Json(load_page_store(store))); };
  const auto save = [](const PageStore& store, const std::string& text, Call& call) -> Outcome {
    if (auto error = save_page_store(store, text, call.services().events)) return std::unexpected(*error);
    return Answer(Json(nullptr));
  };
  // `load` and `save` are captured by copy because the handlers outlive this function's locals.
  h.tasks_load = [load](Call&, TasksLoadArgs&) { return load(kTasksStore); };
  h.note_load = [load](Call&, NoteLoadArgs&) { return load(kNoteStore); };
  h.alarms_load = [load](Call&, AlarmsLoadArgs&) { return load(kAlarmsStore); };
  h.usage_day_load = [load](Call&, UsageDayLoadArgs&) { return load(kUsageDayStore); };
  h.usage_hist_load = [load](Call&, UsageHistLoadArgs&) { return load(kUsageHistStore); };
  h.tasks_save = [save](Call& c, TasksSaveArgs& a) { return save(kTasksStore, a.text, c); };
  h.note_save = [save](Call& c, NoteSaveArgs& a) { return save(kNoteStore, a.text, c); };
  h.alarms_save = [save](Call& c, AlarmsSaveArgs& a) { return save(kAlarmsStore, a.text, c); };
  h.usage_day_save = [save](Call& c, UsageDaySaveArgs& a) { return save(kUsageDayStore, a.text, c); };
  h.usage_hist_save = [save](Call& c, UsageHistSaveArgs& a) { return save(kUsageHistStore, a.text, c); };
  h.alarm_sound = [](Call&, AlarmSoundArgs& a) -> Outcome {
    alarm_sound(a.on);
    return Answer(Json(nullptr));
  };
}

}  // namespace velmoth::day
