/*
 * Pins the exact JSON text written for usage cards and the equality used to compare them. The
 * first test matches whole strings, so key order, number form and the leaving out of unset
 * optionals are fixed together. The second edits a copy of one card, one field per check, and
 * expects each edit to make it unequal.
 */
#include "services/usage_card.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmoth {
namespace {

TEST(UsageCardJson, WritesKeysInOrderAndLeavesOutWhatIsAbsent) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  UsageCard bare;
  // Both flags, stale and note_final, are true here, yet the expected text carries only stale.
  UsageCard full{"Claude",
                 {{"5 hours", 40, "1900000000"}, {"Week", nan, ""}},
                 "n",
                 "v",
                 1700000000123,
                 true,
                 true,
                 0.1,
                 "the Claude app",
                 UsageSpend{12.5, std::nullopt, "2026-12"}};
  UsageCard spend;
  spend.service = "OpenAI";
  // JSON has no infinity or NaN: a value that is set but not finite becomes null, while an unset
  // cost_usd drops its key.
  spend.cost_usd = std::numeric_limits<double>::infinity();
  spend.spend = UsageSpend{1e300, 20, "2026-11"};
  const struct {
    const UsageCard& card;
    const char* json;
  } cases[] = {
      {bare, R"({"service":"","limits":[],"note":"","value":"","stale":false})"},
      {full,
       R"({"service":"Claude","limits":[{"label":"5 hours","percent":40.0,"resets":"1900000000"},)"
       R"({"label":"Week","percent":null,"resets":""}],"note":"n","value":"v","as_of":1700000000123,"stale":true,)"
       R"("cost_usd":0.1,"source":"the Claude app","spend":{"amount":12.5,"budget":null,"month":"2026-12"}})"},
      {spend, R"({"service":"OpenAI","limits":[],"note":"","value":"","stale":false,"cost_usd":null,)"
              R"("spend":{"amount":1e+300,"budget":20.0,"month":"2026-11"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(usage_card_json(c.card), c.json);
  EXPECT_EQ(usage_cards_json({}), "[]");
  EXPECT_EQ(usage_cards_json({bare, bare}), std::string("[") + cases[0].json + "," + cases[0].json + "]");
}

TEST(UsageCardEq, ComparesEveryFieldAndNeverANaN) {
  UsageCard a{"Codex",     {{"5 hours", 12.5, "1"}}, "", "", 5, false, false, std::nullopt, std::nullopt,
              std::nullopt};
  EXPECT_TRUE(usage_card_eq(a, a));
  auto changed = [&](auto&& edit) {
    UsageCard b = a;
    edit(b);
    return !usage_card_eq(a, b);
  };
  EXPECT_TRUE(changed([](UsageCard& b) { b.note_final = true; }));
  EXPECT_TRUE(changed([](UsageCard& b) { b.as_of.reset(); }));
  EXPECT_TRUE(changed([](UsageCard& b) { b.limits[0].resets = "2"; }));
  EXPECT_TRUE(changed([](UsageCard& b) { b.limits.push_back({}); }));
  // A cost of zero is not the same as no cost: the optional's presence is compared too.
  EXPECT_TRUE(changed([](UsageCard& b) { b.cost_usd = 0; }));
  EXPECT_TRUE(changed([](UsageCard& b) { b.spend = UsageSpend{}; }));
  EXPECT_TRUE(changed([](UsageCard& b) { b.source = ""; }));
  UsageCard n = a;
  // NaN is unequal to itself, so a card holding one differs even from itself.
  n.limits[0].percent = std::nan("");
  EXPECT_FALSE(usage_card_eq(n, n));
}

}  // namespace
}  // namespace velmoth
