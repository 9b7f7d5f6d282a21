/*
 * Holds the fixed table of services and looks for traces of their sign-ins on this PC. Lookups
 * return pointers into that table, and each row carries a finder function, so callers can treat
 * sign-in and key services alike. The finders check files and folders under the home or
 * configuration directories and return a label to show. A separate check reads Claude Code's
 * settings to see whether the program's own hooks and status line are still in place.
 */
#include "services/service_catalogue.hpp"

#include <array>

#include "agents/claude_settings.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "core/data_folder.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "services/codex_usage.hpp"

namespace velmoth {

namespace {

constexpr std::size_t kMaxClaudeJsonBytes = 64u << 20;
constexpr std::size_t kMaxHostsBytes = 1u << 20;

// Stands in for services reached by key, so that no row has a null finder and callers can call it
// without a test.
std::optional<std::string> find_nothing() { return std::nullopt; }

constexpr std::string_view kSpendReads =
    "Reads this month's cost every 6 hours. Admin keys can manage your organization.";

// The row order is what callers see through the span. Keep the array size equal to the number of
// rows: a larger size would add blank services with an empty id and a null finder, a smaller one
// does not compile. github and copilot share one finder because both use the GitHub CLI sign-in.
const std::array<Service, 10> kCatalogue = {{
    {"claude", "Claude", "ai", ServiceKind::LocalSignin,
     "Read Claude usage and session state from Claude Code: adds a status line and hooks to its "
     "settings.json "
     "(backed up first). Disconnect removes exactly those.",
     "", find_claude_account},
    {"codex", "Codex", "code", ServiceKind::LocalSignin,
     "Asks the Codex CLI on this PC for your plan usage; Larkspan reads no credential.", "",
     find_codex_signin},
    {"github", "GitHub", "link", ServiceKind::LocalSignin,
     "Uses the GitHub CLI sign-in on this PC (read-only) to ask GitHub for your unread notifications and the "
     "pull requests waiting for your review.",
     "", find_github_login},
    {"copilot", "GitHub Copilot", "code", ServiceKind::LocalSignin,
     "Uses the GitHub CLI sign-in on this PC (read-only) to ask GitHub for this month's Copilot premium "
     "requests "
     "(personal plans only).",
     "", find_github_login},
    {"gemini", "Gemini (Preview)", "ai", ServiceKind::LocalSignin,
     "Preview: reads the Gemini CLI sign-in on this PC to ask Google for your quota. Google does not "
     "document "
     "this, so it can stop working.",
     "", find_gemini_signin},
    {"deepseek", "DeepSeek", "ai", ServiceKind::ApiKey,
     "Sends your key only to DeepSeek, to read your balance. The key can also spend: make one just for "
     "Larkspan.",
     "https://platform.deepseek.com/api_keys", find_nothing},
    {"xai", "Grok", "ai", ServiceKind::ApiKey,
     "Sends your management key only to Grok's API at management-api.x.ai, to read your team's prepaid "
     "credit. "
     "Management keys can also manage API keys.",
     "https://console.x.ai", find_nothing},
    {"trading212", "Trading 212", "key", ServiceKind::ApiKey,
     "Sends your key only to Trading 212, to read your portfolio value and positions. Make a key in the "
     "Trading "
     "212 app (Settings, API) that may read your account data and portfolio. Read-only is enough.",
     "https://helpcentre.trading212.com/hc/en-us/articles/14584770928157-Trading-212-API-key-Beta",
     find_nothing},
    {"anthropic", "Anthropic API", "ai", ServiceKind::ApiKey, kSpendReads,
     "https://platform.claude.com/keys/admin-keys", find_nothing},
    {"openai", "OpenAI API", "ai", ServiceKind::ApiKey, kSpendReads,
     "https://platform.openai.com/settings/organization/admin-keys", find_nothing},
}};

constexpr std::array<std::string_view, 5> kHookEvents = {"Notification", "Stop", "SessionStart", "SessionEnd",
                                                         "UserPromptSubmit"};

}  // namespace

// The table has static storage, so the span and the pointers from find_service stay valid while
// the program runs.
std::span<const Service> service_catalogue() { return kCatalogue; }

const Service* find_service(std::string_view id) {
  for (const auto& s : kCatalogue)
    if (s.id == id) return &s;
  return nullptr;
}

// An unknown id counts as taking a key: "gcal" gives true, "codex" gives false.
bool takes_key(std::string_view id) {
  const Service* s = find_service(id);
  return s == nullptr || s->kind == ServiceKind::ApiKey;
}

std::string_view kind_text(ServiceKind kind) {
  return kind == ServiceKind::ApiKey ? "api-key" : "local-signin";
}

// The .claude folder decides whether anything is found. The address comes from .claude.json beside
// it, and an unreadable file or one without an address falls back to the general label.
std::optional<std::string> find_claude_account() {
  if (!platform::is_folder(home_dir(".claude"))) return std::nullopt;
  auto text = platform::read_file(home_dir(".claude.json"), kMaxClaudeJsonBytes);
  if (text)
    if (auto mail = claude_account_in(*text)) return mail;
  return "Claude Code";
}

std::optional<std::string> find_codex_signin() {
  // The CLI comes first, so an auth.json left behind without it finds nothing.
  if (!find_codex_cli()) return std::nullopt;
  return platform::path_exists(home_dir(".codex\\auth.json")) ? "Codex CLI, signed in" : "Codex CLI";
}

std::optional<std::string> find_github_login() {
  // The variable replaces the whole directory. When it is set but holds no hosts.yml, the AppData
  // location is not tried.
  const auto dir = platform::get_env("GH_CONFIG_DIR");
  const std::string path =
      dir ? platform::join_path(*dir, "hosts.yml")
          : platform::join_path(platform::join_path(appdata_dir(), "GitHub CLI"), "hosts.yml");
  auto text = platform::read_file(path, kMaxHostsBytes);
  if (!text) return std::nullopt;
  return github_user_in_hosts(*text);
}

std::optional<std::string> find_gemini_signin() {
  // Tests for existence alone, so an expired sign-in is still found here; the expiry is checked
  // when the quota is read.
  if (!platform::path_exists(home_dir(".gemini\\oauth_creds.json"))) return std::nullopt;
  return "Gemini CLI";
}

// One event without a hook of the program's own is enough for false, even if the other four have
// theirs.
bool claude_hooks_present() {
  auto file = read_claude_settings(claude_settings_path());
  if (!file) return false;
  const Json& settings = file->value;
  for (const auto event : kHookEvents) {
    // Builds a path such as "/hooks/Stop"; contains() is false when any part of it is missing.
    const Json::json_pointer pointer("/hooks/" + std::string(event));
    if (!settings.contains(pointer)) return false;
    const Json& groups = settings.at(pointer);
    if (!groups.is_array()) return false;
    bool own = false;
    // Groups are searched until the end, and malformed ones or those of other tools are passed
    // over without failing the check.
    for (const auto& group : groups) {
      if (!group.is_object()) continue;
      const auto hooks = group.find("hooks");
      if (hooks == group.end() || !hooks->is_array()) continue;
      for (const auto& entry : *hooks) own = own || is_own_hook(entry);
    }
    if (!own) return false;
  }
  if (!settings.is_object()) return false;
  const auto line = settings.find("statusLine");
  return line != settings.end() && is_own_statusline(*line);
}

// Reads the settings afresh on each call, so the text follows edits made outside the program.
std::optional<std::string> claude_entries_status() {
  if (claude_hooks_present()) return std::nullopt;
  return "Not in Claude Code's settings: connect again";
}

}  // namespace velmoth
