// Which apps are making sound: the per-app audio watcher (thread velmoth-tiles) samples the
// peak meters of the default output's sessions and publishes the apps audible during the last
// two seconds (`app-audio`, `tiles_audio`); the session listing and the session process list
// it shares with the mixer; and the program's device notification, which tells the live feed,
// the volume pop-up and the watcher about new or changed devices.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "platform/audio_endpoints.hpp"

namespace velmoth {

// One audio session of the default output.
struct SessionRecord {
  std::string key;  // "system", the lower-cased image path, or "pid:<id>"; "" without names
  std::string exe;  // the image path; "" when unreadable and for the system sounds
  std::uint32_t pid = 0;
  bool system = false;
  std::shared_ptr<platform::AudioSession> session;
};

struct AppAudioEntry {
  std::string key, exe;
  float volume = 1.0f;  // to two decimals
  bool muted = false;
};
Json app_audio_json(const std::vector<AppAudioEntry>& list);

// The default output's sessions (expired ones and unreadable ones left out), in Windows' order.
std::vector<SessionRecord> list_sessions(platform::AudioDevice& output, bool names);

// The session process list: (key, process id) of the last enumeration.
using SessionProcesses = std::vector<std::pair<std::string, std::uint32_t>>;
void set_session_processes(SessionProcesses list);
SessionProcesses session_processes();

// The published list (`tiles_audio`).
std::vector<AppAudioEntry> published_app_audio();

// Counts each change of the default console output (the mixer's meter follows it).
std::atomic<std::uint32_t>& default_output_generation();

// Asks the watcher to take the default output's session manager again and re-enumerate.
void wake_app_audio();

// What the watcher asks of the program.
struct AppAudioHooks {
  std::function<void(const Json& list)> emit;  // `app-audio` to every window
  std::function<bool()> measure;               // the dock is shown and no full-screen app is in front
  std::function<std::uint32_t()> idle_ms;
};

// The watcher's state and one pass of its loop; the thread runs wait() and pass() for ever.
class AppAudioWatcher {
 public:
  using Clock = std::chrono::steady_clock;
  explicit AppAudioWatcher(AppAudioHooks hooks);
  ~AppAudioWatcher();
  // Samples, publishes on change and answers how long to wait (none: until a wake).
  std::optional<std::chrono::milliseconds> pass(Clock::time_point now);
  // Re-enumerates at the next pass.
  void mark_enumerate() { enumerate_ = true; }

 private:
  struct State;
  std::unique_ptr<State> s_;
  bool enumerate_ = true;
};

// The program's device notification (registered by the watcher's thread): device changes wake
// the feed; a new default console output also counts the generation, wakes the watcher and
// calls `on_default_output` (the volume pop-up's re-resolve).
std::shared_ptr<platform::AudioNotificationClient> make_device_notification(
    std::function<void()> on_default_output);

// Starts velmoth-tiles; an error text when the thread cannot be made.
std::expected<void, std::string> start_app_audio(AppAudioHooks hooks,
                                                 std::function<void()> on_default_output);

}  // namespace velmoth
