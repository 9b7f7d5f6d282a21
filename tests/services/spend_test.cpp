// The month's API spend read from local HTTPS servers standing in for the Anthropic and OpenAI
// cost interfaces: the stored reading, the error lines users see, the budget and retry commands,
// and the cards built from the stored readings.
#include "services/spend.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/env.hpp"
#include "services/ai_commands.hpp"
#include "services/connections.hpp"
#include "services/service_servers.hpp"
#include "support/command_fixture.hpp"

namespace velmoth {
namespace {

using namespace std::chrono;

std::int64_t utc_ms(year_month_day day, int hour) {
  return duration_cast<milliseconds>((sys_days(day) + hours(hour)).time_since_epoch()).count();
}

constexpr const char* kAdminKey = "sk-ant-admin01-abcdefghijklmnopqrstuvwxyz";
constexpr const char* kDecember15 =
    "/v1/organizations/analytics/cost?starting_at=2026-12-01T00:00:00Z&ending_at=2026-12-15T00:00:00Z";

class Spend : public test::CommandTest {
 protected:
  test::ServiceServers servers;
  std::atomic<std::int64_t> clock{utc_ms(2026y / 12 / 15, 12)};

  Spend() {
    std::filesystem::create_directories(machine.host("home"));
    platform::set_env("USERPROFILE", machine.host("home"));
    platform::init_environment();
    change_handlers([](CommandHandlers& h) { install_ai_commands(h); });
    set_spend_clock([this] { return clock.load(); });
  }
  ~Spend() override { set_spend_clock(nullptr); }

  // Saves the key and switches the service on without the reading a key change starts.
  void connect(const std::string& id, const std::string& key) { ASSERT_TRUE(save_service_key(id, key)); }
  SpendEntry stored(const std::string& id) {
    const auto entries = read_spend_entries(test::read_host(data("spend.json")));
    if (!entries || !entries->contains(id)) return {};
    return entries->find(id)->second;
  }
  std::size_t events_for(const std::string& id) {
    std::size_t n = 0;
    for (const auto& e : sink->events())
      if (e.name == "connections" && e.payload == Json(id)) ++n;
    return n;
  }
  // The next reading, an hour later than the last.
  void read_now(const std::string& id) {
    clock += 3'600'000;
    spend_refresh(id, &services->events);
  }
};

TEST_F(Spend, TwoAnthropicPagesAreSummedInDollarsAndAnnounced) {
  connect("anthropic", kAdminKey);
  servers.anthropic.on(kDecember15, 200,
                       R"({"data":[{"cost":{"amount":"1234.5"}},{"cost":{"amount":"65.5"}}],
                           "has_more":true,"next_page":"p 2&x"})");
  servers.anthropic.on(std::string(kDecember15) + "&page=p%202%26x", 200,
                       R"({"data":[{"cost":{"amount":"100","currency":"USD"}}],"has_more":false})");
  spend_refresh("anthropic", &services->events);

  const SpendEntry e = stored("anthropic");
  EXPECT_EQ(e.state, "ok");
  EXPECT_DOUBLE_EQ(e.amount, 14.0);
  EXPECT_EQ(e.currency, "USD");
  EXPECT_EQ(e.month, "2026-12");
  EXPECT_EQ(e.at, clock.load());
  EXPECT_EQ(servers.anthropic.log().size(), 2u);
  EXPECT_EQ(servers.anthropic.log()[0].authorization, "");  // the key goes in x-api-key
  ASSERT_EQ(events_for("anthropic"), 1u);
  EXPECT_FALSE(sink->events().back().target.has_value());  // every window, the settings page too

  // The card and the connection list show the stored reading.
  const Json cards = test::json_of(call("ai_usage_more"));
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0]["value"], "$14");
  EXPECT_EQ(cards[0]["note"], "Up to yesterday");
  const Json list = test::json_of(call("connect_list"));
  for (const auto& row : list["services"])
    if (row["id"] == "anthropic") {
      EXPECT_EQ(row["status"]["state"], "connected");
    }
}

TEST_F(Spend, EachProviderAnswerEndsInItsStateAndLine) {
  const struct {
    const char* key;
    int status;
    const char* body;
    const char* state;
    const char* text;
    std::size_t requests;
  } cases[] = {
      {kAdminKey, 403, "{}", "auth", "Key rejected", 1},
      {"sk-ant-api03-abcdefghijklmnopqrstuvwxyz", 403, "{}", "admin", "Admin key needed", 1},
      {kAdminKey, 401, "{}", "auth", "Key rejected", 1},
      {kAdminKey, 302, "", "bad", "Could not read (302)", 1},  // the redirect is not followed
      {kAdminKey, 429, "{}", "rate", "Rate limited", 1},
      {kAdminKey, 500, "{}", "bad", "Could not read (500)", 1},
      {kAdminKey, 200, "not json", "bad", "Could not read: unexpected answer", 1},
      {kAdminKey, 200, R"({"data":[{"cost":{"amount":12}}]})", "bad", "Could not read: unexpected answer", 1},
      {kAdminKey, 200, R"({"data":[],"has_more":true,"next_page":""})", "bad",
       "Could not read: unexpected answer", 1},
      {kAdminKey, 200, R"({"data":[],"has_more":true,"next_page":"again"})", "bad",
       "Could not read: too many pages", 10},
      {"sk-ant-admin01-ab\ncd", 200, R"({"data":[]})", "auth", "Key rejected", 0},  // cannot be a header
  };
  servers.anthropic.on("/elsewhere", 200, R"({"data":[{"cost":{"amount":"100"}}]})");
  // A reading that ends well first, to show that errors keep the amount.
  connect("anthropic", kAdminKey);
  servers.anthropic.on("/v1/organizations/analytics/cost", 200, R"({"data":[{"cost":{"amount":"250"}}]})");
  read_now("anthropic");
  ASSERT_EQ(stored("anthropic").amount, 2.5);
  for (const auto& c : cases) {
    connect("anthropic", c.key);
    servers.anthropic.on("/v1/organizations/analytics/cost", c.status, c.body,
                         {{"Location", "https://api.anthropic.com/elsewhere"}});
    servers.anthropic.clear_log();
    read_now("anthropic");
    const SpendEntry e = stored("anthropic");
    EXPECT_EQ(e.state, c.state) << c.status << " " << c.body;
    EXPECT_EQ(e.text, c.text) << c.status << " " << c.body;
    EXPECT_EQ(e.amount, 2.5) << c.text;
    EXPECT_EQ(servers.anthropic.log().size(), c.requests) << c.text;
  }
}

TEST_F(Spend, OpenAiResultsAddUpAndAResultWithoutAmountFails) {
  connect("openai", "sk-admin-abcdefghijklmnopqrstuvwxyz");
  const std::string path = "/v1/organization/costs";
  servers.openai.on(path, 200, R"({"data":[{"results":[{"amount":{"value":1.25,"currency":"usd"}},
                                                       {"amount":{"value":2}},{"amount":"7"}]},
                                           {"no":"results"}]})");
  read_now("openai");
  EXPECT_EQ(stored("openai").state, "ok");
  EXPECT_DOUBLE_EQ(stored("openai").amount, 3.25);
  EXPECT_EQ(stored("openai").currency, "usd");
  const auto seen = servers.openai.log();
  ASSERT_EQ(seen.size(), 1u);
  // 2026-12-01 and 2026-12-15, midnight UTC.
  EXPECT_EQ(seen[0].line,
            "GET /v1/organization/costs?start_time=1796083200&end_time=1797292800&bucket_width=1d&limit=31");
  EXPECT_EQ(seen[0].authorization, "Bearer sk-admin-abcdefghijklmnopqrstuvwxyz");

  servers.openai.on(path, 200, R"({"data":[{"results":[{"value":3}]}]})");
  read_now("openai");
  EXPECT_EQ(stored("openai").text, "Could not read: unexpected answer");
}

TEST_F(Spend, OnTheFirstDayOfAMonthTheAmountIsZero) {
  clock = utc_ms(2027y / 1 / 1, 9);
  connect("anthropic", kAdminKey);
  servers.anthropic.on(
      "/v1/organizations/analytics/cost?starting_at=2026-12-31T00:00:00Z&ending_at=2027-01-01T00:00:00Z", 200,
      R"({"data":[{"cost":{"amount":"900"}}]})");
  spend_refresh("anthropic", &services->events);
  const SpendEntry e = stored("anthropic");
  EXPECT_EQ(e.state, "ok");
  EXPECT_EQ(e.amount, 0);
  EXPECT_EQ(e.month, "2027-01");
}

TEST_F(Spend, SwitchingOffDuringAReadingStoresNothingAndSendsNoEvent) {
  connect("anthropic", kAdminKey);
  servers.anthropic.on("/v1/organizations/analytics/cost", 200, R"({"data":[{"cost":{"amount":"500"}}]})");
  servers.anthropic.hold();
  std::thread reading([this] { spend_refresh("anthropic", &services->events); });
  servers.anthropic.wait_held();
  ASSERT_EQ(test::json_of(call("connect_set", {{"id", "anthropic"}, {"on", false}})), Json(nullptr));
  const std::size_t events = sink->events().size();
  servers.anthropic.release();
  reading.join();
  EXPECT_EQ(sink->events().size(), events);
  EXPECT_EQ(stored("anthropic").state, "");
  EXPECT_EQ(stored("anthropic").amount, 0);
}

TEST_F(Spend, LastMonthsReadingIsNotShownAsThisMonths) {
  connect("anthropic", kAdminKey);
  servers.anthropic.on("/v1/organizations/analytics/cost", 200, R"({"data":[{"cost":{"amount":"500"}}]})");
  spend_refresh("anthropic", &services->events);
  ASSERT_TRUE(spend_budget("anthropic", 20, nullptr));
  clock = utc_ms(2027y / 1 / 2, 0);
  const auto shown = spend_lookup("anthropic");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->state, "");
  EXPECT_EQ(shown->amount, 0);
  EXPECT_EQ(shown->budget, 20);
  EXPECT_EQ(stored("anthropic").amount, 5);  // the file keeps it until the next reading
}

TEST_F(Spend, DueEveryNewMonthAndAfterSixHours) {
  const std::int64_t at = utc_ms(2026y / 12 / 15, 1);
  EXPECT_TRUE(spend_due(0, at));
  EXPECT_FALSE(spend_due(at, at + 21'599'999));
  EXPECT_TRUE(spend_due(at, at + 21'600'000));
  EXPECT_TRUE(spend_due(utc_ms(2026y / 11 / 30, 23), utc_ms(2026y / 12 / 1, 0)));
  EXPECT_EQ(spend_month_text(utc_ms(2026y / 2 / 28, 23)), "2026-02");
}

TEST_F(Spend, ADamagedFileIsNamedInTheLogBeforeItIsSetAside) {
  const struct {
    const char* text;
    const char* line;
  } cases[] = {
      {"{\"anthropic\": {\"at\": 1,\n  \"state\" \"ok\"}}",
       "spend: invalid JSON at line 2, column 14 (syntax)"},
      {"\xEF\xBB\xBF{\"anthropic\": {", "spend: invalid JSON at line 1, column 16 (eof)"},
      {"{\"anthropic\": {\"at\": \"soon\"}}", "spend: invalid JSON at line 1, column 29 (data)"},
  };
  for (const auto& c : cases) {
    test::write_host(data("velmoth.log"), "");
    test::write_host(data("spend.json"), c.text);
    EXPECT_EQ(spend_lookup("anthropic"), std::nullopt) << c.text;
    const std::string log = test::read_host(data("velmoth.log"));
    const auto named = log.find(c.line);
    EXPECT_NE(named, std::string::npos) << log;
    EXPECT_GT(log.find("spend.json: damaged or unreadable, copy kept as .bad"), named) << log;
  }
}

TEST_F(Spend, BudgetAndRetryCommands) {
  const struct {
    Json usd;
    std::optional<std::string> error;
    Json budget;  // the row's budget afterwards; null for none
  } cases[] = {
      {250, std::nullopt, 250},
      {0, std::nullopt, nullptr},
      {1e9, std::nullopt, 1e9},
      {-5, std::nullopt, nullptr},
      {1000000001, "That is not an amount", nullptr},
      {nullptr, std::nullopt, nullptr},
  };
  const auto budget_row = [this] {
    const Json list = test::json_of(call("connect_list"));
    for (const auto& row : list["services"])
      if (row["id"] == "openai") return row.contains("budget") ? row["budget"] : Json(nullptr);
    return Json("no row");
  };
  for (const auto& c : cases) {
    const Reply r = call("spend_budget", {{"id", "openai"}, {"usd", c.usd}});
    if (c.error) {
      EXPECT_EQ(test::error_of(r), *c.error);
    } else {
      EXPECT_EQ(test::json_of(r), Json(nullptr)) << c.usd;
    }
    if (!c.error) {
      EXPECT_EQ(budget_row(), c.budget) << c.usd;
    }
  }
  EXPECT_EQ(test::error_of(call("spend_budget", {{"id", "xai"}, {"usd", 5}})), "Unknown service");

  // A retry within a minute of the last attempt only announces the stored reading.
  connect("openai", "sk-admin-abcdefghijklmnopqrstuvwxyz");
  servers.openai.on("/v1/organization/costs", 200, R"({"data":[]})");
  spend_refresh("openai", &services->events);
  const std::size_t before = events_for("openai");
  clock += 59'000;
  EXPECT_EQ(test::json_of(call("spend_retry", {{"id", "openai"}})), Json(nullptr));
  EXPECT_EQ(events_for("openai"), before + 1);
  EXPECT_EQ(servers.openai.log().size(), 1u);
}

}  // namespace
}  // namespace velmoth
