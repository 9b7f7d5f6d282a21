// The live feed's audio state: the three endpoints it tracks (the default output, the default
// microphone and, while it is another device, the communications microphone), each with the
// feed's volume callback registered, so that a volume or mute change anywhere wakes the feed.
// Owned by the feed thread alone.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "media/sound.hpp"
#include "platform/audio_endpoints.hpp"

namespace velmoth {

// The default endpoint of `flow` for the console role when its id differs from `held_id`, with
// its name and volume control; none when it is the same one or cannot be had.
struct TrackedEndpoint {
  std::string id;
  std::string name;
  std::shared_ptr<platform::AudioEndpointVolume> volume;
};
std::optional<TrackedEndpoint> default_endpoint_if_changed(platform::DeviceEnumerator& enumerator,
                                                           platform::DataFlow flow,
                                                           const std::string& held_id);

class SoundWatch {
 public:
  // `on_change` runs on the audio system's thread for every volume or mute change of a tracked
  // endpoint; `log` takes the line about an endpoint without change events.
  SoundWatch(std::function<void()> on_change, std::function<void(std::string_view)> log);
  ~SoundWatch();
  SoundWatch(const SoundWatch&) = delete;
  SoundWatch& operator=(const SoundWatch&) = delete;

  // Brings the tracked endpoints up to date (`refresh`: look for new defaults of every role).
  void update(bool refresh);
  // The reading of the tracked endpoints; `failed` when the output's volume or a microphone's
  // mute could not be read.
  struct Reading {
    SoundState state;
    bool failed = false;
    bool has_output = false;
  };
  Reading read();
  // Forgets every tracked endpoint (callbacks unregistered).
  void drop();

 private:
  void replace(std::optional<TrackedEndpoint>& slot, std::optional<TrackedEndpoint> next);
  std::shared_ptr<platform::AudioEndpointVolumeCallback> callback_;
  std::function<void(std::string_view)> log_;
  std::unique_ptr<platform::DeviceEnumerator> enumerator_;
  std::optional<TrackedEndpoint> output_, mic_, mic2_;
};

}  // namespace velmoth
