// The quick-settings tests' simulated machine: an empty desktop with no radios, no network and
// no audio devices unless a test adds them, the quick commands served, and a catcher of log
// lines.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "platform/com.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/desk/media_control.hpp"
#include "platform/standin/desk/radio_control.hpp"
#include "quick/quick_commands.hpp"
#include "support/command_fixture.hpp"

namespace velmoth::test {

namespace control = platform::desk::control;
namespace radios = platform::desk::radios;
namespace audio = platform::desk::audio;

// Builds a plain value, with the radio switched on unless the caller says otherwise; the machine
// does not have the radio until the value goes to radios::add_radio.
inline radios::SimRadio radio(std::string name, platform::RadioKind kind,
                              platform::RadioState state = platform::RadioState::on) {
  radios::SimRadio r;
  r.name = std::move(name);
  r.kind = kind;
  r.state = state;
  return r;
}

// With the defaults this is a wired connection: no SSID and no bars. It takes effect once given to
// radios::set_internet_profile.
inline radios::SimProfile profile(std::string name, bool wlan = false, std::string ssid = "",
                                  std::optional<std::uint8_t> bars = std::nullopt) {
  radios::SimProfile p;
  p.name = std::move(name);
  p.wlan = wlan;
  p.ssid = std::move(ssid);
  p.bars = bars;
  return p;
}

// The id is what set_default_endpoint refers to, so a test that needs a default output must use
// the same string in both calls.
inline audio::SimEndpoint output(std::string id, std::string name,
                                 std::optional<std::uint32_t> form_factor = 1, float volume = 0.5f,
                                 bool muted = false) {
  audio::SimEndpoint e;
  e.id = std::move(id);
  e.name = std::move(name);
  e.form_factor = form_factor;
  e.volume = volume;
  e.muted = muted;
  return e;
}

class QuickTest : public CommandTest {
 protected:
  // The resets come first so that a test starts without the radios and endpoints of the one
  // before, and the commands are installed on a machine that is already empty.
  void SetUp() override {
    control::set_machine_dir(machine.host("machine"));
    control::reset(platform::desk::empty_scenario());
    radios::reset_radios();
    audio::reset_audio();
    platform::co_initialize_ex(platform::kCOINIT_MULTITHREADED);
    change_handlers([](CommandHandlers& h) { install_quick_commands(h); });
    // The sink captures this fixture, so it must not outlive it; the lock is there because lines
    // may arrive from a thread other than the test's.
    set_log_sink([this](std::string_view line) {
      std::lock_guard lock(log_mutex_);
      log_.emplace_back(line);
    });
  }
  void TearDown() override {
    // Detach the sink before anything else, since log_ and log_mutex_ are destroyed with the
    // fixture.
    set_log_sink({});
    radios::reset_radios();
    audio::reset_audio();
  }
  // Returns a copy taken under the lock, so a test can walk through it while more lines are being
  // added.
  std::vector<std::string> logged() {
    std::lock_guard lock(log_mutex_);
    return log_;
  }

 private:
  std::mutex log_mutex_;
  std::vector<std::string> log_;
};

}  // namespace velmoth::test
