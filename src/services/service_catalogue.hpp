// The outside services the program can read, in the one order every list of them follows; how
// each one's sign-in is found on this PC (the texts they read: services/service_readers.hpp).
// Readers only: no file is written here, nothing fails loudly
// (a finder that cannot read its file finds nothing).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "services/service_readers.hpp"

namespace velmoth {

enum class ServiceKind { LocalSignin, ApiKey };

struct Service {
  std::string_view id;
  std::string_view name;
  std::string_view icon;  // "ai", "code", "link" or "key"
  ServiceKind kind;
  std::string_view reads;    // what the program reads and where the key goes
  std::string_view key_url;  // https address of the page that makes a key; empty without one
  std::optional<std::string> (*finder)();
};

// The ten services: claude, codex, github, copilot, gemini, deepseek, xai, trading212,
// anthropic, openai.
std::span<const Service> service_catalogue();
// The record of exactly `id` (case-sensitive); none outside the catalogue ("gcal").
const Service* find_service(std::string_view id);
// Whether keys are the service's way in: every api-key service and every id outside the
// catalogue.
bool takes_key(std::string_view id);
std::string_view kind_text(ServiceKind kind);

// The finders. Claude: the account's e-mail address from ~/.claude.json (escapes left as
// written), else "Claude Code", while ~/.claude exists. Codex: "Codex CLI, signed in" or
// "Codex CLI" while the CLI is found. GitHub: the user of github.com in the GitHub CLI's
// hosts.yml (GH_CONFIG_DIR, else %APPDATA%\GitHub CLI). Gemini: "Gemini CLI" while its
// credentials file exists.
std::optional<std::string> find_claude_account();
std::optional<std::string> find_codex_signin();
std::optional<std::string> find_github_login();
std::optional<std::string> find_gemini_signin();

// Whether the program's five relay hooks and its status line are all in Claude Code's
// settings; any read failure is false.
bool claude_hooks_present();
// While Claude is on: nothing when the hooks are present, else the row's error text.
std::optional<std::string> claude_entries_status();

}  // namespace velmoth
