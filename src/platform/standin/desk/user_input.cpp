// The user's pointer and keys routed as Windows routes them (user_input.hpp): the hit, the
// capture, activation, hot keys, and delivery to the host's pages or as posted messages.
#include "platform/standin/desk/user_input.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/input.hpp"
#include "platform/standin/desk/popup_menu_view.hpp"
#include "platform/standin/desk/state.hpp"
#include "platform/wide_text.hpp"

namespace velmoth::platform::desk {
namespace {

using webview_host::DeskInput;
using Kind = DeskInput::Kind;

// Window messages of the pointer and keys.
constexpr std::uint32_t kWmKeyDown = 0x0100;
constexpr std::uint32_t kWmKeyUp = 0x0101;
constexpr std::uint32_t kWmChar = 0x0102;
constexpr std::uint32_t kWmSysKeyDown = 0x0104;
constexpr std::uint32_t kWmSysKeyUp = 0x0105;
constexpr std::uint32_t kWmMouseWheel = 0x020A;
// WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN; up is +1, double click +2.
constexpr std::array<std::uint32_t, 3> kWmButtonDown = {0x0201, 0x0204, 0x0207};
// Indexed by the same button number as kWmButtonDown: 0 left, 1 right, 2 middle. The middle bit is
// 0x10 here but 4 in buttons_held(), so the two masks cannot stand in for each other.
constexpr std::array<std::uint64_t, 3> kMkButton = {0x0001, 0x0002, 0x0010};  // MK_LBUTTON, ...

// Guards sink() alone and is separate from the desk's lock. A function-local static is built on
// first use, so a call made during another file's static initialisation still finds it ready.
std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}
std::function<std::expected<void, std::string>(Hwnd, const DeskInput&)>& sink() {
  static std::function<std::expected<void, std::string>(Hwnd, const DeskInput&)> s;
  return s;
}

std::string hex(Hwnd h) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(h));
  return text;
}

// Both tests matter: a window of this process with another class is not a page, and gets posted
// messages like any other program's window.
bool is_host_window(const Desk& k, const WindowRec& w) {
  return w.pid == k.own_pid && w.cls == "VelmothWebView";
}

bool takes_pointer(const WindowRec& w) {
  return w.top_level() && w.visible && !w.minimized && !w.cloaked && (w.ex_style & kWS_EX_TRANSPARENT) == 0;
}

// Right and bottom edges are outside: a monitor spanning 0 to 1920 holds x 1919 but not 1920, so
// two monitors side by side never both claim a point.
bool on_a_monitor(const Desk& k, Point p) {
  return std::any_of(k.monitors.begin(), k.monitors.end(), [&](const Monitor& m) {
    return p.x >= m.rect.left && p.x < m.rect.right && p.y >= m.rect.top && p.y < m.rect.bottom;
  });
}

// The first match in k.z wins, so the result depends on that list running from front to back.
// Handles that no longer resolve are passed over, and 0 means no window takes the point.
Hwnd hit(Desk& k, Point p) {
  for (const Hwnd h : k.z) {
    const WindowRec* w = find(k, h);
    if (w == nullptr || !takes_pointer(*w)) continue;
    const Rect r = visible_rect(k, *w);
    if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return h;
  }
  return 0;
}

// Bit mask for the pages' events: left 1, right 2, middle 4, so left and middle held together give
// 5.
int buttons_held(const Desk& k) {
  return (k.physical_buttons[0] ? 1 : 0) | (k.physical_buttons[1] ? 2 : 0) | (k.physical_buttons[2] ? 4 : 0);
}

// Packs x into the low 16 bits and y into the high 16. The cast to 16 bits keeps a negative x from
// spilling into y: (-5, 10) becomes 0x000AFFFB.
std::int64_t point_lparam(Point p) {
  return static_cast<std::int64_t>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(p.y)) << 16) |
                                   static_cast<std::uint16_t>(p.x));
}

// What one event does, gathered under the desk's lock and carried out after it: events for
// the host's pages (in order), and whether the call failed.
struct Plan {
  // Holds handles and copied events, not WindowRec pointers, because delivery runs after the
  // desk's lock is gone and the records may have changed by then.
  std::vector<std::pair<Hwnd, DeskInput>> host;
  InputReach reach;
  std::string error;
};

// Coordinates are relative to the window's visible rectangle: with its left edge at 100, a pointer
// at 130 gives x 30, and one at 90 gives -10. The buttons are read at the time of the call, so a
// caller must update physical_buttons first.
DeskInput event_at(const Desk& k, const WindowRec& w, Kind kind, Point p) {
  const Rect r = visible_rect(k, w);
  DeskInput in;
  in.kind = kind;
  in.x = p.x - r.left;
  in.y = p.y - r.top;
  in.buttons = buttons_held(k);
  return in;
}

// Hands the planned events to the host, in order; the first failure ends it.
std::expected<void, std::string> deliver(const Plan& plan) {
  // An empty plan succeeds even with no sink set. Events handed over before a failure are not
  // taken back.
  for (const auto& [h, in] : plan.host) {
    // The sink is copied under its mutex and called outside it, so a handler may itself call
    // set_input_sink() without deadlock, and a replacement cannot destroy the function while it
    // runs.
    std::function<std::expected<void, std::string>(Hwnd, const DeskInput&)> to;
    {
      std::lock_guard g(sink_mutex());
      to = sink();
    }
    if (!to) return std::unexpected("no web-view host takes input for the window " + hex(h));
    if (auto done = to(h, in); !done)
      return std::unexpected("the window " + hex(h) + " did not take the event: " + done.error());
  }
  return {};
}

// The pointer to `p`; the window it reaches hears a move (the host's pages), the window it left
// a move outside itself. Under the lock.
void move_cursor(Desk& k, Point p) {
  // Only a real change of position counts as a move. let_pointer_rest() waits on this counter, so
  // counting a repeat of the same point would make it wait for nothing new.
  if (k.cursor != p) {
    k.cursor = p;
    ++k.cursor_moves;
    emit(k, kEVENT_OBJECT_LOCATIONCHANGE, 0, kOBJID_CURSOR, kCHILDID_SELF, 0, 0);
  }
  k.last_input_tick = tick();
}

// The captured window keeps the moves only while a button is held and it can still take the
// pointer; otherwise the hit test decides. Windows that are not the host's get no message for a
// move, though they are still reported as the target.
void plan_move(Desk& k, Point p, Plan& plan) {
  move_cursor(k, p);
  Hwnd target = 0;
  const WindowRec* captured = k.pointer_capture != 0 ? find(k, k.pointer_capture) : nullptr;
  if (captured != nullptr && takes_pointer(*captured) && buttons_held(k) != 0)
    target = k.pointer_capture;
  else
    target = hit(k, p);
  // The move for the window left behind is queued before the one for the window entered, so a page
  // can end its hover state first. Its coordinates usually fall outside its own rectangle, which
  // is how it can tell.
  if (k.pointer_window != 0 && k.pointer_window != target) {
    const WindowRec* left = find(k, k.pointer_window);
    if (left != nullptr && left->visible && !left->minimized && !left->cloaked && is_host_window(k, *left))
      plan.host.emplace_back(left->hwnd, event_at(k, *left, Kind::mouse_move, p));
  }
  k.pointer_window = target;
  plan.reach.hwnd = target;
  if (const WindowRec* w = find(k, target); w != nullptr && is_host_window(k, *w))
    plan.host.emplace_back(target, event_at(k, *w, Kind::mouse_move, p));
}

// An empty optional means the point is usable; otherwise it holds the error text for the caller to
// return.
std::optional<std::string> off_monitors(const Desk& k, Point p) {
  if (on_a_monitor(k, p)) return std::nullopt;
  return "the point " + std::to_string(p.x) + "," + std::to_string(p.y) + " is off every monitor";
}

// Names the window an event reached, while the desk still holds it. Under the lock.
void name_reach(Desk& k, InputReach& reach) {
  if (const WindowRec* w = find(k, reach.hwnd)) {
    reach.cls = w->cls;
    reach.title = w->title;
  }
}

// Lets the desk go, the window observer told first (as the lock's guard would).
void unlock_desk(DeskLock& l) {
  notify_observer(l);
  l.unlock();
}

// Must be entered with the desk's lock held and returns with it released. The window is named
// before the unlock, while its record can still be read, and the events go out after it, so a
// handler can take the desk's lock. The reach is returned only if every event was taken.
InputResult finish(Plan& plan, DeskLock& l) {
  name_reach(d(), plan.reach);
  unlock_desk(l);
  if (!plan.error.empty()) return std::unexpected(plan.error);
  if (auto done = deliver(plan); !done) return std::unexpected(done.error());
  return plan.reach;
}

// The button let go whatever happens to its delivery: no press is left held.
void release_button(Desk& k, int button) {
  k.physical_buttons[button] = false;
  // The capture outlives the first release when several buttons are down: with left and right
  // held, letting go of left leaves the capture in place until right is up too.
  if (buttons_held(k) == 0) k.pointer_capture = 0;
}

// The desktop and taskbar classes are excluded by name, so a press on them leaves the foreground
// window as it was.
bool activatable(const WindowRec& w) {
  return w.top_level() && (w.ex_style & kWS_EX_NOACTIVATE) == 0 && w.cls != "Progman" &&
         w.cls != "Shell_TrayWnd" && w.cls != "Shell_SecondaryTrayWnd";
}

// A press on `target`: activation by Windows' rules, the focus change told to the host's pages.
void plan_activation(Desk& k, Hwnd target, Plan& plan) {
  WindowRec* w = find(k, target);
  // A press on the window already in front changes nothing and sends no focus events, so
  // `activated` marks a real change only.
  if (w == nullptr || !activatable(*w) || k.foreground == target) return;
  const Hwnd before = k.foreground;
  set_foreground_locked(k, target);
  // Looked up afresh, since changing the foreground works on the desk itself and the earlier
  // pointer is not relied on afterwards.
  w = find(k, target);
  if (w == nullptr) return;
  w->flashing = false;
  plan.reach.activated = true;
  // Blur is queued before focus, and user_button() adds the press after both, so a page has the
  // focus before it sees the mouse button go down.
  if (const WindowRec* old = find(k, before); old != nullptr && is_host_window(k, *old)) {
    DeskInput blur;
    blur.kind = Kind::blur;
    plan.host.emplace_back(before, blur);
  }
  if (is_host_window(k, *w)) {
    DeskInput focus;
    focus.kind = Kind::focus;
    plan.host.emplace_back(target, focus);
  }
}

// The pointers are not owned: each must point at storage that lasts as long as the table. `key`
// and `code` carry the values of the web's KeyboardEvent, and an empty `text` means the key types
// nothing.
struct KeyRow {
  const char* name;
  std::uint32_t vk;
  const char* key;
  const char* code;
  const char* text;     // typed without Shift
  const char* shifted;  // typed with Shift
};

// The keys the user can press by name: letters, digits and the US layout's punctuation, the
// function keys, editing and moving keys, and the modifiers themselves.
const std::vector<KeyRow>& key_table() {
  static const std::vector<KeyRow> rows = [] {
    std::vector<KeyRow> t;
    // Static and of fixed size because the rows keep c_str() pointers into these strings; a
    // growing vector could move short strings and leave the pointers dangling. For i = 0 the row
    // is "a", 0x41, "a", "KeyA", with "a" typed plain and "A" with Shift.
    static std::array<std::string, 26 * 4> letters;
    for (int i = 0; i < 26; ++i) {
      letters[i * 4] = std::string(1, static_cast<char>('a' + i));
      letters[i * 4 + 1] = std::string(1, static_cast<char>('A' + i));
      letters[i * 4 + 2] = "Key" + letters[i * 4 + 1];
      t.push_back({letters[i * 4].c_str(), static_cast<std::uint32_t>('A' + i), letters[i * 4].c_str(),
                   letters[i * 4 + 2].c_str(), letters[i * 4].c_str(), letters[i * 4 + 1].c_str()});
    }
    static std::array<std::string, 10 * 3> digits;
    // Indexed by the digit itself, so it starts with the sign over 0: digit 0 gives ')', digit 1
    // gives '!'.
    const char* shifted_digits = ")!@#$%^&*(";
    for (int i = 0; i < 10; ++i) {
      digits[i * 3] = std::string(1, static_cast<char>('0' + i));
      digits[i * 3 + 1] = "Digit" + digits[i * 3];
      digits[i * 3 + 2] = std::string(1, shifted_digits[i]);
      t.push_back({digits[i * 3].c_str(), static_cast<std::uint32_t>('0' + i), digits[i * 3].c_str(),
                   digits[i * 3 + 1].c_str(), digits[i * 3].c_str(), digits[i * 3 + 2].c_str()});
    }
    static std::array<std::string, 12> fkeys;
    for (int i = 0; i < 12; ++i) {
      fkeys[i] = "F" + std::to_string(i + 1);
      t.push_back({fkeys[i].c_str(), static_cast<std::uint32_t>(kVK_F1 + i), fkeys[i].c_str(),
                   fkeys[i].c_str(), "", ""});
    }
    // These rows point at string literals, so copying them into the table is enough. Two names may
    // share one key, as "escape" and "esc" do.
    const std::vector<KeyRow> rest = {
        {"enter", 0x0D, "Enter", "Enter", "\r", "\r"},
        {"escape", 0x1B, "Escape", "Escape", "", ""},
        {"esc", 0x1B, "Escape", "Escape", "", ""},
        {"tab", 0x09, "Tab", "Tab", "", ""},
        {"space", 0x20, " ", "Space", " ", " "},
        {"backspace", 0x08, "Backspace", "Backspace", "", ""},
        {"delete", 0x2E, "Delete", "Delete", "", ""},
        {"insert", 0x2D, "Insert", "Insert", "", ""},
        {"home", 0x24, "Home", "Home", "", ""},
        {"end", 0x23, "End", "End", "", ""},
        {"pageup", 0x21, "PageUp", "PageUp", "", ""},
        {"pagedown", 0x22, "PageDown", "PageDown", "", ""},
        {"left", 0x25, "ArrowLeft", "ArrowLeft", "", ""},
        {"up", 0x26, "ArrowUp", "ArrowUp", "", ""},
        {"right", 0x27, "ArrowRight", "ArrowRight", "", ""},
        {"down", 0x28, "ArrowDown", "ArrowDown", "", ""},
        {"apps", 0x5D, "ContextMenu", "ContextMenu", "", ""},
        {"shift", 0x10, "Shift", "ShiftLeft", "", ""},
        {"ctrl", 0x11, "Control", "ControlLeft", "", ""},
        {"alt", 0x12, "Alt", "AltLeft", "", ""},
        {"win", 0x5B, "Meta", "MetaLeft", "", ""},
        {"minus", 0xBD, "-", "Minus", "-", "_"},
        {"equals", 0xBB, "=", "Equal", "=", "+"},
        {"comma", 0xBC, ",", "Comma", ",", "<"},
        {"period", 0xBE, ".", "Period", ".", ">"},
        {"slash", 0xBF, "/", "Slash", "/", "?"},
        {"semicolon", 0xBA, ";", "Semicolon", ";", ":"},
        {"quote", 0xDE, "'", "Quote", "'", "\""},
        {"backquote", 0xC0, "`", "Backquote", "`", "~"},
        {"bracketleft", 0xDB, "[", "BracketLeft", "[", "{"},
        {"bracketright", 0xDD, "]", "BracketRight", "]", "}"},
        {"backslash", 0xDC, "\\", "Backslash", "\\", "|"},
    };
    t.insert(t.end(), rest.begin(), rest.end());
    return t;
  }();
  return rows;
}

std::string lower(std::string s) {
  // The cast to unsigned char is required: std::tolower has undefined behaviour for a negative
  // char, which bytes above 0x7F can be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Posts a key's down and up to a window that is not one of the host's.
void post_key(Desk& k, Hwnd h, std::uint32_t vk, std::uint32_t mods) {
  // With Alt held Windows uses the system key messages instead of the plain ones. Other modifiers
  // do not show in what is posted.
  const bool alt = (mods & kMOD_ALT) != 0;
  post_to(k, h, alt ? kWmSysKeyDown : kWmKeyDown, vk, 1);
  // In a key-up lParam the low bits are the repeat count, here 1, and the two top bits say the key
  // was down and is now being released. The unsigned literal keeps the 64-bit value positive.
  post_to(k, h, alt ? kWmSysKeyUp : kWmKeyUp, vk, static_cast<std::int64_t>(0xC0000001u));
}

// An open pop-up menu holds the keys and the pointer as Windows' menu loop does
// (popup_menu_view.hpp): no window hears them, and the input calls answer the menu's window
// (0 when the pointer is off the menu) with its class.
constexpr std::uint32_t kVkAlt = 0x12;

InputReach menu_took_input(Hwnd menu) {
  InputReach reach;
  reach.hwnd = menu;
  reach.cls = kMenuWindowClass;
  return reach;
}

// The buttons whose press a menu took: their releases go with them. Under the desk's lock.
std::array<bool, 3>& presses_menu_took() {
  // Indexed by button number. user_button() sets an entry when a menu takes a press and clears it
  // at the matching release.
  static std::array<bool, 3> took{};
  return took;
}

}  // namespace

void set_input_sink(std::function<std::expected<void, std::string>(Hwnd, const DeskInput&)> deliver_to) {
  // A delivery already under way keeps its own copy of the old sink. Setting an empty function
  // makes later deliveries to the host's windows fail with an error.
  std::lock_guard g(sink_mutex());
  sink() = std::move(deliver_to);
}

std::vector<std::string> key_names() {
  std::vector<std::string> out;
  for (const KeyRow& r : key_table()) out.emplace_back(r.name);
  return out;
}

// Gives whoever follows the pointer time to react to its last move: first waits up to limit_ms for
// the move to be read, then sleeps rest_ms. The caller must not hold the desk's lock, as it is
// taken here.
void let_pointer_rest(int limit_ms, int rest_ms) {
  {
    auto l = lock();
    Desk& k = d();
    // The last move has already been read, so there is nothing to wait for and the rest is skipped
    // as well.
    if (k.cursor_moves_read == k.cursor_moves) return;
    // The count is fixed on entry, so moves made by others during the wait do not prolong it; the
    // test is >= because the reader may have gone past it.
    const std::uint64_t moves = k.cursor_moves;
    if (!k.cursor_read_cv.wait_for(l, std::chrono::milliseconds(limit_ms),
                                   [&] { return k.cursor_moves_read >= moves; }))
      return;  // nobody here follows the pointer: nothing changes under it
  }
  // The lock went with the block above, so the desk stays usable by other threads during the
  // sleep.
  std::this_thread::sleep_for(std::chrono::milliseconds(rest_ms));
}

InputResult user_move(Point p) {
  {
    auto l = lock();
    if (auto off = off_monitors(d(), p)) return std::unexpected(*off);
  }
  // The menu is asked while the desk's lock is free, as with the other popup_menu calls in this
  // file. If it takes the move, the cursor still moves but pointer_window stays as it was and no
  // page hears of it.
  if (const auto menu = popup_menu_move(p)) {
    auto l = lock();
    move_cursor(d(), p);
    return menu_took_input(*menu);
  }
  auto l = lock();
  Desk& k = d();
  Plan plan;
  plan_move(k, p, plan);
  return finish(plan, l);
}

InputResult user_button(Point p, int button, bool down, int click_count) {
  // Checked first because the number indexes physical_buttons, kWmButtonDown and the menu's array
  // without further tests.
  if (button < 0 || button > 2)
    return std::unexpected("button " + std::to_string(button) + " is not 0, 1 or 2");
  bool elsewhere = false;
  {
    auto l = lock();
    Desk& k = d();
    if (auto off = off_monitors(k, p)) {
      if (!down) release_button(k, button);  // a release lets go even where nothing is
      return std::unexpected(*off);
    }
    // Only noted here and acted on after the block, since user_move() and let_pointer_rest() take
    // the lock themselves.
    elsewhere = k.cursor != p;
  }
  if (elsewhere) {
    // The hand comes to the point first, and rests there before it presses.
    if (auto moved = user_move(p); !moved) {
      // A release whose move failed still lets the button go, or the desk would go on treating it
      // as held.
      if (!down) {
        auto l = lock();
        release_button(d(), button);
      }
      return moved;
    }
    let_pointer_rest(250, 30);
  }
  if (down) {
    if (const auto menu = popup_menu_button(p, button, true)) {
      auto l = lock();
      d().last_input_tick = tick();
      // physical_buttons and the capture are left alone for a press the menu took, so the release
      // must be recognised by this flag rather than by the button's state.
      presses_menu_took()[button] = true;
      return menu_took_input(*menu);
    }
  }
  auto l = lock();
  Desk& k = d();
  Plan plan;
  k.last_input_tick = tick();
  // Tested before any target is chosen, so no window gets a button-up without its button-down. The
  // exchange clears the flag in the same step. The release goes this way even if the menu has
  // closed since the press, and the answer is then window 0.
  if (!down && std::exchange(presses_menu_took()[button], false)) {
    l.unlock();
    return menu_took_input(popup_menu_button(p, button, false).value_or(0));
  }
  Hwnd target = 0;
  const WindowRec* captured = k.pointer_capture != 0 ? find(k, k.pointer_capture) : nullptr;
  // A release goes to the window that took the press: pressed in A and let go over B, it reaches
  // A. A press ignores the old capture and uses the hit test.
  if (!down && captured != nullptr && takes_pointer(*captured))
    target = k.pointer_capture;
  else
    target = hit(k, p);
  if (down) {
    // The state changes before the events are built, so a press reports its own button as held and
    // a release does not. A press on no window sets the capture to 0.
    k.physical_buttons[button] = true;
    k.pointer_capture = target;
    plan_activation(k, target, plan);
  } else {
    release_button(k, button);
  }
  plan.reach.hwnd = target;
  if (WindowRec* w = find(k, target)) {
    if (is_host_window(k, *w)) {
      DeskInput in = event_at(k, *w, down ? Kind::mouse_down : Kind::mouse_up, p);
      in.button = button;
      // Pages count clicks from 1, so a smaller count is raised to 1.
      in.click_count = std::max(1, click_count);
      plan.host.emplace_back(target, in);
    } else {
      const Rect r = visible_rect(k, *w);
      // For the right button a single press is 0x0204, a release 0x0205, and a press with a count
      // of 2 or more 0x0206, the double click.
      const std::uint32_t msg = kWmButtonDown[button] + (down ? (click_count >= 2 ? 2 : 0) : 1);
      std::uint64_t wp = 0;
      for (int b = 0; b < 3; ++b)
        if (k.physical_buttons[b]) wp |= kMkButton[b];
      post_to(k, target, msg, wp, point_lparam(Point{p.x - r.left, p.y - r.top}));
    }
  }
  // Spelled out instead of calling finish(), because a press that fails to arrive needs the button
  // released afterwards.
  name_reach(k, plan.reach);
  unlock_desk(l);
  auto done = deliver(plan);
  if (!done) {
    if (down) {
      // The press did not arrive: nothing may stay held for a release that cannot follow.
      auto again = lock();
      // The lock was given up for the delivery and is taken again to undo the press. A failed
      // release needs no such step, as its button was let go before delivery.
      release_button(d(), button);
      return std::unexpected(done.error() + "; the button is released");
    }
    return std::unexpected(done.error());
  }
  return plan.reach;
}

// A double click is press, release, press, release with counts 1, 1, 2, 2; another program's
// window gets 0x0201, 0x0202, 0x0203, 0x0202 for the left button.
InputResult user_click(Point p, int button, bool twice) {
  InputReach first;
  for (int n = 1; n <= (twice ? 2 : 1); ++n) {
    auto pressed = user_button(p, button, true, n);
    if (!pressed) return pressed;
    // The first press is the one reported because it carries the activation; by the second the
    // window is normally in front already, and `activated` would be false.
    if (n == 1) first = *pressed;
    auto released = user_button(p, button, false, n);
    if (!released) return released;
  }
  return first;
}

InputResult user_drag(Point from, Point to, int steps, const std::vector<std::string>& files) {
  // At least one step is needed, since along() divides by `steps`.
  steps = std::clamp(steps, 1, 100);
  {
    auto l = lock();
    Desk& k = d();
    // Both ends are checked before the button goes down, so a bad end point fails with nothing
    // held.
    if (auto off = off_monitors(k, from)) return std::unexpected(*off);
    if (auto off = off_monitors(k, to)) return std::unexpected(*off);
  }
  auto along = [&](int i) {
    // Multiplying before dividing makes the last step land exactly on `to`: from 10 to 50 in 4
    // steps gives 20, 30, 40, 50.
    return Point{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps};
  };
  if (files.empty()) {
    auto pressed = user_button(from, 0, true, 1);
    if (!pressed) return pressed;
    for (int i = 1; i <= steps; ++i) {
      auto moved = user_move(along(i));
      if (!moved) {
        // A point between two valid ends can still be off every monitor, so a failed move has to
        // release the button here.
        auto l = lock();
        release_button(d(), 0);
        return std::unexpected(moved.error() + "; the button is released");
      }
      let_pointer_rest(250, 30);
    }
    return user_button(to, 0, false, 1);
  }

  // Files dragged out of another program's window, as its drag-and-drop loop carries them.
  {
    auto l = lock();
    Desk& k = d();
    const WindowRec* source = find(k, hit(k, from));
    if (source == nullptr || is_host_window(k, *source))
      return std::unexpected("a drag with files starts on another program's window");
  }
  auto pressed = user_button(from, 0, true, 1);
  if (!pressed) return pressed;
  Hwnd over = 0;  // the host's window the drag is over
  InputReach reach;
  std::string failed;
  for (int i = 1; i <= steps && failed.empty(); ++i) {
    const Point p = along(i);
    auto l = lock();
    Desk& k = d();
    Plan plan;
    // The cursor is moved directly rather than through plan_move(), so pages under a file drag get
    // drag events and no mouse moves.
    if (k.cursor != p) {
      k.cursor = p;
      ++k.cursor_moves;
      emit(k, kEVENT_OBJECT_LOCATIONCHANGE, 0, kOBJID_CURSOR, kCHILDID_SELF, 0, 0);
    }
    k.last_input_tick = tick();
    // let_pointer_rest() needs the lock free. The hit test comes after it, because windows may
    // have moved or closed during the wait.
    unlock_desk(l);
    let_pointer_rest(250, 30);
    l.lock();
    const Hwnd under = hit(k, p);
    const WindowRec* w = find(k, under);
    const bool host = w != nullptr && is_host_window(k, *w);
    // The leave is queued before the new window's enter, so no two pages have the drag at once.
    if (over != 0 && over != under) {
      DeskInput leave;
      leave.kind = Kind::drag_leave;
      plan.host.emplace_back(over, leave);
    }
    if (host) {
      DeskInput in = event_at(k, *w, Kind::drag_over, p);
      in.files = files;
      // Entering a window queues both enter and over, and the last step adds the drop: a drag of
      // one step onto a page sends enter, over, drop.
      if (over != under) {
        DeskInput enter = in;
        enter.kind = Kind::drag_enter;
        plan.host.emplace_back(under, enter);
      }
      plan.host.emplace_back(under, in);  // the page says here what it would do with a drop
      if (i == steps) {
        in.kind = Kind::drag_drop;
        plan.host.emplace_back(under, in);
      }
    }
    over = host ? under : 0;
    reach.hwnd = under;
    name_reach(k, reach);
    // Done after the events are built, so the drop still reports the left button as held. Only the
    // desk's state changes here; no button-up is posted to the source window.
    if (i == steps) release_button(k, 0);
    unlock_desk(l);
    if (auto done = deliver(plan); !done) failed = done.error();
  }
  if (!failed.empty()) {
    auto l = lock();
    // Harmless if the last step already released the button: the release can be repeated without
    // effect.
    release_button(d(), 0);
    return std::unexpected(failed + "; the button is released");
  }
  return reach;
}

// Sends enter, over and drop straight to the page at the point, in the order a real drag ends
// with. The cursor is not moved and no button is pressed.
InputResult user_drop_files(Point at, const std::vector<std::string>& files) {
  Plan plan;
  InputReach reach;
  {
    auto l = lock();
    Desk& k = d();
    if (auto off = off_monitors(k, at)) return std::unexpected(*off);
    const Hwnd under = hit(k, at);
    const WindowRec* w = find(k, under);
    if (w == nullptr || !is_host_window(k, *w)) return std::unexpected("no window of the program is there");
    k.last_input_tick = tick();
    DeskInput in = event_at(k, *w, Kind::drag_enter, at);
    in.files = files;
    plan.host.emplace_back(under, in);
    in.kind = Kind::drag_over;
    plan.host.emplace_back(under, in);
    in.kind = Kind::drag_drop;
    plan.host.emplace_back(under, in);
    reach.hwnd = under;
    name_reach(k, reach);
  }
  if (auto done = deliver(plan); !done) return std::unexpected(done.error());
  return reach;
}

InputResult user_wheel(Point p, int delta) {
  // A cursor already at the point is not moved again, so a run of wheel turns in one place sends
  // the page no extra moves.
  bool elsewhere = false;
  {
    auto l = lock();
    if (auto off = off_monitors(d(), p)) return std::unexpected(*off);
    elsewhere = d().cursor != p;
  }
  if (elsewhere)
    if (auto moved = user_move(p); !moved) return moved;
  auto l = lock();
  Desk& k = d();
  Plan plan;
  k.last_input_tick = tick();
  // The window under the pointer scrolls, as Windows scrolls inactive windows.
  const Hwnd target = hit(k, p);
  plan.reach.hwnd = target;
  if (WindowRec* w = find(k, target)) {
    if (is_host_window(k, *w)) {
      DeskInput in = event_at(k, *w, Kind::wheel, p);
      in.delta = delta;
      plan.host.emplace_back(target, in);
    } else {
      // The delta belongs in the high 16 bits: -120 becomes 0xFF88 and then 0xFF880000. Without
      // the narrowing, a negative value would fill the upper half of the 64-bit word.
      const auto wp = static_cast<std::uint64_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(delta)))
                      << 16;
      // Wheel messages carry screen coordinates, unlike the button messages, so the window's
      // corner is not subtracted.
      post_to(k, target, kWmMouseWheel, wp, point_lparam(p));
    }
  }
  return finish(plan, l);
}

// Candidates are tried in a fixed order: an open menu, the desktop shortcut, a registered hot key,
// one taken by another program, and last the foreground window. The first to accept the key keeps
// it from the rest.
InputResult user_key(const std::string& name, std::uint32_t modifiers) {
  const std::string wanted = lower(name);
  const auto& table = key_table();
  const auto row =
      std::find_if(table.begin(), table.end(), [&](const KeyRow& r) { return wanted == r.name; });
  if (row == table.end()) return std::unexpected("unknown key " + name);
  // Unknown bits are dropped first, as one would stop the exact pair of modifiers and key from
  // matching in taken_hot_keys.
  modifiers &= kMOD_ALT | kMOD_CONTROL | kMOD_SHIFT | kMOD_WIN;
  // With Alt held the menu is given Alt itself, not the key pressed with it.
  if (popup_menu_key((modifiers & kMOD_ALT) ? kVkAlt : row->vk)) {
    auto l = lock();
    d().last_input_tick = tick();
    return menu_took_input(0);
  }
  auto l = lock();
  Desk& k = d();
  Plan plan;
  k.last_input_tick = tick();
  // Windows' own shortcut: Ctrl+Win+Left/Right moves to the neighbouring virtual desktop.
  if ((modifiers & (kMOD_CONTROL | kMOD_WIN)) == (kMOD_CONTROL | kMOD_WIN) &&
      (row->vk == 0x25 || row->vk == 0x27)) {
    switch_desktop(k, row->vk == 0x27);
    plan.reach.hot_key = true;
    return finish(plan, l);
  }
  if (const HotKey* hk = deliver_hot_key(k, modifiers, row->vk)) {
    plan.reach.hwnd = hk->hwnd;
    plan.reach.hot_key = true;
    return finish(plan, l);
  }
  if (k.taken_hot_keys.contains({modifiers, row->vk})) {
    plan.reach.hot_key = true;  // another program's hot key: it takes the key
    return finish(plan, l);
  }
  const Hwnd target = k.foreground;
  plan.reach.hwnd = target;
  WindowRec* w = find(k, target);
  // With no foreground window the key is heard by nobody, yet the call succeeds and reports window
  // 0 or the stale handle without a name.
  if (w == nullptr) return finish(plan, l);
  if (!is_host_window(k, *w)) {
    post_key(k, target, row->vk, modifiers);
    return finish(plan, l);
  }
  DeskInput in;
  in.kind = Kind::key_down;
  // Shift changes the key value only when it is a single character: "1" becomes "!", while "Enter"
  // keeps its name although its shifted text is not empty. Reading key[1] is valid since no row
  // has an empty key.
  in.key = (modifiers & kMOD_SHIFT) && row->shifted[0] != 0 && row->key[1] == 0 ? row->shifted : row->key;
  in.code = row->code;
  in.vk = row->vk;
  in.modifiers = modifiers;
  // Ctrl, Alt and Win combinations type nothing, so Ctrl+A reaches the page as a key without text.
  if ((modifiers & (kMOD_CONTROL | kMOD_ALT | kMOD_WIN)) == 0)
    in.text = (modifiers & kMOD_SHIFT) ? row->shifted : row->text;
  plan.host.emplace_back(target, in);
  // The same event is reused for the release, with its text cleared so the character is typed
  // once.
  in.kind = Kind::key_up;
  in.text.clear();
  plan.host.emplace_back(target, in);
  return finish(plan, l);
}

InputResult user_text(const std::string& text) {
  if (text.empty()) return std::unexpected("there is no text to type");
  auto l = lock();
  Desk& k = d();
  Plan plan;
  k.last_input_tick = tick();
  const Hwnd target = k.foreground;
  plan.reach.hwnd = target;
  WindowRec* w = find(k, target);
  if (w == nullptr) return finish(plan, l);
  if (is_host_window(k, *w)) {
    DeskInput in;
    in.kind = Kind::text;
    in.text = text;
    plan.host.emplace_back(target, in);
  } else {
    // Another program gets one message per UTF-16 unit, so a character beyond U+FFFF arrives as
    // two: U+1F600 as 0xD83D and 0xDE00. A page gets the whole text in one event.
    for (const char16_t unit : to_utf16(text)) post_to(k, target, kWmChar, unit, 1);
  }
  return finish(plan, l);
}

}  // namespace velmoth::platform::desk
