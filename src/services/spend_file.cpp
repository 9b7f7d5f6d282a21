#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include "base/json.hpp"
#include "services/spend.hpp"

namespace velmoth {

namespace {

constexpr std::int64_t kSixHoursMs = 21'600'000;

Json number_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

// "at line L, column C (kind)". A reader's message carries its place ("… at line 2, column 5:
// …"); a text that reads as JSON but not as entries is placed at its last visible character.
std::string failure_place(std::string_view text, std::string_view message, std::string_view kind) {
  constexpr std::string_view kAt = " at line ";
  if (const auto at = message.find(kAt); at != std::string_view::npos) {
    const std::string_view rest = message.substr(at + kAt.size());
    unsigned line = 0, column = 0;
    const auto l = std::from_chars(rest.data(), rest.data() + rest.size(), line);
    constexpr std::string_view kColumn = ", column ";
    if (l.ec == std::errc() && std::string_view(l.ptr, rest.data() + rest.size()).starts_with(kColumn)) {
      const char* c = l.ptr + kColumn.size();
      if (std::from_chars(c, rest.data() + rest.size(), column).ec == std::errc())
        return fmt::format("at line {}, column {} ({})", line, column, kind);
    }
  }
  const auto end = text.find_last_not_of(" \t\r\n");
  const std::string_view upto = text.substr(0, end == std::string_view::npos ? 0 : end + 1);
  const auto newline = upto.rfind('\n');
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(upto.begin(), upto.end(), '\n'));
  const std::size_t column = newline == std::string_view::npos ? upto.size() : upto.size() - newline - 1;
  return fmt::format("at line {}, column {} ({})", line, column, kind);
}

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

std::expected<SpendEntries, std::string> read_spend_entries(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed) {
    const std::string& message = parsed.error();
    const bool placed = message.find(" at line ") != std::string::npos;
    const char* kind = !placed                                                        ? "data"
                       : message.find("unexpected end of input") != std::string::npos ? "eof"
                                                                                      : "syntax";
    return std::unexpected(failure_place(text, message, kind));
  }
  const auto shape = [&] { return std::unexpected(failure_place(text, "", "data")); };
  if (!parsed->is_object()) return shape();
  SpendEntries out;
  for (const auto& [id, value] : parsed->items()) {
    if (!value.is_object()) return shape();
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
      if (!ok) return shape();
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
