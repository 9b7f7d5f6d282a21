/*
 * Answers power and battery questions, starts shutdown.exe, and brings up the touch keyboard and
 * the Copilot app. The battery functions combine the system power status with read_battery and
 * give none when there is no usable battery. start_power_action turns an action word into
 * arguments through power_action_args before it starts anything. touch_keyboard sends its toggles
 * to the STA worker and sleeps between them on its own thread.
 */
#include "quick/power.hpp"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "base/log.hpp"
#include "core/com_workers.hpp"
#include "media/sound.hpp"
#include "platform/display.hpp"
#include "platform/env.hpp"
#include "platform/power_status.hpp"
#include "platform/shell.hpp"
#include "platform/touch_keyboard.hpp"
#include "platform/window.hpp"

namespace velmoth {

std::optional<bool> energy_saver() {
  const auto status = platform::get_system_power_status();
  if (!status) return std::nullopt;
  // Without this check a machine that has no battery would get a plain yes or no instead of none.
  if (!read_battery()) return std::nullopt;
  return status->system_status_flag == 1;
}

std::optional<PowerState> power_state() {
  const auto battery = read_battery();
  if (!battery) return std::nullopt;
  PowerState s{battery->percent, battery->charging, std::nullopt};
  // Windows gives 0xFFFFFFFF when the time left is unknown; secs then stays empty, as it does
  // while charging or when the status cannot be read.
  if (const auto status = platform::get_system_power_status();
      status && !s.charging && status->battery_life_time != 0xFFFFFFFF)
    s.secs = status->battery_life_time;
  return s;
}

Json power_state_json(const std::optional<PowerState>& state) {
  if (!state) return nullptr;
  Json j = Json::object();
  j["percent"] = state->percent;
  j["charging"] = state->charging;
  j["secs"] = state->secs ? Json(*state->secs) : Json(nullptr);
  return j;
}

std::optional<std::vector<std::string>> power_action_args(const std::string& action) {
  if (action == "shutdown") return std::vector<std::string>{"/s", "/t", "0"};
  if (action == "restart") return std::vector<std::string>{"/r", "/t", "0"};
  if (action == "signout") return std::vector<std::string>{"/l"};
  return std::nullopt;
}

std::expected<platform::Process, std::string> start_power_action(const std::string& action) {
  auto args = power_action_args(action);
  // The empty error marks an unknown word; the power command tells it from a failed start by that.
  if (!args) return std::unexpected(std::string());
  // By its full path in System32, never a program of that name found elsewhere.
  const std::string root = platform::get_env("SystemRoot").value_or("C:\\Windows");
  platform::StartInfo info;
  info.program = root + "\\System32\\shutdown.exe";
  info.args = std::move(*args);
  // shutdown.exe is a console program and would otherwise get a console window of its own.
  info.creation_flags = platform::kCREATE_NO_WINDOW;
  auto started = platform::start_process(info);
  if (!started) {
    log_line(fmt::format("power {}: {}", action, started.error()));
    return std::unexpected(started.error());
  }
  return started;
}

std::uint32_t touch_count() {
  // Anything below 1 becomes 0 before the cast, which would turn a negative number into a huge
  // one.
  const int points = platform::get_system_metrics(platform::kSM_MAXIMUMTOUCHES);
  return points < 1 ? 0 : static_cast<std::uint32_t>(points);
}

bool touch_keyboard_toggle() {
  auto host = platform::create_tip_invocation();
  return host && platform::succeeded((*host)->toggle(platform::get_desktop_window()));
}

std::string touch_keyboard_program(const std::optional<std::string>& common) {
  return common.value_or("C:\\Program Files\\Common Files") + "\\microsoft shared\\ink\\TabTip.exe";
}

bool touch_keyboard() {
  constexpr int kTries = 15;
  constexpr auto kPause = std::chrono::milliseconds(100);
  const auto toggled = [] {
    // Waits for the worker to run the job, so calling this on the STA worker itself would wait for
    // a job that cannot start.
    return com_wait(com_sta_worker(), [] { return touch_keyboard_toggle(); }).value_or(false);
  };
  if (toggled()) return true;
  // The keyboard's host comes up with its program: start it and give it time.
  (void)platform::shell_open(touch_keyboard_program(platform::get_env("CommonProgramFiles")));
  // The pause comes before each try because the program was only just started: 15 pauses of 100 ms
  // make up the 1.5 s, besides the time the toggles take.
  for (int i = 0; i < kTries; ++i) {
    std::this_thread::sleep_for(kPause);
    if (toggled()) return true;
  }
  return false;
}

std::optional<std::string> copilot_app_path() {
  static constexpr const char* kApps[] = {
      "Microsoft.Copilot_8wekyb3d8bbwe!App",
      "Microsoft.MicrosoftOfficeHub_8wekyb3d8bbwe!Microsoft.MicrosoftOfficeHub",
  };
  for (const char* id : kApps) {
    std::string path = std::string("shell:AppsFolder\\") + id;
    // An id resolves when the shell can make an item from it, so the first app found in list order
    // wins.
    if (platform::succeeded(platform::sh_create_item_from_parsing_name(path))) return path;
  }
  return std::nullopt;
}

}  // namespace velmoth
