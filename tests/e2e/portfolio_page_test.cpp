// The Trading 212 portfolio on the running program: a key pasted through the page's commands
// makes the vask read the account from a local HTTPS server standing in for Trading 212's live
// server; the chip in the vask's header shows the value and today's change against the
// day's record in trading.json, and a click on it opens the card with the day's strip and the
// holdings; the settings window's Connections tab says the portfolio is read.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include "base/base64.hpp"
#include "e2e/running_program.hpp"
#include "e2e/user_hand.hpp"
#include "platform/env.hpp"
#include "services/service_servers.hpp"
#include "services/trading.hpp"

namespace velmoth {
namespace {

constexpr const char* kKey = "K0123456789abcdef";

std::string local_day() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
  return day;
}

// Today's record as the morning's readings left it: opened at 12,000 and sampled every half
// hour since six hours ago.
std::string morning_record() {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  Json samples = Json::array();
  const double values[] = {12000, 11940, 11985, 12060, 12110, 12080,
                           12150, 12230, 12190, 12260, 12310, 12290};
  for (int i = 0; i < 12; ++i) samples.push_back(Json::array({now - (12 - i) * 1'800'000, values[i]}));
  return dump_json(Json{{"day", local_day()},
                        {"open", 12000},
                        {"open_pos", {{"AAPL", 4100}, {"VUSA", 3900}, {"MSFT", 2500}, {"TSLA", 1500}}},
                        {"last", 12290},
                        {"last_pos", Json::object()},
                        {"samples", samples},
                        {"open_pl", nullptr},
                        {"last_pl", nullptr},
                        {"open_inv", 0},
                        {"last_inv", 0},
                        {"acct", account_tag(kKey)},
                        {"demo", false}});
}

TEST(PortfolioPageTest, TheChipShowsTheAccountAndOpensTheCard) {
  std::unique_ptr<test::ServiceServers> servers;
  e2e::RunningProgram run({.prepare = [&](test::FreshMachine& m) {
    servers = std::make_unique<test::ServiceServers>();
    servers->trading_live.on("/api/v0/equity/account/summary", 200,
                             R"({"totalValue":12345.67,"currency":"GBP"})");
    servers->trading_live.on(
        "/api/v0/equity/positions", 200,
        R"([{"instrument":{"ticker":"AAPL_US_EQ","name":"Apple"},"walletImpact":{"currentValue":4210.5}},)"
        R"({"instrument":{"ticker":"VUSA_EQ","name":"Vanguard S&P 500"},"walletImpact":{"currentValue":3875.2}},)"
        R"({"instrument":{"ticker":"MSFT_US_EQ","name":"Microsoft"},"walletImpact":{"currentValue":2560}},)"
        R"({"instrument":{"ticker":"TSLA_US_EQ","name":"Tesla"},"walletImpact":{"currentValue":1480.97}},)"
        R"({"instrument":{"ticker":"NVDA_US_EQ","name":"NVIDIA"},"walletImpact":{"currentValue":219}}])");
    std::filesystem::create_directories(m.velmoth());
    test::write_host(m.velmoth("trading.json"), morning_record());
    // The portfolio chip alone in the header row: it is the first chip to leave a full row.
    test::write_host(
        m.velmoth("config.json"),
        R"({"topShape": "capsule", "topWidgets": [{"id": "trading", "size": "large", "view": "chip"}]})");
  }});
  auto page = run.attach("https://velmoth.localhost/top.html", "!!document.querySelector('.pfchip')");
  ASSERT_TRUE(page) << run.failure;

  // The key as the settings window saves it; "connections" makes the vask read at once.
  const Json saved =
      e2e::call(*page, "connect_key", {{"id", "trading212"}, {"key", std::string(kKey) + ":s3cret"}});
  ASSERT_EQ(saved["ok"], true) << saved;
  const auto chip = [&](bool drawn) {
    return page
        ->evaluate(
            std::string("(() => { const c = document.querySelector('.pfchip'); return c && !c.hidden") +
            (drawn ? " && c.getBoundingClientRect().width > 0" : "") +
            " ? [c.textContent, c.title] : null; })()")
        .value_or(Json());
  };
  const Json shown = Json::array({"▲£12,345.67 2.88%", "Portfolio £12,345.67, +345.67 today"});
  EXPECT_TRUE(e2e::within([&] { return chip(false) == shown; })) << chip(false);
  const auto seen = servers->trading_live.log();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0].line, "GET /api/v0/equity/account/summary");
  EXPECT_EQ(seen[0].authorization, "Basic SzAxMjM0NTY3ODlhYmNkZWY6czNjcmV0");
  EXPECT_TRUE(servers->trading_demo.log().empty());

  // The user opens the vask, then the card from the chip. On this desk the playing media's chip
  // fills the header row, and the portfolio chip, the first to leave a full row, is cut from it;
  // its click is given to the element.
  ASSERT_TRUE(e2e::open_vask_at(run, *page, run.desk_window("Velmoth top")["rect"]));
  ASSERT_EQ(page->evaluate("document.querySelector('.pfchip').click(), true"), Json(true));
  const auto card = [&] {
    return page
        ->evaluate(
            "(() => { const c = document.querySelector('.pfcard'); return c && !c.hidden ? "
            "[c.querySelector('.pftotal').textContent, c.querySelector('.pfchange').textContent, "
            "c.querySelectorAll('.pfbar').length, "
            "[...c.querySelectorAll('.pftick')].map((t) => t.textContent)] : null; })()")
        .value_or(Json());
  };
  ASSERT_TRUE(e2e::within([&] { return card().is_array(); })) << card();
  EXPECT_EQ(card(),
            Json::parse(
                R"(["£12,345.67", "+345.67 (+2.88%) today", 13, ["AAPL", "VUSA", "MSFT", "TSLA", "NVDA"]])"));
  (void)page->evaluate("document.querySelector('.pfcard').scrollIntoView(), true");
  EXPECT_EQ(run.picture("vask-portfolio-card.png")["ok"], true);

  // The same account under Trading 212 in the settings window.
  const Json opened = e2e::call(*page, "open_settings", {{"tab", "connections"}});
  ASSERT_EQ(opened["ok"], true) << opened;
  e2e::DevTools settings(e2e::kSettingsRigPort);
  ASSERT_TRUE(settings.attach("https://velmoth.localhost/settings.html#connections"));
  const auto row = [&] {
    return settings.evaluate("document.querySelector('[aria-label=\"Trading 212\"]')?.textContent ?? ''")
        .value_or(Json());
  };
  EXPECT_TRUE(e2e::within([&] {
    const Json r = row();
    return r.is_string() &&
           r.get<std::string>().find("Working: £12,345.67, read just now.") != std::string::npos;
  })) << row();
  (void)settings.evaluate(
      "(() => { document.querySelector('[aria-label=\"Trading 212\"]').scrollIntoView();"
      " return new Promise((r) => requestAnimationFrame(() => r(true))); })()");
  const auto shot = settings.command("Page.captureScreenshot", {{"format", "png"}});
  ASSERT_TRUE(shot && shot->contains("data")) << "no picture";
  const auto png = base64_decode((*shot)["data"].get<std::string>());
  ASSERT_TRUE(png);
  std::ofstream(
      std::filesystem::path(VELMOTH_BINARY_DIR) / "e2e-pictures" / "settings-connections-portfolio.png",
      std::ios::binary)
      << *png;
}

}  // namespace
}  // namespace velmoth
