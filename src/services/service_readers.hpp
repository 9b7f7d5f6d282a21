// The texts the service code reads from outside, as pure functions over their bytes: the GitHub
// CLI's hosts.yml and token output, the e-mail address in .claude.json, GitHub's answers, a
// saved key's shown and split forms, and a Gemini model id's label. Nothing here touches a file
// or the network; every input, however damaged, gives an answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace velmoth {

// The GitHub user of the public host (github.com) in the text of a hosts.yml.
std::optional<std::string> github_user_in_hosts(std::string_view text);
// The e-mail address in the text of .claude.json: the first "emailAddress" value (escapes left
// as written), or none.
std::optional<std::string> claude_account_in(std::string_view text);

// The text without runs of ' and " at either end.
std::string_view trim_quotes(std::string_view text);

// A key for showing: its first 3 and last 4 characters around "..." from 24 characters on, else
// "..." alone (a shorter key would show too much of itself).
std::string mask_key(std::string_view key);

struct KeySecret {
  std::string key;
  std::optional<std::string> secret;
};
// "key:secret" split at the first colon; none for an empty text or one that begins with a
// colon; no secret when nothing follows the colon.
std::optional<KeySecret> split_key_secret(std::string_view text);

// A value an HTTP header can carry as it is: no control character but the tab.
bool header_value_ok(std::string_view value);

// The GitHub CLI's token in its output: the trimmed text when it is UTF-8 and one word.
std::optional<std::string> token_from_output(std::string_view output);

// A whole non-negative JSON number.
std::optional<std::uint64_t> whole_number(const Json& value);

// The summed grossQuantity and netAmount of a premium-request usage report's usageItems.
struct CopilotUsage {
  double gross = 0;
  double net = 0;
};
CopilotUsage read_copilot_usage(const Json& report);

struct Run {
  std::string repo;
  std::uint64_t id = 0;
  bool operator==(const Run&) const = default;
};
// The runs of gh_actions' `prev`: each an object with repo and id, or [repo, id]. None when an
// entry is neither.
std::optional<std::vector<Run>> read_runs(const Json& prev);

// The Gemini label of a model id: "gemini-2.5-flash-lite" -> "2.5 Flash Lite".
std::string gemini_model_label(std::string_view model_id);

}  // namespace velmoth
