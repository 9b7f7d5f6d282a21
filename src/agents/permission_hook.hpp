// The `hook` modes: Claude Code and Codex run this executable before they show a permission
// prompt (`hook permission`, `hook codex`) and after a session moved on (`hook activity`). A
// permission request becomes an ask on the vask through the signal channel, and the user's
// answer goes back in the agent's hook-output format; an activity withdraws the asks the agent
// no longer waits for, so a prompt answered in the terminal leaves the vask.
//
// Every failure (input that is not a hook event of the right kind, no running instance, the
// channel off, a refusal, a time-out, the answers "gone" and "timeout") writes nothing: the
// agent then asks the user in its own way. The modes exit 0 and never write to standard error.
// Characters are Unicode scalar values throughout.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "signal/signal_client.hpp"

namespace velmoth {

inline constexpr std::size_t kHookDetailChars = 5000;
inline constexpr std::uint32_t kHookAskWaitSeconds = 125;
inline constexpr std::uint32_t kHookActivityWaitSeconds = 1;

using HookSend =
    std::function<std::expected<Json, SendFailure>(const Json& request, std::uint32_t wait_seconds)>;

// The two decisions, exactly as the agents read them (no line feed).
std::string hook_allow_output();
std::string hook_deny_output();

// FNV-1a 64 of the tool name's bytes, one byte 0 and the compact JSON of the input (a missing
// input is null), as 16 lower-case hexadecimal digits. A permission request and the later
// PostToolUse of the same call give the same key.
std::string tool_call_key(std::string_view tool, const Json& input);

// Each line of the text with `prefix` in front: split at line feeds, a carriage return ending a
// line removed, a final line feed starts no further line, an empty text has no lines.
std::vector<std::string> prefix_lines(std::string_view text, std::string_view prefix);

// For each member of an object input in order that is neither skipped nor null: a line feed,
// the key, ": " and the value (a text as it is, anything else as compact JSON).
std::string extra_fields_text(const Json& input, const std::vector<std::string_view>& skip);

// What the user reads of a tool call: the command of Bash, PowerShell and apply_patch, the
// removed and added lines of an Edit, the path and content of a Write, else the input as
// JSON pretty-printed with two blanks (empty when it cannot be written).
std::string tool_preview(std::string_view tool, const Json& input);

// The ask a hook input asks for, with its id; nothing when the input is not a permission
// request the vask takes (not a JSON object, another event, no tool name, AskUserQuestion or
// ExitPlanMode) or when no frame of at most 32,768 bytes that the instance accepts can be made
// of it. The detail is the preview's first 5,000 characters, cut by tenths while the frame is
// too long; `agent` is "" (Claude Code) or "codex".
std::optional<Json> permission_ask(std::string_view input, std::string_view agent, const std::string& id);

// The whole permission hook: the ask sent with a wait of 125 seconds; the allow or deny output
// when the reply carries the ask's id and that answer; else nothing.
std::optional<std::string> run_permission_hook(std::string_view input, std::string_view agent,
                                               const HookSend& send);

// The "moved" request of an activity: Stop, SessionEnd and UserPromptSubmit withdraw every ask
// of the session (key null), PostToolUse and PostToolUseFailure the ask of that tool call.
// Nothing for other events, or without a session id.
std::optional<Json> activity_request(std::string_view input);

// `hook <word>` over the input already read: the output to write, if any.
std::optional<std::string> run_hook_mode(std::string_view input, const std::vector<std::string>& words,
                                         const HookSend& send);

}  // namespace velmoth
