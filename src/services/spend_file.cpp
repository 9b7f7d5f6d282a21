#include <fmt/format.h>

#include <chrono>
#include <cmath>

#include "base/json.hpp"
#include "services/spend.hpp"

namespace velmoth {

namespace {

constexpr std::int64_t kSixHoursMs = 21'600'000;

Json number_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

}  // namespace

bool is_spend_service(std::string_view id) { return id == "anthropic" || id == "openai"; }

std::string spend_month_text(std::int64_t ms) {
  using namespace std::chrono;
  const year_month_day d(floor<days>(sys_time<milliseconds>(milliseconds(ms))));
  const int y = static_cast<int>(d.year());
  if (!d.ok() || y < 0 || y > 9999) return "";
  return fmt::format("{:04}-{:02}", y, static_cast<unsigned>(d.month()));
}

bool spend_due(std::int64_t at, std::int64_t now) {
  return at == 0 || spend_month_text(at) != spend_month_text(now) || now - at > kSixHoursMs - 1;
}

std::optional<SpendEntries> read_spend_entries(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  SpendEntries out;
  for (const auto& [id, value] : parsed->items()) {
    if (!value.is_object()) return std::nullopt;
    SpendEntry e;
    for (const auto& [key, v] : value.items()) {
      const auto text_into = [&](std::string& field) {
        if (!v.is_string()) return false;
        field = v.get<std::string>();
        return true;
      };
      bool ok = true;
      if (key == "at") {
        ok = v.is_number_integer();
        if (ok)
          e.at = v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX ? INT64_MAX
                                                                              : v.get<std::int64_t>();
      } else if (key == "state") {
        ok = text_into(e.state);
      } else if (key == "text") {
        ok = text_into(e.text);
      } else if (key == "currency") {
        ok = text_into(e.currency);
      } else if (key == "month") {
        ok = text_into(e.month);
      } else if (key == "amount") {
        ok = v.is_number();
        if (ok) e.amount = v.get<double>();
      } else if (key == "budget") {
        ok = v.is_number() || v.is_null();
        if (v.is_number()) e.budget = v.get<double>();
      }
      if (!ok) return std::nullopt;
    }
    out[id] = std::move(e);
  }
  return out;
}

std::string spend_entries_text(const SpendEntries& entries) {
  Json out = Json::object();
  for (const auto& [id, e] : entries) {
    std::vector<std::pair<std::string, Json>> members = {{"at", e.at},
                                                         {"state", e.state},
                                                         {"text", e.text},
                                                         {"amount", number_or_null(e.amount)},
                                                         {"currency", e.currency},
                                                         {"month", e.month}};
    if (e.budget) members.emplace_back("budget", number_or_null(*e.budget));
    out[id] = json_object_of(std::move(members));
  }
  return dump_json(out, 2);
}

}  // namespace velmoth
