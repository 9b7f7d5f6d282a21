// config.json and the preference switches: the merge rule, saves with their good copy, repair
// of a damaged, folder or half-repaired file on every reading path, refusal of patches that
// are not objects, the locked-file notice, the configuration lock under concurrent repairs,
// and each switch's effect.
#include "core/config.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <regex>
#include <thread>

#include "core/config.hpp"
#include "core/data_folder.hpp"
#include "platform/files.hpp"
#include "platform/standin/files_control.hpp"
#include "support/command_fixture.hpp"

namespace velmoth {
namespace {

using test::read_host;
using test::write_host;
using testing::HasSubstr;

// The helpers read the files straight from the host's disk, past the configuration code, so a
// check sees what was really written and not what a command reports.
class ConfigTest : public test::CommandTest {
 protected:
  std::string cfg() const { return data("config.json"); }
  std::string good() const { return data("config.good.json"); }
  // Parsing throws on text that is not JSON, so a file that was left damaged fails the test here.
  Json file_json(const std::string& host) const { return Json::parse(read_host(host)); }
  std::optional<Json> notice() const {
    const auto text = read_host(data("notice.json"));
    // The parser rejects empty text, so an empty result is taken as "no notice was written" before
    // it gets that far.
    if (text.empty()) return std::nullopt;
    return Json::parse(text);
  }
  // The listing comes in no fixed order, so a caller may use entry 0 only after it has checked
  // that there is exactly one.
  std::vector<std::string> moved_aside() const {
    std::vector<std::string> out;
    // A stamp of digits and an optional counter: config.json.1718000000000.bad and
    // config.json.1718000000000-1.bad match, while config.json and config.good.json do not.
    const std::regex stamped(R"(config\.json\.\d+(-\d+)?\.bad)");
    for (const auto& e : std::filesystem::directory_iterator(machine.velmoth()))
      if (std::regex_match(e.path().filename().string(), stamped))
        out.push_back(e.path().filename().string());
    return out;
  }
};

// The merge goes one level deep. Patching {"a":{"x":1,"y":2}} with {"a":{"y":3}} drops x, because
// the value of a is replaced whole. A base that is not an object gives way to the patch, and a
// patch that is not an object changes nothing.
TEST(MergeConfig, NullRemovesWithTheLastKeyTakingItsPlaceOthersReplaceInPlaceOrAppend) {
  struct Case {
    const char* base;
    const char* patch;
    const char* expected;
  };
  // In the last row, removing a moves d to the front (d, b, c), removing d then moves c there (c,
  // b), and b is replaced where it stands, which leaves c:3, b:5.
  const Case cases[] = {
      {R"({"a":1,"b":2,"c":3,"d":4})", R"({"b":null})", R"({"a":1,"d":4,"c":3})"},
      {R"({"a":1,"b":2,"c":3})", R"({"c":null})", R"({"a":1,"b":2})"},
      {R"({"a":1,"b":2})", R"({"a":{"x":1},"z":0})", R"({"a":{"x":1},"b":2,"z":0})"},
      {R"({"a":{"x":1,"y":2}})", R"({"a":{"y":3}})", R"({"a":{"y":3}})"},
      {R"({"a":1})", R"({"missing":null})", R"({"a":1})"},
      {R"([1,2])", R"({"a":1})", R"({"a":1})"},
      {R"({"a":1})", R"([{"a":2}])", R"({"a":1})"},
      {R"({"a":1,"b":2,"c":3,"d":4})", R"({"a":null,"d":null,"b":5})", R"({"c":3,"b":5})"},
  };
  for (const auto& c : cases) {
    Json base = Json::parse(c.base);
    merge_config(base, Json::parse(c.patch));
    // Comparing the dumped texts makes the order of the keys part of the check.
    EXPECT_EQ(dump_json(base), dump_json(Json::parse(c.expected))) << c.base << " + " << c.patch;
  }
}

TEST(ConfigField, HotkeyTextsOrTheirDefaults) {
  // Each hotkey falls back on its own: the text for top is taken, while the number given for bar
  // yields to that key's default.
  EXPECT_THAT(config_field(Json::parse(R"({"hotkeys":{"top":"Alt+T","bar":5}})")),
              testing::ElementsAre("Ctrl+Alt+B", "Alt+T", "Ctrl+Alt+Space"));
  // When hotkeys is not an object at all, the three defaults come back together.
  EXPECT_THAT(config_field(Json::parse(R"({"hotkeys":[1]})")),
              testing::ElementsAre("Ctrl+Alt+B", "Ctrl+Alt+N", "Ctrl+Alt+Space"));
}

TEST_F(ConfigTest, SaveWithoutAFileBuildsFromTheFullStateAndKeepsAGoodCopy) {
  // With no file to merge into, `full` is the base and `cfg` is laid over it, so look goes from
  // light to dark and items comes along from `full`.
  EXPECT_EQ(test::json_of(call("save_config",
                               {{"cfg", {{"look", "dark"}}}, {"full", {{"items", {1}}, {"look", "light"}}}})),
            Json(nullptr));
  const std::string written = read_host(cfg());
  // The exact text pins the format on disk: two spaces of indentation and no line break at the
  // end.
  EXPECT_EQ(written, "{\n  \"items\": [\n    1\n  ],\n  \"look\": \"dark\"\n}");
  EXPECT_EQ(read_host(good()), written);
  // With a file present, `full` no longer matters.
  call("save_config", {{"cfg", {{"items", nullptr}}}, {"full", {{"other", 1}}}});
  // The null removed items, and nothing of the second `full` came in.
  EXPECT_EQ(file_json(cfg()), Json::parse(R"({"look":"dark"})"));
}

TEST_F(ConfigTest, SaveOverANonObjectWithoutGoodCopyMovesItAsideAndStartsFromFull) {
  // An array is valid JSON but no configuration, so it is handled as damage just like broken text.
  write_host(cfg(), "[1,2]");
  call("save_config", {{"cfg", {{"b", 3}}}, {"full", {{"a", 1}, {"b", 2}}}});
  // Here a comes from `full`, and b is 2 there until the patch makes it 3.
  EXPECT_EQ(dump_json(file_json(cfg())), R"({"a":1,"b":3})");
  ASSERT_EQ(moved_aside().size(), 1u);
  // The old content survives byte for byte under its new name, so the user can still get at it.
  EXPECT_EQ(read_host(data(moved_aside()[0])), "[1,2]");
  auto n = notice();
  ASSERT_TRUE(n);
  EXPECT_EQ((*n)["code"], "config_damaged");
  // Without a good copy the notice has the line about starting fresh, not the one about a restored
  // layout.
  EXPECT_EQ((*n)["line"], std::string(kConfigFreshLine));
  EXPECT_THAT(read_host(data("velmoth.log")), HasSubstr("config: damaged, copy kept, started fresh"));
}

TEST_F(ConfigTest, SavedConfigGoesToTheOtherDockWindowsFurtherMonitorsFirst) {
  // The top windows and settings are listed to show that they get nothing from a save made in a
  // bar window.
  sink->labels = {"bar", "top", "bar-1", "top-1", "bar-2", "settings"};
  call("save_config", {{"cfg", {{"a", 1}}}}, "bar");
  call("save_config", {{"cfg", {{"a", 2}}}}, "bar-1");
  std::vector<std::string> to;
  for (const auto& e : sink->events()) {
    ASSERT_EQ(e.name, "config");
    // A saved configuration is sent window by window, so each event has a target, unlike the prefs
    // event, which goes to all windows with none.
    to.push_back(*e.target);
  }
  // The save from bar reaches bar-1 and bar-2. The one from bar-1 reaches bar-2 and then bar: the
  // sender is left out and the first monitor's window comes last.
  EXPECT_THAT(to, testing::ElementsAre("bar-1", "bar-2", "bar-2", "bar"));
  EXPECT_EQ(sink->events().back().payload, Json::parse(R"({"a":2})"));
}

// A save the disk holds up holds no caller: the configuration's calls wait behind it in the
// order they were made, each answered after the one before it, and a load reads what the saves
// before it wrote.
TEST_F(ConfigTest, ASaveTheDiskHoldsUpHoldsNoCallerAndTheCallsBehindItAnswerInOrder) {
  write_host(cfg(), R"({"a":1})");
  // Replies arrive on the task's thread and not on this one, so the list of answered commands
  // needs a lock.
  std::mutex mutex;
  std::vector<std::string> answered;
  test::Caught saved, set, loaded;
  auto send = [&](std::string cmd, Json args, test::Caught& caught) {
    dispatcher->handle_invoke(Invoke{CommandRequest{"bar", true, cmd, std::move(args)},
                                     ReplyHandle([&, cmd, respond = caught.responder()](Reply r) {
                                       {
                                         std::lock_guard lock(mutex);
                                         answered.push_back(cmd);
                                       }
                                       // The reply is passed on only after the name is noted. Once
                                       // the three waits below have returned, all three names are
                                       // in the list, and it can be read without the lock.
                                       respond(std::move(r));
                                     })});
  };
  // The save is stopped at the moment its new file is renamed onto config.json, so the old content
  // is still in place while the other calls are made.
  const auto hold = platform::standin::hold_renames_onto(config_path());
  send("save_config", {{"cfg", {{"b", 2}}}}, saved);
  // The save has to be stuck before the next calls are sent. Otherwise the check that nothing is
  // answered could pass just because no work had begun.
  ASSERT_TRUE(platform::standin::wait_for_held(1, std::chrono::seconds(10)));
  send("set_prefs", {{"prefs", {{"trayAll", true}}}}, set);
  send("load_config", Json::object(), loaded);
  // Reaching this line already shows that none of the three callers was held up; the replies are
  // still outstanding.
  EXPECT_FALSE(saved.answered() || set.answered() || loaded.answered());

  platform::standin::release_hold(hold);
  // The load was sent last, so it must see b from the held save as well as trayAll from the call
  // between them.
  EXPECT_EQ(test::json_of(loaded.wait()), Json::parse(R"({"a":1,"b":2,"trayAll":true})"));
  EXPECT_EQ(test::json_of(saved.wait()), Json(nullptr));
  EXPECT_EQ(test::json_of(set.wait()), Json(nullptr));
  EXPECT_THAT(answered, testing::ElementsAre("save_config", "set_prefs", "load_config"));
  EXPECT_TRUE(services->prefs.on(Pref::trayAll));
}

// Every reader that finds config.json damaged puts the last good layout back.
TEST_F(ConfigTest, DamagedConfigIsRestoredFromTheGoodCopyOnEveryReadingPath) {
  // The layout holds two preferences besides the items, so the bar set-up path can show that
  // restored values are also put into effect.
  const Json good_layout = Json::parse(R"({"items":[1,2],"volumeOsd":true,"taskbarApps":"all"})");
  // `read` sets off the repair through one entry point, and `check` gets config.json as it stands
  // on disk afterwards.
  struct Path {
    const char* name;
    std::function<void()> read;
    std::function<void(const Json& file)> check;
  };
  const std::vector<Path> paths{
      {"load_config",
       [this] {
         EXPECT_EQ(test::json_of(call("load_config"))["items"], Json::array({1, 2}));
       },
       [&](const Json& file) { EXPECT_EQ(file, good_layout); }},
      {"set_prefs",
       [this] {
         EXPECT_EQ(test::json_of(call("set_prefs", {{"prefs", {{"trayAll", true}}}})), Json(nullptr));
       },
       [&](const Json& file) {
         // The repair comes before the merge, so the file ends up with the restored items and the
         // new switch together. For that reason it cannot be compared with the good layout as a
         // whole.
         EXPECT_EQ(file["items"], Json::array({1, 2}));
         EXPECT_EQ(file["trayAll"], true);
       }},
      {"bar set-up", [this] { load_switches_at_setup(*services); },
       [&](const Json& file) {
         EXPECT_EQ(file, good_layout);
         // The set-up applies the layout it has just restored in the same run, without needing
         // another start.
         EXPECT_TRUE(services->prefs.on(Pref::volumeOsd));
         EXPECT_EQ(services->prefs.taskbar_apps(), TaskbarApps::all);
       }},
  };
  // A folder in the file's place is damage too, said as what it is (never "another program is
  // using your settings file"), and moved aside whole.
  struct Damage {
    const char* name;
    std::function<void(const std::string& host)> make;
    std::string_view line;
  };
  const std::vector<Damage> damages{
      {"cut short", [](const std::string& h) { write_host(h, "{\"items\": [1,"); }, kConfigRestoredLine},
      {"not text", [](const std::string& h) { write_host(h, "\xEF\xBB\xBF\xFF\xFE not text"); },
       kConfigRestoredLine},
      {"nested 30,000 deep",
       [](const std::string& h) {
         // The brackets balance and the file is only about 60 KB, so nothing but the depth makes
         // this one damaged.
         write_host(h, "{\"a\":" + std::string(30'000, '[') + std::string(30'000, ']') + "}");
       },
       kConfigRestoredLine},
      {"a folder", [](const std::string& h) { write_host(h + "/inside.txt", "kept"); },
       kConfigFolderRestoredLine},
      // Valid JSON past the configuration's bounds: a file far larger than a layout, and an
      // object of more keys than one holds.
      {"larger than the bound",
       [](const std::string& h) {
         // The padding alone is as long as the bound and the text around it adds 22 bytes, so the
         // file is just past the limit.
         write_host(h, "{\"items\":[1],\"pad\":\"" + std::string(kConfigLimits.max_bytes, 'x') + "\"}");
       },
       kConfigRestoredLine},
      {"100,000 keys",
       [](const std::string& h) {
         // The first key stands outside the loop so that each later one can bring its own comma.
         // The text comes to about 1.1 MB, well under the byte bound, so the number of keys is
         // what gets it refused.
         std::string text = "{\"k0\":0";
         for (int i = 1; i < 100'000; ++i) text += ",\"k" + std::to_string(i) + "\":0";
         write_host(h, text + "}");
       },
       kConfigRestoredLine},
  };
  for (const auto& damage : damages) {
    // Six kinds of damage on three paths make 18 rounds, each expected to end with the same repair
    // and the same kind of notice.
    for (const auto& p : paths) {
      SCOPED_TRACE(std::string(damage.name) + " / " + p.name);
      // Each round starts from an empty folder. A copy moved aside in an earlier round would break
      // the count of one, and an old notice could pass for a new one.
      std::filesystem::remove_all(machine.velmoth());
      write_host(good(), dump_json(good_layout, 2));
      damage.make(cfg());
      p.read();
      p.check(file_json(cfg()));
      ASSERT_EQ(moved_aside().size(), 1u);
      auto n = notice();
      ASSERT_TRUE(n);
      EXPECT_EQ((*n)["code"], "config_damaged");
      // Damage is put down to a bug, while a locked file is put down to Windows; see the
      // locked-file test below.
      EXPECT_EQ((*n)["cause"], "bug");
      EXPECT_EQ((*n)["fix"], Json::parse(R"({"kind":"folder"})"));
      EXPECT_EQ((*n)["line"], std::string(damage.line));
      if (damage.line == kConfigFolderRestoredLine) {
        EXPECT_EQ(read_host(machine.velmoth(moved_aside()[0] + "/inside.txt")), "kept");
      }
    }
  }
}

TEST_F(ConfigTest, ASaveThatWouldPassTheBoundsIsRefusedAndTheFileKept) {
  write_host(cfg(), R"({"items":[1]})");
  // With 30,000 members this is over the limit of 20,000. It is used both as the patch itself and
  // one level down, because the limit holds for nested objects too.
  Json many = Json::object();
  for (int i = 0; i < 30'000; ++i) many["k" + std::to_string(i)] = i;
  struct Case {
    Json patch;
    const char* error;
  } cases[] = {
      {{{"pad", std::string(kConfigLimits.max_bytes, 'x')}}, "a text longer than 4194304 bytes"},
      {many, "an object with more than 20000 members"},
      {{{"nested", many}}, "an object with more than 20000 members"},
  };
  for (const auto& c : cases)
    for (auto [cmd, key] : {std::pair{"save_config", "cfg"}, {"set_prefs", "prefs"}}) {
      // The two commands take their patch under different argument names but must refuse it with
      // the same text.
      auto r = call(cmd, {{key, c.patch}});
      EXPECT_EQ(test::error_of(r), std::string("the configuration would not be readable: ") + c.error) << cmd;
      // The raw text is compared because a save writes indented JSON: even rewriting the same
      // content would show up here.
      EXPECT_EQ(read_host(cfg()), R"({"items":[1]})");
    }
  // Keys that a patch removes add nothing, however long their names.
  Json removals = Json::object();
  // Five names of 1,048,577 bytes each come to 5,242,885, more than the 4,194,304 allowed, so the
  // patch passes only if removed keys are left out of the sum.
  for (int i = 0; i < 5; ++i) removals[std::to_string(i) + std::string(1u << 20, 'k')] = nullptr;
  removals["b"] = 2;
  EXPECT_EQ(test::json_of(call("save_config", {{"cfg", removals}})), Json(nullptr));
  EXPECT_EQ(file_json(cfg()), Json::parse(R"({"items":[1],"b":2})"));
}

TEST_F(ConfigTest, SavesAndPrefsFromTwoThreadsKeepEveryChange) {
  // Each command reads the file, merges its patch and writes the result back. If two of them
  // overlapped, the later write would drop the other's key.
  write_host(cfg(), R"({"a":1})");
  constexpr int kRounds = 30;
  // The keys of the two threads start with different letters, so none overwrites another and 60
  // new ones must be there at the end.
  std::thread prefs([&] {
    for (int i = 0; i < kRounds; ++i)
      EXPECT_EQ(test::json_of(call("set_prefs", {{"prefs", {{"p" + std::to_string(i), i}}}})), Json(nullptr));
  });
  for (int i = 0; i < kRounds; ++i)
    EXPECT_EQ(test::json_of(call("save_config", {{"cfg", {{"s" + std::to_string(i), i}}}})), Json(nullptr));
  prefs.join();
  const Json now = test::json_of(call("load_config"));
  for (int i = 0; i < kRounds; ++i) {
    // The fallback of -1 is never a value of i, so a lost key cannot pass for a stored one.
    EXPECT_EQ(now.value("p" + std::to_string(i), -1), i);
    EXPECT_EQ(now.value("s" + std::to_string(i), -1), i);
  }
}

TEST_F(ConfigTest, PatchesThatAreNotObjectsAreRefusedAsWrongTypes) {
  write_host(cfg(), R"({"a":1})");
  struct Case {
    const char* cmd;
    Json args;
    const char* error;
  } cases[] = {
      {"save_config",
       {{"cfg", 5}},
       "invalid args `cfg` for command `save_config`: invalid type: integer `5`, expected a map"},
      {"save_config",
       {{"cfg", Json::object()}, {"full", "x"}},
       "invalid args `full` for command `save_config`: invalid type: string \"x\", expected a map"},
      {"set_prefs",
       {{"prefs", Json::array({1})}},
       "invalid args `prefs` for command `set_prefs`: invalid type: sequence, expected a map"},
  };
  for (const auto& c : cases) EXPECT_EQ(test::error_of(call(c.cmd, c.args)), c.error) << c.cmd;
  // The refusal happens while the arguments are read, before the file is touched.
  EXPECT_EQ(file_json(cfg()), Json::parse(R"({"a":1})"));
}

TEST_F(ConfigTest, MissingConfigBesideAMovedAsideCopyIsRebuiltFromTheGoodCopy) {
  // A missing config.json beside such a copy means that a repair stopped halfway, which is not the
  // same as a first start with no files at all.
  write_host(data("config.json.1718000000000.bad"), "{broken");
  write_host(good(), R"({"items":[7]})");
  EXPECT_EQ(test::json_of(call("set_prefs", {{"prefs", {{"copyShelf", true}}}})), Json(nullptr));
  // The good copy is put back first and the switch merged into it, so items is not lost.
  EXPECT_EQ(file_json(cfg()), Json::parse(R"({"items":[7],"copyShelf":true})"));

  std::filesystem::remove(cfg());
  // The good copy now has copyShelf as well, which shows that set_prefs renews that copy just as
  // save_config does.
  EXPECT_EQ(test::json_of(call("load_config")), Json::parse(R"({"items":[7],"copyShelf":true})"));

  // Without a usable good copy the switch command still refuses, and loading finds nothing.
  std::filesystem::remove(cfg());
  // An empty array parses but is not an object, so it cannot serve as a good copy.
  write_host(good(), "[]");
  // Starting from an empty object here would leave a file with one switch and hide the loss of the
  // layout, so the command gives an error instead.
  EXPECT_EQ(test::error_of(call("set_prefs", {{"prefs", {{"copyShelf", false}}}})), kConfigMovedAsideText);
  EXPECT_EQ(test::json_of(call("load_config")), Json(nullptr));
  EXPECT_FALSE(test::host_exists(cfg()));
}

// With no copy moved aside, a missing file is an ordinary first start, so set_prefs may create it
// from nothing.
TEST_F(ConfigTest, WithoutAnyFileSetPrefsStartsFromAnEmptyObject) {
  EXPECT_EQ(test::json_of(call("load_config")), Json(nullptr));
  call("set_prefs", {{"prefs", {{"screenTime", true}}}});
  EXPECT_EQ(file_json(cfg()), Json::parse(R"({"screenTime":true})"));
  EXPECT_TRUE(services->prefs.on(Pref::screenTime));
}

TEST_F(ConfigTest, LockedConfigIsTriedThreeTimesThenReportedInTheNoticeFile) {
  write_host(cfg(), R"({"a":1})");
  // While the file is held this way, opening it fails with a sharing violation, as it does when
  // another Windows program keeps it to itself.
  platform::standin::hold_open_without_sharing(config_path());
  const std::string err = test::error_of(call("load_config"));
  EXPECT_THAT(err, HasSubstr("sharing violation"));
  auto n = notice();
  ASSERT_TRUE(n);
  // Comparing the dumped texts fixes the whole notice, including the order of its keys.
  EXPECT_EQ(
      dump_json(*n),
      dump_json(Json::parse(
          R"({"code":"config_locked","cause":"windows","line":"Another program is using your settings file. Changes may not be saved.","fix":{"kind":"folder"}})")));
  platform::standin::clear_file_faults();
  load_switches_at_setup(*services);  // bar set-up then reads it normally
  // A file that could not be opened is not taken for a damaged one: its content is still what was
  // written at the start.
  EXPECT_EQ(file_json(cfg()), Json::parse(R"({"a":1})"));
}

TEST_F(ConfigTest, ConcurrentRepairsMoveTheDamagedFileAsideOnce) {
  write_host(good(), R"({"g":1})");
  write_host(cfg(), "{not json");
  std::vector<std::future<std::expected<Json, std::string>>> readers;
  // Each reader gets a thread of its own. Without the async policy the reads could be put off
  // until get() and run one after another, and nothing would compete for the repair.
  for (int i = 0; i < 8; ++i)
    readers.push_back(std::async(std::launch::async, [] { return read_prefs_config(config_path()); }));
  for (auto& r : readers) {
    auto v = r.get();
    ASSERT_TRUE(v.has_value()) << v.error();
    // Each reader gets the restored layout, whether it made the repair itself or came after it.
    EXPECT_EQ(*v, Json::parse(R"({"g":1})"));
  }
  EXPECT_EQ(moved_aside().size(), 1u) << "a repair never moves the already-restored file aside";
  EXPECT_EQ(file_json(cfg()), Json::parse(R"({"g":1})"));
}

TEST_F(ConfigTest, SetPrefsAppliesOnlyBooleanSwitchesButStoresEveryKeyAndTellsEveryWindow) {
  std::vector<std::string> effects;
  auto& h = hooks();
  // The value of the switch is noted at the moment of the call. The expected "on=true" shows that
  // the day is saved before screenTime is turned off.
  h.screen_time.save_and_drop_day = [&] {
    effects.push_back(fmt::format("screen saved (on={})", services->prefs.on(Pref::screenTime)));
  };
  h.osd.restore_volume_flyout = [&] { effects.push_back("flyout back"); };
  h.clipboard.sync_clipboard_listener = [&] { effects.push_back("listener"); };
  // A hook that takes over the lock must run the work it is given, or the steps meant to happen
  // under the lock would be skipped.
  h.clipboard.with_history_lock = [&](const std::function<void()>& work) {
    effects.push_back("history lock");
    work();
  };
  h.clipboard.emit_clip_list = [&] { effects.push_back("clip list"); };
  h.bar.send_window_event = [&](WindowEventMessage kind, std::uint32_t) {
    effects.push_back(fmt::format("window event {}", std::to_underlying(kind)));
  };
  // The windows are rebuilt on another thread, possibly after the command has answered, so this is
  // passed through a promise and kept out of `effects`. A second call would throw, since a promise
  // can be set once.
  std::promise<bool> rebuilt;
  h.bar.create_bar_windows = [&] { rebuilt.set_value(on_runtime_worker()); };
  services->prefs.set(Pref::screenTime, true);
  write_host(data("clipboard/1.png"), "x");
  write_host(data("clipboard.bad/2.png"), "x");

  // volumeOsd is deliberately a text: the switch must stay off, yet the file must keep "yes" as it
  // was sent.
  const Json prefs = Json::parse(
      R"({"volumeOsd":"yes","screenTime":false,"brightOsd":false,"clipHistory":false,"taskbarApps":"mainWhere","multiBar":true})");
  EXPECT_EQ(test::json_of(call("set_prefs", {{"prefs", prefs}})), Json(nullptr));

  EXPECT_FALSE(services->prefs.on(Pref::volumeOsd));
  EXPECT_FALSE(services->prefs.on(Pref::screenTime));
  EXPECT_FALSE(services->prefs.on(Pref::brightOsd));
  EXPECT_EQ(services->prefs.taskbar_apps(), TaskbarApps::main_where);
  EXPECT_THAT(effects, testing::ElementsAre("screen saved (on=true)", "flyout back", "listener",
                                            "history lock", "clip list", "window event 0"));
  // Turning the clipboard history off removes both folders, the pictures as well as those set
  // aside.
  EXPECT_FALSE(test::host_exists(data("clipboard")));
  EXPECT_FALSE(test::host_exists(data("clipboard.bad")));
  auto f = rebuilt.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(f.get()) << "the per-monitor windows are rebuilt on the run time";
  EXPECT_EQ(file_json(cfg())["volumeOsd"], "yes");
  // One event goes out for the whole patch, however many switches it changes, and it has the patch
  // as sent and not the merged file.
  ASSERT_EQ(sink->events().size(), 1u);
  EXPECT_EQ(sink->events()[0].name, "prefs");
  EXPECT_FALSE(sink->events()[0].target.has_value());
  EXPECT_EQ(sink->events()[0].payload, prefs);
}

TEST_F(ConfigTest, TaskbarAppsModeAndShotShelf) {
  using enum TaskbarApps;
  // A value that is not a known text, such as 3, selects the mode `where`.
  const std::pair<Json, TaskbarApps> modes[] = {
      {"all", all}, {"mainWhere", main_where}, {"where", where}, {3, where}};
  for (const auto& [value, mode] : modes) {
    call("set_prefs", {{"prefs", {{"taskbarApps", value}}}});
    EXPECT_EQ(services->prefs.taskbar_apps(), mode) << value;
  }
  int watches = 0, forgets = 0;
  hooks().screenshots.start_watch = [&] { ++watches; };
  hooks().screenshots.forget_seen_files = [&] { ++forgets; };
  call("set_prefs", {{"prefs", {{"shotShelf", true}}}});
  // The time is kept to compare with: it must be set on turning on and stay the same on turning
  // off.
  const auto since = services->prefs.shot_shelf_since_ms();
  EXPECT_GT(since, 0u);
  call("set_prefs", {{"prefs", {{"shotShelf", false}}}});
  EXPECT_EQ(services->prefs.shot_shelf_since_ms(), since) << "turning off only changes the switch";
  call("set_prefs", {{"prefs", {{"shotShelf", true}}}});
  EXPECT_TRUE(services->prefs.on(Pref::shotShelf));
  EXPECT_EQ(watches, 1) << "the watcher starts once per process";
  // The switch goes on, off and on again. Seen files are forgotten on both turnings on, while the
  // watcher from the first is kept.
  EXPECT_EQ(forgets, 2);
}

TEST_F(ConfigTest, SetupSwitchDefaultsWithoutAnObject) {
  for (const char* file : {"", "[true]"}) {
    if (*file) write_host(cfg(), file);
    // Both switches start opposite to their defaults, so the checks pass only if the set-up really
    // writes them: brightOsd on, topAll off.
    services->prefs.set(Pref::brightOsd, false);
    services->prefs.set(Pref::topAll, true);
    load_switches_at_setup(*services);
    EXPECT_TRUE(services->prefs.on(Pref::brightOsd));
    EXPECT_FALSE(services->prefs.on(Pref::topAll));
    EXPECT_FALSE(services->prefs.on(Pref::clipHistory));
  }
}

// The clipboard history on disk goes whenever history is off, by the configuration or by
// default when there is none (missing, or of another kind); a configuration that cannot be
// read may have it on, and the user's history stays.
TEST_F(ConfigTest, SetupDeletesTheClipboardHistoryUnlessItMayBeOn) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: no config.json
    bool locked;       // config.json cannot be read (held by another program)
    bool deleted;
  };
  // The text "true" does not count as on, nor does a true inside an array. The last row says false
  // in the file, but the set-up cannot read that, so the folders stay.
  const Case cases[] = {
      {"history off", R"({"clipHistory":false})", false, true},
      {"history not set", R"({"screenTime":true})", false, true},
      {"history not a boolean", R"({"clipHistory":"true"})", false, true},
      {"history on", R"({"clipHistory":true})", false, false},
      {"no configuration", nullptr, false, true},
      {"an array", R"([{"clipHistory":true}])", false, true},
      {"unreadable", R"({"clipHistory":false})", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Some cases leave the folders in place, so each round starts clean.
    std::filesystem::remove_all(machine.velmoth());
    write_host(data("clipboard/1.png"), "x");
    write_host(data("clipboard.bad/2.png"), "y");
    if (c.file) write_host(cfg(), c.file);
    if (c.locked) platform::standin::hold_open_without_sharing(config_path());
    load_switches_at_setup(*services);
    // The hold is lifted in each round so that it cannot reach into the next case.
    platform::standin::clear_file_faults();
    EXPECT_EQ(!test::host_exists(data("clipboard")), c.deleted);
    EXPECT_EQ(!test::host_exists(data("clipboard.bad")), c.deleted);
  }
}

}  // namespace
}  // namespace velmoth
