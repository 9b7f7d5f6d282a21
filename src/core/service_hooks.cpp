/*
 * Holds the process's one ServiceHooks object and passes events to the pages through the
 * application set in it. While none is set, events are dropped and the list of window labels is
 * empty.
 */
#include "core/service_hooks.hpp"

namespace velmoth {

ServiceHooks& service_hooks() {
  static ServiceHooks hooks;
  return hooks;
}

void outlet_emit_all(std::string_view name, const Json& payload) {
  if (auto* app = service_hooks().events.app) (void)emit_event(*app, name, payload);
}

void outlet_emit_to(std::string_view label, std::string_view name, const Json& payload) {
  if (auto* app = service_hooks().events.app) (void)emit_value_to_window(*app, label, name, payload);
}

std::vector<std::string> outlet_labels() {
  if (auto* app = service_hooks().events.app) return app->window_labels();
  return {};
}

}  // namespace velmoth
