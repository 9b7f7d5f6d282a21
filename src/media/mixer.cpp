/*
 * Lists the audio sessions of the default output as JSON, applies a volume or mute to one entry,
 * and reads the output's peak. `mixer_state` stores the key and process id pairs it saw, and
 * `mixer_volume` later matches an app's sessions against the stored pairs, so a listing has to
 * come before a change to an app. Display names are cached behind a mutex, while the peak meter is
 * kept separately in each thread.
 */
#include "media/mixer.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "base/text.hpp"
#include "media/app_audio.hpp"
#include "media/media_sessions.hpp"
#include "media/sound.hpp"

namespace velmoth {
namespace {

std::mutex names_mutex;
// Filled by session key on first sight and not refreshed, so the first name found for a key stays
// for the life of the process.
std::map<std::string, std::string> names;

std::string entry_name(const SessionRecord& r) {
  if (r.system) return "System sounds";
  std::lock_guard lock(names_mutex);
  if (auto it = names.find(r.key); it != names.end()) return it->second;
  std::string name;
  // A display name starting with '@' is how Windows writes a reference to a string resource, not
  // readable text, so the file name is used instead.
  if (auto shown = r.session->get_display_name(); shown && !shown->empty() && !shown->starts_with('@'))
    name = *shown;
  else if (!r.exe.empty())
    name = name_from_exe(r.exe);
  else
    name = "App";
  names[r.key] = name;
  return name;
}

}  // namespace

// `C:\Apps\player.EXE` gives "Player", and a file called just ".exe" gives "App".
std::string name_from_exe(const std::string& exe) {
  std::string_view file = exe;
  if (const auto cut = file.find_last_of("\\/"); cut != std::string_view::npos) file.remove_prefix(cut + 1);
  if (file.size() >= 4 && ascii_lower(file.substr(file.size() - 4)) == ".exe") file.remove_suffix(4);
  if (file.empty()) return "App";
  std::string out(file);
  out[0] = ascii_upper(out[0]);
  return out;
}

Json mixer_state() {
  Json answer = Json::object();
  const auto output = default_render_endpoint();
  answer["device"] = output ? device_friendly_name(*output) : "";
  struct Row {
    std::string key, name, exe;
    float volume;
    bool muted;
  };
  std::vector<Row> rows;
  SessionProcesses pairs;
  if (output) {
    for (const auto& r : list_sessions(*output, true)) {
      // Recorded before the duplicate check, so every process behind a key can be reached by
      // `mixer_volume`, although only the first session supplies the row's volume and mute.
      pairs.emplace_back(r.key, r.pid);
      if (std::ranges::any_of(rows, [&](const Row& x) { return x.key == r.key; })) continue;
      rows.push_back({r.key, entry_name(r), r.exe, r.session->get_master_volume().value_or(1.0f),
                      r.session->get_mute().value_or(false)});
    }
  }
  std::ranges::stable_sort(rows, [](const Row& a, const Row& b) {
    const bool as = a.key == "system", bs = b.key == "system";
    // When exactly one of the two is the system entry, the other one sorts first.
    if (as != bs) return bs;
    return lower_case(a.name) < lower_case(b.name);
  });
  Json apps = Json::array();
  for (const auto& r : rows) {
    Json j = Json::object();
    j["key"] = r.key;
    j["name"] = r.name;
    j["exe"] = r.exe;
    j["volume"] = float_json(r.volume);
    j["muted"] = r.muted;
    apps.push_back(std::move(j));
  }
  answer["apps"] = std::move(apps);
  if (output) set_session_processes(std::move(pairs));
  return answer;
}

void mixer_volume(const std::string& key, std::optional<float> volume, std::optional<bool> muted) {
  const auto pairs = session_processes();
  const auto output = default_render_endpoint();
  if (!output) return;
  for (const auto& r : list_sessions(*output, false)) {
    bool targeted;
    // If either side is the system entry, both must be; the process id pairs decide only between
    // apps.
    if (r.system || key == "system")
      targeted = r.system && key == "system";
    else
      targeted = std::ranges::find(pairs, std::pair{key, r.pid}) != pairs.end();
    if (!targeted) continue;
    if (volume) (void)r.session->set_master_volume(std::clamp(*volume, 0.0f, 1.0f));
    // An explicit mute wins over the automatic unmute, and a volume of 0 alone leaves the mute as
    // it is.
    if (muted)
      (void)r.session->set_mute(*muted);
    else if (volume && *volume > 0)
      (void)r.session->set_mute(false);
  }
}

float media_peak() {
  thread_local std::shared_ptr<platform::AudioMeter> meter;
  thread_local std::uint32_t made_for = 0;
  // Read before the endpoint is fetched, so a switch of output in between shows up as a mismatch
  // on the next call and the meter is rebuilt.
  const auto generation = default_output_generation().load();
  if (!meter || made_for != generation) {
    meter.reset();
    if (const auto output = default_render_endpoint())
      if (auto m = output->activate_audio_meter()) meter = *m;
    if (!meter) return 0.0f;
    made_for = generation;
  }
  const auto peak = meter->get_peak_value();
  if (!peak) {
    // Dropping the meter makes the next call activate a new one.
    meter.reset();
    return 0.0f;
  }
  return std::clamp(*peak, 0.0f, 1.0f);
}

}  // namespace velmoth
