// The global hot keys: three system-wide shortcuts that bring the dock, the vask and the dock's
// search forward from anywhere.
//
// One thread, `velmoth-keys`, owns every registration (Windows ties a hot key to the thread
// that registered it): it registers the rows from config.json when it starts, registers them
// again for each request of `set_hotkeys`, and turns each press into keyboard focus plus an
// event for the row's window. A combination taken by another program falls back to the row's
// fixed alternatives; the user is told once per situation (hotkey-told.txt in the data folder
// remembers every situation told, ever).
//
//   auto keys = std::make_shared<Hotkeys>(bars, return_window());  // before the application
//   install_hotkey_commands(handlers, keys);
//   start_keys_thread(keys).detach();
//
// Threads: `set_hotkeys` checks, saves and tells on the in-order queue of the configuration's
// commands and hands its request to the keys thread (a slot, WM_APP and a reply), whose answer
// it waits for at most 3 s apart on the blocking pool; `hotkey_state` reads the row states under
// their mutex, after the passes asked for before it. Only the keys thread registers and
// unregisters.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "core/commands_gen.hpp"
#include "platform/win_types.hpp"

namespace velmoth {

struct Bars;
struct CoreServices;

// One shortcut: RegisterHotKey's modifier flags (MOD_ALT, MOD_CONTROL, MOD_SHIFT, MOD_WIN) and
// a virtual-key code.
struct KeyCombo {
  std::uint32_t modifiers = 0;
  std::uint32_t vk = 0;
  bool operator==(const KeyCombo&) const = default;
};

// One row of the fixed table: `bar` (Ctrl+Alt+B, focuses the dock), `top` (Ctrl+Alt+N, the
// vask) and `search` (Ctrl+Alt+Space, the dock's search), in that order.
struct HotkeyRow {
  std::string_view id;
  std::string_view window;  // the label of the window the press is for
  std::string_view event;   // "kb-focus" or "kb-search", sent to `window` with a null payload
  std::string_view default_text;
  int hotkey_id = 0;  // 1, 2, 3
  std::span<const std::string_view> fallbacks;
};
std::span<const HotkeyRow, 3> hotkey_rows();

// The wanted text of each row, in table order.
using HotkeyTexts = std::array<std::string, 3>;

// A text such as "Ctrl+Alt+B": parts split at "+", trimmed and compared in ASCII lower case;
// "ctrl"/"control", "alt", "shift" and "win" are modifiers, exactly one other part is the key
// (a key name such as "Space" or "PageUp", one ASCII letter or digit, or F1 to F24). Valid only
// with a key and at least one of Ctrl, Alt and Win.
std::optional<KeyCombo> parse_hotkey(std::string_view text);
// "Ctrl+Alt+Shift+Win+" as present, then the key: a letter or digit, "F<n>", a key name, or "?".
std::string format_hotkey(KeyCombo combo);
// Kept by Windows (Win+L, Alt+Tab, Ctrl+Alt+Delete, ...): never registered.
bool hotkey_refused(KeyCombo combo);

// What one row registered: the answer of `hotkey_state`.
struct HotkeyRowState {
  std::string action;              // the row id
  std::string wanted;              // the configured text; empty switches the row off
  std::optional<std::string> got;  // the combination registered (formatted); none when none is
  std::string note;                // "" when the wanted combination itself was registered
  bool operator==(const HotkeyRowState&) const = default;
};
// [{"action","wanted","got","note"}...] in table order.
Json hotkey_states_json(const std::vector<HotkeyRowState>& states);

// The rows' texts in config.json (one read; a damaged file is handled by the configuration
// reader); the defaults for rows without a text, and for a file that cannot be read.
HotkeyTexts configured_hotkeys();

// One registration pass on the calling thread, in table order: unregisters ids 1 to 3, clears
// the `hotkey_off` notice, tries each row's wanted combination and then its fallbacks, logs a
// note, tells the user of a new situation (the `hotkey_moved` notice in notice.json unless one
// is pending there, and a line in hotkey-told.txt), and raises `hotkey_off` for a row left off.
// Answers the new row states.
std::vector<HotkeyRowState> register_hotkeys(CoreServices& services, const HotkeyTexts& wanted);

// How long `set_hotkeys` waits for the keys thread's pass before it answers that the shortcuts
// did not answer.
inline constexpr std::chrono::milliseconds kAnswerWait{3000};

// The keys thread's shared values: its thread id, the request slot and the row states.
class Hotkeys {
 public:
  // `bars` gives the web-view windows by label and, from the bar set-up on, the core services
  // (the thread needs them, the commands get theirs with the call); `return_window` is where a
  // press notes the window of another program that had the foreground, so that the focus can be
  // given back.
  Hotkeys(std::shared_ptr<Bars> bars, std::atomic<platform::Hwnd>& return_window);

  // The keys thread's id; 0 until it runs.
  std::uint32_t thread_id() const { return thread_id_.load(); }
  // The row states of the last registration pass (empty before the first).
  std::vector<HotkeyRowState> states() const;
  // Waits until the thread's first registration pass has finished; false when `limit` passed
  // first.
  bool wait_first_pass(std::chrono::milliseconds limit) const;

  // The body of `set_hotkeys` {hotkeys}, in two halves, so that the wait need not be made where
  // the call came in. `ask` checks and saves the three texts, tells every window (`prefs`), then
  // hands the texts to the keys thread (a request the thread has not taken yet takes these texts
  // instead, and one pass answers both); before the thread runs, `now` holds the answer. Its
  // errors: "<text> is not a valid shortcut", "<combination> is kept by Windows", a save failure.
  // `await_answer` waits for the pass until `answer_wait` after the ask has passed: the row states,
  // or "the shortcuts did not answer".
  struct Asked {
    std::optional<Json> now;
    std::future<std::vector<HotkeyRowState>> pass;
    std::chrono::steady_clock::time_point deadline;
  };
  std::expected<Asked, std::string> ask(CoreServices& services, const Json& hotkeys,
                                        std::chrono::milliseconds answer_wait);
  static std::expected<Json, std::string> await_answer(Asked& asked);
  // Whether a pass asked for (`ask`) has not finished yet.
  bool pass_pending() const;
  // The row states once every pass asked for before this call has finished, or `limit` passed.
  std::vector<HotkeyRowState> states_in_order(std::chrono::milliseconds limit) const;

  // The keys thread's body: makes its queue, publishes its id, registers the rows from
  // config.json and takes messages until WM_QUIT (the program never sends one; tests do).
  // bars->services must be set before it starts.
  void run();

 private:
  struct Request {
    HotkeyTexts texts;
    std::uint64_t ticket = 0;  // the newest ask it answers
    std::vector<std::shared_ptr<std::promise<std::vector<HotkeyRowState>>>> replies;
  };
  // One registration pass; `ticket`: the newest ask it answers (0 for the first pass).
  void pass(CoreServices& services, const HotkeyTexts& texts, std::uint64_t ticket);
  void pressed(CoreServices& services, std::uint64_t hotkey_id);

  std::shared_ptr<Bars> bars_;
  std::atomic<platform::Hwnd>& return_window_;
  std::atomic<std::uint32_t> thread_id_{0};
  mutable std::mutex slot_mutex_;
  std::optional<Request> slot_;
  mutable std::mutex states_mutex_;
  mutable std::condition_variable states_changed_;
  bool passed_ = false;
  std::uint64_t asked_ticket_ = 0;   // asks made
  std::uint64_t passed_ticket_ = 0;  // asks answered by a finished pass
  std::vector<HotkeyRowState> states_;
};

// Starts `velmoth-keys` running keys->run() (bars->services set by then); a thread that cannot be created is
// a panic with the thread's name.
std::thread start_keys_thread(std::shared_ptr<Hotkeys> keys);

// `hotkey_state` (the row states) and `set_hotkeys` {hotkeys} (Hotkeys::ask, then await_answer).
void install_hotkey_commands(CommandHandlers& h, std::shared_ptr<Hotkeys> keys);

}  // namespace velmoth
