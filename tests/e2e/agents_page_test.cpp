// A coding-agent session on the running program: a stand-in claude writes a transcript that ends
// in a pending tool use, and the vask receives `agents`, answers agents_state the same and shows
// the session in its capsule and its list.
#include <gtest/gtest.h>

#include <filesystem>

#include "agents/agent_process.hpp"
#include "e2e/running_program.hpp"
#include "platform/env.hpp"

namespace velmoth {
namespace {

TEST(AgentsPageTest, AWorkingSessionReachesTheVask) {
  std::string home;
  e2e::RunningProgram run({.prepare = [&](test::FreshMachine& m) {
    home = m.host("home");
    std::filesystem::create_directories(home + "/.claude/projects");
    platform::set_env("USERPROFILE", home);
    platform::init_environment();
    std::filesystem::create_directories(m.velmoth());
    test::write_host(m.velmoth("config.json"),
                     R"({"topShape": "capsule", "topWidgets": [{"id": "clock", "size": "compact"},)"
                     R"( {"id": "agents", "size": "compact"}]})");
  }});
  struct Unset {
    ~Unset() { platform::unset_env("USERPROFILE"); }
  } unset;
  auto page = run.attach("https://velmoth.localhost/top.html", "!!document.querySelector('.xlist')",
                         {e2e::kEventRecorder});
  ASSERT_TRUE(page) << run.failure;
  ASSERT_EQ(e2e::call(*page, "agents_state")["payload"], Json::array());

  test::AgentProcess claude(run.machine.host("bin"), "claude", {"--profile", home, "--session", "s1"});
  claude.append(".claude/projects/C--work-shop/s1.jsonl",
                R"({"type":"user","message":{"content":"Make the tests pass"}})");
  claude.append(".claude/projects/C--work-shop/s1.jsonl",
                R"({"type":"assistant","cwd":"C:\\work\\shop","message":{"id":"m1","stop_reason":"tool_use",)"
                R"("content":[{"type":"tool_use","name":"Bash","input":{"command":"npm test"}}]}})");

  std::vector<Json> sent;
  EXPECT_TRUE(e2e::within([&] {
    sent = e2e::events(*page, "agents");
    return !sent.empty();
  }));
  ASSERT_FALSE(sent.empty());
  const Json& list = sent.back()["payload"];
  ASSERT_EQ(list.size(), 1u) << list;
  EXPECT_EQ(list[0]["doing"], "Running npm test");
  EXPECT_EQ(list[0]["state"], "working");
  EXPECT_EQ(list[0]["title"], "Make the tests pass");
  EXPECT_EQ(list[0]["place"], "shop");
  EXPECT_EQ(e2e::call(*page, "agents_state")["payload"], list);

  EXPECT_EQ(page->evaluate("document.querySelector('[data-item=agents]')?.textContent").value_or(Json()),
            Json("1 working"));
  EXPECT_EQ(page->evaluate("document.querySelector('[data-item=agents]')?.title").value_or(Json()),
            Json("AI sessions: 1 working"));
  EXPECT_EQ(page->evaluate("document.querySelector('.session .sstatus')?.textContent").value_or(Json()),
            Json("Running npm test · <1 min"));
  EXPECT_EQ(run.picture("vask-agents.png")["ok"], true);

  // The pointer on the capsule opens the vask, with the session in its list.
  Json window;
  ASSERT_TRUE(e2e::within([&] {
    const Json listing = run.desk({{"action", "windows"}});
    for (const auto& w : listing["windows"])
      if (w.value("title", "") == "Velmoth top" && w.value("visible", false)) window = w["rect"];
    return window.is_object() && window["y"] == 0;
  })) << window;
  const Json island = page->evaluate(
                              "(() => { const r = document.getElementById('island').getBoundingClientRect();"
                              " return [r.left + r.width / 2, r.bottom / 2]; })()")
                          .value_or(Json());
  ASSERT_TRUE(island.is_array()) << island;
  const int x = static_cast<int>(window["x"].get<double>() + island[0].get<double>());
  const int y = static_cast<int>(window["y"].get<double>() + island[1].get<double>());
  ASSERT_EQ(run.desk({{"action", "cursor"}, {"x", x}, {"y", y}})["ok"], true);
  EXPECT_TRUE(e2e::within([&] {
    return page->evaluate(
                   "(() => { const i = document.getElementById('island');"
                   " return i.classList.contains('open') && i.getAnimations().length === 0; })()")
               .value_or(Json()) == Json(true);
  })) << window
      << " " << island << " " << x << "," << y;
  EXPECT_EQ(run.picture("vask-agents-open.png")["ok"], true);
}

}  // namespace
}  // namespace velmoth
