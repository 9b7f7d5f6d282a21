// The control endpoint's notification-area and notification actions (tray_area.hpp lists them):
// tests act as programs with tray icons, read Explorer's own model and what a program's window
// was posted, flash windows, and give Windows toasts and taskbar badges. Every argument is read
// with its type and range; every request gets one answer.
#include <limits>

#include "base/text.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/desk/notifications_control.hpp"
#include "platform/standin/desk/state.hpp"
#include "platform/standin/desk/tray_area.hpp"
#include "platform/standin/desk/tray_control.hpp"

namespace velmoth::platform::desk {
namespace {

using Fail = std::unexpected<std::string>;

// Turns a JSON request into one call of the control interface and its result into a JSON object
// with "ok". tray_remote_action picks the handler by name; the handler reads its arguments through
// typed readers that give a value or an error text, and TAKE turns the first error into the reply.
// Handlers read their arguments before they act, so a request with a bad argument changes nothing.
// The desk lock is taken for short lookups and is not held across the control calls, which take
// their own locks.
constexpr std::uint32_t kMaxFlood = 20'000;
constexpr std::size_t kMaxTexts = 16;
constexpr std::size_t kMaxButtons = 64;
// In bytes, as the size of a std::string counts them, so a text outside ASCII reaches it with
// fewer characters.
constexpr std::size_t kMaxText = 4096;

Json failure(std::string error) { return Json{{"ok", false}, {"error", std::move(error)}}; }
Json success() { return Json{{"ok", true}}; }

// Points into `j`, so the result is good only as long as that object lives. Null means absent; a
// member with a JSON null is returned like any other value.
const Json* member(const Json& j, const char* name) {
  auto it = j.find(name);
  return it == j.end() ? nullptr : &*it;
}

// The fallback covers a missing member only; one of the wrong type is an error even where a
// fallback exists.
std::expected<std::uint32_t, std::string> u32(const Json& j, const char* name,
                                              std::optional<std::uint32_t> fallback = std::nullopt) {
  const Json* v = member(j, name);
  if (v == nullptr) {
    if (fallback) return *fallback;
    return Fail(std::string(name) + " is missing");
  }
  if (!v->is_number_integer()) return Fail(std::string(name) + " is not a whole number");
  const auto n = v->get<std::int64_t>();
  // Checked in 64 bits before narrowing: 4294967295 passes, while 4294967296 is refused instead of
  // turning into 0.
  if (n < 0 || n > std::numeric_limits<std::uint32_t>::max())
    return Fail(std::string(name) + " is not a 32-bit number");
  return static_cast<std::uint32_t>(n);
}

std::expected<std::string, std::string> text(const Json& j, const char* name,
                                             std::optional<std::string> fallback = std::nullopt) {
  const Json* v = member(j, name);
  if (v == nullptr) {
    if (fallback) return *fallback;
    return Fail(std::string(name) + " is missing");
  }
  if (!v->is_string()) return Fail(std::string(name) + " is not text");
  if (v->get_ref<const std::string&>().size() > kMaxText) return Fail(std::string(name) + " is too long");
  return v->get<std::string>();
}

// Keeps "not given" apart from false, so tray_modify can leave the hidden state alone and the
// screen-reader action can insist on a value.
std::expected<std::optional<bool>, std::string> maybe_flag(const Json& j, const char* name) {
  const Json* v = member(j, name);
  if (v == nullptr) return std::optional<bool>{};
  if (!v->is_boolean()) return Fail(std::string(name) + " is not true or false");
  return std::optional<bool>(v->get<bool>());
}

// A window of the desk named by `name`; top-level.
std::expected<Hwnd, std::string> window(const Json& j, const char* name) {
  const Json* v = member(j, name);
  if (v == nullptr) return Fail(std::string(name) + " is missing");
  if (!v->is_number_integer()) return Fail(std::string(name) + " is not a whole number");
  const Hwnd h = v->get<Hwnd>();
  // The lock ends with this function, so the handle is known to be good only at this moment; later
  // code has to cope with a window that has gone since.
  auto l = lock();
  const WindowRec* w = find(d(), h);
  if (w == nullptr || !w->top_level()) return Fail("there is no top-level window " + std::to_string(h));
  return h;
}

// 32 hex digits: the 16 bytes in order.
std::expected<std::optional<control::TrayGuid>, std::string> guid(const Json& j) {
  const Json* v = member(j, "guid");
  if (v == nullptr || v->is_null()) return std::optional<control::TrayGuid>{};
  // The length is settled before the loop, which reads up to index 31. A null GUID was already
  // accepted above as "none", the form in which explorer_tray_json shows it.
  if (!v->is_string() || v->get_ref<const std::string&>().size() != 32)
    return Fail("guid is not 32 hex digits");
  const std::string& s = v->get_ref<const std::string&>();
  control::TrayGuid g{};
  for (std::size_t i = 0; i < 16; ++i) {
    unsigned byte = 0;
    for (std::size_t k = 0; k < 2; ++k) {
      const char c = s[2 * i + k];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return Fail("guid is not 32 hex digits");
      // The first digit ends up as the high half: "a3" gives 10, then 10 * 16 + 3 = 163, which is
      // 0xA3.
      byte = byte * 16 + static_cast<unsigned>(digit);
    }
    g[i] = static_cast<std::uint8_t>(byte);
  }
  return std::optional<control::TrayGuid>(g);
}

// Null means that no answer came back, while 0 is an answer: Explorer got the record and refused
// it.
Json answer_of(std::optional<std::int64_t> sent) {
  Json a = success();
  a["answer"] = sent ? Json(*sent) : Json(nullptr);
  return a;
}

// Declares `var` as the std::expected itself, hence the * at each use, and returns from the
// enclosing function on an error. It expands to two statements, so it needs a braced block and a
// function that returns Json.
#define TAKE(var, expr) \
  auto var = (expr);    \
  if (!var) return failure(var.error())

Json tray_program(const Json& r) {
  TAKE(exe, text(r, "exe"));
  if (exe->empty()) return failure("exe is empty");
  const Hwnd h = control::open_tray_program(*exe);
  if (h == 0) return failure("the program could not be started");
  // Stays 0 if the window has gone by the time it is looked up.
  std::uint32_t pid = 0;
  {
    auto l = lock();
    if (const WindowRec* w = find(d(), h)) pid = w->pid;
  }
  Json a = success();
  a["hwnd"] = h;
  a["pid"] = pid;
  return a;
}

Json tray_add(const Json& r) {
  TAKE(owner, window(r, "owner"));
  // Declared ahead of the arguments so that the default callback comes from TrayIcon itself.
  control::TrayIcon icon;
  TAKE(uid, u32(r, "uid", 1));
  TAKE(tip, text(r, "tip", ""));
  TAKE(version, u32(r, "version", 0));
  TAKE(callback, u32(r, "callback", icon.callback));
  TAKE(colour, u32(r, "colour", 0));
  TAKE(hidden, maybe_flag(r, "hidden"));
  TAKE(g, guid(r));
  icon.uid = *uid;
  icon.tip = *tip;
  icon.version = *version;
  icon.callback = *callback;
  // Drops the byte above the three channels. A value such as 0xFF000000 becomes 0, which lets the
  // control call choose the colour.
  icon.colour = *colour & 0xFFFFFF;
  icon.hidden = hidden->value_or(false);
  icon.guid = *g;
  return answer_of(control::tray_add(*owner, icon));
}

// A missing tip is read as empty and clears the icon's tip, while a missing "hidden" or a colour
// of 0 leaves that part as it is. A uid the program does not keep gives "answer": null.
Json tray_modify(const Json& r) {
  TAKE(owner, window(r, "owner"));
  TAKE(uid, u32(r, "uid"));
  TAKE(tip, text(r, "tip", ""));
  TAKE(colour, u32(r, "colour", 0));
  TAKE(hidden, maybe_flag(r, "hidden"));
  TAKE(balloon, text(r, "balloon", ""));
  return answer_of(control::tray_modify(*owner, *uid, *tip, *colour & 0xFFFFFF, *hidden, *balloon));
}

// Any record a program could send: the fields of `record` laid out as the block is, then cut
// to (or padded with zeros to) `size` bytes.
Json tray_record(const Json& r) {
  TAKE(from, window(r, "from"));
  TAKE(data, u32(r, "data", 1));
  TAKE(size, u32(r, "size", 964));
  // Bounds the buffer that the resize below allocates.
  if (*size > 64 * 1024) return failure("size is past 64 KB");
  const Json* rec = member(r, "record");
  if (rec != nullptr && !rec->is_object()) return failure("record is not an object");
  // Without a "record" the fields come from an empty object, so each one takes its default from
  // TrayRecordFields.
  const Json fields = rec != nullptr ? *rec : Json::object();
  control::TrayRecordFields f;
  TAKE(message, u32(fields, "message", f.message));
  // Independent of `from`: the record may name another window than the one that sends it, and
  // names 0 when the field is left out.
  TAKE(hwnd, u32(fields, "hwnd", f.hwnd));
  TAKE(uid, u32(fields, "uid", f.uid));
  TAKE(flags, u32(fields, "flags", f.flags));
  TAKE(callback, u32(fields, "callback", f.callback));
  TAKE(icon, u32(fields, "icon", f.icon));
  TAKE(tip, text(fields, "tip", ""));
  TAKE(version, u32(fields, "version", f.version));
  TAKE(signature, u32(fields, "signature", f.signature));
  TAKE(cb_size, u32(fields, "cb_size", f.cb_size));
  f.message = *message;
  f.hwnd = *hwnd;
  f.uid = *uid;
  f.flags = *flags;
  f.callback = *callback;
  f.icon = *icon;
  f.tip = to_utf16(*tip);
  f.version = *version;
  f.signature = *signature;
  f.cb_size = *cb_size;
  std::vector<std::uint8_t> bytes = control::tray_record(f);
  // Lets a test probe the length checks: at 20 bytes Explorer still reads window and uid but sees
  // no flags, and at 19 it refuses the record.
  bytes.resize(*size, 0);
  return answer_of(control::tray_send(*from, *data, bytes));
}

Json tray_messages(const Json& r) {
  // Done before the lock below, because window() takes the desk lock itself.
  TAKE(h, window(r, "hwnd"));
  Json rows = Json::array();
  auto l = lock();
  // Reading does not remove the messages, so a repeated request shows the earlier ones again.
  for (const ForeignMessage& m : d().foreign_messages)
    if (m.hwnd == *h && m.msg != kWM_COPYDATA)
      rows.push_back(Json{{"msg", m.msg}, {"wparam", m.wparam}, {"lparam", m.lparam}});
  Json a = success();
  a["messages"] = std::move(rows);
  return a;
}

Json notify_toast(const Json& r) {
  control::Toast t;
  TAKE(id, u32(r, "id"));
  TAKE(app_id, text(r, "app_id"));
  TAKE(name, text(r, "display_name", ""));
  TAKE(readable, maybe_flag(r, "app_readable"));
  t.id = *id;
  t.app_id = *app_id;
  t.display_name = *name;
  // A toast counts as readable unless the request says otherwise.
  t.app_readable = readable->value_or(true);
  if (const Json* texts = member(r, "texts")) {
    // The list may be left out, and the toast then has no texts; a list that is too long is
    // refused rather than cut.
    if (!texts->is_array() || texts->size() > kMaxTexts)
      return failure("texts is not a list of up to 16 texts");
    for (const Json& s : *texts) {
      if (!s.is_string() || s.get_ref<const std::string&>().size() > kMaxText)
        return failure("texts holds a value that is not text");
      t.texts.push_back(s.get<std::string>());
    }
  }
  control::show_toast(t);
  return success();
}

Json notify_buttons(const Json& r) {
  const Json* list = member(r, "buttons");
  // The list itself is required, but an empty one is accepted and passed on as no buttons.
  if (list == nullptr || !list->is_array() || list->size() > kMaxButtons)
    return failure("buttons is not a list of up to 64 buttons");
  std::vector<control::TaskbarButtonView> buttons;
  for (const Json& b : *list) {
    if (!b.is_object()) return failure("buttons holds a value that is not an object");
    control::TaskbarButtonView v;
    TAKE(app_id, text(b, "app_id"));
    TAKE(badge, text(b, "badge", ""));
    TAKE(overlay, maybe_flag(b, "overlay"));
    TAKE(help, text(b, "help", ""));
    v.app_id = *app_id;
    v.badge = *badge;
    v.overlay = overlay->value_or(false);
    v.help = *help;
    // A missing or null progress leaves the view's own default in place.
    if (const Json* p = member(b, "progress"); p != nullptr && !p->is_null()) {
      if (!p->is_number()) return failure("progress is not a number");
      v.progress = p->get<double>();
    }
    buttons.push_back(std::move(v));
  }
  // Reached only when each entry was read without error, so one bad button leaves the earlier set
  // untouched.
  control::set_taskbar_buttons(buttons);
  return success();
}

}  // namespace

Json tray_remote_action(const std::string& a, const Json& r) {
  if (a == "tray_program") return tray_program(r);
  if (a == "tray_add") return tray_add(r);
  if (a == "tray_modify") return tray_modify(r);
  if (a == "tray_delete") {
    TAKE(owner, window(r, "owner"));
    TAKE(uid, u32(r, "uid"));
    return answer_of(control::tray_delete(*owner, *uid));
  }
  if (a == "tray_record") return tray_record(r);
  if (a == "tray_flood") {
    TAKE(owner, window(r, "owner"));
    TAKE(count, u32(r, "count"));
    TAKE(first, u32(r, "first_uid", 1));
    // Each icon costs two sends, an add and a version record, so the largest flood is 40,000 of
    // them.
    if (*count > kMaxFlood) return failure("count is past 20000");
    Json answer = success();
    answer["taken"] = control::tray_flood(*owner, *first, *count);
    return answer;
  }
  if (a == "tray_delete_all") {
    TAKE(owner, window(r, "owner"));
    Json answer = success();
    answer["deleted"] = control::tray_delete_all(*owner);
    return answer;
  }
  if (a == "tray_settle") {
    // Blocks this request until the queued re-adds are done, so that a "tray_explorer" request
    // after it sees their effect.
    control::tray_settle();
    return success();
  }
  if (a == "tray_explorer") {
    Json answer = success();
    // Merges "icons" and "records" in beside "ok". It takes the desk lock, so none is held here.
    answer.update(explorer_tray_json());
    return answer;
  }
  if (a == "tray_messages") return tray_messages(r);
  if (a == "tray_flash") {
    TAKE(h, window(r, "hwnd"));
    // The result is ignored: the window was found a moment ago, and one that closed since still
    // gets "ok".
    control::flash_window(*h);
    return success();
  }
  if (a == "tray_screen_reader") {
    TAKE(on, maybe_flag(r, "on"));
    // Here the switch is required, so the empty optional becomes an error. Below, the first *
    // opens the std::expected and the second the optional.
    if (!*on) return failure("on is missing");
    control::set_screen_reader(**on);
    return success();
  }
  if (a == "notify_toast") return notify_toast(r);
  if (a == "notify_dismiss") {
    TAKE(id, u32(r, "id"));
    control::dismiss_toast(*id);
    return success();
  }
  if (a == "notify_buttons") return notify_buttons(r);
  if (a == "notify_app_name") {
    TAKE(app_id, text(r, "app_id"));
    TAKE(name, text(r, "name"));
    control::set_app_display_name(*app_id, *name);
    return success();
  }
  return failure("action " + a + " is not known");
}

#undef TAKE

}  // namespace velmoth::platform::desk
