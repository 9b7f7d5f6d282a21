// Test controls of the simulated media sessions, Core Audio and power status: tests act as the
// players, the audio devices and the battery of the machine. Each facility keeps its own state
// (not under the desk's lock) and starts from the default desktop: one playing player with a
// cover picture, a speaker, a microphone in use, a headset microphone and two audible apps, and
// a battery at 80 % on mains power.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/win_types.hpp"

namespace velmoth::platform::desk::media {

// One simulated player's session.
struct SimMediaSession {
  std::string app_id = "Player.exe";
  std::string title = "Song";
  std::string artist;
  std::string thumbnail;    // host path of a picture file; empty: no thumbnail
  std::int32_t status = 4;  // a playback status (4 playing, 5 paused)
  bool play = true, pause = true, toggle = true, next = true, previous = true, seek = true;
  std::optional<bool> shuffle;         // none: the player offers no shuffle
  std::optional<std::int32_t> repeat;  // none: the player offers no repeat
  double position_s = 0, duration_s = 0;
  bool hung = false;           // its properties and transport requests never complete
  bool controls_fail = false;  // its playback info has no readable Controls
};

// Back to the default desktop's players (true) or none (false).
void reset_media(bool defaults = false);
// Adds a session at the end of the list; answers its id. Fires SessionsChanged.
std::uint64_t add_session(const SimMediaSession& s);
void remove_session(std::uint64_t id);
// Replaces what the player publishes; fires PlaybackInfoChanged and MediaPropertiesChanged.
void update_session(std::uint64_t id, const SimMediaSession& s);
std::optional<SimMediaSession> session(std::uint64_t id);
std::vector<std::uint64_t> session_ids();
// The session Windows calls current (0: none); fires CurrentSessionChanged.
void set_current_session(std::uint64_t id);
// RequestAsync fails (true) or never completes (hang).
void fail_manager(bool fails);
void hang_manager(bool hangs);
// How many requests for the manager were made (each RequestAsync call).
std::uint64_t manager_requests();
// The host path of a small picture made for the default player (a PNG written on first need).
std::string default_cover_path();

}  // namespace velmoth::platform::desk::media

namespace velmoth::platform::desk::audio {

// One audio endpoint (an output or a microphone).
struct SimEndpoint {
  std::string id;
  std::string name;
  bool capture = false;
  float volume = 0.5f;
  bool muted = false;
  bool fail_volume = false;  // its volume control's reads fail
  float peak = 0.0f;         // what its meter reads now
  std::uint32_t state = 1;   // DEVICE_STATE_ value
  // PKEY_AudioEndpoint_FormFactor (1 speakers, 3 headphones, 5 headset, 9 display, ...);
  // none: the property holds a value of another type.
  std::optional<std::uint32_t> form_factor = 1;
};

// One app's audio session on an output endpoint.
struct SimAudioSession {
  std::string endpoint;
  std::uint32_t pid = 0;   // 0 with `exe`: the desk's running program of that image
  bool system = false;     // the system sounds session
  std::int32_t state = 1;  // AudioSessionState
  float volume = 1.0f;
  bool muted = false;
  float peak = 0.0f;
  std::string display_name;
  std::string exe;
};

// Back to the default desktop's devices (true) or none (false).
void reset_audio(bool defaults = false);
// Device changes tell the registered notification clients.
void add_endpoint(const SimEndpoint& e);
void remove_endpoint(const std::string& id);
// The default endpoint of a flow for a role (0 console, 2 communications; the multimedia role
// follows the console one); "" for none.
void set_default_endpoint(bool capture, int role, const std::string& id);
// Outside changes (another program, the keyboard's volume keys): the volume callbacks run.
void set_endpoint_volume(const std::string& id, float volume);
void set_endpoint_mute(const std::string& id, bool muted);
std::optional<SimEndpoint> endpoint(const std::string& id);
void fail_endpoint_volume(const std::string& id, bool fails);
// CoCreateInstance of the enumerator fails.
void fail_device_enumerator(bool fails);
// The endpoint's state changes (DEVICE_STATE_ value); the notification clients are told.
void set_endpoint_state(const std::string& id, std::uint32_t state);
// The default endpoint of a flow for a role (0, 1 or 2); "" for none.
std::string default_endpoint(bool capture, int role);
// The PolicyConfig class is not registered (true), or SetDefaultEndpoint fails for one role.
void policy_config_missing(bool missing);
void fail_policy_role(std::optional<int> role);
// How many PolicyConfig objects were made.
std::size_t policy_configs_made();
// How many volume callbacks are registered on the endpoint.
std::size_t volume_callbacks(const std::string& id);

// Session changes tell the session notifications and session event objects registered.
std::uint64_t add_audio_session(const SimAudioSession& s);
void set_audio_session(std::uint64_t id, const SimAudioSession& s);
void remove_audio_session(std::uint64_t id);
void set_endpoint_peak(const std::string& id, float peak);
std::optional<SimAudioSession> audio_session(std::uint64_t id);

// The power status: a battery at `percent` (none: the computer has none) and the mains state.
void set_power(std::optional<int> percent, bool on_mains);
void fail_power_status(bool fails);
// The energy saver's flag and the battery time left (none: Windows does not know it).
void set_energy_saver(bool on);
void set_battery_time(std::optional<std::uint32_t> secs);

}  // namespace velmoth::platform::desk::audio

namespace velmoth::platform::desk::brightness {

// The built-in screen's brightness as WMI reports it: none for a machine without one (the
// query finds no monitor; the default desktop has none).
void set_builtin_screen(std::optional<int> level);
// The user changes the brightness: a WmiMonitorBrightnessEvent with this level (queued until a
// watch takes it; the level the first query reads stays set_builtin_screen's).
void brightness_event(int level);
// The first brightness query does not answer (hangs past any limit).
void hang_brightness_query(bool hangs);
// The event stream ends once the queued events are taken.
void end_brightness_events();
// Back to no built-in screen, no physical monitors and no writes.
void reset_brightness();
// The levels WmiSetBrightness was called with, oldest first; waits up to 10 s for at least
// `count` of them.
std::vector<int> brightness_writes(std::size_t count = 0);

// One physical monitor behind a display monitor, as DDC/CI reports it.
struct SimPhysicalMonitor {
  std::uint32_t minimum = 0;
  std::uint32_t current = 50;
  std::uint32_t maximum = 100;
  bool answers = true;  // GetMonitorBrightness and SetMonitorBrightness succeed
};
// The physical monitors behind the display monitor named `device` ("\\.\DISPLAY1").
void set_physical_monitors(const std::string& device, std::vector<SimPhysicalMonitor> monitors);
std::vector<SimPhysicalMonitor> physical_monitors(const std::string& device);

}  // namespace velmoth::platform::desk::brightness

namespace velmoth::platform::desk::flyout {

// Windows' volume and brightness flyout as Explorer makes it: a visible top-level window of
// class "XamlExplorerHostIslandWindow" of Explorer's process at the bottom centre of the
// primary monitor, with its content bridge and input-site children. Answers its handle.
Hwnd open_volume_flyout();

}  // namespace velmoth::platform::desk::flyout

namespace velmoth::platform::desk::media {

// The control endpoint's media actions (names beginning "media_"), for tests of the running
// program: "media_sessions" lists the players, "media_player" {index, status?, title?, position?
// (seconds), hung?} changes one, "media_volume" {volume, endpoint?} moves an output's volume as
// another program would (the default speaker when absent), "media_endpoints" lists the
// endpoints, "media_flyout" opens Windows' volume flyout and "media_window" {hwnd} answers a
// window's extended style and state.
// The answer is {"ok": true, ...} or {"ok": false, "error": text}.
nlohmann::ordered_json remote_action(const std::string& action, const nlohmann::ordered_json& request);

}  // namespace velmoth::platform::desk::media
