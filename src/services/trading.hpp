// The Trading 212 portfolio behind the vask's chip and card and the settings window's row:
// trading_state reads the account summary and the positions with the key saved for trading212,
// from the practice (demo) or the real (live) server, keeps a small cache so that pages may ask
// often (readings at least 5 s apart, one at a time, none before a 429's reset), records the
// day's readings in trading.json and keeps the status notice "trading" in step.
//
// trading.json (beside config.json, compact JSON) is one day record: the values at the start of
// the local day, the latest values, up to 100 samples 15 minutes apart, the account's tag and
// the server. A damaged file is moved to trading.json.bad and the day starts afresh; a failed
// save is logged and loses only the new samples.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace velmoth {

class StatusList;

inline constexpr std::string_view kTradingDemoApi = "https://demo.trading212.com/api/v0";
inline constexpr std::string_view kTradingLiveApi = "https://live.trading212.com/api/v0";

struct Holding {
  std::string ticker;  // up to its first underscore
  std::string name;
  double value = 0;
  std::optional<double> day, pct;  // none without a start-of-day value above 0
};

struct Portfolio {
  std::string status;  // ok empty nokey auth nosecret denied rate net bad
  double total = 0;
  std::string currency;
  double change = 0, pct = 0;
  std::vector<double> bars;
  std::vector<Holding> positions;  // at most 8, largest first
  std::int64_t updated = 0;        // ms since 1970; 0 when none
  std::int64_t retry_s = 0;
  bool demo = false;
};
Json portfolio_json(const Portfolio& p);

using PositionMap = std::map<std::string, double>;

struct PortfolioReading {
  double total = 0;
  std::string currency;
  std::optional<double> profit_loss;
  double invested = 0;
  std::vector<std::tuple<std::string, std::string, double>> holdings;  // ticker, name, value
  PositionMap positions;
};

struct PortfolioDay {
  std::string day;  // local "YYYY-MM-DD"
  double open = 0;
  PositionMap open_pos;
  double last = 0;
  PositionMap last_pos;
  std::vector<std::pair<std::int64_t, double>> samples;  // [ms, value], oldest first, at most 100
  std::optional<double> open_pl, last_pl;
  double open_inv = 0, last_inv = 0;
  std::string acct;
  bool demo = false;
};

// The account's tag: SipHash-1-3 (keys zero) of the key's bytes and one 0xFF byte, in lower-case
// hexadecimal without leading zeros.
std::string account_tag(std::string_view key);

// trading.json's text, or none when it is no day record (a member missing or of the wrong type,
// a member given twice).
std::optional<PortfolioDay> read_portfolio_day(std::string_view text);
std::string portfolio_day_text(const PortfolioDay& day);

// The summary and positions answers as one reading; none when the summary has no numeric
// totalValue. Positions that are not an array give no holdings.
std::optional<PortfolioReading> read_portfolio(const Json& summary, const Json& positions);

// The record after a reading at `now` (ms) on the local date `today`.
PortfolioDay update_day(const std::optional<PortfolioDay>& stored, const PortfolioReading& reading,
                        std::string_view tag, bool demo, std::int64_t now, std::string_view today);
// The "ok" or "empty" answer from the updated record.
Portfolio build_portfolio(const PortfolioDay& day, const PortfolioReading& reading, bool demo,
                          std::int64_t now);

// The seconds a 429 asks to wait: the x-ratelimit-reset moment (Unix seconds) minus `now_s`,
// held to 5..300; 30 when the header is missing or no whole number.
std::int64_t rate_wait(const std::optional<std::string>& reset, std::int64_t now_s);

// trading_state's answer (blocking; never fails). Sets or clears the "trading" notice in
// `status` when given.
Portfolio trading_state(StatusList* status);
// After the trading212 key or switch changed: the cache is emptied and a running reading dropped.
void trading_key_changed();
// The status of the last answer given, or none.
std::optional<std::string> trading_last_status();

}  // namespace velmoth
