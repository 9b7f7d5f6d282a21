/*
 * Keeps the default output and up to two microphones in slots and wakes the feed when one of them
 * changes. `update` looks up defaults and fills the slots, and `read` takes values from the held
 * volume controls without looking for new devices, so it depends on an earlier `update`. Slot
 * changes go through `replace`, which moves the one shared callback from the old endpoint to the
 * new. There is no lock, as the slots belong to a single thread.
 */
#include "media/sound_watch.hpp"

#include <fmt/format.h>

namespace velmoth {
namespace {

class Callback final : public platform::AudioEndpointVolumeCallback {
 public:
  explicit Callback(std::function<void()> f) : f_(std::move(f)) {}
  // The new values are ignored: a notice only says that something changed, and the numbers come
  // from `read`.
  void on_notify(float, bool) override {
    if (f_) f_();
  }

 private:
  std::function<void()> f_;
};

std::string hresult_text(platform::HResult hr) {
  // The cast keeps a negative code from printing with a minus sign: -2147024891 becomes
  // 0x80070005.
  return fmt::format("0x{:08X}", static_cast<std::uint32_t>(hr));
}

}  // namespace

std::optional<TrackedEndpoint> default_endpoint_if_changed(platform::DeviceEnumerator& enumerator,
                                                           platform::DataFlow flow,
                                                           const std::string& held_id) {
  auto device = enumerator.get_default_audio_endpoint(flow, platform::Role::console);
  if (!device || !*device) return std::nullopt;
  auto id = endpoint_id_text(**device);
  // An unchanged id and a failed read both give none, so `update` keeps the endpoint it already
  // holds in either case.
  if (!id || *id == held_id) return std::nullopt;
  auto volume = (*device)->activate_endpoint_volume();
  if (!volume) return std::nullopt;
  return TrackedEndpoint{*id, device_friendly_name(**device), *volume};
}

SoundWatch::SoundWatch(std::function<void()> on_change, std::function<void(std::string_view)> log)
    : callback_(std::make_shared<Callback>(std::move(on_change))), log_(std::move(log)) {}

SoundWatch::~SoundWatch() { drop(); }

void SoundWatch::replace(std::optional<TrackedEndpoint>& slot, std::optional<TrackedEndpoint> next) {
  // The old endpoint is released before the slot is overwritten, since its volume control is
  // needed to unregister.
  if (slot && slot->volume) (void)slot->volume->unregister_control_change_notify(callback_);
  if (next && next->volume) {
    const auto hr = next->volume->register_control_change_notify(callback_);
    // An endpoint without change events is still tracked, so `read` keeps working for it.
    if (!platform::succeeded(hr) && log_)
      log_(fmt::format("sound: no change events from {} ({}); the 30 s poll covers it", next->name,
                       hresult_text(hr)));
  }
  slot = std::move(next);
}

void SoundWatch::drop() {
  replace(output_, std::nullopt);
  replace(mic_, std::nullopt);
  replace(mic2_, std::nullopt);
}

void SoundWatch::update(bool refresh) {
  if (!enumerator_) enumerator_ = make_device_enumerator();
  if (!enumerator_) return;
  // Without a refresh only a missing output is looked for, and the microphones are left alone.
  if (refresh || !output_) {
    if (auto next =
            default_endpoint_if_changed(*enumerator_, platform::DataFlow::render, output_ ? output_->id : ""))
      replace(output_, std::move(next));
  }
  if (!refresh) return;
  if (auto next =
          default_endpoint_if_changed(*enumerator_, platform::DataFlow::capture, mic_ ? mic_->id : "")) {
    // The new default may already be held as the communications microphone; that slot is emptied
    // first so the device is not tracked twice.
    if (mic2_ && mic2_->id == next->id) replace(mic2_, std::nullopt);
    replace(mic_, std::move(next));
  }
  auto comms =
      enumerator_->get_default_audio_endpoint(platform::DataFlow::capture, platform::Role::communications);
  // A failed lookup leaves the second slot as it was.
  if (!comms || !*comms) return;
  const auto id = endpoint_id_text(**comms);
  if (!id) return;
  if (mic_ && *id == mic_->id) {
    replace(mic2_, std::nullopt);
    return;
  }
  if (mic2_ && *id == mic2_->id) return;
  auto volume = (*comms)->activate_endpoint_volume();
  if (!volume) return;
  replace(mic2_, TrackedEndpoint{*id, device_friendly_name(**comms), *volume});
}

SoundWatch::Reading SoundWatch::read() {
  Reading r;
  if (output_) {
    r.has_output = true;
    r.state.device = output_->name;
    if (auto v = output_->volume->get_master_volume_level_scalar())
      r.state.volume = *v;
    else
      r.failed = true;
    // Unlike the volume, an unreadable output mute counts as not muted and does not set `failed`.
    r.state.muted = output_->volume->get_mute().value_or(false);
  }
  for (auto* mic : {&mic_, &mic2_}) {
    if (!*mic) continue;
    if (auto muted = (*mic)->volume->get_mute())
      r.state.mic_muted = r.state.mic_muted.value_or(true) && *muted;
    else
      r.failed = true;
  }
  return r;
}

}  // namespace velmoth
