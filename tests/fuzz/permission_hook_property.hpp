// What the permission hook must hold for any hook input, for the fuzz target and the replay of
// its seeds in the suite: the ask it would send, if any, is a frame the instance accepts and of
// at most 32,768 bytes, with a tool-call key of 16 hexadecimal digits; an activity's key is one
// too, or null.
#pragma once

#include <string>
#include <string_view>

#include "agents/permission_hook.hpp"
#include "signal/signal_request.hpp"

namespace velmoth::fuzz {

inline bool is_key_text(const Json& key) {
  if (!key.is_string() || key.get<std::string>().size() != 16) return false;
  for (char c : key.get<std::string>())
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Empty when the properties hold, else what broke.
inline std::string permission_hook_property_failure(std::string_view input) {
  for (const char* agent : {"", "codex"}) {
    const auto ask = permission_ask(input, agent, "4242-1700000000000");
    if (!ask) continue;
    const std::string frame = encode_frame(dump_json(*ask));
    if (frame.size() > kMaxFrameBytes) return "a frame of " + std::to_string(frame.size()) + " bytes";
    const auto parsed = parse_signal_request(frame);
    if (!parsed) return "the instance refuses the ask: " + parsed.error();
    if (!is_key_text(ask->at("claude").at("key"))) return "a key that is not 16 hexadecimal digits";
  }
  if (const auto moved = activity_request(input)) {
    const Json& key = moved->at("key");
    if (!key.is_null() && !is_key_text(key)) return "an activity key that is not 16 hexadecimal digits";
  }
  return "";
}

}  // namespace velmoth::fuzz
