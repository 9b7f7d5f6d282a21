// The wire form of the page bridge: what a page posts through its binding, and the
// expressions that carry answers, events and channel messages back into the page.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "core/command_call.hpp"

namespace velmoth {

// One call from a page, {"id", "cmd", "args"} or {"id", "cmd", "bytes": base64}: the page's
// call number and the request (args, or the decoded bytes, as its body; {} without either).
struct PageCall {
  std::int64_t id = 0;
  CommandRequest request;
};

// A message that is not a readable call. When it carries a call number (a positive integer
// id), the page waits for an answer, and the bridge answers `text` as the call's error.
struct PageCallError {
  std::optional<std::int64_t> id;
  std::string text;
};

// What one page call may hold: a recording's chunk of bytes at most 64 MiB, and no object of
// more members than the configuration may hold (the biggest object a page sends).
inline constexpr JsonLimits kPageCallLimits{.max_bytes = 64u << 20, .max_members = 20'000};

// Reads a message that the window `label` posted, within kPageCallLimits. A lone surrogate escape in the text
// (JSON.stringify writes one for half a UTF-16 pair) reads as U+FFFD, as such a string becomes
// in Windows-form text. A text that is not JSON or nests past kJsonMaxDepth still yields its
// call number when the id comes first, as the page's bridge writes it, so it is answered.
std::expected<PageCall, PageCallError> parse_page_call(std::string_view label, std::string_view text);

// "__CHANNEL__:<id>" as a page sends a channel; nothing for any other value.
std::optional<std::uint64_t> parse_channel_arg(const Json& value);

// The answers to call `id`. A JSON answer (as an event's or a channel's payload) travels as a
// string literal that the page reads with JSON.parse, and every script is valid UTF-8 (bytes that are not
// become U+FFFD), so the browser takes it whatever the text holds.
std::string reply_json_script(std::int64_t id, std::string_view json_text);
// reply_json_script and event_script are head + JSON.parse(<text as a string>) + tail; their
// heads and tails, for a host that carries a large text apart (platform::prepare_parsed_script).
std::string reply_json_head(std::int64_t id);
inline constexpr std::string_view kReplyTail = ")";
std::string event_head(std::string_view name);
std::string event_tail(const std::optional<std::string>& target);
std::string reply_error_script(std::int64_t id, std::string_view error);
std::string reply_bytes_script(std::int64_t id, std::string_view bytes);
// The expression that settles call `id` with `reply`.
std::string reply_script(std::int64_t id, const Reply& reply);
// Whether writing `reply`'s script costs enough to be done off the main thread: raw bytes or an
// error text of more than 64 KiB, or a JSON answer of more than 64 KiB of texts or more than
// 4,096 values (counted only up to there, so the test itself stays cheap).
bool is_large_reply(const Reply& reply);
std::string event_script(std::string_view name, std::string_view payload_json,
                         const std::optional<std::string>& target);
std::string channel_script(std::uint64_t channel, std::uint64_t index, std::string_view payload_json);
// A channel message {member: <a text>} is channel_text_head + <the text as a string> + kTextTail
// (platform::prepare_text_script, which may carry a long text apart, never written as JSON).
std::string channel_text_head(std::uint64_t channel, std::uint64_t index, std::string_view member);
inline constexpr std::string_view kTextTail = "})";
std::string channel_end_script(std::uint64_t channel, std::uint64_t index);

}  // namespace velmoth
