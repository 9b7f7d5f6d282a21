// The desk's control endpoint (remote_control.hpp): the actions, each read with a type check
// and carried out through the control API; the socket served by one thread that waits on
// every peer at once; and the peer's side used by tools/desk.cpp and the tests.
#include "platform/standin/desk/remote_control.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "base/panic.hpp"
#include "platform/input.hpp"
#include "platform/message.hpp"
#include "platform/process.hpp"
#include "platform/standin/desk/bt_control.hpp"
#include "platform/standin/desk/clipboard_remote.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/desk/keyboard_control.hpp"
#include "platform/standin/desk/media_control.hpp"
#include "platform/standin/desk/picture.hpp"
#include "platform/standin/desk/popup_menu_control.hpp"
#include "platform/standin/desk/radio_control.hpp"
#include "platform/standin/desk/state.hpp"
#include "platform/standin/desk/thumbnail_control.hpp"
#include "platform/standin/desk/tray_area.hpp"
#include "platform/standin/desk/user_input.hpp"
#include "platform/standin/microphone_control.hpp"
#include "platform/standin/shell_control.hpp"
#include "platform/standin/sound_control.hpp"
#include "platform/standin/tab_automation_control.hpp"

namespace velmoth::platform::desk {
namespace {

using namespace std::chrono_literals;

// ---- Reading a request --------------------------------------------------------------------

using Fail = std::unexpected<std::string>;

// Refusals and accepted actions share one shape: "ok" says which it is, and a refusal carries its
// reason in "error". An action with something to report starts from success() and adds its own
// keys to that object.
Json failure(std::string error) { return Json{{"ok", false}, {"error", std::move(error)}}; }
Json success() { return Json{{"ok", true}}; }

// Gives a pointer into the request, or null when the key is absent, so the readers below can tell
// a missing key from a key of the wrong type. The pointer is good for as long as the request
// object lives and is not changed.
const Json* member(const Json& request, const char* name) {
  auto it = request.find(name);
  return it == request.end() ? nullptr : &*it;
}

// The fallback stands in for a missing key alone. A key that is present with another type is
// refused even when there is a fallback, so a mistyped option is reported rather than ignored. A
// number written as 3.0 is a float to the JSON library and is refused too; 3 passes.
std::expected<std::int64_t, std::string> whole(const Json& request, const char* name,
                                               std::optional<std::int64_t> fallback = std::nullopt) {
  const Json* v = member(request, name);
  if (v == nullptr) {
    if (fallback) return *fallback;
    return Fail(std::string(name) + " is missing");
  }
  if (!v->is_number_integer()) return Fail(std::string(name) + " is not a whole number");
  return v->get<std::int64_t>();
}

// Positions and sizes: whole numbers within a million, as the scenario takes them.
std::expected<std::int32_t, std::string> coordinate(const Json& request, const char* name) {
  // There is no fallback here, so a missing position is always an error. The range check comes
  // before the narrowing cast, and it also leaves room for sums: a left edge of 1000000 plus a
  // width of 1000000 is 2000000, far inside 32 bits.
  auto v = whole(request, name);
  if (!v) return Fail(v.error());
  if (*v < -1'000'000 || *v > 1'000'000) return Fail(std::string(name) + " is out of range");
  return static_cast<std::int32_t>(*v);
}

// Follows the same rule as whole(): a missing key takes the fallback or fails, and a wrong type
// fails in either case. An empty string is accepted here, so callers that need a non-empty one
// test for it themselves.
std::expected<std::string, std::string> text(const Json& request, const char* name,
                                             std::optional<std::string> fallback = std::nullopt) {
  const Json* v = member(request, name);
  if (v == nullptr) {
    if (fallback) return *fallback;
    return Fail(std::string(name) + " is missing");
  }
  if (!v->is_string()) return Fail(std::string(name) + " is not text");
  return v->get<std::string>();
}

// Takes JSON true and false and nothing else; 0, 1 or "true" are refused. The fallback is
// mandatory, so an action whose flag must be given reads the member itself, as `shutting_down`
// does.
std::expected<bool, std::string> flag(const Json& request, const char* name, bool fallback) {
  const Json* v = member(request, name);
  if (v == nullptr) return fallback;
  if (!v->is_boolean()) return Fail(std::string(name) + " is not true or false");
  return v->get<bool>();
}

// {"x", "y", "w", "h"}, with a positive size.
std::expected<Rect, std::string> rect(const Json& request, const char* name) {
  const Json* v = member(request, name);
  if (v == nullptr) return Fail(std::string(name) + " is missing");
  if (!v->is_object()) return Fail(std::string(name) + " is not an object {x, y, w, h}");
  // The four parts are read in the fixed order x, y, w, h, and the first bad one ends the reading.
  // Its error gets the rectangle's name in front, so a missing width in "rect" is reported as
  // "rect.w is missing".
  std::int32_t part[4];
  const char* names[4] = {"x", "y", "w", "h"};
  for (int i = 0; i < 4; ++i) {
    auto c = coordinate(*v, names[i]);
    if (!c) return Fail(std::string(name) + "." + c.error());
    part[i] = *c;
  }
  if (part[2] <= 0 || part[3] <= 0) return Fail(std::string(name) + " has no area");
  // The request gives a size, while Rect holds its right and bottom edges. For example {x: -100,
  // y: 20, w: 300, h: 50} becomes left -100, top 20, right 200, bottom 70. rect_json turns it
  // back.
  return Rect{part[0], part[1], part[0] + part[2], part[1] + part[3]};
}

// For error messages that quote a value of unknown type: text appears without quotes, and anything
// else as its JSON, so a bad list entry 5 is shown as 5.
std::string text_or_dump(const Json& v) { return v.is_string() ? v.get<std::string>() : dump_json(v); }

// The inverse of rect(): edges go out as a position and a size, so a rectangle from an answer can
// be sent back in a request unchanged.
Json rect_json(const Rect& r) {
  return Json{{"x", r.left}, {"y", r.top}, {"w", r.width()}, {"h", r.height()}};
}

// A window the request names; it must be a top-level window on the desk.
std::expected<Hwnd, std::string> window(const Json& request) {
  auto h = whole(request, "hwnd");
  if (!h) return Fail(h.error());
  // Only the handle leaves this function. The record pointer is valid under the lock, which ends
  // on return, so callers that need the record must lock and look it up again, as open_window does
  // for the pid.
  const Hwnd hwnd = *h;
  auto l = lock();
  const WindowRec* w = find(d(), hwnd);
  if (w == nullptr || !w->top_level()) {
    char name[24];
    std::snprintf(name, sizeof name, "0x%llx", static_cast<unsigned long long>(hwnd));
    return Fail(std::string("there is no top-level window ") + name);
  }
  return hwnd;
}

// An edge outside the four known values comes out as its number in text, so the answer still shows
// what is stored.
std::string edge_name(std::uint32_t edge) {
  switch (edge) {
    case kABE_LEFT: return "left";
    case kABE_TOP: return "top";
    case kABE_RIGHT: return "right";
    case kABE_BOTTOM: return "bottom";
    default: return std::to_string(edge);
  }
}

// ---- The actions --------------------------------------------------------------------------

Json list_windows() {
  // A row under construction. The pid and image are kept beside the JSON because the image may
  // still have to be filled in after the lock is released.
  struct Row {
    Json json;
    std::uint32_t pid;
    std::string image;
  };
  std::vector<Row> rows;
  // Copied under the lock along with the rows, so that the second pass can work without touching
  // the desk.
  std::uint32_t own = 0;
  Hwnd foreground = 0;
  {
    auto l = lock();
    Desk& k = d();
    own = k.own_pid;
    foreground = k.foreground;
    int position = 0;
    for (Hwnd h : k.z) {
      const WindowRec* w = find(k, h);
      // A handle without a record is left out and does not use up a position, since `position`
      // advances only when a row is built. The "z" values therefore run 0, 1, 2 without gaps.
      if (w == nullptr) continue;
      Json row{{"hwnd", h},
               {"class", w->cls},
               {"title", w->title},
               {"pid", w->pid},
               {"image", nullptr},
               {"rect", rect_json(visible_rect(k, *w))},
               {"visible", w->visible},
               {"minimized", w->minimized},
               {"maximized", w->maximized},
               {"topmost", w->topmost},
               {"cloaked", w->cloaked},
               {"z", position++}};
      std::string image;
      // A pid that is not among the desk's processes leaves the image empty. The second pass fills
      // it in if it is the program's own pid; otherwise "image" stays null in the answer.
      if (auto p = k.processes.find(w->pid); p != k.processes.end()) image = p->second.image;
      rows.push_back(Row{std::move(row), w->pid, std::move(image)});
    }
  }
  // The program's own process is a host process: its image comes from the host, outside the lock.
  std::optional<std::string> own_image;
  Json out = Json::array();
  for (Row& row : rows) {
    if (row.image.empty() && row.pid == own) {
      // Asked of the host at most once per call, however many windows the program has. An
      // unsuccessful lookup is stored as an empty text, so it is not repeated for the next row.
      if (!own_image) own_image = process_image_path(own).value_or("");
      row.image = *own_image;
    }
    if (!row.image.empty()) row.json["image"] = row.image;
    out.push_back(std::move(row.json));
  }
  Json answer = success();
  answer["windows"] = std::move(out);
  answer["foreground"] = foreground;
  return answer;
}

// What the shell of the serving process was asked (standin/shell_control.hpp), oldest first.
Json shell_record() {
  Json executed = Json::array();
  for (const auto& r : standin::shell_executed())
    executed.push_back(Json{{"verb", r.verb},
                            {"file", r.file},
                            {"parameters", r.parameters},
                            {"show", r.show},
                            {"result", static_cast<std::int64_t>(r.result)}});
  Json answer = success();
  answer["executed"] = std::move(executed);
  answer["items_shown"] = standin::shell_items_shown();
  answer["urls"] = standin::shell_opened_urls();
  return answer;
}

// The optional values, a call's alias and the looping sound, are sent as null when unset, so the
// keys are present in each answer and a client need not test for them.
Json sounds_record() {
  Json calls = Json::array();
  for (const auto& c : standin::sound_calls())
    calls.push_back(
        Json{{"alias", c.alias ? Json(*c.alias) : Json(nullptr)}, {"flags", c.flags}, {"at", c.at_ms}});
  Json answer = success();
  answer["calls"] = std::move(calls);
  const auto looping = standin::looping_sound();
  answer["looping"] = looping ? Json(*looping) : Json(nullptr);
  return answer;
}

// The machine's microphone: {state: "present", "absent", "denied" or "unplug"}; the answer
// comes once the running web views took it (microphone_control.hpp).
Json microphone(const Json& request) {
  auto state = text(request, "state");
  if (!state) return failure(state.error());
  std::expected<void, std::string> done;
  // "unplug" is handled before the state names because it goes to a function of its own rather
  // than to set_microphone. Text that microphone_of does not know ends in the refusal below,
  // before anything is changed.
  if (*state == "unplug") {
    done = standin::unplug_microphone();
  } else if (const auto m = standin::microphone_of(*state)) {
    done = standin::set_microphone(*m);
  } else {
    return failure("state is not present, absent, denied or unplug");
  }
  return done ? success() : failure(done.error());
}

// How long the window's thread takes to take a sent WM_NULL: the stall a caller of that thread
// meets. Runs on the endpoint's thread, which answers no other peer meanwhile.
Json ping(const Json& request) {
  auto h = window(request);
  if (!h) return failure(h.error());
  // Used when the request names no time-out. The limits of 1 to 60000 keep the cast to 32 bits
  // exact and bound how long this one request can occupy the serving thread.
  std::int64_t timeout = 5000;
  if (const Json* t = member(request, "timeout_ms")) {
    if (!t->is_number_integer() || t->get<std::int64_t>() < 1 || t->get<std::int64_t>() > 60'000)
      return failure("timeout_ms is not between 1 and 60000");
    timeout = t->get<std::int64_t>();
  }
  // A steady clock is used so that a change of the system time during the wait cannot distort the
  // result. The answer is in microseconds although the time-out is in milliseconds, because a
  // responsive thread replies in well under one.
  const auto start = std::chrono::steady_clock::now();
  if (!send_message_timeout(*h, kWM_NULL, 0, 0, kSMTO_NORMAL, static_cast<std::uint32_t>(timeout)))
    return failure("no answer within " + std::to_string(timeout) + " ms");
  Json answer = success();
  answer["us"] =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  return answer;
}

// A window's tab items as UI Automation shows them: set with `names` (and `selected`, an index),
// read without; the answer holds the names, the selected index and every Select made.
Json window_tabs(const Json& request) {
  auto h = window(request);
  if (!h) return failure(h.error());
  if (const Json* names = member(request, "names")) {
    if (!names->is_array() || names->size() > 64) return failure("names is not a list of at most 64 texts");
    // The list and the index are checked in full before set_tab_items is called, so a refused
    // request leaves the window's tabs as they were.
    std::vector<std::string> list;
    for (const auto& n : *names) {
      if (!n.is_string()) return failure("names is not a list of at most 64 texts");
      list.push_back(n.get<std::string>());
    }
    std::optional<std::size_t> selected;
    if (const Json* s = member(request, "selected")) {
      // The index must fit the list sent in the same request: with three names 0, 1 and 2 pass,
      // and with an empty list no index does. Without `names` the whole block is skipped, and a
      // `selected` on its own has no effect.
      if (!s->is_number_unsigned() || s->get<std::uint64_t>() >= list.size())
        return failure("selected is not a tab's index");
      selected = static_cast<std::size_t>(s->get<std::uint64_t>());
    }
    standin::set_tab_items(*h, list, selected);
  }
  Json answer = success();
  const auto view = standin::tab_items(*h);
  answer["names"] = view ? Json(view->names) : Json::array();
  answer["selected"] = view && view->selected ? Json(*view->selected) : Json(nullptr);
  answer["selects"] = view ? Json(view->selects) : Json::array();
  return answer;
}

// Builds a FakeWindow from the request and opens it. All the reading and checking comes before
// control::open_window, so a request with a bad option opens no window that the caller would then
// have to find and close.
Json open_window(const Json& request) {
  control::FakeWindow w;
  auto exe = text(request, "exe");
  if (!exe) return failure(exe.error());
  if (exe->empty()) return failure("exe is empty");
  w.exe = *exe;
  // The default is whatever class name FakeWindow starts with, so the desk's own default holds
  // when the request names none.
  auto cls = text(request, "class", w.class_name);
  auto title = text(request, "title", "");
  auto visible = flag(request, "visible", true);
  auto topmost = flag(request, "topmost", false);
  auto borderless = flag(request, "borderless", false);
  auto foreground = flag(request, "foreground", false);
  auto transparent = flag(request, "transparent", false);
  if (!transparent) return failure(transparent.error());
  if (!cls) return failure(cls.error());
  if (!title) return failure(title.error());
  if (!visible) return failure(visible.error());
  if (!topmost) return failure(topmost.error());
  if (!borderless) return failure(borderless.error());
  if (!foreground) return failure(foreground.error());
  w.class_name = *cls;
  w.title = *title;
  w.visible = *visible;
  w.topmost = *topmost;
  // The style is replaced as a whole, while the extended style below has bits added to it. Other
  // extended bits that FakeWindow sets by default therefore survive.
  if (*borderless) w.style = kWS_POPUP;
  if (*transparent)
    w.ex_style |= kWS_EX_LAYERED | kWS_EX_TRANSPARENT;  // an overlay the pointer passes through
  // Without a "rect" the default rectangle of FakeWindow stays. A null or incomplete one counts as
  // present and is refused by rect().
  if (member(request, "rect") != nullptr) {
    auto r = rect(request, "rect");
    if (!r) return failure(r.error());
    w.rect = *r;
  }
  // A real process the caller started owns the window (its id must be a running host process).
  if (const Json* pid = member(request, "pid")) {
    // is_number_unsigned turns away negative numbers, and the two comparisons leave 1 to
    // 4294967295, so the cast to 32 bits loses nothing.
    if (!pid->is_number_unsigned() || pid->get<std::uint64_t>() == 0 ||
        pid->get<std::uint64_t>() > 0xFFFFFFFFu)
      return failure("pid is not a process id");
    w.host_pid = static_cast<std::uint32_t>(pid->get<std::uint64_t>());
    if (!process_alive(w.host_pid)) return failure("no process runs with that pid");
  }
  const Hwnd h = control::open_window(w);
  if (h == 0) return failure("the window could not be opened");
  // Done as a second step because the window must exist, and have a handle, before it can be
  // brought to the foreground.
  if (*foreground) control::set_foreground(h);
  Json answer = success();
  answer["hwnd"] = h;
  // The pid is taken from the desk's record, since the request need not have named one. It stays 0
  // if the record is already gone by the time the lock is taken again.
  std::uint32_t pid = 0;
  {
    auto l = lock();
    if (const WindowRec* rec = find(d(), h)) pid = rec->pid;
  }
  answer["pid"] = pid;
  return answer;
}

// Takes either the SW_* number or a lower-case name without the prefix, so 0 and "hide" mean the
// same. The number is checked against 0 to 11 before the cast to int. "normal" and "shownormal"
// are two names for one command.
std::expected<int, std::string> show_command(const Json& request) {
  const Json* v = member(request, "command");
  if (v == nullptr) return Fail("command is missing");
  if (v->is_number_integer()) {
    const auto n = v->get<std::int64_t>();
    if (n < 0 || n > 11) return Fail("command is not an SW_* number (0 to 11)");
    return static_cast<int>(n);
  }
  if (!v->is_string()) return Fail("command is neither an SW_* number nor its name");
  static const std::map<std::string, int> names = {{"hide", kSW_HIDE},
                                                   {"shownormal", kSW_SHOWNORMAL},
                                                   {"normal", kSW_SHOWNORMAL},
                                                   {"showminimized", kSW_SHOWMINIMIZED},
                                                   {"maximize", kSW_MAXIMIZE},
                                                   {"shownoactivate", kSW_SHOWNOACTIVATE},
                                                   {"show", kSW_SHOW},
                                                   {"minimize", kSW_MINIMIZE},
                                                   {"showminnoactive", kSW_SHOWMINNOACTIVE},
                                                   {"showna", kSW_SHOWNA},
                                                   {"restore", kSW_RESTORE}};
  auto it = names.find(v->get<std::string>());
  if (it == names.end()) return Fail("command " + v->get<std::string>() + " is not known");
  return it->second;
}

// Returns copies, so that plug, unplug and foreign_app_bar can search the names and then call the
// control API without holding the desk's lock.
std::vector<std::string> monitor_devices() {
  auto l = lock();
  std::vector<std::string> out;
  for (const Monitor& m : d().monitors) out.push_back(m.device);
  return out;
}

Json plug(const Json& request) {
  auto device = text(request, "device");
  if (!device) return failure(device.error());
  if (device->empty()) return failure("device is empty");
  auto r = rect(request, "rect");
  if (!r) return failure(r.error());
  double scale = 1.0;
  if (const Json* s = member(request, "scale")) {
    if (!s->is_number()) return failure("scale is not a number");
    scale = s->get<double>();
    // Written as the negation of "inside the range" rather than as two "outside" tests, because a
    // NaN fails both comparisons and is refused this way too. 1.25 passes; 0.25 and 6 do not.
    if (!(scale >= 0.5 && scale <= 5.0)) return failure("scale is not between 0.5 and 5");
  }
  auto primary = flag(request, "primary", false);
  if (!primary) return failure(primary.error());
  // Device names serve as keys for unplugging and for placing app bars, so a second monitor with
  // the same name is refused before the desk is changed.
  const auto devices = monitor_devices();
  if (std::find(devices.begin(), devices.end(), *device) != devices.end())
    return failure("the monitor " + *device + " is plugged in already");
  const Hmonitor h = control::plug_monitor(ScenarioMonitor{*device, *r, *primary, scale});
  Json answer = success();
  answer["monitor"] = h;
  return answer;
}

Json unplug(const Json& request) {
  auto device = text(request, "device");
  if (!device) return failure(device.error());
  const auto devices = monitor_devices();
  // The name is checked before the count, so a wrong name on a desk with a single monitor is
  // reported as unknown rather than as the last monitor. The count check then keeps the desk from
  // ending up with no monitor at all.
  if (std::find(devices.begin(), devices.end(), *device) == devices.end())
    return failure("there is no monitor " + *device);
  if (devices.size() == 1) return failure("the last monitor stays");
  control::unplug_monitor(*device);
  return success();
}

Json session(const Json& request) {
  auto event = text(request, "event");
  if (!event) return failure(event.error());
  // Built on the first call and kept. The functions without arguments are stored directly;
  // display_power takes a value, so a small lambda binds 0 or 1 to each of its two names. A new
  // event must also be added to the refusal text below.
  static const std::map<std::string, std::function<void()>> events = {
      {"lock", control::lock_session},
      {"unlock", control::unlock_session},
      {"remote", control::remote_connect},
      {"console", control::console_connect},
      {"display_off", [] { control::display_power(0); }},
      {"display_on", [] { control::display_power(1); }},
      {"resume", control::resume_from_sleep}};
  auto it = events.find(*event);
  if (it == events.end())
    return failure("event " + *event +
                   " is not one of lock, unlock, remote, console, display_off, display_on, resume");
  it->second();
  return success();
}

Json picture(const Json& request) {
  auto path = text(request, "path");
  if (!path) return failure(path.error());
  if (path->empty() || path->front() != '/') return failure("path is not an absolute host path");
  // If the generation is 7 here and the desk moves to 8 during the composing, the answer says 7,
  // and a `picture_wait` after 7 returns at once. The client may fetch one picture more than
  // needed but does not miss a change. Read afterwards, the number would be 8 and the change could
  // go unnoticed.
  const std::uint64_t generation = picture_generation();  // before: a change while composing counts
  // The origin of the virtual screen goes into the answer as x and y, so a client can map pixels
  // to desk positions. With a monitor to the left of the primary one the origin is negative: at x
  // = -1920, pixel 0 is desk position -1920.
  Rect screen{};
  {
    auto l = lock();
    screen = virtual_screen(d());
  }
  const Image img = compose_screen();
  const std::vector<std::uint8_t> png = encode_screen_png(img);
  if (png.empty()) return failure("the picture could not be encoded");
  // Written beside the target and renamed over it, so a reader never sees half a picture.
  const std::string part = *path + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (!out) {
      // The error_code overload keeps a failed clean-up from throwing, so the client still gets
      // the message about the write itself.
      std::error_code ec;
      std::filesystem::remove(part, ec);
      return failure("cannot write " + *path);
    }
  }
  if (::rename(part.c_str(), path->c_str()) != 0) {
    // The reason is copied before the clean-up, because removing the partial file may overwrite
    // errno.
    const std::string why = std::strerror(errno);
    std::error_code ec;
    std::filesystem::remove(part, ec);
    return failure("cannot write " + *path + ": " + why);
  }
  Json answer = success();
  answer["path"] = *path;
  answer["x"] = screen.left;
  answer["y"] = screen.top;
  answer["width"] = img.width;
  answer["height"] = img.height;
  answer["bytes"] = png.size();
  answer["generation"] = generation;
  return answer;
}

// Lists the app bars known to the desk. The lock is taken before the first read and held until the
// answer is complete, so bars and window records belong to the same moment.
Json app_bars() {
  Json bars = Json::array();
  auto l = lock();
  Desk& k = d();
  // As in monitors() and taskbar(), this comes before the first read and under the lock. Moving it
  // after the reads would answer from the state before the sync.
  explorer_sync(k);
  for (const AppBar& bar : k.app_bars) {
    // A bar may outlast its window's record. Its row is still listed, with pid 0 and empty texts,
    // so w must be tested for null in each of those places.
    const WindowRec* w = find(k, bar.hwnd);
    Json row{{"hwnd", bar.hwnd},
             {"pid", w ? w->pid : 0},
             {"class", w ? w->cls : ""},
             {"title", w ? w->title : ""},
             {"placed", bar.has_pos},
             {"edge", bar.has_pos ? Json(edge_name(bar.edge)) : Json(nullptr)},
             {"rect", bar.has_pos ? rect_json(bar.rc) : Json(nullptr)}};
    bars.push_back(std::move(row));
  }
  Json answer = success();
  answer["appbars"] = std::move(bars);
  return answer;
}

// A strip of another program's app bar: {edge, thickness, device?}.
Json foreign_app_bar(const Json& request) {
  auto name = text(request, "edge");
  if (!name) return failure(name.error());
  static const std::map<std::string, std::uint32_t> edges = {
      {"left", kABE_LEFT}, {"top", kABE_TOP}, {"right", kABE_RIGHT}, {"bottom", kABE_BOTTOM}};
  auto edge = edges.find(*name);
  if (edge == edges.end()) return failure("edge " + *name + " is not left, top, right or bottom");
  // Read as a coordinate, so the limit of a million applies, and the check that follows narrows it
  // to 1 and above.
  auto thickness = coordinate(request, "thickness");
  if (!thickness) return failure(thickness.error());
  if (*thickness <= 0) return failure("thickness is not positive");
  // A missing device and an empty one are treated alike: the name check is skipped and the empty
  // name is handed on to the control API.
  auto device = text(request, "device", "");
  if (!device) return failure(device.error());
  if (!device->empty()) {
    const auto devices = monitor_devices();
    if (std::find(devices.begin(), devices.end(), *device) == devices.end())
      return failure("there is no monitor " + *device);
  }
  const Hwnd h = control::add_foreign_app_bar(edge->second, *thickness, *device);
  if (h == 0) return failure("the app bar could not be added");
  Json answer = success();
  answer["hwnd"] = h;
  return answer;
}

Json monitors() {
  Json rows = Json::array();
  auto l = lock();
  Desk& k = d();
  explorer_sync(k);
  // "rect" is the full monitor and "work" the work area as the desk holds it after the sync, both
  // as position and size.
  for (const Monitor& m : k.monitors)
    rows.push_back(Json{{"monitor", m.handle},
                        {"device", m.device},
                        {"primary", m.primary},
                        {"scale", m.scale},
                        {"rect", rect_json(m.rect)},
                        {"work", rect_json(m.work)}});
  Json answer = success();
  answer["monitors"] = std::move(rows);
  return answer;
}

Json taskbar() {
  auto l = lock();
  Desk& k = d();
  explorer_sync(k);
  const ExplorerRec& e = k.explorer;
  // Null when the explorer is not running and also when it runs but its tray window has no record.
  // In both cases hwnd is 0, shown is false and rect is null, while "running" tells the two apart.
  const WindowRec* tray = e.running ? find(k, e.tray) : nullptr;
  Json secondary = Json::array();
  // These entries are listed whether or not their window has a record; one without a record is
  // reported as not shown.
  for (const auto& [device, h] : e.secondary) {
    const WindowRec* w = find(k, h);
    secondary.push_back(Json{{"device", device}, {"hwnd", h}, {"shown", w != nullptr && w->visible}});
  }
  Json answer = success();
  answer["running"] = e.running;
  answer["pid"] = e.running ? e.pid : 0;
  answer["hwnd"] = tray ? e.tray : 0;
  answer["shown"] = tray != nullptr && tray->visible;
  answer["state"] = e.state;
  // Two bits of the state spelled out for convenience. The raw number is sent as well, so other
  // bits are not lost.
  answer["autohide"] = (e.state & kABS_AUTOHIDE) != 0;
  answer["always_on_top"] = (e.state & kABS_ALWAYSONTOP) != 0;
  answer["rect"] = tray ? rect_json(visible_rect(k, *tray)) : Json(nullptr);
  answer["secondary"] = std::move(secondary);
  return answer;
}

// The DWM thumbnails as the desk holds them, oldest first.
Json list_thumbnails() {
  Json rows = Json::array();
  for (const auto& t : control::thumbnails())
    rows.push_back(Json{{"handle", t.handle},
                        {"destination", t.destination},
                        {"source", t.source},
                        {"rect", rect_json(t.rect)},
                        {"opacity", t.opacity},
                        {"visible", t.visible}});
  Json answer = success();
  answer["thumbnails"] = std::move(rows);
  return answer;
}

// ---- The user's input (user_input.hpp) -----------------------------------------------------

std::expected<Point, std::string> point(const Json& request, const char* x_name, const char* y_name) {
  // The key names are parameters so that a drag can read its end from x2 and y2 with the same
  // checks as its start. When both are bad, the error names the first.
  auto x = coordinate(request, x_name);
  if (!x) return Fail(x.error());
  auto y = coordinate(request, y_name);
  if (!y) return Fail(y.error());
  return Point{*x, *y};
}

// A missing button means the left one. The numbers 0, 1 and 2 for left, right and middle are what
// user_click and user_button are given.
std::expected<int, std::string> button_of(const Json& request) {
  auto name = text(request, "button", "left");
  if (!name) return Fail(name.error());
  static const std::map<std::string, int> buttons = {{"left", 0}, {"right", 1}, {"middle", 2}};
  auto it = buttons.find(*name);
  if (it == buttons.end()) return Fail("button " + *name + " is not left, right or middle");
  return it->second;
}

// Which window took the event: its handle, and its class and title when the event reached it.
Json reached(const InputResult& r) {
  if (!r) return failure(r.error());
  Json answer = success();
  answer["hwnd"] = r->hwnd;
  answer["class"] = r->cls;
  answer["title"] = r->title;
  answer["activated"] = r->activated;
  answer["hot_key"] = r->hot_key;
  return answer;
}

// Carries out the `input_` actions, for act() under their own names and for the older "click".
// Arguments are checked in full before the user_ function runs, so a refused request moves nothing
// and presses nothing.
Json user_input(const std::string& a, const Json& request) {
  // Keys and typed text come first because they need no position. Everything after them passes
  // through point(), so a name that is not known is refused for a missing x before it is refused
  // for its name.
  if (a == "input_key") {
    auto key = text(request, "key");
    if (!key) return failure(key.error());
    std::uint32_t mods = 0;
    if (const Json* list = member(request, "modifiers")) {
      if (!list->is_array()) return failure("modifiers is not a list");
      static const std::map<std::string, std::uint32_t> names = {
          {"alt", kMOD_ALT}, {"ctrl", kMOD_CONTROL}, {"shift", kMOD_SHIFT}, {"win", kMOD_WIN}};
      for (const Json& m : *list) {
        auto it = m.is_string() ? names.find(m.get<std::string>()) : names.end();
        if (it == names.end())
          return failure("modifier " + text_or_dump(m) + " is not ctrl, alt, shift or win");
        // Modifiers are combined as bits, so their order does not matter and a repeated one
        // changes nothing: ["ctrl", "shift", "ctrl"] equals ["ctrl", "shift"].
        mods |= it->second;
      }
    }
    auto r = user_key(*key, mods);
    // The case is recognised by how user_key's message begins. Changing that wording there would
    // silently drop the list of known keys from the answer.
    if (!r && r.error().starts_with("unknown key")) {
      std::string known;
      for (const auto& n : key_names()) known += (known.empty() ? "" : " ") + n;
      return failure(r.error() + " (known: " + known + ")");
    }
    return reached(r);
  }
  if (a == "input_type") {
    auto t = text(request, "text");
    if (!t) return failure(t.error());
    return reached(user_text(*t));
  }
  auto p = point(request, "x", "y");
  if (!p) return failure(p.error());
  if (a == "input_move") return reached(user_move(*p));
  if (a == "input_click" || a == "input_button") {
    auto button = button_of(request);
    if (!button) return failure(button.error());
    if (a == "input_click") {
      auto twice = flag(request, "double", false);
      if (!twice) return failure(twice.error());
      return reached(user_click(*p, *button, *twice));
    }
    auto down = flag(request, "down", true);
    if (!down) return failure(down.error());
    return reached(user_button(*p, *button, *down));
  }
  if (a == "input_wheel") {
    auto delta = whole(request, "delta");
    if (!delta) return failure(delta.error());
    // This is the range of a signed 16-bit number. Negative values are valid, since the sign gives
    // the direction of the turn.
    if (*delta < -32768 || *delta > 32767) return failure("delta is out of range");
    return reached(user_wheel(*p, static_cast<int>(*delta)));
  }
  if (a == "input_drag") {
    auto to = point(request, "x2", "y2");
    if (!to) return failure(to.error());
    auto steps = whole(request, "steps", 10);
    if (!steps) return failure(steps.error());
    if (*steps < 1 || *steps > 100) return failure("steps is not between 1 and 100");
    std::vector<std::string> files;
    // Optional here: without files the list stays empty and the drag is a plain one. In
    // `input_drop_files` below the list is required and may not be empty.
    if (const Json* list = member(request, "files")) {
      if (!list->is_array()) return failure("files is not a list");
      for (const Json& f : *list) {
        if (!f.is_string() || f.get<std::string>().empty())
          return failure("files holds something that is not a path");
        files.push_back(f.get<std::string>());
      }
    }
    return reached(user_drag(*p, *to, static_cast<int>(*steps), files));
  }
  if (a == "input_drop_files") {
    std::vector<std::string> files;
    const Json* list = member(request, "paths");
    if (list == nullptr || !list->is_array() || list->empty()) return failure("paths is not a list of paths");
    for (const Json& f : *list) {
      if (!f.is_string() || f.get<std::string>().empty())
        return failure("paths holds something that is not a path");
      files.push_back(f.get<std::string>());
    }
    return reached(user_drop_files(*p, files));
  }
  return failure("action " + a + " is not known");
}

// A `picture_wait` request: the generation the peer has seen and how long it waits at most.
struct PictureWait {
  std::uint64_t after = 0;
  std::chrono::milliseconds timeout{0};
};
constexpr std::int64_t kPictureWaitLongest = 60'000;

// Used in two places: by Endpoint::park, to decide whether a peer may wait, and by act(), to
// answer the request. Sharing the checks means a request that park() turns down as malformed gets
// its reason from act().
std::expected<PictureWait, std::string> picture_wait_of(const Json& request) {
  auto after = whole(request, "after");
  if (!after) return Fail(after.error());
  if (*after < 0) return Fail("after is negative");
  auto timeout = whole(request, "timeout_ms", 25'000);
  if (!timeout) return Fail(timeout.error());
  if (*timeout < 0 || *timeout > kPictureWaitLongest)
    return Fail("timeout_ms is not between 0 and " + std::to_string(kPictureWaitLongest));
  return PictureWait{static_cast<std::uint64_t>(*after), std::chrono::milliseconds(*timeout)};
}

// The answer to a `picture_wait`, whether it was parked or not. It holds the generation current
// now rather than the one waited for, so the client can send the number back as its next `after`.
Json generation_answer() {
  Json answer = success();
  answer["generation"] = picture_generation();
  return answer;
}

// Picks the function for the request's "action". Exact names are compared one by one, and families
// handled elsewhere are matched by prefix and receive the full name. A new action must not begin
// with one of those prefixes unless it is tested before them.
Json act(const Json& request) {
  auto action = text(request, "action");
  if (!action) return failure(action.error());
  const std::string& a = *action;
  if (a == "windows") return list_windows();
  if (a == "thumbnails") return list_thumbnails();
  if (a == "open") return open_window(request);
  if (a == "tabs") return window_tabs(request);
  // The two share the look-up of the window and differ in the call alone, as `hotkey_take` and
  // `hotkey_release` do further down.
  if (a == "close" || a == "focus") {
    auto h = window(request);
    if (!h) return failure(h.error());
    a == "close" ? control::ask_to_close(*h) : control::set_foreground(*h);
    return success();
  }
  if (a == "move") {
    auto h = window(request);
    if (!h) return failure(h.error());
    auto r = rect(request, "rect");
    if (!r) return failure(r.error());
    control::move_window(*h, *r);
    return success();
  }
  if (a == "show") {
    auto h = window(request);
    if (!h) return failure(h.error());
    auto command = show_command(request);
    if (!command) return failure(command.error());
    control::show(*h, *command);
    return success();
  }
  if (a == "click") return user_input("input_click", request);  // the client's older name
  if (a == "cursor") {
    auto x = coordinate(request, "x");
    if (!x) return failure(x.error());
    auto y = coordinate(request, "y");
    if (!y) return failure(y.error());
    control::move_cursor(Point{*x, *y});
    return success();
  }
  if (a == "target") {
    auto x = coordinate(request, "x");
    if (!x) return failure(x.error());
    auto y = coordinate(request, "y");
    if (!y) return failure(y.error());
    Json answer = success();
    answer["hwnd"] = control::click_target(Point{*x, *y});
    return answer;
  }
  if (a.starts_with("input_")) return user_input(a, request);
  if (a == "shutting_down") {
    // Read by hand rather than with flag(), because a missing "on" must be refused: there is no
    // sensible default for this switch.
    const Json* on = member(request, "on");
    if (!on || !on->is_boolean()) return failure("on is not true or false");
    control::set_shutting_down(on->get<bool>());
    return success();
  }
  if (a == "idle") {
    // Setting is optional and comes first, so the same request can set the idle time and read the
    // result, and one without "ms" just reads. The upper limit, 2147483647 ms, is a little under
    // 25 days and keeps the cast exact.
    if (const Json* ms = member(request, "ms")) {
      if (!ms->is_number_integer() || ms->get<std::int64_t>() < 0 || ms->get<std::int64_t>() > 0x7FFFFFFF)
        return failure("ms is not a whole number of milliseconds");
      control::set_idle_ms(static_cast<std::uint32_t>(ms->get<std::int64_t>()));
    }
    Json answer = success();
    const auto last = get_last_input_info();
    answer["idle_ms"] = last ? Json(get_tick_count() - *last) : Json(nullptr);
    return answer;
  }
  if (a == "ping") return ping(request);
  if (a == "retitle") {
    auto h = window(request);
    if (!h) return failure(h.error());
    auto title = text(request, "title");
    if (!title) return failure(title.error());
    control::retitle(*h, *title);
    return success();
  }
  if (a == "button") {
    auto x = coordinate(request, "x");
    if (!x) return failure(x.error());
    auto y = coordinate(request, "y");
    if (!y) return failure(y.error());
    auto down = flag(request, "down", true);
    if (!down) return failure(down.error());
    // press_button takes no position, so the cursor has to be at the point before the button
    // changes.
    control::move_cursor(Point{*x, *y});
    control::press_button(0, *down);
    return success();
  }
  if (a == "hotkey_take" || a == "hotkey_release") {
    auto mods = whole(request, "modifiers");
    if (!mods) return failure(mods.error());
    auto vk = whole(request, "vk");
    if (!vk) return failure(vk.error());
    // Both values are checked before they are narrowed, since a negative number cast to unsigned
    // would turn into a large and unrelated one.
    if (*mods < 0 || *mods > 0xFFFF || *vk < 0 || *vk > 0xFF)
      return failure("modifiers or vk is out of range");
    const auto m = static_cast<std::uint32_t>(*mods);
    const auto k = static_cast<std::uint32_t>(*vk);
    a == "hotkey_take" ? control::take_hot_key(m, k) : control::release_hot_key(m, k);
    return success();
  }
  if (a == "plug") return plug(request);
  if (a == "unplug") return unplug(request);
  if (a == "explorer_restart") {
    control::restart_explorer();
    return success();
  }
  if (a == "session") return session(request);
  if (a == "picture") return picture(request);
  if (a == "picture_wait") {
    // Served here without waiting; the socket parks a peer whose generation is still current.
    auto wait = picture_wait_of(request);
    return wait ? generation_answer() : failure(wait.error());
  }
  if (a == "appbars") return app_bars();
  if (a == "taskbar") return taskbar();
  if (a == "shell") return shell_record();
  if (a == "sounds") return sounds_record();
  if (a == "microphone") return microphone(request);
  if (a == "appbar") return foreign_app_bar(request);
  if (a == "monitors") return monitors();
  if (a == "radio") return radios::radio_remote_action(request);
  if (a == "bt_device" || a == "devices") return bt::bt_remote_action(a, request);
  if (a == "layout") return control::layout_remote_action(request);
  if (a.starts_with("media_")) return media::remote_action(a, request);
  if (a.starts_with("menu") || a.starts_with("file_dialog")) return dialogs::remote_action(a, request);
  if (a.starts_with("tray_") || a.starts_with("notify_")) return tray_remote_action(a, request);
  if (a.starts_with("clipboard") || a.starts_with("copy_") || a == "drag" || a == "drag_answer")
    return clipboard_remote::remote_action(a, request);
  return failure("action " + a + " is not known");
}

// ---- The socket ---------------------------------------------------------------------------

bool fill_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Bounds the peers held at one time and is also the length of the kernel's queue of connections
// not yet accepted.
constexpr std::size_t kMaxPeers = 16;

// Owns both descriptors and the socket's path from construction on. A peer goes from sending its
// request, perhaps through being parked, to taking its answer, and is then closed. serve() drives
// these changes, step() does the reading and writing, and park() and answer() switch the state.
// The object must stay at its address while the thread runs, as the thread captures `this`.
class Endpoint final : public RemoteControl {
 public:
  Endpoint(int lock_fd, int listen_fd, std::string path)
      : lock_fd_(lock_fd), listen_fd_(listen_fd), path_(std::move(path)) {}

  std::expected<void, std::string> start() {
    // Pipe and eventfd must exist before the thread starts, because serve() polls both from its
    // first pass. If a step fails the caller drops the object, and the destructor closes what was
    // opened: the descriptors start at -1, which marks those that were not.
    if (::pipe2(stop_, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
    change_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (change_fd_ < 0) return std::unexpected(std::string("eventfd: ") + std::strerror(errno));
    auto thread = spawn_thread("velmoth-deskctl", [this] { serve(); });
    if (!thread) return std::unexpected(thread.error());
    thread_ = std::move(*thread);
    return {};
  }

  ~Endpoint() override {
    keep_explorer_tray_record(false);
    // The byte makes the pipe readable, which ends serve() at its next poll. The pipe's end is
    // missing only if pipe2 failed, and then there is no thread to stop.
    if (stop_[1] >= 0) {
      char c = 0;
      [[maybe_unused]] auto n = ::write(stop_[1], &c, 1);
    }
    // An action already running is finished first, so this can take as long as that action does.
    // After the join no other thread uses peers_ and armed_, and the rest of the destructor may
    // touch them without a lock.
    if (thread_.joinable()) thread_.join();
    // The desk is told to forget the eventfd before it is closed. Otherwise a later picture change
    // could write to a descriptor number that is closed or has been given to another file.
    if (armed_) set_picture_change_signal(-1);
    if (change_fd_ >= 0) ::close(change_fd_);
    for (auto& peer : peers_) ::close(peer.fd);
    ::unlink(path_.c_str());
    ::close(listen_fd_);
    // The lock is released last, after the socket file is gone. In the other order a new server
    // could take the lock and bind its own socket, and the unlink above would then remove that
    // one.
    for (int fd : stop_)
      if (fd >= 0) ::close(fd);
    ::close(lock_fd_);  // another process may serve the desk now
  }

  const std::string& socket_path() const override { return path_; }

 private:
  using Clock = std::chrono::steady_clock;
  // One connection. `in` collects the request, `out` holds the reply, and `sent` counts the bytes
  // of it already written, so a reply the socket takes in pieces continues where it stopped. The
  // deadline covers the current stage and is set anew when the peer is parked and when it is
  // answered.
  struct Peer {
    int fd;
    std::string in;
    std::string out;  // the answer, once there is one
    std::size_t sent = 0;
    bool answered = false;
    Clock::time_point deadline;
    // Parked in `picture_wait`: the generation it has seen; answered at a change or its deadline.
    std::optional<std::uint64_t> waiting;
  };

  // One thread serves every peer: it waits on all of them at once, so a peer that sends
  // nothing, or never reads its answer, costs a slot until its deadline and nobody's turn.
  void serve() {
    std::vector<pollfd> polled;
    while (true) {
      // The three fixed descriptors take slots 0 to 2, so the peer at index i is at slot i + 3.
      // That holds as long as peers_ is not changed between here and the end of the loop over the
      // peers.
      polled.assign({{listen_fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}, {change_fd_, POLLIN, 0}});
      // A client ends its request by closing its sending side, which leaves the socket readable
      // for good. Asking for POLLIN on a parked peer would therefore make poll return at once,
      // over and over. Hang-ups and errors are reported even when no event is asked for.
      for (const auto& peer : peers_)  // a parked peer is only watched for hanging up
        polled.push_back({peer.fd,
                          static_cast<short>(peer.waiting    ? 0
                                             : peer.answered ? POLLOUT
                                                             : POLLIN),
                          0});
      // Without peers there is no deadline to keep, so the thread sleeps until a connection, the
      // stop byte or a change signal arrives.
      int timeout = -1;
      if (!peers_.empty()) {
        auto first = std::min_element(peers_.begin(), peers_.end(),
                                      [](auto& a, auto& b) { return a.deadline < b.deadline; });
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(first->deadline - Clock::now()).count();
        // The cast cuts off fractions of a millisecond, so one is added: with 0.4 ms left the poll
        // waits 1 ms rather than spinning with 0 until the deadline. The clamp turns a deadline
        // already past into an immediate return, since a negative time-out would mean waiting
        // forever.
        timeout = static_cast<int>(std::clamp<long long>(left + 1, 0, 60'000));
      }
      int r = ::poll(polled.data(), polled.size(), timeout);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || (polled[1].revents & POLLIN)) return;
      // Reading resets the counter; left unread, it would keep the descriptor readable and the
      // poll would never sleep. This comes before the generation is read, so a change after this
      // point signals again and wakes the next pass.
      if (polled[2].revents & POLLIN) {
        eventfd_t count = 0;
        ::eventfd_read(change_fd_, &count);
      }
      const std::uint64_t generation = picture_generation();
      // Peers that stay are moved over in their old order, so the front of peers_ is the one
      // accepted longest ago. accept_peer() counts on that when it has to make room.
      std::vector<Peer> kept;
      for (std::size_t i = 0; i < peers_.size(); ++i) {
        Peer& peer = peers_[i];
        bool done = false;
        if (peer.waiting) {
          if (polled[i + 3].revents != 0) {
            done = true;  // it hung up
          } else if (generation != *peer.waiting || Clock::now() >= peer.deadline) {
            // Leaving the parked state before answering matters: while `waiting` is set, the next
            // pass would watch for a hang-up alone and not for room to write. step() then tries to
            // send at once and spares a round through poll.
            peer.waiting.reset();
            answer(peer, generation_answer());
            done = step(peer);
          }
          // The deadline check further down is skipped on purpose: the peer is either still parked
          // with time left, or it was answered just now and has a new deadline.
          if (!done) {
            kept.push_back(std::move(peer));
            continue;
          }
        } else if (polled[i + 3].revents != 0) {
          done = step(peer);
        }
        // Reached by peers still sending or still taking their answer. One that sent nothing at
        // all is closed without a word; one that sent part of a request gets the reason, as far as
        // a single send allows.
        if (!done && Clock::now() >= peer.deadline) {
          // A request cut short is still answered, as far as the peer takes it.
          if (!peer.answered && !peer.in.empty())
            send_some(peer.fd, dump_json(failure("the request did not end within the deadline")));
          done = true;
        }
        if (done)
          ::close(peer.fd);
        else
          kept.push_back(std::move(peer));
      }
      peers_ = std::move(kept);
      // Accepting waits until the loop is over, because a new peer has no slot in `polled`, and
      // making room for it would shift the others against theirs.
      if (polled[0].revents & POLLIN) accept_peer();
      // Switches the signal off when nobody is parked, so the thread is not woken at each picture
      // change for nothing. This also covers the case where park() armed it and then found the
      // generation already past.
      if (armed_ &&
          std::none_of(peers_.begin(), peers_.end(), [](const Peer& p) { return p.waiting.has_value(); })) {
        set_picture_change_signal(-1);
        armed_ = false;
      }
    }
  }

  void accept_peer() {
    int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) return;
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel reports the user of the connecting process. A connection from another user, or
    // one whose user cannot be read, is closed without an answer.
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
      ::close(client);
      return;
    }
    // With 16 peers held, the one accepted first is dropped without an answer, parked or not, so a
    // new caller is not shut out by connections that linger.
    if (peers_.size() >= kMaxPeers) {
      ::close(peers_.front().fd);
      peers_.erase(peers_.begin());
    }
    peers_.push_back({client, {}, {}, 0, false, Clock::now() + kRemotePeerDeadline, std::nullopt});
  }

  // Best effort, for a peer that is dropped anyway.
  static void send_some(int fd, const std::string& text) {
    [[maybe_unused]] auto n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }

  // Reads the request or writes the answer, as far as the socket allows; true once the peer is
  // finished with.
  bool step(Peer& peer) {
    if (!peer.answered) {
      char buf[8192];
      // The request has no length or end mark; it ends when the peer closes its sending side and
      // recv returns 0. Until then EAGAIN returns false, and the text gathered so far stays in
      // peer.in for the next pass.
      while (true) {
        ssize_t n = ::recv(peer.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
          return true;  // the peer went away
        }
        if (n == 0) break;  // the whole request is in
        peer.in.append(buf, static_cast<std::size_t>(n));
        // Tested after each piece, so the buffer exceeds the limit by one piece of 8192 bytes at
        // most. answer() sets `answered`, which makes the two lines after the loop pass this peer
        // by, and the oversized text is never parsed.
        if (peer.in.size() > kRemoteRequestLimit) {
          answer(peer,
                 failure("the request is longer than " + std::to_string(kRemoteRequestLimit) + " bytes"));
          break;
        }
      }
      if (!peer.answered && park(peer)) return false;
      // The action runs here, on the serving thread. Other peers wait until it returns, so actions
      // should not block for long.
      if (!peer.answered) answer(peer, answer_remote_request(peer.in));
    }
    while (peer.sent < peer.out.size()) {
      ssize_t n = ::send(peer.fd, peer.out.data() + peer.sent, peer.out.size() - peer.sent,
                         MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      // A full socket returns false, and the peer is polled for room to write. Any other error
      // returns true, which has the caller close the connection.
      if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
      peer.sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Parks a peer whose whole request is a `picture_wait` for the generation still current;
  // false for any other request (answered at once, as is a wait whose generation is past).
  bool park(Peer& peer) {
    // A quick search spares other requests a second parse. It may match by accident, say in a
    // window title, so the action itself is compared after parsing.
    if (peer.in.find("picture_wait") == std::string::npos) return false;
    auto request = parse_json(peer.in);
    if (!request || !request->is_object() || request->value("action", Json()) != "picture_wait") return false;
    auto wait = picture_wait_of(*request);
    // A malformed wait is not parked; the normal path runs the same checks again and sends the
    // reason.
    if (!wait) return false;
    if (!armed_) {  // armed before the look, so a change right after it still wakes the thread
      set_picture_change_signal(change_fd_);
      armed_ = true;
    }
    if (picture_generation() != wait->after) return false;
    // From here serve() treats the peer as parked. The deadline for sending a request is replaced
    // by the wait's own time-out, and the request text is no longer needed.
    peer.waiting = wait->after;
    peer.in.clear();
    peer.deadline = Clock::now() + wait->timeout;
    return true;
  }

  // Switches a peer from sending to taking its reply. Setting `answered` makes serve() poll for
  // room to write and step() go straight to sending. The reply is stored here but not sent, so
  // callers carry on with step() or its sending loop.
  void answer(Peer& peer, const Json& reply) {
    peer.out = dump_json(reply) + "\n";
    peer.answered = true;
    peer.in.clear();
    peer.deadline = Clock::now() + kRemotePeerDeadline;  // as long again to take the answer
  }

  // Holds the lock on the control file for as long as it is open, and with it the right to serve
  // the desk.
  int lock_fd_;
  int listen_fd_;
  std::string path_;
  // The stop pipe: serve() polls the reading end [0], and the destructor writes to [1].
  int stop_[2] = {-1, -1};
  int change_fd_ = -1;  // written by the desk at each picture change while armed_
  // True while the desk has change_fd_ to signal on. The serving thread changes it, and the
  // destructor reads it after the join.
  bool armed_ = false;
  std::vector<Peer> peers_;  // only the serving thread touches them while it runs
  std::thread thread_;
};

}  // namespace

// Derives the path from the machine's folder, so a client that knows the folder finds the socket.
// The "/desk" part has to match the folder that serve_remote_control creates.
std::string remote_control_socket(const std::string& machine) { return machine + "/desk/control.sock"; }

// Turns a request's text into its answer without needing a socket. Text that is not JSON, or is
// JSON but not an object, gets a failure of its own before act() sees it.
Json answer_remote_request(std::string_view request_text) {
  auto request = parse_json(request_text);
  if (!request) return failure("the request is not JSON: " + request.error());
  if (!request->is_object()) return failure("the request is not a JSON object");
  // On the serving thread an exception that got out of here would end the whole program, so one
  // raised by an action becomes a failure for that single request.
  try {
    return act(*request);
  } catch (const std::exception& e) {
    // A value the checks above let through and the desk could not take: still one answer.
    return failure(std::string("the request failed: ") + e.what());
  }
}

// Sets up in a fixed order: folder, path, lock, then socket. The lock must come before the old
// socket file is removed, as otherwise a second process could delete the socket of one that is
// still serving.
std::expected<std::unique_ptr<RemoteControl>, std::string> serve_remote_control() {
  std::string machine;
  {
    auto l = lock();
    machine = machine_dir(d());
  }
  const std::string folder = machine + "/desk";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected("cannot make " + folder + ": " + ec.message());
  ::chmod(folder.c_str(), 0700);
  const std::string path = remote_control_socket(machine);
  sockaddr_un addr{};
  // Checked before the lock is taken, while there is nothing yet to give back.
  if (!fill_address(path, addr)) return std::unexpected("the socket path is too long: " + path);
  // Held while serving: one process of the machine serves the desk; a socket left by a
  // process that died is replaced.
  const std::string lock_file = folder + "/control.lock";
  int lock_fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return std::unexpected("cannot open " + lock_file + ": " + std::strerror(errno));
  // Does not wait for the lock: if another process holds it, the call is refused at once. The
  // kernel drops the lock when its holder dies, so the lock file itself may stay behind without
  // blocking anyone.
  while (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Kept because close() may overwrite errno, and the two messages below depend on it.
    const int err = errno;
    ::close(lock_fd);
    if (err == EWOULDBLOCK) return std::unexpected("another process serves the desk at " + path);
    return std::unexpected("cannot lock " + lock_file + ": " + std::strerror(err));
  }
  ::unlink(path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The steps stop at the first that fails, and errno is then that step's. The mode is set before
  // listen(), and until listen() connects are refused, so no peer gets in under the wider mode the
  // file may have had from bind().
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, static_cast<int>(kMaxPeers)) != 0) {
    const std::string err = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    ::unlink(path.c_str());
    ::close(lock_fd);
    return std::unexpected("cannot serve " + path + ": " + err);
  }
  // From here the endpoint owns both descriptors and the socket file. If start() fails, its
  // destructor closes and removes them, so nothing is closed by hand on that path.
  auto endpoint = std::make_unique<Endpoint>(lock_fd, fd, path);
  if (auto started = endpoint->start(); !started) return std::unexpected(started.error());
  keep_explorer_tray_record(true);
  return endpoint;
}

// The client's side of one exchange: connect, send the request, close the sending side, read until
// the desk closes, parse. The first value in RemoteFailure is true for errors before a connection
// exists, when the desk cannot have seen the request, and false afterwards. A refusal with "ok"
// false is a normal answer here, so callers must look at it.
std::expected<Json, RemoteFailure> ask_remote_control(const std::string& socket, const Json& request,
                                                      std::chrono::milliseconds timeout) {
  sockaddr_un addr{};
  if (!fill_address(socket, addr)) return std::unexpected(RemoteFailure{true, "the socket path is too long"});
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(RemoteFailure{true, std::string("socket: ") + std::strerror(errno)});
  // One deadline covers connecting, sending and receiving together, so the time-out bounds the
  // whole exchange and not each part.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The endpoint's queue of connects is full (a flood of peers): the connect fails at once with
  // EAGAIN, and is tried again, a little later each time, within the time-out.
  for (auto pause = 1ms; ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0;) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN && std::chrono::steady_clock::now() + pause < deadline) {
      std::this_thread::sleep_for(pause);
      pause = std::min<std::chrono::milliseconds>(pause * 2, 50ms);
      continue;
    }
    const std::string err =
        errno == EAGAIN ? "the desk's queue of connections stayed full" : std::strerror(errno);
    ::close(fd);
    return std::unexpected(RemoteFailure{true, err});
  }
  // Recomputed for each poll and never below 0, because poll takes a negative time-out as "wait
  // forever".
  auto left_ms = [&] {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
  };
  const std::string text = dump_json(request);
  std::size_t sent = 0;
  while (sent < text.size()) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, left_ms()) <= 0) break;
    ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Leaves the sending loop but not the function: an endpoint that finds a request too long
    // answers before it has read it all, and that answer is still to be read.
    if (n <= 0) break;  // refused half-way: its answer says why
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string reply;
  // Tells a reply that reached its end from one cut off by the time-out or the size limit. Without
  // it, a partial reply would be reported as bad JSON.
  bool ended = false;
  while (!ended) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, left_ms());
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char buf[8192];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      ended = true;  // the end, or a reset after the whole answer
      break;
    }
    reply.append(buf, static_cast<std::size_t>(n));
    // Stops at 64 MiB (67108864 bytes). `ended` stays false, so the caller is told that no whole
    // answer came.
    if (reply.size() > (64u << 20)) break;
  }
  ::close(fd);
  if (!ended) return std::unexpected(RemoteFailure{false, "no whole answer within the time-out"});
  if (reply.empty())
    return std::unexpected(RemoteFailure{false, "the desk closed the connection without an answer"});
  // An answer must be a JSON object, as the endpoint's replies are; anything else is reported as a
  // failure and not handed to the caller.
  auto answer = parse_json(reply);
  if (!answer || !answer->is_object())
    return std::unexpected(RemoteFailure{false, "the answer is not a JSON object"});
  return std::move(*answer);
}

}  // namespace velmoth::platform::desk
