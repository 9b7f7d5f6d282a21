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
  auto call = parse_page_call("bar", text);
  if (!call) {
    if (call.error().id && *call.error().id <= 0) return "a refusal names an id that is not positive";
    if (call.error().text.empty()) return "a refusal without a reason";
    if (call.error().id) (void)reply_error_script(*call.error().id, call.error().text);
    return {};
  }
  const CommandRequest& request = call->request;
  if (call->id <= 0) return "a call with an id that is not positive";
  if (request.label != "bar") return "a call from another window";
  Json written = {{"id", call->id}, {"cmd", request.cmd}};
  if (const auto* bytes = std::get_if<Bytes>(&request.body))
    written["bytes"] =
        base64_encode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  else
    written["args"] = std::get<Json>(request.body);
  auto again = parse_page_call("bar", dump_json(written));
  if (!again) return "a call written again does not read: " + again.error().text;
  if (again->id != call->id || again->request.cmd != request.cmd || again->request.body != request.body)
    return "a call written again reads different";
  (void)reply_script(call->id, Reply(CommandError{"x"}));
  if (const auto* args = std::get_if<Json>(&request.body)) {
    (void)reply_script(call->id, Reply(*args));
    (void)parse_channel_arg(*args);
  }
  return {};
}

}  // namespace velmoth::fuzz
