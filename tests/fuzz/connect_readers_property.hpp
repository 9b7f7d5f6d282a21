// What must hold for any text the service code reads from outside (a hosts.yml, .claude.json,
// the GitHub CLI's output, GitHub's and Google's answers, a pasted key): the readers answer
// without reading past their bounds, a found name is trimmed and unquoted, a token is one word,
// a key shows at most 7 of its characters and splits back into itself; spend.json and
// trading.json texts that read write back readable; a rate limit's wait stays within 5 to 300 s. Used by the
// libFuzzer target and replayed over the committed seeds by the services tests.
#pragma once

#include <string>
#include <string_view>

#include "base/text.hpp"
#include "services/service_readers.hpp"
#include "services/spend.hpp"
#include "services/trading.hpp"

namespace velmoth::fuzz {

// Empty when every property holds, else what went wrong.
inline std::string connect_readers_property_failure(std::string_view text) {
  if (auto user = github_user_in_hosts(text)) {
    if (user->empty() || trim_quotes(*user) != *user) return "a hosts.yml user that is empty or quoted";
    if (user->find('\n') != std::string::npos) return "a hosts.yml user across lines";
  }
  if (auto mail = claude_account_in(text))
    if (mail->empty() || mail->find('"') != std::string::npos) return "an account with a quote or none";
  if (auto token = token_from_output(text)) {
    if (token->empty() || !is_valid_utf8(*token)) return "an empty or broken token";
    for (const char32_t c : to_utf32(*token))
      if (is_white_space(c)) return "a token with white space";
  }
  if (is_valid_utf8(text)) {
    const std::string masked = mask_key(text);
    if (masked != "..." && to_utf32(masked).size() != 10) return "a masked key that shows too much";
  }
  if (auto split = split_key_secret(text)) {
    const std::string back = split->key + (split->secret ? ":" + *split->secret : "");
    if (back != text && back + ":" != text) return "a key and secret that do not join back";
  }
  if (auto value = parse_json(text)) {
    (void)read_copilot_usage(*value);
    if (auto runs = read_runs(*value))
      if (!value->is_array() || runs->size() != value->size()) return "runs that are not one per entry";
  }
  (void)gemini_model_label(text);
  if (auto entries = read_spend_entries(text)) {
    const auto again = read_spend_entries(spend_entries_text(*entries));
    if (!again || again->size() != entries->size()) return "spend entries that do not read back";
  }
  if (auto day = read_portfolio_day(text))
    if (!read_portfolio_day(portfolio_day_text(*day))) return "a day record that does not read back";
  if (auto value = parse_json(text))
    if (auto reading = read_portfolio(value->is_object() ? *value : Json{{"totalValue", 1}}, *value)) {
      const PortfolioDay day = update_day(std::nullopt, *reading, "tag", false, 0, "2026-12-15");
      if (build_portfolio(day, *reading, false, 0).positions.size() > 8) return "more than 8 holdings";
      (void)portfolio_json(build_portfolio(day, *reading, false, 0));
    }
  const std::int64_t wait = rate_wait(std::string(text), 1'800'000'000);
  if (wait < 5 || wait > 300) return "a rate-limit wait outside 5 to 300 s";
  return {};
}

}  // namespace velmoth::fuzz
