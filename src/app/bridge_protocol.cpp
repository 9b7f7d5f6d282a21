#include "app/bridge_protocol.hpp"

#include <cstring>

namespace velmoth {
namespace {

constexpr std::string_view kGuard = "window.__velmoth&&window.__velmoth.";
constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

std::string js_string(std::string_view text) { return dump_json(Json(std::string(text))); }

}  // namespace

std::optional<PageCall> parse_page_call(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& m = *parsed;
  auto id = m.find("id");
  auto cmd = m.find("cmd");
  if (id == m.end() || !id->is_number_integer() || cmd == m.end() || !cmd->is_string()) return std::nullopt;
  PageCall call;
  call.id = id->get<std::int64_t>();
  if (call.id <= 0) return std::nullopt;
  call.cmd = cmd->get<std::string>();
  if (auto bytes = m.find("bytes"); bytes != m.end()) {
    if (!bytes->is_string()) return std::nullopt;
    auto decoded = base64_decode(bytes->get<std::string>());
    if (!decoded) return std::nullopt;
    call.bytes = std::move(*decoded);
    call.args = nullptr;
    return call;
  }
  if (auto args = m.find("args"); args != m.end()) call.args = *args;
  return call;
}

std::optional<std::uint64_t> parse_channel_arg(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (!text.starts_with(kChannelPrefix) || text.size() == kChannelPrefix.size() || text.size() > kChannelPrefix.size() + 15)
    return std::nullopt;
  std::uint64_t id = 0;
  for (char c : std::string_view(text).substr(kChannelPrefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (id == 0) return std::nullopt;
  return id;
}

std::string reply_json_script(std::int64_t id, std::string_view json_text) {
  std::string s(kGuard);
  s += "reply(" + std::to_string(id) + ",true,";
  s += json_text;
  s += ")";
  return s;
}

std::string reply_error_script(std::int64_t id, std::string_view error) {
  return std::string(kGuard) + "reply(" + std::to_string(id) + ",false," + js_string(error) + ")";
}

std::string reply_bytes_script(std::int64_t id, std::string_view bytes) {
  return std::string(kGuard) + "replyBytes(" + std::to_string(id) + ",\"" + base64_encode(bytes) + "\")";
}

std::string event_script(std::string_view name, std::string_view payload_json, const std::optional<std::string>& target) {
  std::string s(kGuard);
  s += "event(" + js_string(name) + ",";
  s += payload_json;
  s += ",";
  s += target ? js_string(*target) : "null";
  s += ")";
  return s;
}

std::string channel_script(std::uint64_t channel, std::uint64_t index, std::string_view payload_json) {
  std::string s(kGuard);
  s += "channel(" + std::to_string(channel) + "," + std::to_string(index) + ",";
  s += payload_json;
  s += ")";
  return s;
}

std::string channel_end_script(std::uint64_t channel, std::uint64_t index) {
  return std::string(kGuard) + "channelEnd(" + std::to_string(channel) + "," + std::to_string(index) + ")";
}

}  // namespace velmoth
