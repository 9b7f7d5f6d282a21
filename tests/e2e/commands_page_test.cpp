// Commands from a real page: two windows of a running application (Chromium through the
// web-view host) call core commands through the page bridge and see the answers, the refusal
// texts and the events those commands send.
#include <gtest/gtest.h>

#include <map>

#include "../support/standin_fixture.hpp"
#include "core/core_commands.hpp"
#include "core/prefs.hpp"
#include "e2e/page_app.hpp"

namespace velmoth {
namespace {

// Drives the core commands through real pages: SetUp starts an application with the windows "bar"
// and "bar-1", and each test posts calls from a window and reads back what the pages recorded.
// Every call carries an id of the test's choosing, and its answer is found again by that id.
// Answers and events come in their own time, so a test waits for a condition on the record before
// it checks details.
class CommandsPageTest : public test::StandinTest {
 protected:
  using Seen = e2e::PageApp::Seen;

  // The handlers are installed before the application starts because the table is moved into it. A
  // failed start is fatal here, so the test body never runs with a null `pages`.
  void SetUp() override {
    CommandHandlers core;
    install_core_commands(core);
    auto started = e2e::PageApp::start(machine, {.commands = std::move(core), .labels = {"bar", "bar-1"}});
    ASSERT_TRUE(started) << started.error();
    pages = std::move(*started);
    app = pages->app;
  }
  void TearDown() override { pages.reset(); }

  bool wait_for(const std::function<bool()>& done) { return pages->wait_for(done); }
  std::vector<Seen> of_kind(const std::string& kind) const { return pages->of_kind(kind); }
  void call_from(const std::string& label, int id, const std::string& cmd, const Json& args) {
    pages->call_from(label, id, cmd, args);
  }
  // Keyed by call id because answers may come out of order. A second answer to an id replaces the
  // first, so the map's size counts the calls answered, not the replies received.
  std::map<int, Json> replies() const {
    std::map<int, Json> out;
    for (const auto& r : of_kind("reply")) out[r.args["id"].get<int>()] = r.args;
    return out;
  }

  std::unique_ptr<e2e::PageApp> pages;
  AppHandle app;
};

TEST_F(CommandsPageTest, PageCallsGetAnswersAndRefusalsThroughTheDispatcher) {
  call_from("bar", 1, "status_flag", {{"code", "tray"}, {"detail", ""}});
  call_from("bar", 2, "status_list", Json::object());  // asynchronous: answered from the run time
  call_from("bar", 3, "log", {{"msg", 5}});
  call_from("bar", 4, "Log", {{"msg", "x"}});
  call_from("bar", 5, "status_clear", Json::object());
  call_from("bar", 6, "tray_list", Json::object());
  // Posted as script because these two calls carry `bytes` in place of the JSON arguments that
  // `call_from` takes.
  app->post_to_page("bar", R"(post({id: 7, cmd: 'status_flag', bytes: 'AAE='}))");
  app->post_to_page("bar", R"(post({id: 8, cmd: 'rec_chunk', bytes: 'AAE='}))");
  ASSERT_TRUE(wait_for([&] { return replies().size() >= 8; }));
  auto r = replies();
  EXPECT_EQ(r[1]["ok"], true);
  EXPECT_EQ(r[1]["payload"]["line"], "Tray icons could not be read. Larkspan will try again.");
  EXPECT_EQ(r[2]["ok"], true);
  // The one entry is the flag raised by call 1.
  ASSERT_EQ(r[2]["payload"].size(), 1u);
  EXPECT_EQ(r[2]["payload"][0]["code"], "tray");
  EXPECT_EQ(r[3]["ok"], false);
  EXPECT_EQ(r[3]["payload"],
            "invalid args `msg` for command `log`: invalid type: integer `5`, expected a string");
  // Command names match by exact case: `log` in call 3 was found and only its argument refused.
  EXPECT_EQ(r[4]["payload"], "Command Log not found");
  EXPECT_EQ(r[5]["payload"], "command status_clear missing required key code");
  // A known name without a working handler gets this text, unlike the unknown name in call 4.
  EXPECT_EQ(r[6]["payload"], "not built yet: tray_list");
  EXPECT_EQ(r[7]["payload"],
            "command status_flag expected a value for key code but the IPC call used a bytes payload");
  EXPECT_EQ(r[8]["payload"], "not built yet: rec_chunk");
}

TEST_F(CommandsPageTest, SavedConfigAndPrefsReachTheOtherPages) {
  const auto named = [&](const std::string& name) { return pages->events(name); };
  call_from("bar", 1, "save_config", {{"cfg", {{"look", "dark"}}}, {"full", {{"items", Json::array()}}}});
  ASSERT_TRUE(wait_for([&] { return replies().count(1) && !named("config").empty(); }));

  // prefs goes to every window, after the config event: once both windows have it, a config
  // event to the window that saved would have arrived before it.
  call_from("bar-1", 2, "set_prefs", {{"prefs", {{"trayAll", true}}}});
  ASSERT_TRUE(wait_for([&] { return named("prefs").size() >= 2; }));
  const auto config = named("config");
  ASSERT_EQ(config.size(), 1u);
  EXPECT_EQ(config[0].label, "bar-1") << "the window that saved is not told";
  // The saved document joins both arguments: `items` from `full` and `look` from `cfg`.
  EXPECT_EQ(config[0].args["payload"], Json::parse(R"({"items":[],"look":"dark"})"));
  EXPECT_EQ(replies()[2]["payload"], Json(nullptr));
  EXPECT_TRUE(app->services().prefs.on(Pref::trayAll));
  EXPECT_EQ(named("prefs").size(), 2u) << "prefs goes to every window";
  call_from("bar", 3, "load_config", Json::object());
  ASSERT_TRUE(wait_for([&] { return replies().count(3) > 0; }));
  // The preference set from the other window comes back as a key of the same config, beside the
  // saved ones.
  EXPECT_EQ(replies()[3]["payload"], Json::parse(R"({"items":[],"look":"dark","trayAll":true})"));
  const auto prefs = named("prefs");
  ASSERT_EQ(prefs.size(), 2u) << "prefs goes to every window, once";
  // Two events with different labels mean one for each window; the count alone would also pass if
  // one window heard it twice.
  EXPECT_NE(prefs[0].label, prefs[1].label);
}

}  // namespace
}  // namespace velmoth
