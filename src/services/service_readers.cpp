/*
 * Small parsers and text helpers that take data already in memory and touch no files or network.
 * Most answer bad input with an empty optional or a neutral value, so callers decide what to show.
 * The scanners for Claude's and GitHub's files look for the one value needed and do not parse the
 * whole format.
 */
#include "services/service_readers.hpp"

#include "base/text.hpp"

namespace velmoth {

namespace {

constexpr std::string_view kGithubHost = "github.com";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// Accepts 0 and 7; -1, 3.0 and "3" give nothing, because a float is refused even when it is whole.
std::optional<std::uint64_t> whole_number(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
  return std::nullopt;
}

std::optional<std::string> claude_account_in(std::string_view text) {
  const auto key = text.find("\"emailAddress\"");
  if (key == std::string_view::npos) return std::nullopt;
  // 14 is the length of the quoted name, so the search for the colon starts right after it.
  const auto colon = text.find(':', key + 14);
  if (colon == std::string_view::npos) return std::nullopt;
  const auto open = text.find('"', colon + 1);
  if (open == std::string_view::npos) return std::nullopt;
  const auto close = text.find('"', open + 1);
  if (close == std::string_view::npos || close == open + 1) return std::nullopt;
  return std::string(text.substr(open + 1, close - open - 1));
}

// Tracks whether the current indented lines belong to the github.com block. An unindented line,
// even an empty one, opens or closes that block, so a user listed under another host is skipped.
std::optional<std::string> github_user_in_hosts(std::string_view text) {
  bool in_public = false;
  for (std::string_view line : split_at(text, '\n')) {
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      if (!in_public) continue;
      const auto item = trim_blanks(line);
      if (!item.starts_with("user:")) continue;
      const auto user = trim_quotes(trim_blanks(item.substr(5)));
      if (!user.empty()) return std::string(user);
      continue;
    }
    auto head = line;
    while (!head.empty() && is_blank(head.back())) head.remove_suffix(1);
    // The exact length keeps out longer host names that start the same way, and lines with text
    // after the colon.
    in_public = head.size() == kGithubHost.size() + 1 && head.starts_with(kGithubHost) && head.back() == ':';
  }
  return std::nullopt;
}

// Strips any run of quotes at either end, matching or not.
std::string_view trim_quotes(std::string_view text) {
  while (!text.empty() && (text.front() == '"' || text.front() == '\'')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '"' || text.back() == '\'')) text.remove_suffix(1);
  return text;
}

std::string mask_key(std::string_view key) {
  const std::u32string chars = to_utf32(key);
  // Counts characters, not bytes, so a multi-byte character is not split. At most 7 are shown,
  // which leaves at least 17 of a 24-character key hidden.
  if (chars.size() < 24) return "...";
  return from_utf32(chars.substr(0, 3)) + "..." + from_utf32(chars.substr(chars.size() - 4));
}

// The first colon separates, so "k:s:t" gives key "k" and secret "s:t". "k:" is a key without a
// secret, and ":s" is refused.
std::optional<KeySecret> split_key_secret(std::string_view text) {
  if (text.empty() || text.front() == ':') return std::nullopt;
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return KeySecret{std::string(text), std::nullopt};
  KeySecret out{std::string(text.substr(0, colon)), std::nullopt};
  if (colon + 1 < text.size()) out.secret = std::string(text.substr(colon + 1));
  return out;
}

std::optional<std::string> token_from_output(std::string_view output) {
  if (!is_valid_utf8(output)) return std::nullopt;
  const std::string_view trimmed = trim_white_space(output);
  if (trimmed.empty()) return std::nullopt;
  // White space inside the text means it is a message or several lines, not a single token.
  for (const char32_t c : to_utf32(trimmed))
    if (is_white_space(c)) return std::nullopt;
  return std::string(trimmed);
}

// Adds up both figures over the items. An item lacking one of them still counts for the other, and
// an unusable report gives zeros.
CopilotUsage read_copilot_usage(const Json& report) {
  CopilotUsage out;
  if (!report.is_object()) return out;
  const auto items = report.find("usageItems");
  if (items == report.end() || !items->is_array()) return out;
  for (const auto& item : *items) {
    if (!item.is_object()) continue;
    const auto gross = item.find("grossQuantity");
    if (gross != item.end() && gross->is_number()) out.gross += gross->get<double>();
    const auto net = item.find("netAmount");
    if (net != item.end() && net->is_number()) out.net += net->get<double>();
  }
  return out;
}

// Takes entries as {"repo":"a","id":5} or ["a",5], mixed if need be. One bad entry rejects the
// whole list, while an empty array gives an empty list.
std::optional<std::vector<Run>> read_runs(const Json& prev) {
  if (!prev.is_array()) return std::nullopt;
  std::vector<Run> out;
  for (const auto& entry : prev) {
    const Json* repo = nullptr;
    const Json* id = nullptr;
    if (entry.is_object() && entry.contains("repo") && entry.contains("id")) {
      repo = &entry["repo"];
      id = &entry["id"];
    } else if (entry.is_array() && entry.size() == 2) {
      repo = &entry[0];
      id = &entry[1];
    }
    if (repo == nullptr || !repo->is_string()) return std::nullopt;
    // id is set wherever repo is, so the null test on repo covers both.
    const auto number = whole_number(*id);
    if (!number) return std::nullopt;
    out.push_back({repo->get<std::string>(), *number});
  }
  return out;
}

// Example: "gemini-2.5-flash-lite" becomes "2.5 Flash Lite".
std::string gemini_model_label(std::string_view model_id) {
  while (model_id.starts_with("gemini-")) model_id.remove_prefix(7);
  std::string out;
  for (const auto piece : split_at(model_id, '-')) {
    // Skipping empty pieces, as from a double hyphen, also keeps chars[0] valid below.
    if (piece.empty()) continue;
    std::u32string chars = to_utf32(piece);
    chars[0] = upper_case(chars[0]);
    if (!out.empty()) out += ' ';
    out += from_utf32(chars);
  }
  return out;
}

bool header_value_ok(std::string_view value) {
  // Read as unsigned so that bytes from 0x80 up pass; as negative chars they would fall below
  // 0x20. Carriage return and line feed are refused because they would end the header line.
  for (const unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

}  // namespace velmoth
