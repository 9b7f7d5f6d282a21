// What the signal channel's readers must hold for any bytes, for the fuzz target and the replay
// of its seeds in the suite: a whole request frame is read or refused with one of the fixed
// texts, never a crash, and what it reads keeps its bounds; the client's reply reader answers a
// value or nothing.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "signal/signal_request.hpp"

namespace velmoth::fuzz {

// Empty when the properties hold, else what broke.
inline std::string signal_frame_property_failure(std::string_view bytes) {
  static constexpr std::string_view kTexts[] = {"size",
                                                "length",
                                                "not json",
                                                "version",
                                                "unknown op",
                                                "bad state",
                                                "bad link",
                                                "bad ttl",
                                                "bad id",
                                                "missing text",
                                                "text too long",
                                                "bad timeout",
                                                "bad claude fields",
                                                "detail too long",
                                                "bad paths",
                                                "bad path",
                                                "no dl",
                                                "bad ev",
                                                "bad items",
                                                "bad item"};
  const auto request = parse_signal_request(bytes);
  if (!request) {
    return std::find(std::begin(kTexts), std::end(kTexts), request.error()) != std::end(kTexts)
               ? ""
               : "a refusal that is not one of the fixed texts: " + request.error();
  }
  if (bytes.size() > kMaxFrameBytes) return "a frame past 32,768 bytes was read";
  if (const auto* s = std::get_if<SignalRequest::Signal>(&request->op)) {
    if (s->id.empty() || s->id.size() > 64 || s->title.empty() || s->ttl == 0 || s->ttl > 86400)
      return "a signal out of its bounds";
  }
  if (const auto* a = std::get_if<SignalRequest::Ask>(&request->op)) {
    if (a->title.empty() || a->allow.empty() || a->deny.empty() || a->timeout == 0 || a->timeout > 600)
      return "an ask out of its bounds";
  }
  if (const auto* sh = std::get_if<SignalRequest::Shelf>(&request->op)) {
    if (sh->paths.empty() || sh->paths.size() > 32) return "a shelf request out of its bounds";
  }
  (void)read_reply_frame(bytes);
  return {};
}

}  // namespace velmoth::fuzz
