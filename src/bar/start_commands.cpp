/*
 * Sends synthetic key strokes for the Start menu and the task view, and brings keyboard focus to
 * the vask. Each key sequence goes to Windows as one batch; when fewer events are accepted than
 * were sent, that is only logged, and the command still answers null.
 */
#include "bar/start_commands.hpp"

#include <vector>

#include "bar/bars.hpp"
#include "base/log.hpp"
#include "core/core_services.hpp"
#include "platform/input.hpp"
#include "platform/window.hpp"

namespace velmoth {

namespace {

using platform::Input;
using platform::kKEYEVENTF_EXTENDEDKEY;
using platform::kKEYEVENTF_KEYUP;

Input key(std::uint16_t vk, bool up) {
  Input in;
  in.type = platform::kINPUT_KEYBOARD;
  in.vk = vk;
  in.flags = kKEYEVENTF_EXTENDEDKEY | (up ? kKEYEVENTF_KEYUP : 0u);
  return in;
}

}  // namespace

void send_key_chord(std::span<const std::uint16_t> keys) {
  std::vector<Input> inputs;
  inputs.reserve(keys.size() * 2);
  for (std::uint16_t vk : keys) inputs.push_back(key(vk, false));
  // Released in reverse order: Win+Tab becomes Win down, Tab down, Tab up, Win up, so the modifier
  // is held until the other key is done.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) inputs.push_back(key(*it, true));
  if (platform::send_input(inputs) < inputs.size())
    log_line("vdesk: SendInput was blocked (an elevated window in front?)");
}

void open_start() {
  // Win pressed and released with no key between is what opens Start.
  const std::vector<Input> inputs{key(platform::kVK_LWIN, false), key(platform::kVK_LWIN, true)};
  if (platform::send_input(inputs) < inputs.size())
    log_line("start: SendInput was blocked (an elevated window in front?)");
}

void task_view() {
  constexpr std::uint16_t kChord[] = {platform::kVK_LWIN, platform::kVK_TAB};
  send_key_chord(kChord);
}

void open_island(Bars& bars, CoreServices& services) {
  if (!bars.shell) return;
  const auto window = bars.shell->native_handle("top");
  // A vask that is missing or not visible gets neither the focus nor the event.
  if (!window || !platform::is_window_visible(*window)) return;
  if (services.hooks.shell.focus_webview) services.hooks.shell.focus_webview("top");
  services.events.emit_to("top", "kb-focus");
}

void install_start_commands(CommandHandlers& h, std::shared_ptr<Bars> bars) {
  h.open_start = [](Call&, OpenStartArgs&) -> Outcome {
    open_start();
    return Answer(nullptr);
  };
  h.task_view = [](Call&, TaskViewArgs&) -> Outcome {
    task_view();
    return Answer(nullptr);
  };
  h.open_island = [bars](Call& call, OpenIslandArgs&) -> Outcome {
    open_island(*bars, call.services());
    return Answer(nullptr);
  };
}

}  // namespace velmoth
