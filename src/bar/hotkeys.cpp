/*
 * Registers three system-wide shortcuts with Windows, falls back to other combinations when the
 * wanted ones are taken, and turns a press into focus and an event for the bar or top window. A
 * single message loop in `run` does the registering and receives the presses, because Windows ties
 * a hot key without a window to the thread that registered it. A change of settings is checked and
 * saved on the caller's thread by `ask`, then handed to that loop through one slot and a posted
 * message. Numbered tickets tell readers whether the published states already include the latest
 * change, and promises carry the result back to those who asked.
 */
#include "bar/hotkeys.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "bar/bars.hpp"
#include "base/log.hpp"
#include "base/panic.hpp"
#include "base/text.hpp"
#include "core/config.hpp"
#include "core/core_services.hpp"
#include "core/data_folder.hpp"
#include "core/runtime.hpp"
#include "platform/files.hpp"
#include "platform/input.hpp"
#include "platform/message.hpp"
#include "platform/process.hpp"
#include "platform/window.hpp"

namespace velmoth {

namespace {

using platform::Hwnd;

constexpr std::size_t kMaxToldFileBytes = 64 * 1024;
constexpr std::string_view kBarFallbacks[] = {"Ctrl+Shift+B", "Alt+Shift+B"};
constexpr std::string_view kTopFallbacks[] = {"Ctrl+Shift+N", "Alt+Shift+N"};
constexpr std::string_view kSearchFallbacks[] = {"Ctrl+Shift+Space", "Alt+Shift+Space", "Ctrl+Alt+F"};

// The position of a row matters: `HotkeyTexts` holds the wanted texts in this same order, and
// loops pair the two by index. The numeric ids must differ, since a press is matched to its row by
// that number alone. Two rows may share a window, as `bar` and `search` do, and then differ in the
// event sent.
constexpr std::array<HotkeyRow, 3> kRows = {
    HotkeyRow{"bar", "bar", "kb-focus", "Ctrl+Alt+B", 1, kBarFallbacks},
    HotkeyRow{"top", "top", "kb-focus", "Ctrl+Alt+N", 2, kTopFallbacks},
    HotkeyRow{"search", "bar", "kb-search", "Ctrl+Alt+Space", 3, kSearchFallbacks},
};

struct KeyName {
  std::string_view name;
  std::uint32_t vk;
};
// Read in both directions: parsing compares the names in lower case, formatting writes them as
// spelled here. A key missing from this table, and neither a letter, a digit nor F1 to F24, cannot
// be parsed.
constexpr KeyName kKeyNames[] = {
    {"Space", 0x20}, {"Enter", 0x0D},  {"Tab", 0x09},    {"PageUp", 0x21},    {"PageDown", 0x22},
    {"End", 0x23},   {"Home", 0x24},   {"Left", 0x25},   {"Up", 0x26},        {"Right", 0x27},
    {"Down", 0x28},  {"Insert", 0x2D}, {"Delete", 0x2E}, {"Backspace", 0x08},
};

// Kept as text and put through `parse_hotkey` when compared, so an entry must itself be parseable
// or it would match nothing.
constexpr std::string_view kRefusedTexts[] = {
    "Win+L", "Win+D",   "Win+Tab", "Win+R",           "Win+E",
    "Win+M", "Alt+Tab", "Alt+F4",  "Ctrl+Alt+Delete", "Ctrl+Shift+Alt+Delete"};

constexpr std::uint32_t kVkF1 = 0x70;

// Capital letters are left out because the caller passes text that is already in lower case.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// "f1".."f24" (lower case): the number; none for anything else.
std::optional<std::uint32_t> function_key_number(std::string_view part) {
  // The length check lets a lone "f" through to the letter keys and keeps the number at two
  // digits, so it cannot overflow.
  if (part.size() < 2 || part.size() > 3 || part[0] != 'f') return std::nullopt;
  std::uint32_t n = 0;
  for (char c : part.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  // Rejects "f0" and "f25" to "f99"; a leading zero is accepted, so "f05" gives 5.
  if (n < 1 || n > 24) return std::nullopt;
  return n;
}

// Expects a trimmed, lower-case part. An empty part matches nothing here, which is why "Ctrl++B"
// or a trailing plus makes the whole text invalid.
std::optional<std::uint32_t> key_of(std::string_view part) {
  for (const auto& k : kKeyNames)
    if (ascii_lower(k.name) == part) return k.vk;
  if (part.size() == 1 && is_ascii_alnum(part[0])) return static_cast<std::uint32_t>(ascii_upper(part[0]));
  // F1 to F24 have consecutive key codes: "f5" gives 0x70 + 5 - 1 = 0x74.
  if (auto n = function_key_number(part)) return kVkF1 + *n - 1;
  return std::nullopt;
}

// hotkey-told.txt: the situations already told, one a line.
std::string told_path() { return data_file("hotkey-told.txt"); }

// Compares whole lines, so a situation that is only the beginning of a longer one does not count.
// When the file cannot be read the answer is false, and the user may be told again rather than not
// at all.
bool already_told(std::string_view situation) {
  auto text = platform::read_text_file(told_path(), kMaxToldFileBytes);
  if (!text) return false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Accepts lines ending in CR LF as well as LF.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line == situation) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

// The wanted combination as notes show it: formatted when it parses, else as written.
std::string shown_text(const std::string& text) {
  if (auto combo = parse_hotkey(text)) return format_hotkey(*combo);
  return text;
}

HotkeyRowState register_row(CoreServices& services, const HotkeyRow& row, const std::string& wanted,
                            std::vector<KeyCombo>& taken_here) {
  HotkeyRowState state{std::string(row.id), wanted, std::nullopt, ""};
  // An empty text means the shortcut is switched off on purpose: nothing is registered, no note is
  // written and no status is raised.
  if (wanted.empty()) return state;

  std::vector<KeyCombo> candidates;
  const auto wanted_combo = parse_hotkey(wanted);
  // A wanted text that does not parse or is refused is not tried, but the row still goes on to its
  // fallbacks.
  const bool wanted_usable = wanted_combo && !hotkey_refused(*wanted_combo);
  if (wanted_usable) candidates.push_back(*wanted_combo);
  for (std::string_view text : row.fallbacks) {
    const auto combo = parse_hotkey(text);
    // Leaves out a fallback equal to the wanted combination, so the same keys are not tried twice.
    if (!combo || (wanted_usable && *combo == *wanted_combo)) continue;
    candidates.push_back(*combo);
  }

  std::optional<KeyCombo> got;
  for (const KeyCombo& c : candidates) {
    // Skips combinations that an earlier row won in this pass, so the order of the rows decides
    // who keeps a disputed one.
    if (std::ranges::find(taken_here, c) != taken_here.end()) continue;
    // Window 0 sends the presses to the calling thread's queue, so this must run on the thread
    // that reads the messages. `kMOD_NOREPEAT` keeps a held key from firing again and again.
    if (platform::register_hot_key(0, row.hotkey_id, c.modifiers | platform::kMOD_NOREPEAT, c.vk)) {
      got = c;
      taken_here.push_back(c);
      break;
    }
  }
  if (got) state.got = format_hotkey(*got);

  // Also true when the wanted text was unusable and a fallback was won, because there is then no
  // wanted combination to compare with.
  const bool fell_back = got && !(wanted_usable && *got == *wanted_combo);
  if (fell_back)
    state.note = fmt::format("{} is taken by another app. Using {}.", shown_text(wanted), *state.got);
  else if (!got)
    state.note = fmt::format("{} and its fallbacks are taken by another app. This shortcut is off.",
                             shown_text(wanted));

  if (!state.note.empty()) {
    log_line(fmt::format("hotkey {}: {}", row.id, state.note));
    // The key joins row, wanted text and result, for example "bar|Ctrl+Alt+B|Ctrl+Shift+B", with
    // nothing after the last bar when no combination was won. A different outcome for the same
    // wish therefore makes a new notice.
    const std::string situation = fmt::format("{}|{}|{}", row.id, wanted, state.got.value_or(""));
    if (!already_told(situation)) {
      const std::string_view name = row.id == "search" ? "Search" : "this shortcut";
      const std::string line =
          got ? fmt::format("{} is taken by another app. Larkspan uses {} for {}.", wanted, *state.got, name)
              : fmt::format("{} is taken by another app. The shortcut for {} is off.", wanted, name);
      // The notice goes out before the situation is written down, so a failed write leads to a
      // repeated notice, not a lost one.
      persist_notice("hotkey_moved", line);
      (void)platform::append_file(told_path(), situation + "\n");
    }
  }
  if (!got) services.status.raise("hotkey_off", wanted);
  return state;
}

// The three texts of a `hotkeys` object: a row's text when it is a string, else its default.
HotkeyTexts texts_of(const Json& hotkeys) {
  HotkeyTexts texts;
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    texts[i] = std::string(kRows[i].default_text);
    if (!hotkeys.is_object()) continue;
    const auto it = hotkeys.find(kRows[i].id);
    // An empty string is kept as it is and later means off; a missing or non-text value takes the
    // default.
    if (it != hotkeys.end() && it->is_string()) texts[i] = it->get<std::string>();
  }
  return texts;
}

}  // namespace

std::span<const HotkeyRow, 3> hotkey_rows() { return kRows; }

// Splits at each plus sign and accepts the parts in any order and letter case, with spaces around
// them: " b + CTRL" equals "Ctrl+B". A repeated modifier does no harm, while a second key makes
// the text invalid.
std::optional<KeyCombo> parse_hotkey(std::string_view text) {
  KeyCombo combo;
  bool have_key = false;
  std::size_t start = 0;
  while (true) {
    const auto plus = text.find('+', start);
    const std::string part = ascii_lower(
        trim_white_space(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (part == "ctrl" || part == "control") {
      combo.modifiers |= platform::kMOD_CONTROL;
    } else if (part == "alt") {
      combo.modifiers |= platform::kMOD_ALT;
    } else if (part == "shift") {
      combo.modifiers |= platform::kMOD_SHIFT;
    } else if (part == "win") {
      combo.modifiers |= platform::kMOD_WIN;
    } else {
      const auto vk = key_of(part);
      if (!vk || have_key) return std::nullopt;
      combo.vk = *vk;
      have_key = true;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Shift is not counted, because Shift with a letter is ordinary typing. "Shift+B" and a bare
  // "F5" are therefore invalid, while "Ctrl+F5" passes.
  constexpr std::uint32_t kCounted = platform::kMOD_CONTROL | platform::kMOD_ALT | platform::kMOD_WIN;
  if (!have_key || (combo.modifiers & kCounted) == 0) return std::nullopt;
  return combo;
}

// Writes the modifiers in one fixed order, so "alt+ctrl+b" is shown as "Ctrl+Alt+B" once parsed.
std::string format_hotkey(KeyCombo combo) {
  std::string out;
  if (combo.modifiers & platform::kMOD_CONTROL) out += "Ctrl+";
  if (combo.modifiers & platform::kMOD_ALT) out += "Alt+";
  if (combo.modifiers & platform::kMOD_SHIFT) out += "Shift+";
  if (combo.modifiers & platform::kMOD_WIN) out += "Win+";
  const std::uint32_t vk = combo.vk;
  // The key codes of letters and digits equal their ASCII capitals and digits, so the code can be
  // written out as a character.
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) {
    out += static_cast<char>(vk);
  } else if (vk >= kVkF1 && vk < kVkF1 + 24) {
    out += fmt::format("F{}", vk - kVkF1 + 1);
  } else {
    const auto* name = std::ranges::find(kKeyNames, vk, &KeyName::vk);
    out += name != std::end(kKeyNames) ? std::string(name->name) : std::string("?");
  }
  return out;
}

// Compares parsed combinations, not spellings, so "Delete+Alt+Ctrl" is refused like
// "Ctrl+Alt+Delete".
bool hotkey_refused(KeyCombo combo) {
  return std::ranges::any_of(kRefusedTexts,
                             [&](std::string_view text) { return parse_hotkey(text) == combo; });
}

Json hotkey_states_json(const std::vector<HotkeyRowState>& states) {
  Json list = Json::array();
  for (const auto& s : states) {
    Json row = Json::object();
    row["action"] = s.action;
    row["wanted"] = s.wanted;
    row["got"] = s.got ? Json(*s.got) : Json(nullptr);
    row["note"] = s.note;
    list.push_back(std::move(row));
  }
  return list;
}

// An unreadable configuration counts as an empty object here, so the first pass can still go
// ahead. `ask` stops with the error instead, since it would write the file back.
HotkeyTexts configured_hotkeys() {
  auto config = read_prefs_config(config_path());
  return config_field(config ? *config : Json::object());
}

// Releases all three rows before registering any, so that two rows can exchange their combinations
// in one pass. It must run on the thread that made the earlier registrations, since another thread
// cannot release them.
std::vector<HotkeyRowState> register_hotkeys(CoreServices& services, const HotkeyTexts& wanted) {
  for (const auto& row : kRows) (void)platform::unregister_hot_key(0, row.hotkey_id);
  // Cleared once for the whole pass; any row left without a combination raises it again.
  services.status.clear("hotkey_off");
  std::vector<KeyCombo> taken_here;
  std::vector<HotkeyRowState> states;
  for (std::size_t i = 0; i < kRows.size(); ++i)
    states.push_back(register_row(services, kRows[i], wanted[i], taken_here));
  return states;
}

Hotkeys::Hotkeys(std::shared_ptr<Bars> bars, std::atomic<platform::Hwnd>& return_window)
    : bars_(std::move(bars)), return_window_(return_window) {}

std::vector<HotkeyRowState> Hotkeys::states() const {
  std::lock_guard lock(states_mutex_);
  return states_;
}

bool Hotkeys::wait_first_pass(std::chrono::milliseconds limit) const {
  std::unique_lock lock(states_mutex_);
  // Answers false when the limit runs out before a first pass is done.
  return states_changed_.wait_for(lock, limit, [&] { return passed_; });
}

bool Hotkeys::pass_pending() const {
  std::lock_guard lock(states_mutex_);
  // Tickets are numbers given out in `ask`; a pass records the ticket it answered. With 3 asked
  // and 2 passed, a change is still on its way.
  return passed_ticket_ < asked_ticket_;
}

std::vector<HotkeyRowState> Hotkeys::states_in_order(std::chrono::milliseconds limit) const {
  std::unique_lock lock(states_mutex_);
  // Notes the latest ticket at the time of the call, so later requests do not lengthen the wait.
  // After the limit the states known by then are returned, which may be older ones.
  const std::uint64_t ticket = asked_ticket_;
  states_changed_.wait_for(lock, limit, [&] { return passed_ticket_ >= ticket; });
  return states_;
}

void Hotkeys::pass(CoreServices& services, const HotkeyTexts& texts, std::uint64_t ticket) {
  // Registers before taking the lock, so readers of the states are not held up while Windows
  // answers.
  auto states = register_hotkeys(services, texts);
  {
    std::lock_guard lock(states_mutex_);
    states_ = std::move(states);
    passed_ = true;
    // The maximum keeps the number from going back, as the start-up pass carries ticket 0.
    passed_ticket_ = std::max(passed_ticket_, ticket);
  }
  states_changed_.notify_all();
}

void Hotkeys::pressed(CoreServices& services, std::uint64_t hotkey_id) {
  const auto row = std::ranges::find_if(
      kRows, [&](const HotkeyRow& r) { return static_cast<std::uint64_t>(r.hotkey_id) == hotkey_id; });
  if (row == kRows.end() || !bars_ || !bars_->shell) return;
  const std::string label(row->window);
  if (!bars_->shell->native_handle(label)) return;
  // Read before the focus moves, for afterwards the front window would be one of ours. A window of
  // this process is not stored, so a second press while the bar is in front keeps the earlier
  // window to return to.
  const Hwnd front = platform::get_foreground_window();
  if (front != 0) {
    const auto owner = platform::get_window_thread_process_id(front);
    if (owner.process_id != 0 && owner.process_id != platform::current_process_id())
      return_window_.store(front);
  }
  if (services.hooks.shell.focus_webview) services.hooks.shell.focus_webview(label);
  services.events.emit_to(label, row->event);
}

void Hotkeys::run() {
  if (!bars_ || !bars_->services) panic("velmoth-keys: the bars have no core services");
  CoreServices& services = *bars_->services;
  platform::Msg msg;
  (void)platform::peek_message(msg, 0, platform::kWM_APP, platform::kWM_APP, platform::kPM_NOREMOVE);
  platform::ensure_message_queue();
  // Published once the queue exists, because a message posted to a thread without one is lost. It
  // also comes before the configuration is read: an `ask` that still sees 0 has already saved its
  // texts, so the first pass picks them up.
  thread_id_.store(platform::current_thread_id());
  pass(services, configured_hotkeys(), 0);
  // Ends on the quit message (0) and on an error (negative).
  while (platform::get_message(msg) > 0) {
    if (msg.message == platform::kWM_HOTKEY) {
      pressed(services, msg.wparam);
    } else if (msg.message == platform::kWM_APP) {
      std::optional<Request> request;
      {
        std::lock_guard lock(slot_mutex_);
        // Takes the request and empties the slot in one step, so a later `ask` starts a new one.
        request = std::exchange(slot_, std::nullopt);
      }
      // Two requests merged in the slot still post two messages; the first takes both and the
      // second finds nothing.
      if (!request) continue;
      pass(services, request->texts, request->ticket);
      const auto answer = states();
      for (auto& reply : request->replies) reply->set_value(answer);
    }
  }
}

std::expected<Hotkeys::Asked, std::string> Hotkeys::ask(CoreServices& services, const Json& hotkeys,
                                                        std::chrono::milliseconds answer_wait) {
  HotkeyTexts texts;
  Json stored = Json::object();
  {
    // Held from the read to the save, so another change to the configuration made under this lock
    // cannot be overwritten in between.
    auto lock = lock_config();
    auto config = read_prefs_config(config_path());
    if (!config) return std::unexpected(std::move(config.error()));
    texts = texts_of(hotkeys);
    // All texts are checked before anything is saved, so one bad text leaves the stored
    // configuration untouched. Empty ones pass, as they mean off.
    for (const std::string& text : texts) {
      if (text.empty()) continue;
      const auto combo = parse_hotkey(text);
      if (!combo) return std::unexpected(fmt::format("{} is not a valid shortcut", text));
      if (hotkey_refused(*combo))
        return std::unexpected(fmt::format("{} is kept by Windows", format_hotkey(*combo)));
    }
    for (std::size_t i = 0; i < kRows.size(); ++i) stored[kRows[i].id] = texts[i];
    (*config)["hotkeys"] = stored;
    if (auto saved = save_config_value(*config); !saved) return std::unexpected(std::move(saved.error()));
  }
  Json prefs = Json::object();
  prefs["hotkeys"] = stored;
  services.events.emit_all("prefs", prefs);

  Asked asked;
  // The deadline is fixed here, so time spent queueing for the blocking pool counts against the
  // wait.
  asked.deadline = std::chrono::steady_clock::now() + answer_wait;
  const std::uint32_t thread = thread_id_.load();
  if (thread == 0) {
    asked.now = hotkey_states_json(states());
    return asked;
  }
  auto reply = std::make_shared<std::promise<std::vector<HotkeyRowState>>>();
  asked.pass = reply->get_future();
  {
    // A request the thread has not taken yet gets this one's texts: one pass answers both.
    std::lock_guard slot_lock(slot_mutex_);
    std::uint64_t ticket = 0;
    {
      std::lock_guard lock(states_mutex_);
      // Numbered while the slot is still locked, so the slot always carries the highest ticket and
      // one pass settles all earlier ones. This sets the lock order: slot first, then states.
      ticket = ++asked_ticket_;
    }
    if (!slot_) slot_ = Request{};
    slot_->texts = texts;
    slot_->ticket = ticket;
    slot_->replies.push_back(reply);
  }
  // Posted after the slot is filled, so the thread finds the request when the message arrives.
  if (!platform::post_thread_message(thread, platform::kWM_APP, 0, 0)) {
    // The thread is gone: nothing will pass again, so the order waits for nothing.
    {
      std::lock_guard lock(states_mutex_);
      passed_ticket_ = asked_ticket_;
    }
    states_changed_.notify_all();
    asked.pass = {};
    asked.now = hotkey_states_json(states());
  }
  return asked;
}

// An immediate answer is looked at first, since the future is empty in that case. Use it once per
// request: both ways move the result out.
std::expected<Json, std::string> Hotkeys::await_answer(Asked& asked) {
  if (asked.now) return std::move(*asked.now);
  if (asked.pass.wait_until(asked.deadline) != std::future_status::ready)
    return std::unexpected(std::string("the shortcuts did not answer"));
  return hotkey_states_json(asked.pass.get());
}

// The thread's function holds a share of `keys`, so the object lives as long as the loop runs. The
// caller owns the returned thread and must join or detach it.
std::thread start_keys_thread(std::shared_ptr<Hotkeys> keys) {
  auto thread = spawn_thread("velmoth-keys", [keys] { keys->run(); });
  if (!thread) panic("velmoth-keys");
  return std::move(*thread);
}

void install_hotkey_commands(CommandHandlers& h, std::shared_ptr<Hotkeys> keys) {
  // Both run on the in-order queue, so a state asked after `set_hotkeys` comes after its ask;
  // while a pass asked for is still to come, the states are answered once it is done (at most
  // the answer wait), so that the call sees what the set did.
  h.hotkey_state = [keys](Call& call, HotkeyStateArgs&) -> Outcome {
    if (!keys->pass_pending()) return Answer(hotkey_states_json(keys->states()));
    // The reply is taken out of the call and answered from the blocking pool, so the wait does not
    // stop the in-order queue.
    spawn_blocking([reply = std::make_shared<ReplyHandle>(call.take_reply()), keys] {
      reply->answer_json(hotkey_states_json(keys->states_in_order(kAnswerWait)));
    });
    return Answer(Json(nullptr));
  };
  // Checked, saved and told on the in-order queue, in order with the other configuration
  // calls; the wait for the keys thread's pass is made apart on the blocking pool, so that a keys
  // thread held up (by the desk's answers to its registrations) never holds the queue.
  h.set_hotkeys = [keys](Call& call, SetHotkeysArgs& a) -> Outcome {
    auto asked = keys->ask(call.services(), a.hotkeys, kAnswerWait);
    if (!asked) return std::unexpected(std::move(asked.error()));
    // Set when there is no pass to wait for: the thread has not started yet or can no longer be
    // reached.
    if (asked->now) return Answer(std::move(*asked->now));
    spawn_blocking([reply = std::make_shared<ReplyHandle>(call.take_reply()),
                    asked = std::make_shared<Hotkeys::Asked>(std::move(*asked))] {
      auto answer = Hotkeys::await_answer(*asked);
      if (answer)
        reply->answer_json(std::move(*answer));
      else
        reply->answer_error(std::move(answer.error()));
    });
    return Answer(Json(nullptr));
  };
}

}  // namespace velmoth
