/*
 * Turns the JSON given to a hook or status line into one compact record, copying chosen members
 * and adding the caller's time. Both builders parse under the same size limit and return nothing
 * for input they cannot use, so a caller has either a complete record or none. They keep no state
 * and do no file work.
 */
#include "agents/event_records.hpp"

#include <algorithm>
#include <cmath>

#include "base/json.hpp"

namespace velmoth {
namespace {

Json window_of(const Json& window) {
  // The contains() test must come first: operator[] on a const object requires the key to exist.
  // Values are copied whatever their type.
  auto member = [&](const char* name) { return window.contains(name) ? window[name] : Json(nullptr); };
  return json_object_of({{"used_percentage", member("used_percentage")}, {"resets_at", member("resets_at")}});
}

}  // namespace

std::optional<std::string> relay_line(std::string_view event, std::string_view input, std::uint64_t time_ms) {
  auto parsed = parse_json(input, JsonLimits{.max_bytes = kStdinLimit});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  if (std::ranges::find(kRelayEvents, event) == std::end(kRelayEvents)) return std::nullopt;
  const Json& in = *parsed;
  Json line = json_object_of({{"event", std::string(event)}});
  for (const char* name : {"session_id", "cwd", "transcript_path", "notification_type"}) {
    auto it = in.find(name);
    if (it != in.end() && it->is_string()) line[name] = *it;
  }
  line["time"] = time_ms;
  // Without the array no "bg" is written, which read_hook_line reads as 0.
  if (auto tasks = in.find("background_tasks"); tasks != in.end() && tasks->is_array())
    line["bg"] = tasks->size();
  return dump_json(line);
}

std::optional<std::string> usage_text(std::string_view input, std::uint64_t time_ms) {
  auto parsed = parse_json(input, JsonLimits{.max_bytes = kStdinLimit});
  if (!parsed || !parsed->is_object() || !parsed->contains("rate_limits")) return std::nullopt;
  const Json& in = *parsed;
  Json usage = json_object_of(
      {{"time", time_ms}, {"session_id", in.contains("session_id") ? in["session_id"] : Json()}});
  Json model;
  if (auto m = in.find("model"); m != in.end() && m->is_object()) {
    if (m->contains("display_name"))
      model = (*m)["display_name"];
    else if (m->contains("id"))
      model = (*m)["id"];
  }
  usage["model"] = model;
  if (auto cost = in.find("cost"); cost != in.end() && cost->is_object()) {
    auto total = cost->find("total_cost_usd");
    if (total != cost->end() && total->is_number()) {
      const double value = total->get<double>();
      if (std::isfinite(value) && value >= 0) usage["cost_usd"] = value;
    }
  }
  bool any = false;
  const Json& limits = in["rate_limits"];
  for (const char* name : {"five_hour", "seven_day"}) {
    // If rate_limits is no object, the loop ends with `any` still false and no record is made.
    // Otherwise one window is enough, and the other is simply left out.
    if (!limits.is_object()) break;
    auto window = limits.find(name);
    if (window == limits.end() || !window->is_object()) continue;
    usage[name] = window_of(*window);
    any = true;
  }
  if (!any) return std::nullopt;
  return dump_json(usage);
}

}  // namespace velmoth
