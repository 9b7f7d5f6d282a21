// What the page-call parser must hold for any message text, for the fuzz target and the replay
// of its seeds in the suite: a text is read as a call or refused with a reason, never a crash;
// a refusal names a positive id or none; a call that reads, written again as a page writes it,
// reads as the same call; and the answer scripts for it can be made.
#pragma once

#include <string>
#include <string_view>

#include "app/bridge_protocol.hpp"

namespace velmoth::fuzz {

// Empty when the properties hold, else what broke.
inline std::string page_call_property_failure(std::string_view text) {
  auto call = parse_page_call(text);
  if (!call) {
    if (call.error().id < 0) return "a refusal names a negative id";
    if (call.error().reason.empty()) return "a refusal without a reason";
    if (call.error().id > 0) (void)reply_error_script(call.error().id, call.error().reason);
    return {};
  }
  if (call->id <= 0) return "a call with an id that is not positive";
  Json written = {{"id", call->id}, {"cmd", call->cmd}};
  if (call->bytes) written["bytes"] = base64_encode(*call->bytes);
  else written["args"] = call->args;
  auto again = parse_page_call(dump_json(written));
  if (!again) return "a call written again does not read: " + again.error().reason;
  if (again->id != call->id || again->cmd != call->cmd || again->bytes != call->bytes || again->args != call->args)
    return "a call written again reads different";
  (void)reply_json_script(call->id, dump_json(call->args));
  (void)reply_bytes_script(call->id, call->bytes.value_or(""));
  (void)parse_channel_arg(call->args);
  return {};
}

}  // namespace velmoth::fuzz
