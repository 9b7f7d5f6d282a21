/*
 * Flips the switch for reporting the foreground app and answers the app in front at that moment,
 * already stored as the last one reported.
 */
#include "bar/mode_rules.hpp"

#include "core/core_services.hpp"

namespace velmoth {
namespace {

Json set_mode_rules(ModeRules& rules, const BarHooks& bar, bool on) {
  rules.on.store(on);
  std::lock_guard lock(rules.mutex);
  // Cleared on both turns, so a null answer leaves no earlier name behind.
  rules.last_app.clear();
  if (!on) return nullptr;
  auto app = bar.foreground_app ? bar.foreground_app() : std::nullopt;
  if (!app || app->empty()) return nullptr;
  rules.last_app = *app;
  return Json(*app);
}

}  // namespace

void install_mode_rules_command(CommandHandlers& h, std::shared_ptr<ModeRules> rules) {
  h.set_mode_rules = [rules = std::move(rules)](Call& call, SetModeRulesArgs& a) -> Outcome {
    return Answer(set_mode_rules(*rules, call.services().hooks.bar, a.on));
  };
}

}  // namespace velmoth
