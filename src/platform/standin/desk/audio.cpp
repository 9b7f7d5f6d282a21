// Simulated Core Audio and power status: endpoints with their volume and mute, the default
// endpoints per role, the apps' audio sessions on the outputs, and the battery. Own lock;
// callbacks and notification clients are called after it is released, on the changing thread.
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/audio_endpoints.hpp"
#include "platform/power_status.hpp"
#include "platform/standin/desk/media_control.hpp"
#include "platform/standin/desk/state.hpp"

namespace velmoth::platform {
namespace {

using desk::audio::SimAudioSession;
using desk::audio::SimEndpoint;

// The whole simulated audio and power state in one instance. Reach it through lock_ad, which holds
// mu and fills in the defaults on first use.
struct AudioDesk {
  std::mutex mu;
  bool seeded = false;
  std::vector<SimEndpoint> endpoints;
  std::map<std::pair<bool, int>, std::string> defaults;  // (capture, role) -> id
  std::map<std::string, std::vector<std::shared_ptr<AudioEndpointVolumeCallback>>> callbacks;
  std::vector<std::shared_ptr<AudioNotificationClient>> clients;
  std::map<std::uint64_t, SimAudioSession> sessions;
  std::map<std::uint64_t, std::vector<std::shared_ptr<AudioSessionEvents>>> session_events;
  std::map<std::string, std::vector<std::shared_ptr<AudioSessionNotification>>> session_notifications;
  // Not set back by reset_audio, so an id is not used twice and an old session object cannot end
  // up speaking for a new session.
  std::uint64_t next_session = 1;
  bool fail_enumerator = false;
  // Empty means a machine without a battery.
  std::optional<int> battery = 80;
  bool on_mains = true;
  bool fail_power = false;
  bool saver = false;
  std::optional<std::uint32_t> battery_secs;
  bool policy_missing = false;
  // The one role for which set_default_endpoint fails; empty means that none does.
  std::optional<int> policy_fails_role;
  std::size_t policies_made = 0;
};

// Allocated and never freed, so calls made while the process is shutting down still find it.
AudioDesk& ad() {
  static auto* k = new AudioDesk;
  return *k;
}

// Replaces endpoints, defaults, sessions and the charge, but leaves listeners and failure switches
// alone. The caller holds mu.
void seed(AudioDesk& k) {
  k.endpoints = {
      {"{0.0.0.00000000}.{speakers}", "Speakers (Realtek Audio)", false, 0.5f, false, false},
      {"{0.0.1.00000000}.{mic-array}", "Microphone Array (Realtek Audio)", true, 0.8f, false, false, 0.0f, 1,
       4},
      {"{0.0.1.00000000}.{headset-mic}", "Headset Microphone", true, 0.7f, true, false, 0.0f, 1, 5},
      {"{0.0.0.00000000}.{usb-headphones}", "Headphones (USB Audio)", false, 0.35f, false, false, 0.0f, 1, 3},
  };
  // Role 1 is left out on purpose of the lookups, which answer it with role 0. The inputs differ
  // by role: the microphone array for role 0, the headset microphone for role 2.
  k.defaults = {{{false, 0}, k.endpoints[0].id},
                {{false, 2}, k.endpoints[0].id},
                {{true, 0}, k.endpoints[1].id},
                {{true, 2}, k.endpoints[2].id}};
  k.sessions.clear();
  k.sessions[k.next_session++] = SimAudioSession{k.endpoints[0].id, 0, true, 1, 1.0f, false, 0.0f, "", ""};
  // Two of the default desktop's programs are making sound.
  k.sessions[k.next_session++] = SimAudioSession{k.endpoints[0].id,
                                                 0,
                                                 false,
                                                 1,
                                                 0.8f,
                                                 false,
                                                 0.4f,
                                                 "",
                                                 "C:\\Program Files\\Mozilla Firefox\\firefox.exe"};
  // With pid 0 and a program path, the process is looked up when get_process_id is called, so the
  // session follows whichever process currently runs that program.
  k.sessions[k.next_session++] =
      SimAudioSession{k.endpoints[0].id,
                      0,
                      false,
                      1,
                      0.5f,
                      false,
                      0.2f,
                      "",
                      "C:\\Users\\user\\AppData\\Local\\Programs\\Microsoft VS Code\\Code.exe"};
  k.battery = 80;
  k.on_mains = true;
}

// The mutex is not recursive: code that holds this lock must not call another function that takes
// it, which is why the functions below let go before they call one another or a listener.
std::unique_lock<std::mutex> lock_ad() {
  std::unique_lock l(ad().mu);
  if (!ad().seeded) {
    ad().seeded = true;
    seed(ad());
  }
  return l;
}

// Returns the first match, as a pointer into the vector that is good only while the lock is held.
SimEndpoint* find_endpoint(AudioDesk& k, const std::string& id) {
  for (auto& e : k.endpoints)
    if (e.id == id) return &e;
  return nullptr;
}

constexpr HResult kDeviceGone = static_cast<HResult>(0x88890004);  // AUDCLNT_E_DEVICE_INVALIDATED

// Keeps just the id and looks the endpoint up at each call, so an object that outlives its
// endpoint reports kDeviceGone instead of touching freed state.
class SimEndpointVolume final : public AudioEndpointVolume {
 public:
  explicit SimEndpointVolume(std::string id) : id_(std::move(id)) {}
  std::expected<float, HResult> get_master_volume_level_scalar() override {
    auto l = lock_ad();
    auto* e = find_endpoint(ad(), id_);
    // The failure switch gives the same error as a removed device.
    if (!e || e->fail_volume) return std::unexpected(kDeviceGone);
    return e->volume;
  }
  HResult set_master_volume_level_scalar(float level) override {
    return change([level](SimEndpoint& e) { e.volume = std::clamp(level, 0.0f, 1.0f); });
  }
  std::expected<bool, HResult> get_mute() override {
    auto l = lock_ad();
    auto* e = find_endpoint(ad(), id_);
    if (!e || e->fail_volume) return std::unexpected(kDeviceGone);
    return e->muted;
  }
  HResult set_mute(bool muted) override {
    return change([muted](SimEndpoint& e) { e.muted = muted; });
  }
  HResult register_control_change_notify(std::shared_ptr<AudioEndpointVolumeCallback> cb) override {
    auto l = lock_ad();
    if (!find_endpoint(ad(), id_)) return kDeviceGone;
    ad().callbacks[id_].push_back(std::move(cb));
    return kS_OK;
  }
  // Succeeds whether or not the callback was registered, and drops all copies if it was added more
  // than once.
  HResult unregister_control_change_notify(const std::shared_ptr<AudioEndpointVolumeCallback>& cb) override {
    auto l = lock_ad();
    auto& v = ad().callbacks[id_];
    std::erase(v, cb);
    return kS_OK;
  }

  // Common path of every volume and mute change. It applies f under the lock, copies the new
  // values and the callback list, then notifies with the lock released, so a callback may call
  // back into this object without deadlock. Callbacks run even if the value stayed the same, and
  // one that is unregistered meanwhile may still get this call.
  template <class F>
  HResult change(F f) {
    std::vector<std::shared_ptr<AudioEndpointVolumeCallback>> cbs;
    float volume;
    bool muted;
    {
      auto l = lock_ad();
      auto* e = find_endpoint(ad(), id_);
      if (!e) return kDeviceGone;
      f(*e);
      volume = e->volume;
      muted = e->muted;
      cbs = ad().callbacks[id_];
    }
    for (auto& cb : cbs) cb->on_notify(volume, muted);
    return kS_OK;
  }

 private:
  std::string id_;
};

// A handle to a session by id; once the session is removed, its readers and setters answer
// kDeviceGone.
class SimAudioSessionObject final : public AudioSession {
 public:
  explicit SimAudioSessionObject(std::uint64_t id) : id_(id) {}
  std::expected<std::uint32_t, HResult> get_process_id() override {
    // Works on a copy, so the audio lock is already released when the desk lock is taken and the
    // two are not held together here.
    auto s = read([](SimAudioSession& s) { return s; });
    if (!s) return std::unexpected(s.error());
    // A fixed pid wins, and a session without a program path has nothing to look up.
    if (s->pid != 0 || s->exe.empty()) return s->pid;
    auto l = desk::lock();
    for (const auto& [pid, p] : desk::d().processes)
      if (!p.ended && p.image == s->exe) return pid;
    // The program is not running at the moment, which is reported as pid 0 and not as an error.
    return 0u;
  }
  bool is_system_sounds_session() override {
    // A session that has gone counts as an ordinary one, as this method cannot report an error.
    return read([](SimAudioSession& s) { return s.system; }).value_or(false);
  }
  std::expected<std::int32_t, HResult> get_state() override {
    return read([](SimAudioSession& s) { return s.state; });
  }
  std::expected<float, HResult> get_master_volume() override {
    return read([](SimAudioSession& s) { return s.volume; });
  }
  HResult set_master_volume(float level) override {
    auto s = desk::audio::audio_session(id_);
    if (!s) return kDeviceGone;
    s->volume = std::clamp(level, 0.0f, 1.0f);
    // Going through set_audio_session, and not writing the map directly, is what tells the
    // session's listeners about the change.
    desk::audio::set_audio_session(id_, *s);
    return kS_OK;
  }
  std::expected<bool, HResult> get_mute() override {
    return read([](SimAudioSession& s) { return s.muted; });
  }
  HResult set_mute(bool muted) override {
    auto s = desk::audio::audio_session(id_);
    if (!s) return kDeviceGone;
    s->muted = muted;
    desk::audio::set_audio_session(id_, *s);
    return kS_OK;
  }
  std::expected<float, HResult> get_peak_value() override {
    return read([](SimAudioSession& s) { return s.peak; });
  }
  std::expected<std::string, HResult> get_display_name() override {
    return read([](SimAudioSession& s) { return s.display_name; });
  }
  HResult register_audio_session_notification(std::shared_ptr<AudioSessionEvents> events) override {
    auto l = lock_ad();
    if (!ad().sessions.contains(id_)) return kDeviceGone;
    ad().session_events[id_].push_back(std::move(events));
    return kS_OK;
  }
  HResult unregister_audio_session_notification(const std::shared_ptr<AudioSessionEvents>& events) override {
    auto l = lock_ad();
    std::erase(ad().session_events[id_], events);
    return kS_OK;
  }

 private:
  // Runs f on the live session under the audio lock. f must return a value and not a reference
  // into the session, since the lock ends on return, and it must not call anything that takes the
  // lock.
  template <class F>
  auto read(F f) -> std::expected<decltype(f(std::declval<SimAudioSession&>())), HResult> {
    auto l = lock_ad();
    auto it = ad().sessions.find(id_);
    if (it == ad().sessions.end()) return std::unexpected(kDeviceGone);
    return f(it->second);
  }
  std::uint64_t id_;
};

class EndpointMeter final : public AudioMeter {
 public:
  explicit EndpointMeter(std::string id) : id_(std::move(id)) {}
  std::expected<float, HResult> get_peak_value() override {
    auto l = lock_ad();
    auto* e = find_endpoint(ad(), id_);
    if (!e) return std::unexpected(kDeviceGone);
    return e->peak;
  }

 private:
  std::string id_;
};

// Another handle by id: copies of a device share no state beyond the AudioDesk, so two objects for
// one endpoint always agree.
class SimDevice final : public AudioDevice {
 public:
  explicit SimDevice(std::string id) : id_(std::move(id)) {}
  std::expected<std::string, HResult> get_id() override { return id_; }
  std::expected<std::string, HResult> friendly_name() override {
    auto l = lock_ad();
    auto* e = find_endpoint(ad(), id_);
    if (!e) return std::unexpected(kDeviceGone);
    return e->name;
  }
  std::expected<std::shared_ptr<AudioEndpointVolume>, HResult> activate_endpoint_volume() override {
    auto l = lock_ad();
    if (!find_endpoint(ad(), id_)) return std::unexpected(kDeviceGone);
    return std::shared_ptr<AudioEndpointVolume>(std::make_shared<SimEndpointVolume>(id_));
  }
  std::expected<std::vector<std::shared_ptr<AudioSession>>, HResult> sessions() override {
    auto l = lock_ad();
    if (!find_endpoint(ad(), id_)) return std::unexpected(kDeviceGone);
    std::vector<std::shared_ptr<AudioSession>> out;
    // The map is ordered by id and ids rise, so sessions come out oldest first. The list is a
    // snapshot; later ones are announced through the session notifications.
    for (const auto& [id, s] : ad().sessions)
      if (s.endpoint == id_) out.push_back(std::make_shared<SimAudioSessionObject>(id));
    return out;
  }
  HResult register_session_notification(std::shared_ptr<AudioSessionNotification> n) override {
    auto l = lock_ad();
    ad().session_notifications[id_].push_back(std::move(n));
    return kS_OK;
  }
  HResult unregister_session_notification(const std::shared_ptr<AudioSessionNotification>& n) override {
    auto l = lock_ad();
    std::erase(ad().session_notifications[id_], n);
    return kS_OK;
  }
  std::expected<std::shared_ptr<AudioMeter>, HResult> activate_audio_meter() override {
    auto l = lock_ad();
    if (!find_endpoint(ad(), id_)) return std::unexpected(kDeviceGone);
    return std::shared_ptr<AudioMeter>(std::make_shared<EndpointMeter>(id_));
  }
  std::expected<std::uint32_t, HResult> get_state() override {
    auto l = lock_ad();
    auto* e = find_endpoint(ad(), id_);
    // Unlike its neighbours, a removed endpoint is a valid answer here: the state "not present",
    // without an error.
    if (!e) return kDEVICE_STATE_NOTPRESENT;
    return e->state;
  }
  std::expected<std::optional<std::uint32_t>, HResult> form_factor() override {
    auto l = lock_ad();
    auto* e = find_endpoint(ad(), id_);
    if (!e) return std::unexpected(kDeviceGone);
    return e->form_factor;
  }
  std::expected<DataFlow, HResult> data_flow() override {
    auto l = lock_ad();
    auto* e = find_endpoint(ad(), id_);
    if (!e) return std::unexpected(kDeviceGone);
    return e->capture ? DataFlow::capture : DataFlow::render;
  }

 private:
  std::string id_;
};

class SimEnumerator final : public DeviceEnumerator {
 public:
  std::expected<std::shared_ptr<AudioDevice>, HResult> get_default_audio_endpoint(DataFlow flow,
                                                                                  Role role) override {
    auto l = lock_ad();
    const int r = static_cast<int>(role);
    auto it = ad().defaults.find({flow == DataFlow::capture, r});
    // An unset role 1 borrows role 0. After seeding, asking for the output of role 1 finds no
    // entry and gets the speakers.
    if (it == ad().defaults.end() && r == 1) it = ad().defaults.find({flow == DataFlow::capture, 0});
    // An empty id stands for no default, and a default whose endpoint was removed is treated the
    // same way.
    if (it == ad().defaults.end() || it->second.empty() || !find_endpoint(ad(), it->second))
      return std::unexpected(kE_NOTFOUND);
    return std::shared_ptr<AudioDevice>(std::make_shared<SimDevice>(it->second));
  }
  HResult register_endpoint_notification_callback(std::shared_ptr<AudioNotificationClient> c) override {
    auto l = lock_ad();
    ad().clients.push_back(std::move(c));
    return kS_OK;
  }
  HResult unregister_endpoint_notification_callback(
      const std::shared_ptr<AudioNotificationClient>& c) override {
    auto l = lock_ad();
    std::erase(ad().clients, c);
    return kS_OK;
  }
  std::expected<std::vector<std::shared_ptr<AudioDevice>>, HResult> enum_audio_endpoints(
      DataFlow flow, std::uint32_t state_mask) override {
    auto l = lock_ad();
    std::vector<std::shared_ptr<AudioDevice>> out;
    // An endpoint is listed when its direction matches and its state shares a bit with the mask,
    // so a mask of zero lists nothing.
    for (const auto& e : ad().endpoints)
      if (e.capture == (flow == DataFlow::capture) && (e.state & state_mask) != 0)
        out.push_back(std::make_shared<SimDevice>(e.id));
    return out;
  }
  std::expected<std::shared_ptr<AudioDevice>, HResult> get_device(const std::string& id) override {
    auto l = lock_ad();
    if (!find_endpoint(ad(), id)) return std::unexpected(kE_NOTFOUND);
    return std::shared_ptr<AudioDevice>(std::make_shared<SimDevice>(id));
  }
};

class SimPolicyConfig final : public PolicyConfig {
 public:
  // Checks come first, in an inner block, because desk::audio::set_default_endpoint takes the same
  // lock itself. It also sends the change notice, so clients hear of this switch as of any other.
  // Inputs are refused as an invalid argument.
  HResult set_default_endpoint(const std::string& id, Role role) override {
    {
      auto l = lock_ad();
      const int r = static_cast<int>(role);
      if (ad().policy_fails_role == r) return kE_FAIL;
      auto* e = find_endpoint(ad(), id);
      if (!e) return kE_NOTFOUND;
      if (e->capture) return kE_INVALIDARG;
    }
    desk::audio::set_default_endpoint(false, static_cast<int>(role), id);
    return kS_OK;
  }
};

// The caller holds the lock. The copy lets it notify after letting go, and keeps the clients alive
// until then.
std::vector<std::shared_ptr<AudioNotificationClient>> clients_locked() { return ad().clients; }

}  // namespace

std::expected<std::unique_ptr<DeviceEnumerator>, HResult> create_device_enumerator() {
  // The apartment is per thread, so co_initialize_ex must have been called on this same thread.
  if (!com_apartment()) return std::unexpected(kCO_E_NOTINITIALIZED);
  auto l = lock_ad();
  if (ad().fail_enumerator) return std::unexpected(kE_FAIL);
  return std::unique_ptr<DeviceEnumerator>(std::make_unique<SimEnumerator>());
}

std::expected<std::unique_ptr<PolicyConfig>, HResult> create_policy_config() {
  constexpr HResult kClassNotRegistered = static_cast<HResult>(0x80040154);  // REGDB_E_CLASSNOTREG
  if (!com_apartment()) return std::unexpected(kCO_E_NOTINITIALIZED);
  auto l = lock_ad();
  if (ad().policy_missing) return std::unexpected(kClassNotRegistered);
  // Counted after the checks, so refused attempts are left out.
  ++ad().policies_made;
  return std::unique_ptr<PolicyConfig>(std::make_unique<SimPolicyConfig>());
}

std::optional<SystemPowerStatus> get_system_power_status() {
  auto l = lock_ad();
  if (ad().fail_power) return std::nullopt;
  SystemPowerStatus s;
  s.ac_line_status = ad().on_mains ? 1 : 0;
  // Without a battery the percentage is 255, the value for unknown, and the flag says that there
  // is none.
  if (!ad().battery) {
    s.battery_flag = kBatteryFlagNoSystemBattery;
    s.battery_life_percent = 255;
  } else {
    s.battery_flag = ad().on_mains ? 8 : 0;  // charging or not
    // Clamped before the narrowing, so that 300 becomes 255 and does not wrap to 44.
    s.battery_life_percent = static_cast<std::uint8_t>(std::clamp(*ad().battery, 0, 255));
  }
  s.system_status_flag = ad().saver ? 1 : 0;
  // All bits set means that the remaining time is unknown.
  s.battery_life_time = ad().battery_secs.value_or(0xFFFFFFFF);
  return s;
}

namespace desk::audio {

// Listeners are dropped without being told. With defaults false the result is an empty machine: no
// endpoints, no sessions, no battery, on mains power. Seeding has to come last, as it would
// otherwise be cleared again.
void reset_audio(bool defaults) {
  auto l = lock_ad();
  auto& k = ad();
  k.endpoints.clear();
  k.defaults.clear();
  k.callbacks.clear();
  k.clients.clear();
  k.sessions.clear();
  k.session_events.clear();
  k.session_notifications.clear();
  k.fail_enumerator = false;
  k.fail_power = false;
  k.saver = false;
  k.battery_secs.reset();
  k.policy_missing = false;
  k.policy_fails_role.reset();
  k.policies_made = 0;
  k.battery.reset();
  k.on_mains = true;
  if (defaults) seed(k);
}

// Clients are called after the lock is released, so they can query the new endpoint at once.
void add_endpoint(const SimEndpoint& e) {
  std::vector<std::shared_ptr<AudioNotificationClient>> cs;
  {
    auto l = lock_ad();
    ad().endpoints.push_back(e);
    cs = clients_locked();
  }
  for (auto& c : cs) c->on_device_added(e.id);
}

// The endpoint's volume callbacks go with it, but defaults that name it stay and make
// get_default_audio_endpoint answer kE_NOTFOUND until another is set. Clients are told even when
// no endpoint had this id.
void remove_endpoint(const std::string& id) {
  std::vector<std::shared_ptr<AudioNotificationClient>> cs;
  {
    auto l = lock_ad();
    std::erase_if(ad().endpoints, [&](const SimEndpoint& e) { return e.id == id; });
    ad().callbacks.erase(id);
    cs = clients_locked();
  }
  for (auto& c : cs) c->on_device_removed(id);
}

void set_default_endpoint(bool capture, int role, const std::string& id) {
  std::vector<std::shared_ptr<AudioNotificationClient>> cs;
  {
    auto l = lock_ad();
    const int r = std::clamp(role, 0, 2);
    // The id is stored unchecked, so an empty or unknown one can be used to leave a role without a
    // device.
    ad().defaults[{capture, r}] = id;
    // If role 1 was set to the headphones and role 0 is then set to the speakers, role 1 reads as
    // the speakers again. Clients get a notice for role 0 alone.
    if (r == 0) ad().defaults.erase({capture, 1});  // the multimedia role follows until set itself
    cs = clients_locked();
  }
  const DataFlow flow = capture ? DataFlow::capture : DataFlow::render;
  const Role r = static_cast<Role>(std::clamp(role, 0, 2));
  for (auto& c : cs) c->on_default_device_changed(flow, r, id);
}

// Uses the same path as a caller's own change, so the registered callbacks hear of it; an unknown
// id is ignored.
void set_endpoint_volume(const std::string& id, float volume) {
  (void)SimEndpointVolume(id).change([volume](SimEndpoint& e) { e.volume = std::clamp(volume, 0.0f, 1.0f); });
}

void set_endpoint_mute(const std::string& id, bool muted) {
  (void)SimEndpointVolume(id).change([muted](SimEndpoint& e) { e.muted = muted; });
}

std::optional<SimEndpoint> endpoint(const std::string& id) {
  auto l = lock_ad();
  auto* e = find_endpoint(ad(), id);
  return e ? std::optional(*e) : std::nullopt;
}

void fail_endpoint_volume(const std::string& id, bool fails) {
  auto l = lock_ad();
  if (auto* e = find_endpoint(ad(), id)) e->fail_volume = fails;
}

void fail_device_enumerator(bool fails) {
  auto l = lock_ad();
  ad().fail_enumerator = fails;
}

// Clients are told even if the state is the same as before, but not for an unknown id.
void set_endpoint_state(const std::string& id, std::uint32_t state) {
  std::vector<std::shared_ptr<AudioNotificationClient>> cs;
  {
    auto l = lock_ad();
    auto* e = find_endpoint(ad(), id);
    if (!e) return;
    e->state = state;
    cs = clients_locked();
  }
  for (auto& c : cs) c->on_device_state_changed(id);
}

// Gives the stored id even if its endpoint is gone, unlike get_default_audio_endpoint; an empty
// string means none is set.
std::string default_endpoint(bool capture, int role) {
  auto l = lock_ad();
  auto it = ad().defaults.find({capture, role});
  if (it == ad().defaults.end() && role == 1) it = ad().defaults.find({capture, 0});
  return it == ad().defaults.end() ? std::string() : it->second;
}

void policy_config_missing(bool missing) {
  auto l = lock_ad();
  ad().policy_missing = missing;
}

void fail_policy_role(std::optional<int> role) {
  auto l = lock_ad();
  ad().policy_fails_role = role;
}

std::size_t policy_configs_made() {
  auto l = lock_ad();
  return ad().policies_made;
}

std::size_t volume_callbacks(const std::string& id) {
  auto l = lock_ad();
  // find is used because indexing would add an empty list for an id that was merely asked about.
  const auto it = ad().callbacks.find(id);
  return it == ad().callbacks.end() ? 0 : it->second.size();
}

// The session is stored before the notice goes out, so a listener that lists the sessions in
// response already sees it. Listeners of other endpoints are not called.
std::uint64_t add_audio_session(const SimAudioSession& s) {
  std::vector<std::shared_ptr<AudioSessionNotification>> ns;
  std::uint64_t id;
  {
    auto l = lock_ad();
    id = ad().next_session++;
    ad().sessions[id] = s;
    ns = ad().session_notifications[s.endpoint];
  }
  for (auto& n : ns) n->on_session_created();
  return id;
}

// Replaces the whole session, so callers start from the copy audio_session gives them and alter
// what they need. An unknown id is ignored, which keeps a late write from bringing a removed
// session back.
void set_audio_session(std::uint64_t id, const SimAudioSession& s) {
  std::vector<std::shared_ptr<AudioSessionEvents>> es;
  SimAudioSession before;
  {
    auto l = lock_ad();
    if (!ad().sessions.contains(id)) return;
    before = ad().sessions[id];
    ad().sessions[id] = s;
    es = ad().session_events[id];
  }
  for (auto& e : es) {
    // Volume and mute share one notice, so changing both calls it once. A new peak or display name
    // on its own raises none.
    if (before.volume != s.volume || before.muted != s.muted) e->on_simple_volume_changed();
    if (before.state != s.state) e->on_state_changed(s.state);
  }
}

void remove_audio_session(std::uint64_t id) {
  std::vector<std::shared_ptr<AudioSessionEvents>> es;
  {
    auto l = lock_ad();
    ad().sessions.erase(id);
    // The listeners are taken out before their list is erased, so each registration gets one
    // disconnect call, made without the lock.
    es = ad().session_events[id];
    ad().session_events.erase(id);
  }
  for (auto& e : es) e->on_session_disconnected();
}

// Sends no notice; a meter sees the new peak the next time it is read.
void set_endpoint_peak(const std::string& id, float peak) {
  auto l = lock_ad();
  if (auto* e = find_endpoint(ad(), id)) e->peak = peak;
}

std::optional<SimAudioSession> audio_session(std::uint64_t id) {
  auto l = lock_ad();
  const auto it = ad().sessions.find(id);
  return it == ad().sessions.end() ? std::nullopt : std::optional(it->second);
}

// No percentage means no battery, which is how get_system_power_status then reports it.
void set_power(std::optional<int> percent, bool on_mains) {
  auto l = lock_ad();
  ad().battery = percent;
  ad().on_mains = on_mains;
}

void set_energy_saver(bool on) {
  auto l = lock_ad();
  ad().saver = on;
}

void set_battery_time(std::optional<std::uint32_t> secs) {
  auto l = lock_ad();
  ad().battery_secs = secs;
}

void fail_power_status(bool fails) {
  auto l = lock_ad();
  ad().fail_power = fails;
}

}  // namespace desk::audio
}  // namespace velmoth::platform
