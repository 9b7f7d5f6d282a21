#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "base/siphash.hpp"
#include "base/text.hpp"
#include "services/trading.hpp"

namespace velmoth {

namespace {

constexpr std::size_t kMaxSamples = 100;
constexpr std::int64_t kSampleGapMs = 900'000;
constexpr std::size_t kMaxPositions = 8;

double h(double x) { return std::round(x * 100) / 100; }
Json number_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }
Json optional_number(const std::optional<double>& v) { return v ? number_or_null(*v) : Json(nullptr); }

std::optional<double> number_at(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_null()) return std::nan("");
  return std::nullopt;
}
std::optional<PositionMap> positions_at(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  PositionMap out;
  for (const auto& [ticker, value] : v.items()) {
    const auto n = number_at(value);
    if (!n) return std::nullopt;
    out[ticker] = *n;
  }
  return out;
}
Json positions_json(const PositionMap& m) {
  Json out = Json::object();
  for (const auto& [ticker, value] : m) out[ticker] = number_or_null(value);
  return out;
}

}  // namespace

Json portfolio_json(const Portfolio& p) {
  Json bars = Json::array();
  for (const double v : p.bars) bars.push_back(number_or_null(v));
  Json positions = Json::array();
  for (const auto& hd : p.positions)
    positions.push_back(json_object_of({{"ticker", hd.ticker},
                                        {"name", hd.name},
                                        {"value", number_or_null(hd.value)},
                                        {"day", optional_number(hd.day)},
                                        {"pct", optional_number(hd.pct)}}));
  return json_object_of({{"status", p.status},
                         {"total", number_or_null(p.total)},
                         {"currency", p.currency},
                         {"change", number_or_null(p.change)},
                         {"pct", number_or_null(p.pct)},
                         {"bars", std::move(bars)},
                         {"positions", std::move(positions)},
                         {"updated", p.updated},
                         {"retry_s", p.retry_s},
                         {"demo", p.demo}});
}

std::string account_tag(std::string_view key) {
  SipHash13 hash(0, 0);
  hash.feed(key);
  const std::uint8_t end = 0xff;
  hash.feed(std::span(&end, 1));
  return fmt::format("{:x}", hash.finish());
}

std::optional<PortfolioDay> read_portfolio_day(std::string_view text) {
  const auto parsed = parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& v = *parsed;
  for (const char* required : {"day", "open", "open_pos", "last", "last_pos", "samples"})
    if (!v.contains(required)) return std::nullopt;
  PortfolioDay d;
  if (!v["day"].is_string() || !v["samples"].is_array()) return std::nullopt;
  d.day = v["day"].get<std::string>();
  const auto open = number_at(v["open"]);
  const auto last = number_at(v["last"]);
  auto open_pos = positions_at(v["open_pos"]);
  auto last_pos = positions_at(v["last_pos"]);
  if (!open || !last || !open_pos || !last_pos) return std::nullopt;
  d.open = *open;
  d.last = *last;
  d.open_pos = std::move(*open_pos);
  d.last_pos = std::move(*last_pos);
  for (const auto& s : v["samples"]) {
    if (!s.is_array() || s.size() != 2 || !s[0].is_number_integer()) return std::nullopt;
    const auto value = number_at(s[1]);
    if (!value) return std::nullopt;
    d.samples.emplace_back(s[0].get<std::int64_t>(), *value);
  }
  const auto optional_pl = [&](const char* key, std::optional<double>& out) {
    if (!v.contains(key) || v[key].is_null()) return true;
    if (!v[key].is_number()) return false;
    out = v[key].get<double>();
    return true;
  };
  const auto plain = [&](const char* key, double& out) {
    if (!v.contains(key)) return true;
    const auto n = number_at(v[key]);
    if (n) out = *n;
    return n.has_value();
  };
  if (!optional_pl("open_pl", d.open_pl) || !optional_pl("last_pl", d.last_pl) ||
      !plain("open_inv", d.open_inv) || !plain("last_inv", d.last_inv))
    return std::nullopt;
  if (v.contains("acct")) {
    if (!v["acct"].is_string()) return std::nullopt;
    d.acct = v["acct"].get<std::string>();
  }
  if (v.contains("demo")) {
    if (!v["demo"].is_boolean()) return std::nullopt;
    d.demo = v["demo"].get<bool>();
  }
  return d;
}

std::string portfolio_day_text(const PortfolioDay& d) {
  Json samples = Json::array();
  for (const auto& [ms, value] : d.samples) samples.push_back(Json::array({ms, number_or_null(value)}));
  return dump_json(json_object_of({{"day", d.day},
                                   {"open", number_or_null(d.open)},
                                   {"open_pos", positions_json(d.open_pos)},
                                   {"last", number_or_null(d.last)},
                                   {"last_pos", positions_json(d.last_pos)},
                                   {"samples", std::move(samples)},
                                   {"open_pl", optional_number(d.open_pl)},
                                   {"last_pl", optional_number(d.last_pl)},
                                   {"open_inv", number_or_null(d.open_inv)},
                                   {"last_inv", number_or_null(d.last_inv)},
                                   {"acct", d.acct},
                                   {"demo", d.demo}}));
}

std::optional<PortfolioReading> read_portfolio(const Json& summary, const Json& positions) {
  if (!summary.is_object() || !summary.contains("totalValue") || !summary["totalValue"].is_number())
    return std::nullopt;
  PortfolioReading r;
  r.total = summary["totalValue"].get<double>();
  if (summary.contains("currency") && summary["currency"].is_string())
    r.currency = summary["currency"].get<std::string>();
  const auto at = [&](const char* pointer) -> std::optional<double> {
    const Json::json_pointer p(pointer);
    if (!summary.contains(p) || !summary.at(p).is_number()) return std::nullopt;
    return summary.at(p).get<double>();
  };
  const auto unrealized = at("/investments/unrealizedProfitLoss");
  const auto realized = at("/investments/realizedProfitLoss");
  if (unrealized && realized) r.profit_loss = *unrealized + *realized;
  r.invested = at("/investments/currentValue").value_or(0);
  if (!positions.is_array()) return r;
  const Json::json_pointer value_at("/walletImpact/currentValue");
  for (const auto& p : positions) {
    if (!p.is_object() || !p.contains("instrument") || !p["instrument"].is_object()) continue;
    const Json& instrument = p["instrument"];
    if (!instrument.contains("ticker") || !instrument["ticker"].is_string()) continue;
    if (!p.contains(value_at) || !p.at(value_at).is_number()) continue;
    std::string ticker = instrument["ticker"].get<std::string>();
    ticker = ticker.substr(0, ticker.find('_'));
    std::string name = instrument.contains("name") && instrument["name"].is_string()
                           ? instrument["name"].get<std::string>()
                           : "";
    const double value = p.at(value_at).get<double>();
    r.positions[ticker] = value;
    r.holdings.emplace_back(std::move(ticker), std::move(name), value);
  }
  return r;
}

PortfolioDay update_day(const std::optional<PortfolioDay>& stored, const PortfolioReading& reading,
                        std::string_view tag, bool demo, std::int64_t now, std::string_view today) {
  PortfolioDay d;
  if (stored && stored->acct == tag && stored->day == today) {
    d = *stored;
  } else {
    d.day = std::string(today);
    if (stored && stored->acct == tag && stored->last > 0) {
      d.open = stored->last;
      d.open_pos = stored->last_pos;
      d.open_pl = stored->last_pl;
      d.open_inv = stored->last_inv;
    } else {
      d.open = reading.total;
      d.open_pos = reading.positions;
      d.open_pl = reading.profit_loss;
      d.open_inv = reading.invested;
    }
  }
  d.acct = std::string(tag);
  if (reading.profit_loss && !d.open_pl && d.samples.empty()) {
    d.open_pl = reading.profit_loss;
    d.open_inv = reading.invested;
  }
  d.last_pl = reading.profit_loss;
  d.last_inv = reading.invested;
  if (!(d.open > 0)) d.open = reading.total;
  d.last = reading.total;
  d.last_pos = reading.positions;
  if (d.samples.empty() || now - d.samples.back().first >= kSampleGapMs) {
    d.samples.emplace_back(now, reading.total);
    if (d.samples.size() > kMaxSamples) d.samples.erase(d.samples.begin());
  }
  d.demo = demo;
  return d;
}

Portfolio build_portfolio(const PortfolioDay& d, const PortfolioReading& reading, bool demo,
                          std::int64_t now) {
  Portfolio p;
  if (d.open_pl && d.last_pl) {
    const double diff = *d.last_pl - *d.open_pl;
    p.change = h(diff);
    p.pct = d.open_inv > 0 ? h(diff / d.open_inv * 100) : 0;
  } else if (d.open > 0) {
    const double diff = d.last - d.open;
    p.change = h(diff);
    p.pct = h(diff / d.open * 100);
  }
  for (const auto& [ms, value] : d.samples) p.bars.push_back(value);
  if (d.samples.empty() || d.samples.back().first != now) p.bars.push_back(d.last);
  for (const auto& [ticker, name, value] : reading.holdings) {
    Holding hd{ticker, name, h(value), std::nullopt, std::nullopt};
    const auto open = d.open_pos.find(ticker);
    if (open != d.open_pos.end() && open->second > 0) {
      hd.day = h(value - open->second);
      hd.pct = h((value - open->second) / open->second * 100);
    }
    p.positions.push_back(std::move(hd));
  }
  std::stable_sort(p.positions.begin(), p.positions.end(),
                   [](const Holding& a, const Holding& b) { return a.value > b.value; });
  if (p.positions.size() > kMaxPositions) p.positions.resize(kMaxPositions);
  p.total = h(d.last);
  p.currency = reading.currency;
  p.updated = now;
  p.demo = demo;
  p.status = reading.holdings.empty() && !(d.last > 0) ? "empty" : "ok";
  return p;
}

std::int64_t rate_wait(const std::optional<std::string>& reset, std::int64_t now_s) {
  constexpr std::int64_t kDefault = 30;
  if (!reset) return kDefault;
  for (const unsigned char c : *reset)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return kDefault;
  std::string_view text = trim_white_space(*reset);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 18) return kDefault;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return kDefault;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  return std::clamp<std::int64_t>(value - now_s, 5, 300);
}

}  // namespace velmoth
