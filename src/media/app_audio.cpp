/*
 * Samples the default output's sessions on one thread and publishes the apps heard lately. Session
 * callbacks only push a bool into the wake channel; the loop in start_app_audio takes the messages
 * between two calls of pass(), which enumerates again after a true and otherwise reads the
 * sessions it holds. pass() also answers how long the loop may block, so no polling goes on while
 * nothing is active or listed. The process pairs and the published list are copied in and out
 * under a mutex each, for readers on other threads.
 */
#include "media/app_audio.hpp"

#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "base/panic.hpp"
#include "base/text.hpp"
#include "core/process_identity.hpp"
#include "media/feed_wake.hpp"
#include "media/media_sessions.hpp"
#include "media/sound.hpp"
#include "platform/com.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;

std::mutex processes_mutex;
SessionProcesses processes;

std::mutex published_mutex;
std::vector<AppAudioEntry> published;

// Tells pass() to resolve the default device anew; a true message by itself only lists the
// sessions of the device already held.
std::atomic<bool> reset_flag{false};

// The wake channel: true re-enumerates, false reads again.
struct WakeChannel {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<bool> queue;
  void send(bool v) {
    {
      std::lock_guard lock(mutex);
      queue.push_back(v);
    }
    cv.notify_one();
  }
  // The messages that came within `bound` (none: without a limit), all taken at once; empty
  // on a time-out.
  std::vector<bool> receive(std::optional<std::chrono::milliseconds> bound) {
    std::unique_lock lock(mutex);
    // The predicate sees messages queued before the wait began, so a wake sent during a pass is
    // not lost, and it filters spurious wake-ups.
    const auto ready = [&] { return !queue.empty(); };
    if (bound)
      cv.wait_for(lock, *bound, ready);
    else
      cv.wait(lock, ready);
    std::vector<bool> out(queue.begin(), queue.end());
    queue.clear();
    return out;
  }
};

WakeChannel& channel() {
  static WakeChannel c;
  return c;
}

class SessionEvents final : public platform::AudioSessionEvents {
 public:
  // Volume and mute are read afresh when the list is built, so another reading is enough here; a
  // state change or disconnection can change which sessions belong in the list.
  void on_simple_volume_changed() override { channel().send(false); }
  void on_state_changed(std::int32_t) override { channel().send(true); }
  void on_session_disconnected() override { channel().send(true); }
};

class SessionCreated final : public platform::AudioSessionNotification {
 public:
  void on_session_created() override { channel().send(true); }
};

class DeviceNotification final : public platform::AudioNotificationClient {
 public:
  explicit DeviceNotification(std::function<void()> on_default_output)
      : on_default_output_(std::move(on_default_output)) {}
  void on_device_state_changed(const std::string&) override { wake_feed(kWakeOutputs); }
  void on_device_added(const std::string&) override { wake_feed(kWakeOutputs); }
  void on_device_removed(const std::string&) override { wake_feed(kWakeOutputs); }
  // Windows reports a change of default device once per role. Counting only the console role keeps
  // one switch from raising the generation several times. For the communications role, a new
  // capture device wakes kWakeDefaultDevice, a new output only kWakeOutputs.
  void on_default_device_changed(platform::DataFlow flow, platform::Role role, const std::string&) override {
    const bool render = flow == platform::DataFlow::render;
    if (render) wake_feed(kWakeOutputs);
    if (role == platform::Role::console) {
      wake_feed(kWakeDefaultDevice);
      if (render) {
        default_output_generation().fetch_add(1);
        wake_app_audio();
        if (on_default_output_) on_default_output_();
      }
    } else if (role == platform::Role::communications && !render) {
      wake_feed(kWakeDefaultDevice);
    }
  }

 private:
  std::function<void()> on_default_output_;
};

// Makes small drifts compare equal in same_list: 0.504 and 0.497 both become 0.5, so no event is
// sent between them.
float two_decimals(float v) { return static_cast<float>(std::round(static_cast<double>(v) * 100.0) / 100.0); }

bool same_list(const std::vector<AppAudioEntry>& a, const std::vector<AppAudioEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i].volume == b[i].volume) || a[i].muted != b[i].muted || a[i].key != b[i].key ||
        a[i].exe != b[i].exe)
      return false;
  return true;
}

}  // namespace

Json app_audio_json(const std::vector<AppAudioEntry>& list) {
  Json out = Json::array();
  for (const auto& e : list) {
    Json j = Json::object();
    j["key"] = e.key;
    j["exe"] = e.exe;
    j["volume"] = float_json(e.volume);
    j["muted"] = e.muted;
    out.push_back(std::move(j));
  }
  return out;
}

std::vector<SessionRecord> list_sessions(platform::AudioDevice& output, bool names) {
  std::vector<SessionRecord> out;
  auto sessions = output.sessions();
  if (!sessions) return out;
  for (auto& s : *sessions) {
    if (!s) continue;
    const auto state = s->get_state();
    if (!state || *state == platform::kAudioSessionExpired) continue;
    SessionRecord r;
    r.pid = s->get_process_id().value_or(0);
    r.system = s->is_system_sounds_session();
    if (r.system) {
      r.key = "system";
    } else if (names) {
      r.exe = process_image_path_of(r.pid);
      // Lower case joins the spellings of one path into one app; an unreadable path with process
      // 4312 gives "pid:4312".
      r.key = r.exe.empty() ? "pid:" + std::to_string(r.pid) : lower_case(r.exe);
    }
    r.session = std::move(s);
    out.push_back(std::move(r));
  }
  return out;
}

void set_session_processes(SessionProcesses list) {
  std::lock_guard lock(processes_mutex);
  processes = std::move(list);
}

SessionProcesses session_processes() {
  std::lock_guard lock(processes_mutex);
  return processes;
}

std::vector<AppAudioEntry> published_app_audio() {
  std::lock_guard lock(published_mutex);
  return published;
}

std::atomic<std::uint32_t>& default_output_generation() {
  static std::atomic<std::uint32_t> generation{0};
  return generation;
}

void wake_app_audio() {
  // The flag goes first: were the message sent before it, the watcher could enumerate on the old
  // device and leave the flag standing until the next true.
  reset_flag.store(true);
  channel().send(true);
}

struct AppAudioWatcher::State {
  AppAudioHooks hooks;
  std::shared_ptr<platform::AudioDevice> output;
  // Both objects are kept because unregistering takes the same one that was registered; a single
  // events object serves all the sessions.
  std::shared_ptr<SessionCreated> created = std::make_shared<SessionCreated>();
  std::shared_ptr<SessionEvents> events = std::make_shared<SessionEvents>();
  std::vector<SessionRecord> sessions;
  // When each key was last heard. Keyed by app, not by session, it outlives a new enumeration and
  // joins an app's sessions.
  std::map<std::string, Clock::time_point> audible;
  Clock::time_point enumerated{};

  void drop_sessions() {
    for (auto& r : sessions) (void)r.session->unregister_audio_session_notification(events);
    sessions.clear();
  }
  void drop_output() {
    if (output) (void)output->unregister_session_notification(created);
    output.reset();
  }
};

AppAudioWatcher::AppAudioWatcher(AppAudioHooks hooks) : s_(std::make_unique<State>()) {
  s_->hooks = std::move(hooks);
  if (!s_->hooks.emit) s_->hooks.emit = [](const Json&) {};
  if (!s_->hooks.measure) s_->hooks.measure = [] { return true; };
  if (!s_->hooks.idle_ms) s_->hooks.idle_ms = [] { return 0u; };
}

AppAudioWatcher::~AppAudioWatcher() {
  s_->drop_sessions();
  s_->drop_output();
}

std::optional<std::chrono::milliseconds> AppAudioWatcher::pass(Clock::time_point now) {
  State& s = *s_;
  if (enumerate_) {
    enumerate_ = false;
    s.drop_sessions();
    // Taken only here, together with an enumeration. If no device was found earlier, this
    // enumeration looks for one even without a reset.
    const bool reset = reset_flag.exchange(false);
    if (reset) s.drop_output();
    if (!s.output) {
      s.output = default_render_endpoint();
      if (s.output) (void)s.output->register_session_notification(s.created);
    }
    if (s.output) {
      auto listed = list_sessions(*s.output, true);
      SessionProcesses pairs;
      for (const auto& r : listed) pairs.emplace_back(r.key, r.pid);
      set_session_processes(std::move(pairs));
      for (auto& r : listed) {
        if (r.system) continue;
        (void)r.session->register_audio_session_notification(s.events);
        s.sessions.push_back(std::move(r));
      }
      s.enumerated = now;
    }
  }
  const bool measure = s.hooks.measure();
  bool any_active = false;
  for (const auto& r : s.sessions) {
    if (r.session->get_state().value_or(platform::kAudioSessionInactive) == platform::kAudioSessionActive)
      any_active = true;
    // Activity is still noted while not measuring, since it keeps the one-second pace by which
    // measure() turning true is noticed.
    if (!measure) continue;
    if (auto peak = r.session->get_peak_value(); peak && *peak > 0.001f) s.audible[r.key] = now;
  }
  // Bridges short pauses: heard at 10.0 s, an app stays at 11.9 s and goes at 12.0 s.
  std::erase_if(s.audible, [&](const auto& a) { return now - a.second >= 2s; });
  std::vector<AppAudioEntry> list;
  // Without measuring the list stays empty, so one published earlier is cleared.
  if (measure) {
    for (const auto& r : s.sessions) {
      if (!s.audible.contains(r.key)) continue;
      // The first session of an app speaks for all of it: later ones with the same key do not
      // change its volume or mute.
      if (std::ranges::any_of(list, [&](const AppAudioEntry& e) { return e.key == r.key; })) continue;
      list.push_back({r.key, r.exe, two_decimals(r.session->get_master_volume().value_or(1.0f)),
                      r.session->get_mute().value_or(false)});
    }
  }
  bool changed = false;
  {
    std::lock_guard lock(published_mutex);
    if (!same_list(list, published)) {
      published = list;
      changed = true;
    }
  }
  // Sent after the lock is released, so a hook may call published_app_audio() without deadlock.
  if (changed) s.hooks.emit(app_audio_json(list));
  // A listed app keeps the pace even when inactive, so that its two seconds can run out. An active
  // but silent one is watched closely for 30 s after the enumeration, then once a second. The 250
  // ms become 1000 ms from an idle time of 120,000 ms.
  if (measure && (!list.empty() || (any_active && (!s.audible.empty() || now - s.enumerated < 30s))))
    return s.hooks.idle_ms() < 120'000 ? 250ms : 1000ms;
  if (any_active) return 1000ms;
  return std::nullopt;
}

std::shared_ptr<platform::AudioNotificationClient> make_device_notification(
    std::function<void()> on_default_output) {
  return std::make_shared<DeviceNotification>(std::move(on_default_output));
}

std::expected<void, std::string> start_app_audio(AppAudioHooks hooks,
                                                 std::function<void()> on_default_output) {
  auto thread = spawn_thread("velmoth-tiles", [hooks = std::move(hooks), on_default_output]() mutable {
    // The multithreaded apartment needs no message loop; this thread runs none while it blocks in
    // receive().
    platform::co_initialize_ex(platform::kCOINIT_MULTITHREADED);
    auto enumerator = make_device_enumerator();
    const auto notification = make_device_notification(on_default_output);
    if (enumerator) (void)enumerator->register_endpoint_notification_callback(notification);
    AppAudioWatcher watcher(std::move(hooks));
    for (;;) {
      const auto wait = watcher.pass(AppAudioWatcher::Clock::now());
      const auto messages = channel().receive(wait);
      if (std::ranges::find(messages, true) != messages.end()) watcher.mark_enumerate();
    }
  });
  if (!thread) return std::unexpected(std::move(thread.error()));
  thread->detach();
  return {};
}

}  // namespace velmoth
