// Core Audio as the program uses it: the device enumerator (IMMDeviceEnumerator) with its
// default endpoints and device notifications, an endpoint (IMMDevice: id, friendly name), its
// volume control (IAudioEndpointVolume) with change notifications, and the audio sessions on it
// (IAudioSessionManager2's list: process, simple volume, peak meter). Texts are UTF-8.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/com.hpp"

namespace velmoth::platform {

// EDataFlow and ERole.
enum class DataFlow : std::uint8_t { render = 0, capture = 1 };
enum class Role : std::uint8_t { console = 0, multimedia = 1, communications = 2 };

// AudioSessionState.
inline constexpr std::int32_t kAudioSessionInactive = 0;
inline constexpr std::int32_t kAudioSessionActive = 1;
inline constexpr std::int32_t kAudioSessionExpired = 2;

// DEVICE_STATE_ values of an endpoint; the mask of every state.
inline constexpr std::uint32_t kDEVICE_STATE_ACTIVE = 0x1;
inline constexpr std::uint32_t kDEVICE_STATE_DISABLED = 0x2;
inline constexpr std::uint32_t kDEVICE_STATE_NOTPRESENT = 0x4;
inline constexpr std::uint32_t kDEVICE_STATE_UNPLUGGED = 0x8;
inline constexpr std::uint32_t kDEVICE_STATEMASK_ALL = 0xF;

// E_NOTFOUND of the enumerator: no endpoint for that flow and role.
inline constexpr HResult kE_NOTFOUND = static_cast<HResult>(0x80070490);

// IAudioEndpointVolumeCallback: OnNotify with the new master scalar and mute. Runs on the
// stand-in's thread that made the change; it must only signal.
class AudioEndpointVolumeCallback {
 public:
  virtual ~AudioEndpointVolumeCallback() = default;
  virtual void on_notify(float master_volume, bool muted) = 0;
};

class AudioEndpointVolume {
 public:
  virtual ~AudioEndpointVolume() = default;
  virtual std::expected<float, HResult> get_master_volume_level_scalar() = 0;
  virtual HResult set_master_volume_level_scalar(float level) = 0;
  virtual std::expected<bool, HResult> get_mute() = 0;
  virtual HResult set_mute(bool muted) = 0;
  virtual HResult register_control_change_notify(std::shared_ptr<AudioEndpointVolumeCallback> callback) = 0;
  virtual HResult unregister_control_change_notify(
      const std::shared_ptr<AudioEndpointVolumeCallback>& callback) = 0;
};

// IAudioSessionEvents as the program listens: a volume change, a state change, a disconnection.
// Runs on the stand-in's thread that made the change; it must only signal.
class AudioSessionEvents {
 public:
  virtual ~AudioSessionEvents() = default;
  virtual void on_simple_volume_changed() = 0;
  virtual void on_state_changed(std::int32_t state) = 0;
  virtual void on_session_disconnected() = 0;
};

// IAudioSessionNotification: a new session on the device.
class AudioSessionNotification {
 public:
  virtual ~AudioSessionNotification() = default;
  virtual void on_session_created() = 0;
};

// IAudioMeterInformation.
class AudioMeter {
 public:
  virtual ~AudioMeter() = default;
  virtual std::expected<float, HResult> get_peak_value() = 0;
};

// One audio session: IAudioSessionControl2 with ISimpleAudioVolume and IAudioMeterInformation.
class AudioSession {
 public:
  virtual ~AudioSession() = default;
  // GetDisplayName: "" when the app set none.
  virtual std::expected<std::string, HResult> get_display_name() = 0;
  virtual HResult register_audio_session_notification(std::shared_ptr<AudioSessionEvents> events) = 0;
  virtual HResult unregister_audio_session_notification(
      const std::shared_ptr<AudioSessionEvents>& events) = 0;
  virtual std::expected<std::uint32_t, HResult> get_process_id() = 0;
  virtual bool is_system_sounds_session() = 0;
  virtual std::expected<std::int32_t, HResult> get_state() = 0;
  virtual std::expected<float, HResult> get_master_volume() = 0;
  virtual HResult set_master_volume(float level) = 0;
  virtual std::expected<bool, HResult> get_mute() = 0;
  virtual HResult set_mute(bool muted) = 0;
  virtual std::expected<float, HResult> get_peak_value() = 0;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual std::expected<std::string, HResult> get_id() = 0;
  // The property store's PKEY_Device_FriendlyName as a wide-text value.
  virtual std::expected<std::string, HResult> friendly_name() = 0;
  virtual std::expected<std::shared_ptr<AudioEndpointVolume>, HResult> activate_endpoint_volume() = 0;
  // IAudioSessionManager2::GetSessionEnumerator, taken whole (expired sessions included).
  virtual std::expected<std::vector<std::shared_ptr<AudioSession>>, HResult> sessions() = 0;
  // IAudioSessionManager2::RegisterSessionNotification.
  virtual HResult register_session_notification(std::shared_ptr<AudioSessionNotification> n) = 0;
  virtual HResult unregister_session_notification(const std::shared_ptr<AudioSessionNotification>& n) = 0;
  // The endpoint's IAudioMeterInformation.
  virtual std::expected<std::shared_ptr<AudioMeter>, HResult> activate_audio_meter() = 0;
  // IMMDevice::GetState: a DEVICE_STATE_ value.
  virtual std::expected<std::uint32_t, HResult> get_state() = 0;
  // The property store's PKEY_AudioEndpoint_FormFactor: the value when it holds a 32-bit
  // unsigned one, none for a value of any other type.
  virtual std::expected<std::optional<std::uint32_t>, HResult> form_factor() = 0;
  // IMMEndpoint::GetDataFlow.
  virtual std::expected<DataFlow, HResult> data_flow() = 0;
};

// IMMNotificationClient; runs on the stand-in's thread that made the change.
class AudioNotificationClient {
 public:
  virtual ~AudioNotificationClient() = default;
  virtual void on_device_state_changed(const std::string& id) = 0;
  virtual void on_device_added(const std::string& id) = 0;
  virtual void on_device_removed(const std::string& id) = 0;
  virtual void on_default_device_changed(DataFlow flow, Role role, const std::string& id) = 0;
};

class DeviceEnumerator {
 public:
  virtual ~DeviceEnumerator() = default;
  // E_NOTFOUND when there is no such endpoint.
  virtual std::expected<std::shared_ptr<AudioDevice>, HResult> get_default_audio_endpoint(DataFlow flow,
                                                                                          Role role) = 0;
  virtual HResult register_endpoint_notification_callback(
      std::shared_ptr<AudioNotificationClient> client) = 0;
  virtual HResult unregister_endpoint_notification_callback(
      const std::shared_ptr<AudioNotificationClient>& client) = 0;
  // EnumAudioEndpoints: the endpoints of a flow whose state is in `state_mask`, in Windows' order.
  virtual std::expected<std::vector<std::shared_ptr<AudioDevice>>, HResult> enum_audio_endpoints(
      DataFlow flow, std::uint32_t state_mask) = 0;
  // GetDevice: any endpoint by its id, whatever its state; E_NOTFOUND for an unknown id.
  virtual std::expected<std::shared_ptr<AudioDevice>, HResult> get_device(const std::string& id) = 0;
};

// The undocumented PolicyConfig client (IPolicyConfig): SetDefaultEndpoint for one role.
class PolicyConfig {
 public:
  virtual ~PolicyConfig() = default;
  virtual HResult set_default_endpoint(const std::string& id, Role role) = 0;
};
// CoCreateInstance of the PolicyConfig client: REGDB_E_CLASSNOTREG where the class is missing.
std::expected<std::unique_ptr<PolicyConfig>, HResult> create_policy_config();

// CoCreateInstance(CLSID_MMDeviceEnumerator): CO_E_NOTINITIALIZED on a thread without COM.
std::expected<std::unique_ptr<DeviceEnumerator>, HResult> create_device_enumerator();

}  // namespace velmoth::platform
