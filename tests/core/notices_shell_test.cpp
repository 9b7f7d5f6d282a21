// Notices (catalogue, updater notices, the status list and notice.json, their commands) and
// the small shell commands (web addresses, quit, lock, the greeting name, the data folder).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "core/data_folder.hpp"
#include "platform/standin/shell_control.hpp"
#include "platform/standin/user_display_control.hpp"
#include "platform/user_display.hpp"
#include "support/command_fixture.hpp"

namespace velmoth {
namespace {

using test::error_of;
using test::json_of;
using test::read_host;
using test::write_host;
using testing::ElementsAre;

class NoticeTest : public test::CommandTest {};

TEST_F(NoticeTest, CatalogueLinesByCodeAndDetail) {
  struct Case {
    const char* code;
    const char* detail;
    const char* json;  // nullptr: outside the catalogue
  };
  // The detail selects the entry within a code. The prefix city: carries the rest into the
  // sentence, even when it is empty, while shape must match as a whole, so shapeless falls back to
  // the network line. Codes are case-sensitive, and an update notice is answered under a more
  // exact code than the one that was sent.
  const Case cases[] = {
      {"weather", "city:Zürich",
       R"({"code":"weather","cause":"user","line":"Larkspan cannot find 'Zürich'. Check the spelling.","fix":{"kind":"settings","to":"connections"}})"},
      {"weather", "city:",
       R"({"code":"weather","cause":"user","line":"Larkspan cannot find ''. Check the spelling.","fix":{"kind":"settings","to":"connections"}})"},
      {"weather", "shape",
       R"({"code":"weather","cause":"bug","line":"The weather service sent an answer Larkspan cannot read. It will try again.","fix":{"kind":"report"}})"},
      {"weather", "shapeless",
       R"({"code":"weather","cause":"network","line":"No weather. You may be offline. Larkspan will try again.","fix":{"kind":"retry"}})"},
      {"audio", "",
       R"({"code":"audio","cause":"windows","line":"Volume is not available. Windows audio did not answer. Larkspan will try again.","fix":{"kind":"open","to":"ms-settings:sound"}})"},
      {"save_failed", "",
       R"({"code":"save_failed","cause":"windows","line":"Your change could not be saved. The disk may be full, or the folder is read-only.","fix":{"kind":"folder"}})"},
      {"hotkey_moved", "Ctrl+Alt+N moved to Ctrl+Alt+M.",
       R"({"code":"hotkey_moved","cause":"user","line":"Ctrl+Alt+N moved to Ctrl+Alt+M.","fix":{"kind":"settings","to":"general:shortcuts"}})"},
      {"store_damaged", "keys",
       R"({"code":"store_damaged","cause":"bug","line":"Your saved keys could not be read. Larkspan kept a copy. Add them again in Settings.","fix":{"kind":"settings","to":"connections"}})"},
      {"update", "download failed",
       R"({"code":"update_download","cause":"network","line":"The update did not finish downloading, so it was not installed. Larkspan will try again.","fix":{"kind":"retry"}})"},
      {"store_damaged", "cache", nullptr},
      {"Tray", "", nullptr},
      {"config_damaged", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code) + "/" + c.detail);
    const Json answer = json_of(call("status_flag", {{"code", c.code}, {"detail", c.detail}}));
    if (c.json)
      EXPECT_EQ(dump_json(answer), dump_json(Json::parse(c.json)));
    else
      EXPECT_EQ(answer, Json(nullptr));
  }
  // Nine cases give an answer, but the four weather ones share one entry, which leaves six.
  EXPECT_EQ(services->status.snapshot().size(), 6u)
      << "one entry per code; nothing for codes outside the catalogue";
}

TEST_F(NoticeTest, UpdaterNoticeFromItsErrorText) {
  struct Case {
    const char* text;
    const char* code;
    const char* line_part;
  };
  // Only a three-digit number in the right range is taken as the server's answer: 12 and 99999
  // have the wrong length, 700 is passed over for 503, and 30000 leads to the offline line. Words
  // match in any case, and a failed install wins over the mention of a signature in the same text.
  const Case cases[] = {
      {"HTTP 404 from the feed after 12 tries", "update_check", "The server answered 404."},
      {"code 99999 at 12:00, 700 then 503", "update_check", "The server answered 503."},
      {"timed out after 30000 ms", "update_check", "You may be offline."},
      {"Install Failed: bad SIGNATURE", "update_install", "Could not install"},
      {"Signature refused", "update_refused", "safety check"},
      {"Download stopped at 40%", "update_download", "did not finish downloading"},
  };
  for (const auto& c : cases) {
    const Json n = json_of(call("update_reason_cmd", {{"err", c.text}}));
    EXPECT_EQ(n["code"], c.code) << c.text;
    EXPECT_THAT(n["line"].get<std::string>(), testing::HasSubstr(c.line_part)) << c.text;
  }
  EXPECT_TRUE(services->status.snapshot().empty()) << "update_reason_cmd stores nothing";
}

TEST_F(NoticeTest, StatusListKeepsFirstPlaceAndTimeAndListsKeysInOrder) {
  call("status_flag", {{"code", "shelf_drop"}, {"detail", "3"}});
  call("status_flag", {{"code", "tray"}, {"detail", ""}});
  const auto first_at = services->status.snapshot()[0].at;
  // Flags the same code again with another detail. The entry has to be rewritten where it stands,
  // neither added a second time nor moved behind tray.
  call("status_flag", {{"code", "shelf_drop"}, {"detail", "1"}});
  const Json list = json_of(call("status_list"));
  ASSERT_EQ(list.size(), 2u);
  // Collected in the order the object yields them, because the order is checked as well as the
  // presence.
  std::vector<std::string> keys;
  for (const auto& [k, v] : list[0].items()) keys.push_back(k);
  EXPECT_THAT(keys, ElementsAre("code", "cause", "line", "fix", "at"));
  // The detail is the number of items, and 1 selects the singular sentence.
  EXPECT_EQ(list[0]["line"], "One item was not added. It may be in use.");
  EXPECT_EQ(list[0]["at"], first_at);
  EXPECT_EQ(list[1]["code"], "tray");
  call("status_clear", {{"code", "shelf_drop"}});
  EXPECT_EQ(json_of(call("status_list")).size(), 1u);
}

TEST_F(NoticeTest, RetrySendsTheEventThePagesActOn) {
  // Four codes lead to only three events: tray has none, and its retry still answers null.
  for (const char* code : {"weather", "ai:claude", "pins_read", "tray"})
    EXPECT_EQ(json_of(call("status_retry", {{"code", code}})), Json(nullptr));
  std::vector<std::string> names;
  for (const auto& e : sink->events()) {
    // No target means the event goes to every window.
    EXPECT_FALSE(e.target.has_value());
    EXPECT_EQ(e.payload, Json(nullptr));
    names.push_back(e.name);
  }
  EXPECT_THAT(names, ElementsAre("wx-city", "connections", "taskbar-pins"));
}

TEST_F(NoticeTest, NoticeFileIsReadClearedAndNeverReplacedByAPersistedNotice) {
  const std::string file = data("notice.json");
  persist_notice("webview", "");
  // The notice already waiting in the file wins, so this later one is dropped.
  persist_notice("hang", "");
  // Reading without clear leaves the file in place, which is why the next call can still answer
  // with the same notice.
  EXPECT_EQ(json_of(call("error_notice", {{"clear", false}}))["code"], "webview");
  EXPECT_EQ(json_of(call("error_notice", {{"clear", true}}))["code"], "webview");
  EXPECT_FALSE(test::host_exists(file));
  // This is valid JSON with a code, yet not a notice, so the command answers null.
  write_host(file, R"({"code":"x"})");
  EXPECT_EQ(json_of(call("error_notice", {{"clear", true}})), Json(nullptr));
  EXPECT_FALSE(test::host_exists(file)) << "a file that is not a notice is deleted too";
  write_host(file, "garbage");
  persist_notice("hang", "");
  EXPECT_EQ(json_of(call("error_notice", {{"clear", false}}))["code"], "hang")
      << "an unreadable notice is replaced";
}

// ---- Small shell commands -------------------------------------------------------------------

class ShellCommandTest : public test::CommandTest {
 protected:
  // The display name is set for the whole process, not for one test object, so it is cleared after
  // each test here.
  ~ShellCommandTest() override { platform::standin::clear_user_display_name_for_tests(); }
  // Lists what the shell was asked to open, in order; a refused address shows only by its absence.
  std::vector<std::string> opened() {
    std::vector<std::string> out;
    for (const auto& r : platform::standin::shell_executed()) out.push_back(r.file);
    return out;
  }
};

TEST_F(ShellCommandTest, OpenUrlPassesOnlyLowerCaseWebSchemes) {
  for (const char* url : {"HTTPS://example.com", "ftp://example.com", "mailto:a@b.c", "ms-settings:sound",
                          "http://", "https://example.com/a"})
    EXPECT_EQ(json_of(call("open_url", {{"url", url}})), Json(nullptr)) << url;
  EXPECT_THAT(opened(), ElementsAre("http://", "https://example.com/a"));
}

TEST_F(ShellCommandTest, QuitSetsTheFlagThenAsksForExitZero) {
  std::vector<std::pair<int, bool>> exits;
  // Stores the flag as it is at the moment of the exit call, which proves the order: a flag set
  // afterwards would give the pair 0 and false.
  hooks().shell.exit = [&](int code) { exits.emplace_back(code, services->quit_requested.load()); };
  EXPECT_EQ(json_of(call("quit")), Json(nullptr));
  EXPECT_THAT(exits, ElementsAre(std::pair{0, true}));
}

TEST_F(ShellCommandTest, FocusTopLockAndDataFolder) {
  std::vector<std::string> focused;
  hooks().shell.focus_webview = [&](const std::string& label) { focused.push_back(label); };
  // The last argument is the label of the calling window. The focus goes to that window and not to
  // a fixed one.
  call("focus_top", Json::object(), "top-2");
  EXPECT_THAT(focused, ElementsAre("top-2"));
  // The count may already be above zero, so only the difference is checked.
  const auto locks = platform::standin::work_station_locks();
  EXPECT_EQ(json_of(call("lock_pc")), Json(nullptr));
  EXPECT_EQ(platform::standin::work_station_locks(), locks + 1);
  // The shell is still asked to open the folder, as the next check shows.
  EXPECT_EQ(json_of(call("open_data_folder")), Json(nullptr)) << "a missing folder is not reported";
  EXPECT_THAT(opened(), ElementsAre(data_folder()));
}

// Names that look like accounts give no greeting: those with an at sign, a slash, a backslash, a
// dollar sign or digits, and words such as Admin or STUDENT in any case. A name must begin with a
// letter and may have at most 24 of them; the case with 25 is refused.
TEST(FirstName, GreetingRules) {
  struct Case {
    const char* display;
    const char* first;  // nullptr: no name
  };
  // The first word is used, but a comma means the surname stands first, so the part after it is
  // taken unless it is empty. A word wholly in lower case gets a capital, also for an accented
  // letter, while mcDonald already has one inside and stays as it is.
  const Case cases[] = {
      {"  Ada Lovelace ", "Ada"},
      {"lovelace, ada", "Ada"},
      {"Lovelace,", "Lovelace"},
      {"o'brien-smith jr", "O'brien-smith"},
      {"mcDonald", "mcDonald"},
      {"élodie", "Élodie"},
      {"Admin", nullptr},
      {"STUDENT x", nullptr},
      {"ada@example.com", nullptr},
      {"CORP\\ada", nullptr},
      {"a/b", nullptr},
      {"DESKTOP-1$", nullptr},
      {"R2D2", nullptr},
      {"Abcdefghijklmnopqrstuvwxy", nullptr},
      {"Abcdefghijklmnopqrstuvwx", "Abcdefghijklmnopqrstuvwx"},
      {"   ", nullptr},
      {"-ada", nullptr},
  };
  for (const auto& c : cases) {
    auto got = first_name_of(c.display);
    if (c.first)
      EXPECT_EQ(got, std::optional<std::string>(c.first)) << c.display;
    else
      EXPECT_EQ(got, std::nullopt) << c.display;
  }
}

TEST_F(ShellCommandTest, DisplayNameIsAskedOnceAlsoWhenThereIsNone) {
  // This name gives no greeting, and that empty result is kept too: setting another name
  // afterwards changes nothing and causes no second query.
  platform::standin::set_user_display_name_for_tests("guest");
  const auto before = platform::standin::user_display_name_queries();
  EXPECT_EQ(json_of(call("display_name")), Json(nullptr));
  platform::standin::set_user_display_name_for_tests("Grace Hopper");
  EXPECT_EQ(json_of(call("display_name")), Json(nullptr));
  EXPECT_EQ(platform::standin::user_display_name_queries(), before + 1);
  // Another application asks again.
  services = std::make_shared<CoreServices>();
  // The kept answer belongs to the old services object. The dispatcher has to be rebuilt with the
  // new one, or calls would still reach the old object and its answer.
  dispatcher.emplace(services, test::served_commands(mode_rules));
  EXPECT_EQ(json_of(call("display_name")), Json("Grace"));
  EXPECT_EQ(platform::standin::user_display_name_queries(), before + 2);
}

}  // namespace
}  // namespace velmoth
