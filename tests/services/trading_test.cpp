// The Trading 212 portfolio read from local HTTPS servers standing in for the demo and live
// servers: which server answers, the rate-limit pause, the "trading" notice, and the day's
// figures kept in trading.json.
#include "services/trading.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "platform/env.hpp"
#include "services/ai_commands.hpp"
#include "services/connections.hpp"
#include "services/service_servers.hpp"
#include "services/services_fixture.hpp"
#include "support/command_fixture.hpp"

namespace velmoth {
namespace {

constexpr const char* kSummary = "/api/v0/equity/account/summary";
constexpr const char* kPositions = "/api/v0/equity/positions";

class Trading : public test::CommandTest {
 protected:
  test::ServiceServers servers;

  Trading() {
    std::filesystem::create_directories(machine.host("home"));
    platform::set_env("USERPROFILE", machine.host("home"));
    platform::init_environment();
    change_handlers([](CommandHandlers& h) { install_ai_commands(h); });
    trading_key_changed();
    EXPECT_TRUE(save_service_key("trading212", "KEY1234567890:SECRET"));
  }
  Json state() { return test::json_of(call("trading_state")); }
  std::optional<std::string> notice_line() {
    for (const auto& e : services->status.snapshot())
      if (e.notice.code == "trading") return e.notice.line;
    return std::nullopt;
  }
  static void answer_well(test::ServiceServer& server) {
    server.on(kSummary, 200, R"({"totalValue":1234.567,"currency":"GBP"})");
    server.on(kPositions, 200,
              R"([{"instrument":{"ticker":"AAPL_US_EQ","name":"Apple"},"walletImpact":{"currentValue":800}},
                  {"instrument":{"ticker":"VUSA"},"walletImpact":{"currentValue":434.567}}])");
  }
};

TEST_F(Trading, LiveRefusedAndDemoAnsweredReadsDemoFirstNextTime) {
  servers.trading_live.on(kSummary, 401, "{}");
  answer_well(servers.trading_demo);
  const Json p = state();
  EXPECT_EQ(p["status"], "ok");
  EXPECT_EQ(p["demo"], true);
  EXPECT_EQ(p["total"], 1234.57);
  EXPECT_EQ(p["currency"], "GBP");
  EXPECT_EQ(dump_json(p["positions"][0]),
            R"({"ticker":"AAPL","name":"Apple","value":800.0,"day":0.0,"pct":0.0})");
  EXPECT_EQ(servers.trading_live.log().size(), 1u);
  EXPECT_EQ(servers.trading_demo.log()[0].authorization, "Basic S0VZMTIzNDU2Nzg5MDpTRUNSRVQ=");
  EXPECT_EQ(notice_line(), std::nullopt);

  trading_key_changed();  // the cache is emptied; trading.json remembers the server
  servers.trading_live.clear_log();
  EXPECT_EQ(state()["demo"], true);
  EXPECT_TRUE(servers.trading_live.log().empty());
}

TEST_F(Trading, RefusalsOnBothServersNameTheProblem) {
  const struct {
    int live, demo;
    const char* saved;
    const char* status;
  } cases[] = {
      {401, 403, "KEY1234567890:SECRET", "denied"},
      {401, 401, "KEY1234567890:SECRET", "auth"},
      {401, 401, "KEY1234567890", "nosecret"},
      {403, 200, "KEY1234567890:SECRET", "denied"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(save_service_key("trading212", c.saved));
    trading_key_changed();
    servers.trading_live.on(kSummary, c.live, "{}");
    servers.trading_demo.on(kSummary, c.demo, "{}");
    const Json p = state();
    EXPECT_EQ(p["status"], c.status) << c.live << " " << c.demo << " " << c.saved;
    EXPECT_EQ(p["total"], 0);
    EXPECT_NE(notice_line(), std::nullopt) << c.status;
  }
}

TEST_F(Trading, ARateLimitPausesReadingUntilItsReset) {
  servers.trading_live.on(kSummary, 429, "{}",
                          {{"x-ratelimit-reset", std::to_string(test::wall_secs() + 1000)}});
  Json p = state();
  EXPECT_EQ(p["status"], "rate");
  EXPECT_EQ(p["retry_s"], 300);
  EXPECT_EQ(notice_line(), "Trading 212 asked for a pause. Larkspan tries again in 300 s.");
  p = state();
  EXPECT_EQ(p["status"], "rate");
  EXPECT_LE(p["retry_s"].get<int>(), 300);
  EXPECT_EQ(servers.trading_live.log().size(), 1u);  // no further request
  EXPECT_TRUE(servers.trading_demo.log().empty());

  const std::int64_t now = 1'800'000'000;
  EXPECT_EQ(rate_wait(std::to_string(now + 2), now), 5);
  EXPECT_EQ(rate_wait(" +" + std::to_string(now + 90) + "\t", now), 90);
  EXPECT_EQ(rate_wait(std::nullopt, now), 30);
  EXPECT_EQ(rate_wait("soon", now), 30);
  EXPECT_EQ(rate_wait("1800000090\x01", now), 30);
}

TEST_F(Trading, AnAnswerWhileAReadingRunsLeavesTheNoticeAlone) {
  services->status.set(make_notice("trading", NoticeCause::network, "earlier", {NoticeFixKind::retry, ""}));
  answer_well(servers.trading_live);
  servers.trading_live.hold();
  auto first = std::async(std::launch::async, [this] { return state(); });
  servers.trading_live.wait_held();
  const Json second = state();
  EXPECT_EQ(second["status"], "net");
  EXPECT_EQ(second["updated"], 0);
  EXPECT_EQ(notice_line(), "earlier");
  servers.trading_live.release();
  EXPECT_EQ(first.get()["status"], "ok");
  EXPECT_EQ(notice_line(), std::nullopt);
}

TEST_F(Trading, SwitchedOffOrKeylessAsksNothing) {
  ASSERT_TRUE(save_service_key("trading212", ":SECRET"));
  trading_key_changed();
  const Json keyless = state();
  EXPECT_EQ(keyless["status"], "auth");
  EXPECT_GT(keyless["updated"].get<std::int64_t>(), 0);
  ASSERT_EQ(test::json_of(call("connect_set", {{"id", "trading212"}, {"on", false}})), Json(nullptr));
  const Json off = state();
  EXPECT_EQ(off["status"], "nokey");
  EXPECT_EQ(off["updated"], 0);
  EXPECT_EQ(notice_line(), std::nullopt);
  EXPECT_TRUE(servers.trading_live.log().empty());
}

TEST_F(Trading, APositionsFailureIsUnreadableAndLogged) {
  answer_well(servers.trading_live);
  servers.trading_live.on(kPositions, 500, "{}");
  const Json p = state();
  EXPECT_EQ(p["status"], "bad");
  EXPECT_EQ(p["updated"], 0);
  EXPECT_EQ(notice_line(), "Trading 212 sent an answer Larkspan cannot read. Try again in a moment.");
  EXPECT_NE(test::read_host(data("velmoth.log")).find("trading212: 500 live"), std::string::npos);
  // Within 5 s of that attempt the last answer comes back without a request.
  EXPECT_EQ(state()["status"], "bad");
  EXPECT_EQ(servers.trading_live.log().size(), 2u);
}

TEST_F(Trading, ASummaryWithoutANumericTotalEndsTheReadingBeforeThePositions) {
  for (const char* summary : {R"({"currency":"GBP"})", R"({"totalValue":"1234"})", "[]"}) {
    trading_key_changed();
    servers.trading_live.clear_log();
    servers.trading_live.on(kSummary, 200, summary);
    servers.trading_live.on(kPositions, 403, "{}");
    const Json p = state();
    EXPECT_EQ(p["status"], "bad") << summary;
    EXPECT_EQ(notice_line(), "Trading 212 sent an answer Larkspan cannot read. Try again in a moment.");
    EXPECT_EQ(servers.trading_live.lines(), std::vector<std::string>{std::string("GET ") + kSummary})
        << summary;
  }
  EXPECT_NE(test::read_host(data("velmoth.log")).find("trading212: 200 live, summary unreadable"),
            std::string::npos);
}

// The day record and the figures built from it.
TEST(PortfolioDay, FirstReadingLaterReadingsAndTheNextDay) {
  const Json summary = {{"totalValue", 1000}, {"currency", "EUR"}};
  Json positions = Json::array();
  for (int i = 0; i < 12; ++i)
    positions.push_back({{"instrument", {{"ticker", "T" + std::to_string(i) + "_US_EQ"}}},
                         {"walletImpact", {{"currentValue", 10 * (i + 1)}}}});
  positions.push_back({{"instrument", {{"name", "no ticker"}}}, {"walletImpact", {{"currentValue", 1}}}});
  const auto first = read_portfolio(summary, positions);
  ASSERT_TRUE(first);
  const std::int64_t t0 = 1'800'000'000'000;
  const PortfolioDay d0 = update_day(std::nullopt, *first, "tag", false, t0, "2027-01-15");
  Portfolio p = build_portfolio(d0, *first, false, t0);
  EXPECT_EQ(p.status, "ok");
  EXPECT_EQ(p.change, 0);
  EXPECT_EQ(p.bars, std::vector<double>{1000});
  ASSERT_EQ(p.positions.size(), 8u);
  EXPECT_EQ(p.positions[0].ticker, "T11");
  EXPECT_EQ(p.positions[0].day, 0);

  // Ten minutes later: no new sample, the bars end with the current value.
  const auto later = read_portfolio({{"totalValue", 1100}}, positions);
  const PortfolioDay d1 = update_day(d0, *later, "tag", false, t0 + 600'000, "2027-01-15");
  p = build_portfolio(d1, *later, false, t0 + 600'000);
  EXPECT_EQ(p.bars, (std::vector<double>{1000, 1100}));
  EXPECT_EQ(p.change, 100);
  EXPECT_EQ(p.pct, 10);

  // Next day: opens where the old one ended; the text round-trips through trading.json's form.
  const auto stored = read_portfolio_day(portfolio_day_text(d1));
  ASSERT_TRUE(stored);
  const auto next = read_portfolio({{"totalValue", 1000}}, Json::object());
  const PortfolioDay d2 = update_day(stored, *next, "tag", false, t0 + 86'400'000, "2027-01-16");
  p = build_portfolio(d2, *next, false, t0 + 86'400'000);
  EXPECT_EQ(p.change, -100);
  EXPECT_EQ(p.pct, -9.09);
  EXPECT_TRUE(p.positions.empty());

  // Another account starts afresh; a record with a member twice is damaged.
  EXPECT_EQ(update_day(stored, *next, "other", false, t0, "2027-01-15").open, 1000);
  EXPECT_FALSE(read_portfolio_day(
      R"({"day":"a","day":"b","open":1,"open_pos":{},"last":1,"last_pos":{},"samples":[]})"));
  EXPECT_NE(account_tag("KEY1"), account_tag("KEY2"));
}

}  // namespace
}  // namespace velmoth
