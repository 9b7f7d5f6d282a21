// The vask's mixer card: every app with an audio session on the default output, one entry per
// program (`mixer_state`), an app's volume and mute (`mixer_volume`, also the dock's wheel on an
// app button) and the output's current peak (`media_peak`). The jobs run on velmoth-com-mta.
#pragma once

#include <optional>
#include <string>

#include "base/json.hpp"

namespace velmoth {

// {device, apps}: the output's name and the entries, programs by name then the system sounds.
Json mixer_state();
// Sets the volume (clamped) and the mute of the sessions listed under `key` at the last
// enumeration; a volume above 0 without a mute also unmutes.
void mixer_volume(const std::string& key, std::optional<float> volume, std::optional<bool> muted);
// The default output's peak 0..1; 0 without an output. Keeps its meter until the default
// output changes (per thread: the MTA worker's own).
float media_peak();

// The name of a program from its image path: the file name without ".exe", first letter upper.
std::string name_from_exe(const std::string& exe);

}  // namespace velmoth
