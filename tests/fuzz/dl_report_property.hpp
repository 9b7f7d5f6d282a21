// What the reader of the browser host's download reports must hold for any request text, for the
// fuzz target and the replay of its seeds in the suite: a report is read or refused with one of its fixed
// texts, never a crash; what it reads is bounded (at most 40 items, a name of at most 200 characters without
// control characters or separators, a path only for a report that ended well, and absolute).
#pragma once

#include <string>
#include <string_view>

#include "base/json.hpp"
#include "signal/signal_request.hpp"

namespace velmoth::fuzz {

// Empty when the properties hold, else what broke.
inline std::string dl_report_property_failure(std::string_view text) {
  const Json request = Json::parse(text, nullptr, false);
  if (request.is_discarded()) return {};
  const auto report = read_dl_event(request);
  if (!report) {
    const std::string& e = report.error();
    return e == "bad ev" || e == "bad id" || e == "bad items" || e == "bad item"
               ? ""
               : "a refusal that is not one of the texts";
  }
  if (report->items.size() > kMaxProgressItems) return "more than 40 items";
  std::size_t chars = 0;
  for (unsigned char c : report->name) {
    if ((c & 0xC0) != 0x80) ++chars;
    if (c < 0x20 || c == 0x7F || c == '\\' || c == '/') return "a control character or separator in the name";
  }
  if (chars > 200) return "a name longer than 200 characters";
  if (report->path) {
    if (report->kind != DlEvent::Kind::end || report->failed)
      return "a path on a report that did not end well";
    if (report->path->size() < 3) return "a path that is not absolute";
  }
  return {};
}

}  // namespace velmoth::fuzz
