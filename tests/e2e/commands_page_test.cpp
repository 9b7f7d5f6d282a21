// Commands from a real page: two windows of a running application (Chromium through the
// web-view host) call core commands through the page bridge and see the answers, the refusal
// texts and the events those commands send.
#include <gtest/gtest.h>

#include <map>

#include "../support/standin_fixture.hpp"
#include "app/builder.hpp"
#include "core/core_commands.hpp"
#include "core/prefs.hpp"

namespace velmoth {
namespace {

// The page reports every reply, and every event its own listener takes (one listening on the
// page's own label: events to every window or to that label), back to native code as a "seen"
// call.
constexpr const char* kPage = R"(<!doctype html><html><body><script>
const post = (m) => __velmothPost(JSON.stringify(m));
let n = 1000;
const seen = (args) => post({id: ++n, cmd: 'seen', args});
window.__velmoth = {
  reply(id, ok, payload) { if (id < 1000) seen({kind: 'reply', id, ok, payload}); },
  replyBytes(id, b64) { seen({kind: 'bytes', id, b64}); },
  event(name, payload, target) {
    if (target == null || target === window.__velmothLabel) seen({kind: 'event', name, payload});
  },
  channel() {}, channelEnd() {},
};
seen({kind: 'ready'});
</script></body></html>)";

class CommandsPageTest : public test::StandinTest {
 protected:
  void SetUp() override {
    CommandHandlers core;
    install_core_commands(core);
    AppConfig config = make_app_config();
    config.content_security_policy.clear();  // the page is one inline script
    config.windows.clear();
    AppBuilder builder;
    builder.config(std::move(config))
        .web_data_folder(machine.host("web"))
        .headless(true)
        .assets([](std::string_view path) -> std::optional<platform::PageAsset> {
          if (path == "/index.html") return platform::PageAsset{kPage, "text/html"};
          return std::nullopt;
        })
        .commands(std::move(core))
        .command_filter([this](Application&, Invoke& call) {
          if (call.request.cmd != "seen") return false;
          seen.push_back({call.request.label, std::get<Json>(call.request.body)});
          call.reply.answer_null();
          return true;
        })
        .setup([](Application& app) -> std::expected<void, std::string> {
          for (const char* label : {"bar", "bar-1"}) {
            platform::WebViewWindowSpec spec;
            spec.label = label;
            spec.url = "https://velmoth.localhost/index.html";
            spec.width = 300;
            spec.height = 200;
            if (auto made = app.create_window(spec); !made) return std::unexpected(made.error());
          }
          return {};
        });
    auto built = builder.build();
    ASSERT_TRUE(built) << built.error().message;
    app = *built;
    ASSERT_TRUE(wait_for([&] { return of_kind("ready").size() >= 2; })) << "pages did not load";
  }
  void TearDown() override {
    if (app) app->host().shutdown();
  }

  struct Seen {
    std::string label;
    Json args;
  };
  bool wait_for(const std::function<bool()>& done, int ms = 30000) {
    return app->loop().run_until(done, std::chrono::milliseconds(ms));
  }
  std::vector<Seen> of_kind(const std::string& kind) const {
    std::vector<Seen> out;
    for (const auto& s : seen)
      if (s.args.value("kind", "") == kind) out.push_back(s);
    return out;
  }
  void call_from(const std::string& label, int id, const std::string& cmd, const Json& args) {
    app->post_to_page(label, "post(" + dump_json({{"id", id}, {"cmd", cmd}, {"args", args}}) + ")");
  }
  std::map<int, Json> replies() const {
    std::map<int, Json> out;
    for (const auto& r : of_kind("reply")) out[r.args["id"].get<int>()] = r.args;
    return out;
  }

  AppHandle app;
  std::vector<Seen> seen;
};

TEST_F(CommandsPageTest, PageCallsGetAnswersAndRefusalsThroughTheDispatcher) {
  call_from("bar", 1, "status_flag", {{"code", "tray"}, {"detail", ""}});
  call_from("bar", 2, "status_list", Json::object());  // asynchronous: answered from the run time
  call_from("bar", 3, "log", {{"msg", 5}});
  call_from("bar", 4, "Log", {{"msg", "x"}});
  call_from("bar", 5, "status_clear", Json::object());
  call_from("bar", 6, "tray_list", Json::object());
  app->post_to_page("bar", R"(post({id: 7, cmd: 'status_flag', bytes: 'AAE='}))");
  app->post_to_page("bar", R"(post({id: 8, cmd: 'rec_chunk', bytes: 'AAE='}))");
  ASSERT_TRUE(wait_for([&] { return replies().size() >= 8; }));
  auto r = replies();
  EXPECT_EQ(r[1]["ok"], true);
  EXPECT_EQ(r[1]["payload"]["line"], "Tray icons could not be read. Larkspan will try again.");
  EXPECT_EQ(r[2]["ok"], true);
  ASSERT_EQ(r[2]["payload"].size(), 1u);
  EXPECT_EQ(r[2]["payload"][0]["code"], "tray");
  EXPECT_EQ(r[3]["ok"], false);
  EXPECT_EQ(r[3]["payload"],
            "invalid args `msg` for command `log`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(r[4]["payload"], "Command Log not found");
  EXPECT_EQ(r[5]["payload"], "command status_clear missing required key code");
  EXPECT_EQ(r[6]["payload"], "not built yet: tray_list");
  EXPECT_EQ(r[7]["payload"],
            "command status_flag expected a value for key code but the IPC call used a bytes payload");
  EXPECT_EQ(r[8]["payload"], "not built yet: rec_chunk");
}

TEST_F(CommandsPageTest, SavedConfigAndPrefsReachTheOtherPages) {
  const auto named = [&](const std::string& name) {
    std::vector<Seen> out;
    for (const auto& e : of_kind("event"))
      if (e.args["name"] == name) out.push_back(e);
    return out;
  };
  call_from("bar", 1, "save_config", {{"cfg", {{"look", "dark"}}}, {"full", {{"items", Json::array()}}}});
  ASSERT_TRUE(wait_for([&] { return replies().count(1) && !named("config").empty(); }));

  // prefs goes to every window, after the config event: once both windows have it, a config
  // event to the window that saved would have arrived before it.
  call_from("bar-1", 2, "set_prefs", {{"prefs", {{"trayAll", true}}}});
  ASSERT_TRUE(wait_for([&] { return named("prefs").size() >= 2; }));
  const auto config = named("config");
  ASSERT_EQ(config.size(), 1u);
  EXPECT_EQ(config[0].label, "bar-1") << "the window that saved is not told";
  EXPECT_EQ(config[0].args["payload"], Json::parse(R"({"items":[],"look":"dark"})"));
  EXPECT_EQ(replies()[2]["payload"], Json(nullptr));
  EXPECT_TRUE(app->services().prefs.on(Pref::trayAll));
  EXPECT_EQ(named("prefs").size(), 2u) << "prefs goes to every window";
  call_from("bar", 3, "load_config", Json::object());
  ASSERT_TRUE(wait_for([&] { return replies().count(3) > 0; }));
  EXPECT_EQ(replies()[3]["payload"], Json::parse(R"({"items":[],"look":"dark","trayAll":true})"));
  const auto prefs = named("prefs");
  ASSERT_EQ(prefs.size(), 2u) << "prefs goes to every window, once";
  EXPECT_NE(prefs[0].label, prefs[1].label);
}

}  // namespace
}  // namespace velmoth
