// The AI usage card on the running program: the vask page asks for the cards the switches
// allow, the usage thread pushes a changed Claude card while the user is at the PC, the page
// keeps the readings in usagehist.json and tells on the closed face when the limit is reached,
// and the card's menu switches Codex off in ai.json.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "e2e/running_program.hpp"
#include "e2e/user_hand.hpp"
#include "platform/env.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;

std::int64_t wall_secs() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The status line's file, written as the status-line mode writes it: a temporary file, renamed.
void write_status(const std::string& folder, double five_hour) {
  const auto now = wall_secs();
  const std::string tmp = folder + "/claude-usage.json.tmp";
  std::ofstream(tmp) << R"({"time":)" << now * 1000 << R"(,"five_hour":{"used_percentage":)" << five_hour
                     << R"(,"resets_at":)" << now + 3600 << "}}";
  std::filesystem::rename(tmp, folder + "/claude-usage.json");
}

TEST(AiUsagePageTest, TheCardsComeAsAskedArePushedWhenTheyChangeAndTheMenuSwitchesCodex) {
  std::string data;
  e2e::RunningProgram run({.prepare = [&](test::FreshMachine& m) {
    // A home of its own: no Codex tool or session logs of this computer's user are found.
    std::filesystem::create_directories(m.host("home/.claude"));  // Claude Code is set up
    platform::set_env("USERPROFILE", m.host("home"));
    platform::unset_env("CODEX_HOME");
    platform::init_environment();
    data = m.velmoth();
    std::filesystem::create_directories(data);
    std::ofstream(data + "/ai.json") << R"({"claude":true,"codex":true})";
    write_status(data, 40);
  }});
  auto page = run.attach("https://velmoth.localhost/top.html", "!!document.querySelector('.card.usage')",
                         {e2e::kEventRecorder});
  ASSERT_TRUE(page) << run.failure;
  // Claude's card needs Claude Code connected, as the user does it in the settings.
  const Json connected = e2e::call(*page, "connect_set", {{"id", "claude"}, {"on", true}});
  ASSERT_EQ(connected["ok"], true) << connected;
  ASSERT_TRUE(e2e::within([&] {
    return page->evaluate("!!document.querySelector('.card.usage .aicard[data-service=Claude]')") ==
           Json(true);
  })) << page->evaluate("document.querySelector('.card.usage').outerHTML").value_or(Json());

  const Json answer = e2e::call(*page, "ai_usage");
  ASSERT_EQ(answer["ok"], true) << answer;
  ASSERT_EQ(answer["payload"].size(), 2u) << answer;
  EXPECT_EQ(answer["payload"][0]["limits"][0]["percent"], 40.0);
  EXPECT_EQ(answer["payload"][1]["service"], "Codex");
  EXPECT_EQ(answer["payload"][1]["note"], "Codex CLI not found");

  ASSERT_EQ(run.desk({{"action", "idle"}, {"ms", 0}})["ok"], true);
  const auto from = e2e::mark(*page);
  write_status(data, 55);
  const auto percent_shown = [&] {
    return page
        ->evaluate("document.querySelector('.card.usage .aicard[data-service=Claude] .aiv')?.textContent")
        .value_or(Json());
  };
  EXPECT_TRUE(e2e::within([&] { return percent_shown() == Json("55%"); })) << percent_shown();
  const auto pushed = e2e::events(*page, "claude-usage", from);
  ASSERT_FALSE(pushed.empty());
  EXPECT_EQ(pushed.back()["payload"]["limits"][0]["percent"], 55.0);

  // The window fills up: the closed face says so, and the readings are on disk.
  write_status(data, 100);
  const auto message = [&] {
    return page
        ->evaluate(
            "(() => { const m = document.querySelector('.tmsg'); return m && !m.hidden ? "
            "m.textContent : ''; })()")
        .value_or(Json());
  };
  EXPECT_TRUE(e2e::within([&] {
    const Json m = message();
    return m.is_string() && m.get<std::string>().starts_with("Claude limit reached. Back at ");
  })) << message();
  (void)run.picture("ai-limit-reached.png");
  const auto readings = [&] {
    Json out = Json::array();
    const Json hist = Json::parse(test::read_host(data + "/usagehist.json"), nullptr, false);
    if (hist.is_object() && hist.contains("Claude|5 hours"))
      for (const Json& r : hist["Claude|5 hours"]) out.push_back(r["p"]);
    return out;
  };
  EXPECT_TRUE(e2e::within([&] {
    const Json p = readings();
    return p.size() >= 3 && p.back() == Json(100.0) && p[p.size() - 2] == Json(55.0);
  })) << readings();

  // The card's menu, as the user opens it with the context-menu key.
  ASSERT_EQ(page->evaluate("document.querySelector('.card.usage').dispatchEvent(new KeyboardEvent('keydown', "
                           "{key: 'ContextMenu', bubbles: true})), true"),
            Json(true));
  EXPECT_EQ(page->evaluate("[...document.querySelectorAll('.aimenu .mitem')].map((b) => b.textContent)"),
            Json::parse(R"(["✓ Claude usage","✓ Codex usage","More services"])"));
  ASSERT_EQ(page->evaluate("document.querySelectorAll('.aimenu .mitem')[1].click(), true"), Json(true));
  const std::string switched = "{\n  \"claude\": true,\n  \"codex\": false\n}";
  EXPECT_TRUE(e2e::within([&] { return test::read_host(data + "/ai.json") == switched; }))
      << test::read_host(data + "/ai.json");
  const Json after = e2e::call(*page, "ai_usage");
  ASSERT_EQ(after["payload"].size(), 1u) << after;
  EXPECT_EQ(after["payload"][0]["service"], "Claude");
  // The user opens the vask to see the card.
  ASSERT_TRUE(e2e::open_vask_at(run, *page, run.desk_window("Velmoth top")["rect"]));
  (void)page->evaluate("document.querySelector('.card.usage').scrollIntoView(), true");
  EXPECT_EQ(run.picture("ai-usage-card.png")["ok"], true);
}

}  // namespace
}  // namespace velmoth
