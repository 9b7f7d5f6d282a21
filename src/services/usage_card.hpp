// The one shape of an AI service's usage at one moment, as every usage producer hands it to the
// pages (the vask's AI cards, the settings window's connections, the terminal's usage strip),
// and its compact JSON form: keys in a fixed order, optional members left out when absent,
// floats in their shortest round-trip form and null when they are not finite.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace velmoth {

// One usage window.
struct UsageLimit {
  std::string label;  // "5 hours", "Week", ...
  double percent = 0;
  // When the window starts afresh: Unix seconds as decimal digits, or an RFC 3339 text; empty
  // when unknown or already past.
  std::string resets;
};

// The month's API spend.
struct UsageSpend {
  double amount = 0;
  std::optional<double> budget;  // null in JSON when none
  std::string month;
};

struct UsageCard {
  std::string service;
  std::vector<UsageLimit> limits;
  std::string note;
  std::string value;
  std::optional<std::int64_t> as_of;  // ms since 1970
  bool stale = false;
  // Never written; set only by collectors that keep a note across readings. Part of equality.
  bool note_final = false;
  std::optional<double> cost_usd;
  std::optional<std::string> source;
  std::optional<UsageSpend> spend;
};

// {"service","limits","note","value","as_of"?,"stale","cost_usd"?,"source"?,"spend"?}.
Json usage_card_value(const UsageCard& card);
std::string usage_card_json(const UsageCard& card);
// "[" + the cards joined by "," + "]".
std::string usage_cards_json(std::vector<UsageCard> cards);
// Every field, the unsent flag included; floats by value, so a NaN never equals anything.
bool usage_card_eq(const UsageCard& a, const UsageCard& b);

}  // namespace velmoth
