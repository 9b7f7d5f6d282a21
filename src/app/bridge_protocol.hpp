// The wire form of the page bridge: what a page posts through its binding, and the
// expressions that carry answers, events and channel messages back into the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/base64.hpp"
#include "base/json.hpp"

namespace velmoth {

// One call from a page: {"id", "cmd", "args"} or {"id", "cmd", "bytes": base64}.
struct PageCall {
  std::int64_t id = 0;
  std::string cmd;
  Json args = Json::object();            // when not raw
  std::optional<std::string> bytes;      // the decoded raw body
};

// Nothing for a text that is not such a call (not JSON, no positive integer id, no text cmd,
// damaged base64).
std::optional<PageCall> parse_page_call(std::string_view text);

// "__CHANNEL__:<id>" as a page sends a channel; nothing for any other value.
std::optional<std::uint64_t> parse_channel_arg(const Json& value);

std::string reply_json_script(std::int64_t id, std::string_view json_text);
std::string reply_error_script(std::int64_t id, std::string_view error);
std::string reply_bytes_script(std::int64_t id, std::string_view bytes);
std::string event_script(std::string_view name, std::string_view payload_json, const std::optional<std::string>& target);
std::string channel_script(std::uint64_t channel, std::uint64_t index, std::string_view payload_json);
std::string channel_end_script(std::uint64_t channel, std::uint64_t index);

}  // namespace velmoth
