// What must hold for any input an agent hands the hook relay or the status line: a record made
// of it is one line of strict JSON, an object whose first member is "event" (the relayed name)
// or "time", whose time is the one given, and a usage record holds a window. Used by the
// libFuzzer target and replayed over the committed seeds by the agents' tests.
#pragma once

#include <string>
#include <string_view>

#include "agents/event_records.hpp"
#include "base/json.hpp"

namespace velmoth::fuzz {

inline std::string record_failure(const std::optional<std::string>& record, std::string_view first) {
  if (!record) return {};
  if (record->find('\n') != std::string::npos) return "a record spans lines";
  const auto value = parse_json_strict(*record);
  if (!value || !value->is_object() || value->empty()) return "a record is not a JSON object";
  if (value->begin().key() != first) return "a record does not begin with " + std::string(first);
  if (!value->contains("time") || (*value)["time"] != 1234) return "a record lost its time";
  return {};
}

// Empty when the property holds, else what went wrong.
inline std::string event_records_property_failure(std::string_view input) {
  for (std::string_view event : {"Stop", "Notification", "PostToolUse"}) {
    const auto line = relay_line(event, input, 1234);
    if (line && event == "PostToolUse") return "an event that is not relayed was written";
    if (auto failure = record_failure(line, "event"); !failure.empty()) return failure;
  }
  const auto usage = usage_text(input, 1234);
  if (auto failure = record_failure(usage, "time"); !failure.empty()) return failure;
  if (usage && usage->find("\"five_hour\":") == std::string::npos &&
      usage->find("\"seven_day\":") == std::string::npos)
    return "a usage record without a window";
  return {};
}

}  // namespace velmoth::fuzz
