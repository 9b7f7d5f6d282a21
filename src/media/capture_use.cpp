/*
 * Walks the consent store's device keys in the registry to list the apps whose last use has begun
 * and not ended, and turns that list into JSON. The listing keeps nothing between calls. Beside it
 * runs a watcher loop that arms one change notice per device key, re-arms a notice after it fires
 * and then wakes the live feed; it reads no list itself. The atomic flag is true while those
 * notices stand.
 */
#include "media/capture_use.hpp"

#include <array>
#include <chrono>
#include <cstring>
#include <optional>

#include "base/full_case.hpp"
#include "base/log.hpp"
#include "base/panic.hpp"
#include "base/text.hpp"
#include "media/feed_wake.hpp"
#include "platform/registry.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;

constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kDevices = {
    std::pair{"microphone", "mic"}, std::pair{"webcam", "camera"}};

std::string device_key(std::string_view device) {
  return std::string(kConsentStoreKey) + "\\" + std::string(device);
}

// A key opened for reading and closed with its scope.
class Key {
 public:
  // A key that cannot be opened leaves key_ at 0, which operator bool reports and the destructor
  // skips.
  Key(platform::Hkey root, std::string_view path) {
    if (platform::reg_open_key(root, path, platform::kKEY_READ, &key_) != platform::kERROR_SUCCESS) key_ = 0;
  }
  ~Key() {
    if (key_) platform::reg_close_key(key_);
  }
  // A copy would close the same handle twice, so a Key can be neither copied nor moved;
  // capture_watch holds its keys by unique_ptr for that reason.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  explicit operator bool() const { return key_ != 0; }
  platform::Hkey get() const { return key_; }

 private:
  platform::Hkey key_ = 0;
};

std::optional<std::uint64_t> file_time(platform::Hkey key, std::string_view name) {
  std::uint8_t data[8];
  std::uint32_t size = sizeof data, type = 0;
  if (platform::reg_query_value(key, name, &type, data, &size) != platform::kERROR_SUCCESS || size != 8)
    return std::nullopt;
  std::uint64_t v;
  std::memcpy(&v, data, 8);
  return v;
}

// Enumeration stops at the first call that fails, which is also how the end of the list shows.
std::vector<std::string> subkeys(platform::Hkey key) {
  std::vector<std::string> out;
  for (std::uint32_t i = 0;; ++i) {
    std::string name;
    if (platform::reg_enum_key(key, i, &name) != platform::kERROR_SUCCESS) break;
    out.push_back(std::move(name));
  }
  return out;
}

void read_capture_app(platform::Hkey parent, const std::string& name, std::string_view kind,
                      std::vector<CaptureUse>& out) {
  const Key app(parent, name);
  if (!app) return;
  const auto start = file_time(app.get(), "LastUsedTimeStart");
  const auto stop = file_time(app.get(), "LastUsedTimeStop");
  // A missing or zero start means there is no use to show, while a missing stop counts like a zero
  // one: the use is still going on.
  if (!start || *start == 0 || (stop && *stop != 0)) return;
  out.push_back({std::string(kind), capture_app_name(name)});
}

}  // namespace

std::string capture_app_name(std::string_view key_name) {
  std::string_view part;
  if (const auto hash = key_name.rfind('#'); hash != std::string_view::npos) {
    part = key_name.substr(hash + 1);
    if (part.ends_with(".exe") || part.ends_with(".EXE")) part.remove_suffix(4);
  } else {
    // Without a '#' the name is cut at its first '_' and then after its last '.':
    // "Acme.Tools.Recorder_x1" gives "Acme.Tools.Recorder", then "Recorder". With neither
    // character the whole name stays.
    part = key_name.substr(0, key_name.find('_'));
    if (const auto dot = part.rfind('.'); dot != std::string_view::npos) part = part.substr(dot + 1);
  }
  return upper_first(part);
}

std::vector<CaptureUse> capture_in_use() {
  std::vector<CaptureUse> out;
  for (auto [device, kind] : kDevices) {
    const Key key(platform::kHKEY_CURRENT_USER, device_key(device));
    if (!key) continue;
    for (const auto& name : subkeys(key.get())) {
      // The keys of programs named by their path lie one level deeper than those of the other
      // apps.
      if (name == "NonPackaged") {
        const Key programs(key.get(), name);
        if (!programs) continue;
        for (const auto& program : subkeys(programs.get()))
          read_capture_app(programs.get(), program, kind, out);
      } else {
        read_capture_app(key.get(), name, kind, out);
      }
    }
  }
  return out;
}

Json capture_json(const std::vector<CaptureUse>& list) {
  Json out = Json::array();
  for (const auto& c : list) {
    Json j = Json::object();
    j["kind"] = c.kind;
    j["app"] = c.app;
    out.push_back(std::move(j));
  }
  return out;
}

std::atomic<bool>& capture_notices_on() {
  static std::atomic<bool> on{false};
  return on;
}

void capture_watch() {
  constexpr std::uint32_t filter = platform::kREG_NOTIFY_CHANGE_LAST_SET | platform::kREG_NOTIFY_CHANGE_NAME;
  std::vector<std::unique_ptr<Key>> keys;
  for (auto [device, kind] : kDevices)
    if (auto k = std::make_unique<Key>(platform::kHKEY_CURRENT_USER, device_key(device)); *k)
      keys.push_back(std::move(k));
  std::vector<platform::RegChangeNotification> notices;
  bool armed = !keys.empty();
  for (const auto& k : keys) {
    auto n = platform::RegChangeNotification::arm(k->get(), true, filter);
    if (!n) {
      armed = false;
      break;
    }
    notices.push_back(std::move(*n));
  }
  if (armed) {
    capture_notices_on().store(true);
    // These pointers stay good because notices no longer grows and a re-armed notice is moved into
    // its old slot. Slot i belongs to keys[i], as both were filled in the same order.
    std::vector<platform::RegChangeNotification*> waits;
    for (auto& n : notices) waits.push_back(&n);
    for (;;) {
      const auto i = platform::RegChangeNotification::wait_any(waits, 24h);
      if (!i) continue;
      // Arming comes before the wake: a change made while the feed is reading then trips the new
      // notice instead of going unseen.
      auto again = platform::RegChangeNotification::arm(keys[*i]->get(), true, filter);
      if (!again) break;
      notices[*i] = std::move(*again);
      wake_feed(kWakeCapture);
    }
  }
  capture_notices_on().store(false);
  log_line("capture: no registry notice, the 5 s poll stays");
}

std::expected<void, std::string> start_capture_watch() {
  auto thread = spawn_thread("velmoth-capture", [] { capture_watch(); });
  if (!thread) return std::unexpected(std::move(thread.error()));
  thread->detach();
  return {};
}

}  // namespace velmoth
