// The global hot keys against the simulated desktop: texts to combinations and back, the
// registration pass with its fallbacks, notes and notices (other programs take combinations
// through the desk), the keys thread's presses and `set_hotkeys`.
#include "bar/hotkeys.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

#include "bars_fixture.hpp"
#include "core/config.hpp"
#include "core/core_services.hpp"
#include "core/data_folder.hpp"
#include "core/notices.hpp"
#include "platform/message.hpp"
#include "support/command_fixture.hpp"

namespace velmoth {
namespace {

using platform::kMOD_ALT;
using platform::kMOD_CONTROL;
using platform::kMOD_SHIFT;
using platform::kMOD_WIN;
namespace control = platform::desk::control;

constexpr auto kLimit = std::chrono::seconds(10);

TEST(HotkeyTextTest, ParsesTheWaysUsersWriteThemAndRefusesTheRest) {
  struct Case {
    std::string_view text;
    std::optional<KeyCombo> combo;
  };
  const Case cases[] = {
      {"Ctrl+Alt+B", KeyCombo{kMOD_CONTROL | kMOD_ALT, 'B'}},
      {"ctrl + alt + b", KeyCombo{kMOD_CONTROL | kMOD_ALT, 'B'}},
      {"CONTROL+ALT+B", KeyCombo{kMOD_CONTROL | kMOD_ALT, 'B'}},
      {"Alt+Ctrl+B", KeyCombo{kMOD_CONTROL | kMOD_ALT, 'B'}},
      {"Win+Shift+7", KeyCombo{kMOD_WIN | kMOD_SHIFT, '7'}},
      {"Ctrl+Alt+F12", KeyCombo{kMOD_CONTROL | kMOD_ALT, 0x7B}},
      {"Alt+f1", KeyCombo{kMOD_ALT, 0x70}},
      {"Ctrl+F24", KeyCombo{kMOD_CONTROL, 0x87}},
      {"Ctrl+Alt+F", KeyCombo{kMOD_CONTROL | kMOD_ALT, 'F'}},
      {"Ctrl+Alt+space", KeyCombo{kMOD_CONTROL | kMOD_ALT, 0x20}},
      {"Ctrl+pagedown", KeyCombo{kMOD_CONTROL, 0x22}},
      {"Alt+Backspace", KeyCombo{kMOD_ALT, 0x08}},
      {"Shift+B", std::nullopt},       // Shift alone does not count
      {"B", std::nullopt},             // no modifier
      {"Ctrl+Alt+B+C", std::nullopt},  // two keys
      {"Ctrl+Alt+F25", std::nullopt},  // no such function key
      {"Ctrl+Alt+F0", std::nullopt},
      {"Ctrl+Alt", std::nullopt},           // no key
      {"Ctrl+Alt+", std::nullopt},          // an empty part is no key
      {"Ctrl+Alt+Esc", std::nullopt},       // not in the key names
      {"Ctrl+Alt+\xC3\xA9", std::nullopt},  // not ASCII
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_hotkey(c.text), c.combo) << c.text;
}

TEST(HotkeyTextTest, FormatsInTheFixedModifierOrder) {
  struct Case {
    KeyCombo combo;
    std::string_view text;
  };
  const Case cases[] = {
      {{kMOD_WIN | kMOD_SHIFT | kMOD_ALT | kMOD_CONTROL, 'Q'}, "Ctrl+Alt+Shift+Win+Q"},
      {{kMOD_CONTROL | kMOD_ALT, 0x7B}, "Ctrl+Alt+F12"},
      {{kMOD_ALT, 0x21}, "Alt+PageUp"},
      {{kMOD_CONTROL, '0'}, "Ctrl+0"},
      {{kMOD_CONTROL, 0x1B}, "Ctrl+?"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_hotkey(c.combo), c.text);
  // Every default and fallback reads back as written.
  for (const auto& row : hotkey_rows()) {
    EXPECT_EQ(format_hotkey(*parse_hotkey(row.default_text)), row.default_text);
    for (auto f : row.fallbacks) EXPECT_EQ(format_hotkey(*parse_hotkey(f)), f);
  }
}

TEST(HotkeyTextTest, CombinationsWindowsKeepsAreRefusedWhateverTheSpelling) {
  for (std::string_view text :
       {"Win+L", "win + d", "Win+Tab", "Alt+Tab", "Alt+F4", "Ctrl+Alt+Delete", "Alt+Ctrl+Shift+Delete"})
    EXPECT_TRUE(hotkey_refused(*parse_hotkey(text))) << text;
  for (std::string_view text : {"Ctrl+Alt+B", "Win+Shift+L", "Ctrl+Alt+Tab", "Ctrl+Delete"})
    EXPECT_FALSE(hotkey_refused(*parse_hotkey(text))) << text;
}

// The recording sink that can be waited on.
class WaitingSink : public test::RecordingSink {
 public:
  void deliver(const EventTarget& target, std::string name,
               std::shared_ptr<const std::string> payload) override {
    RecordingSink::deliver(target, std::move(name), std::move(payload));
    std::lock_guard lock(mutex_);
    cv_.notify_all();
  }
  // Waits until `n` of the events delivered match.
  void wait_for(std::size_t n, const std::function<bool(const test::SentEvent&)>& match) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, kLimit,
                 [&] { return std::ranges::count_if(events(), match) >= static_cast<long>(n); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
};

class HotkeysTest : public test::BarsTest {
 protected:
  HotkeysTest() {
    services->events.connect(sink);
    bars->services = services.get();
  }

  HotkeyTexts defaults() const {
    HotkeyTexts t;
    for (std::size_t i = 0; i < 3; ++i) t[i] = std::string(hotkey_rows()[i].default_text);
    return t;
  }
  std::vector<HotkeyRowState> pass(const HotkeyTexts& texts) { return register_hotkeys(*services, texts); }
  // What `set_hotkeys` answers, asked and waited for on this thread.
  std::expected<Json, std::string> set(Hotkeys& keys, const Json& hotkeys,
                                       std::chrono::milliseconds answer_wait = kAnswerWait) {
    auto asked = keys.ask(*services, hotkeys, answer_wait);
    if (!asked) return std::unexpected(std::move(asked.error()));
    return Hotkeys::await_answer(*asked);
  }

  std::optional<Notice> pending_notice() const { return read_notice_file(data_folder(), false); }
  std::string told() const {
    std::ifstream in(machine.velmoth("hotkey-told.txt"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> codes() const {
    std::vector<std::string> out;
    for (const auto& e : services->status.snapshot()) out.push_back(e.notice.code);
    return out;
  }

  std::shared_ptr<WaitingSink> sink = std::make_shared<WaitingSink>();
  std::shared_ptr<CoreServices> services = std::make_shared<CoreServices>();
};

TEST_F(HotkeysTest, DefaultsRegisterWithoutNotes) {
  const auto states = pass(defaults());
  const std::vector<HotkeyRowState> want{{"bar", "Ctrl+Alt+B", "Ctrl+Alt+B", ""},
                                         {"top", "Ctrl+Alt+N", "Ctrl+Alt+N", ""},
                                         {"search", "Ctrl+Alt+Space", "Ctrl+Alt+Space", ""}};
  EXPECT_EQ(states, want);
  EXPECT_EQ(hotkey_states_json(states)[0].dump(),
            R"({"action":"bar","wanted":"Ctrl+Alt+B","got":"Ctrl+Alt+B","note":""})");
  EXPECT_TRUE(logged("hotkey").empty());
  EXPECT_FALSE(pending_notice());
  EXPECT_TRUE(codes().empty());
}

TEST_F(HotkeysTest, ATakenKeyMovesToItsFallbackAndTheUserIsToldOncePerSituation) {
  control::take_hot_key(kMOD_CONTROL | kMOD_ALT, 'B');
  const auto states = pass(defaults());
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[0].got, "Ctrl+Shift+B");
  EXPECT_EQ(states[0].note, "Ctrl+Alt+B is taken by another app. Using Ctrl+Shift+B.");
  EXPECT_EQ(states[1].note, "");
  EXPECT_EQ(logged("hotkey"),
            std::vector<std::string>{"hotkey bar: Ctrl+Alt+B is taken by another app. Using Ctrl+Shift+B."});
  const auto notice = pending_notice();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->code, "hotkey_moved");
  EXPECT_EQ(notice->line,
            "Ctrl+Alt+B is taken by another app. Larkspan uses Ctrl+Shift+B for this shortcut.");
  EXPECT_EQ(told(), "bar|Ctrl+Alt+B|Ctrl+Shift+B\n");
  EXPECT_TRUE(codes().empty());

  // The next start in the same situation tells nobody again; a new situation is told.
  (void)read_notice_file(data_folder(), true);
  EXPECT_EQ(pass(defaults())[0].got, "Ctrl+Shift+B");
  EXPECT_FALSE(pending_notice());
  EXPECT_EQ(told(), "bar|Ctrl+Alt+B|Ctrl+Shift+B\n");
  control::take_hot_key(kMOD_CONTROL | kMOD_SHIFT, 'B');
  EXPECT_EQ(pass(defaults())[0].got, "Alt+Shift+B");
  EXPECT_EQ(told(), "bar|Ctrl+Alt+B|Ctrl+Shift+B\nbar|Ctrl+Alt+B|Alt+Shift+B\n");
  ASSERT_TRUE(pending_notice());
  EXPECT_EQ(pending_notice()->line,
            "Ctrl+Alt+B is taken by another app. Larkspan uses Alt+Shift+B for this shortcut.");
}

TEST_F(HotkeysTest, AllCandidatesTakenSwitchesTheRowOffWithHotkeyOff) {
  for (auto text : {"Ctrl+Alt+Space", "Ctrl+Shift+Space", "Alt+Shift+Space", "Ctrl+Alt+F"}) {
    const auto c = *parse_hotkey(text);
    control::take_hot_key(c.modifiers, c.vk);
  }
  const auto states = pass({"Ctrl+Alt+B", "Ctrl+Alt+N", "ctrl+alt+space"});
  EXPECT_EQ(
      states[2],
      (HotkeyRowState{"search", "ctrl+alt+space", std::nullopt,
                      "Ctrl+Alt+Space and its fallbacks are taken by another app. This shortcut is off."}));
  EXPECT_EQ(pending_notice()->line,
            "ctrl+alt+space is taken by another app. The shortcut for Search is off.");
  EXPECT_EQ(told(), "search|ctrl+alt+space|\n");
  ASSERT_EQ(codes(), std::vector<std::string>{"hotkey_off"});
  EXPECT_EQ(services->status.snapshot()[0].notice.line,
            "ctrl+alt+space and its fallbacks are taken by another app. This shortcut is off.");

  // A free key again: the next pass clears the notice.
  control::release_hot_key(kMOD_CONTROL | kMOD_ALT, 'F');
  EXPECT_EQ(pass(defaults())[2].got, "Ctrl+Alt+F");
  EXPECT_TRUE(codes().empty());
}

TEST_F(HotkeysTest, CandidatesSkipTheWantedComboAndCombosOfEarlierRows) {
  struct Case {
    std::string name;
    HotkeyTexts texts;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> taken;
    std::array<std::optional<std::string>, 3> got;
  };
  const Case cases[] = {
      // The configured Ctrl+Alt+F is taken: its own place in the fallbacks is not tried again.
      {"search on its last fallback",
       {"Ctrl+Alt+B", "Ctrl+Alt+N", "Ctrl+Alt+F"},
       {{kMOD_CONTROL | kMOD_ALT, 'F'}},
       {"Ctrl+Alt+B", "Ctrl+Alt+N", "Ctrl+Shift+Space"}},
      {"two rows on one combination",
       {"Ctrl+Alt+B", "Ctrl+Alt+B", "Ctrl+Alt+Space"},
       {},
       {"Ctrl+Alt+B", "Ctrl+Shift+N", "Ctrl+Alt+Space"}},
      {"a row taking the next row's first fallback",
       {"Ctrl+Shift+N", "Ctrl+Alt+N", "Ctrl+Alt+Space"},
       {{kMOD_CONTROL | kMOD_ALT, 'N'}},
       {"Ctrl+Shift+N", "Alt+Shift+N", "Ctrl+Alt+Space"}},
      // Invalid and refused texts are never tried; the row lives on its fallbacks.
      {"invalid and refused texts",
       {"Shift+B", "Win+L", "Ctrl+Alt+Space"},
       {},
       {"Ctrl+Shift+B", "Ctrl+Shift+N", "Ctrl+Alt+Space"}},
      {"empty texts", {"", "", "Ctrl+Alt+Space"}, {}, {std::nullopt, std::nullopt, "Ctrl+Alt+Space"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_over(scenario());
    for (auto [mods, vk] : c.taken) control::take_hot_key(mods, vk);
    const auto states = pass(c.texts);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(states[i].got, c.got[i]) << i;
  }
  // The notes name what was written when it does not parse, and nothing for a row switched off.
  const auto states = pass({"Shift+B", "", "Win+L"});
  EXPECT_EQ(states[0].note, "Shift+B is taken by another app. Using Ctrl+Shift+B.");
  EXPECT_EQ(states[1], (HotkeyRowState{"top", "", std::nullopt, ""}));
  EXPECT_EQ(states[2].note, "Win+L is taken by another app. Using Ctrl+Shift+Space.");
  EXPECT_TRUE(codes().empty());
}

// The keys thread with a bar window and a vask window of this process.
class KeysThreadTest : public HotkeysTest {
 protected:
  void SetUp() override {
    HotkeysTest::SetUp();
    bar_window("bar");
    bar_window("top");
    services->hooks.shell.focus_webview = [this](const std::string& label) {
      // The page hears of the press only after its window has the focus.
      EXPECT_EQ(events_named("kb-focus").size() + events_named("kb-search").size(), focused_labels().size());
      std::lock_guard lock(focus_mutex);
      focused.push_back(label);
    };
  }
  void TearDown() override { stop(); }

  void start() {
    keys = std::make_shared<Hotkeys>(bars, return_to);
    thread = start_keys_thread(keys);
    ASSERT_TRUE(keys->wait_first_pass(kLimit));
  }
  void stop() {
    if (!thread.joinable()) return;
    platform::post_thread_message(keys->thread_id(), platform::kWM_QUIT, 0, 0);
    thread.join();
  }
  std::vector<test::SentEvent> events_named(std::string_view name) {
    std::vector<test::SentEvent> out;
    for (auto& e : sink->events())
      if (e.name == name) out.push_back(e);
    return out;
  }
  void press(std::string_view text) {
    const auto c = *parse_hotkey(text);
    ASSERT_TRUE(control::press_hot_key(c.modifiers, c.vk)) << text;
  }
  // Starts the keys thread and holds it inside a press (the press's focus step waits) until the
  // promise returned is set.
  std::promise<void> start_held() {
    auto entered = std::make_shared<std::promise<void>>();
    std::promise<void> release;
    services->hooks.shell.focus_webview = [entered, held = release.get_future().share()](const std::string&) {
      entered->set_value();
      held.wait();
    };
    start();
    press("Ctrl+Alt+B");
    entered->get_future().wait();
    return release;
  }
  // Waits until `n` presses have reached their pages; the windows focused by then.
  std::vector<std::string> focused_after(std::size_t n) {
    sink->wait_for(n, [](const test::SentEvent& e) { return e.name == "kb-focus" || e.name == "kb-search"; });
    return focused_labels();
  }
  std::vector<std::string> focused_labels() {
    std::lock_guard lock(focus_mutex);
    return focused;
  }

  std::atomic<platform::Hwnd> return_to{0};
  std::mutex focus_mutex;
  std::vector<std::string> focused;  // the labels focused by presses, in order
  std::shared_ptr<Hotkeys> keys;
  std::thread thread;
};

TEST_F(KeysThreadTest, ThreadRegistersTheConfiguredKeysAndAPressFocusesItsWindow) {
  ASSERT_TRUE(save_config_value(Json::parse(R"({"hotkeys":{"search":"Ctrl+Alt+F"}})")));
  start();
  EXPECT_EQ(hotkey_states_json(keys->states())[2]["got"], "Ctrl+Alt+F");

  // Another program in front: it is noted as the window to give the keyboard back to.
  const platform::Hwnd other = control::open_window({});
  control::set_foreground(other);
  press("Ctrl+Alt+N");
  EXPECT_EQ(focused_after(1), std::vector<std::string>{"top"});
  EXPECT_EQ(return_to.load(), other);
  ASSERT_EQ(events_named("kb-focus").size(), 1u);
  EXPECT_EQ(events_named("kb-focus")[0].target, "top");
  EXPECT_TRUE(events_named("kb-focus")[0].payload.is_null());

  // Our own window in front is never a window to return to.
  return_to = 0;
  control::set_foreground(shell->handles["bar"]);
  press("Ctrl+Alt+F");
  EXPECT_EQ(focused_after(2), (std::vector<std::string>{"top", "bar"}));
  EXPECT_EQ(return_to.load(), 0);
  ASSERT_EQ(events_named("kb-search").size(), 1u);
  EXPECT_EQ(events_named("kb-search")[0].target, "bar");

  // A row whose window does not exist ignores the press (the press after it is handled).
  shell->handles.erase("top");
  press("Ctrl+Alt+N");
  press("Ctrl+Alt+B");
  EXPECT_EQ(focused_after(3), (std::vector<std::string>{"top", "bar", "bar"}));
  EXPECT_EQ(events_named("kb-focus").size(), 2u);
  EXPECT_EQ(events_named("kb-focus")[1].target, "bar");
}

TEST_F(KeysThreadTest, SetHotkeysChecksSavesTellsAndRegistersThroughTheThread) {
  // Before the thread runs the answer is the current (empty) list, after the save.
  Hotkeys unstarted(bars, return_to);
  ASSERT_EQ(set(unstarted, Json::object()), Json::array());

  start();
  control::take_hot_key(kMOD_CONTROL | kMOD_ALT, 'N');
  const auto answer = set(*keys, Json::parse(R"({"bar":"alt+ctrl+k","top":"Ctrl+Alt+N","search":7})"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)[0]["got"], "Ctrl+Alt+K");
  EXPECT_EQ((*answer)[1]["got"], "Ctrl+Shift+N");
  EXPECT_EQ((*answer)[2]["wanted"], "Ctrl+Alt+Space");  // not a text: the default
  EXPECT_EQ(*answer, hotkey_states_json(keys->states()));
  const Json stored = Json::parse(R"({"bar":"alt+ctrl+k","top":"Ctrl+Alt+N","search":"Ctrl+Alt+Space"})");
  EXPECT_EQ(read_prefs_config(config_path())->at("hotkeys"), stored);
  ASSERT_EQ(events_named("prefs").size(), 2u);
  EXPECT_FALSE(events_named("prefs")[1].target);
  EXPECT_EQ(events_named("prefs")[1].payload, Json({{"hotkeys", stored}}));
  EXPECT_TRUE(control::press_hot_key(kMOD_CONTROL | kMOD_ALT, 'K'));
  EXPECT_FALSE(control::press_hot_key(kMOD_CONTROL | kMOD_ALT, 'B'));  // let go by the new pass

  // Texts that cannot be registered are refused before anything is saved.
  struct Case {
    std::string_view hotkeys;
    std::string_view error;
  };
  const Case cases[] = {
      {R"({"bar":"Ctrl+Alt+B+C"})", "Ctrl+Alt+B+C is not a valid shortcut"},
      {R"({"top":"Shift+N"})", "Shift+N is not a valid shortcut"},
      {R"({"search":"win + l"})", "Win+L is kept by Windows"},
  };
  for (const auto& c : cases) {
    const auto refused = set(*keys, Json::parse(c.hotkeys));
    ASSERT_FALSE(refused) << c.hotkeys;
    EXPECT_EQ(refused.error(), c.error);
  }
  EXPECT_EQ(read_prefs_config(config_path())->at("hotkeys"), stored);
  EXPECT_EQ(events_named("prefs").size(), 2u);
}

TEST_F(KeysThreadTest, ABusyThreadLeavesSetHotkeysWithoutAnAnswerInTime) {
  auto release = start_held();
  const auto late = set(*keys, Json::parse(R"({"bar":"Ctrl+Alt+K"})"), std::chrono::milliseconds(0));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "the shortcuts did not answer");

  // Free again, the thread makes one pass with the newest texts, which answers both requests
  // (the first caller no longer waits).
  release.set_value();
  const auto answer = set(*keys, Json::parse(R"({"bar":"Ctrl+Alt+J"})"), kLimit);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)[0]["got"], "Ctrl+Alt+J");
}

TEST_F(KeysThreadTest, AHeldKeysThreadHoldsNoCallerAndAStateAskedAfterASetAnswersWhatItSet) {
  auto release = start_held();
  CommandHandlers h;
  install_hotkey_commands(h, keys);
  Dispatcher dispatcher(services, std::move(h));

  // The keys thread is busy with a press: both calls return to the caller without an answer.
  test::Caught set, state;
  dispatcher.handle_invoke(
      test::request("set_hotkeys", Json::parse(R"({"hotkeys":{"bar":"Ctrl+Alt+J"}})"), set, "settings"));
  dispatcher.handle_invoke(test::request("hotkey_state", Json::object(), state));
  EXPECT_FALSE(set.answered());

  release.set_value();
  const Json answer = test::json_of(set.wait());
  EXPECT_EQ(answer[0]["got"], "Ctrl+Alt+J");
  EXPECT_EQ(test::json_of(state.wait()), answer);
  EXPECT_EQ(read_prefs_config(config_path())->at("hotkeys")["bar"], "Ctrl+Alt+J");
}

TEST_F(KeysThreadTest, CommandsAnswerTheRowStates) {
  start();
  CommandHandlers h;
  install_hotkey_commands(h, keys);
  Dispatcher dispatcher(services, std::move(h));
  test::Caught state;
  dispatcher.handle_invoke(test::request("hotkey_state", Json::object(), state));
  EXPECT_EQ(test::json_of(state.wait()), hotkey_states_json(keys->states()));
  test::Caught set;
  dispatcher.handle_invoke(
      test::request("set_hotkeys", Json::parse(R"({"hotkeys":{"bar":"B"}})"), set, "settings"));
  EXPECT_EQ(test::error_of(set.wait()), "B is not a valid shortcut");
}

}  // namespace
}  // namespace velmoth
