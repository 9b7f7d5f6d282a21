/*
 * Turns Bluetooth device nodes into one named list with connection and battery level.
 * device_batteries asks for the radio state first and walks the nodes just when the radio is on;
 * otherwise the status alone explains the empty list. device_ids supplies the ids of both
 * enumerators, each node with a name property becomes one DeviceBattery, and merge_devices folds
 * nodes of one name together and sorts them. No state is kept between calls.
 */
#include "quick/device_batteries.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "platform/com.hpp"
#include "platform/config_manager.hpp"
#include "quick/quick_state.hpp"

namespace velmoth {
namespace {

constexpr platform::DevPropKey kName{"{B725F130-47EF-101A-A5F1-02608C9EEBAC}", 10};
constexpr platform::DevPropKey kConnected{"{83DA6326-97A6-4088-9453-A1923F573B29}", 15};
constexpr platform::DevPropKey kBattery{"{104EA319-6EE2-4701-BD47-8DDBF425BBE5}", 2};
constexpr std::uint32_t kBuffer = 512;

// Joins the raw property bytes in pairs, low byte first, up to the first NUL: 41 00 42 00 00 00
// gives "AB". An odd last byte is ignored, and empty input gives an empty text.
std::string utf16_bytes_text(const std::vector<std::uint8_t>& bytes) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
    if (c == 0) break;
    text += c;
  }
  return std::string(trim_white_space(std::string_view(from_utf16_lossy(text))));
}

}  // namespace

Json device_list_json(const DeviceList& list) {
  Json j = Json::object();
  j["status"] = list.status;
  Json devs = Json::array();
  for (const auto& d : list.devs) {
    Json o = Json::object();
    o["name"] = d.name;
    o["connected"] = d.connected;
    o["battery"] = d.battery ? Json(*d.battery) : Json(nullptr);
    devs.push_back(std::move(o));
  }
  j["devs"] = std::move(devs);
  return j;
}

std::vector<std::string> device_ids(std::string_view enumerator) {
  constexpr std::uint32_t kFlags =
      platform::kCM_GETIDLIST_FILTER_ENUMERATOR | platform::kCM_GETIDLIST_FILTER_PRESENT;
  std::uint32_t size = 0;
  if (platform::cm_get_device_id_list_size(enumerator, kFlags, &size) != platform::kCR_SUCCESS || size < 2)
    return {};
  std::u16string buffer;
  if (platform::cm_get_device_id_list(enumerator, buffer, size, kFlags) != platform::kCR_SUCCESS) return {};
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < buffer.size()) {
    const auto end = std::min(buffer.find(u'\0', start), buffer.size());
    // The list is a run of NUL-terminated ids closed by an empty one, so an empty entry is its
    // end.
    if (end == start) break;
    std::string id = from_utf16_lossy(std::u16string_view(buffer).substr(start, end - start));
    const std::string lower = ascii_lower(id);
    if (lower.starts_with("bthle\\dev_") || lower.starts_with("bthenum\\dev_")) out.push_back(std::move(id));
    start = end + 1;
  }
  return out;
}

std::vector<DeviceBattery> merge_devices(std::vector<DeviceBattery> devs) {
  std::vector<DeviceBattery> merged;
  for (auto& d : devs) {
    if (d.name.empty()) continue;
    const auto same = std::ranges::find_if(merged, [&](const DeviceBattery& m) { return m.name == d.name; });
    if (same == merged.end()) {
      merged.push_back(std::move(d));
      continue;
    }
    same->connected = same->connected || d.connected;
    if (!same->battery) same->battery = d.battery;
  }
  // Names were merged by exact match, so "Buds" and "BUDS" both get here; they compare equal when
  // lower-cased, and the stable sort keeps them in found order.
  std::ranges::stable_sort(merged, [](const DeviceBattery& a, const DeviceBattery& b) {
    if (a.connected != b.connected) return a.connected;
    return lower_case(a.name) < lower_case(b.name);
  });
  return merged;
}

DeviceList device_batteries() {
  // A successful initialisation must be balanced by one uninitialise on this thread; a failed one
  // must not be.
  const bool entered = platform::succeeded(platform::co_initialize_ex(platform::kCOINIT_MULTITHREADED));
  DeviceList list;
  const auto radio = radio_state(3);
  if (radio == kRadioOff) {
    list.status = "off";
  } else if (radio != kRadioOn) {
    list.status = "none";
  } else {
    std::vector<DeviceBattery> devs;
    // LE nodes come first, so when both nodes of a name have a level, merge_devices keeps the LE
    // one.
    auto ids = device_ids("BTHLE");
    for (auto& id : device_ids("BTHENUM")) ids.push_back(std::move(id));
    for (const auto& id : ids) {
      platform::DevInst node = 0;
      if (platform::cm_locate_devnode(&node, id, 0) != platform::kCR_SUCCESS) continue;
      const auto name = platform::cm_get_devnode_property(node, kName, kBuffer);
      if (!name) continue;
      DeviceBattery d;
      d.name = utf16_bytes_text(*name);
      if (const auto c = platform::cm_get_devnode_property(node, kConnected, kBuffer))
        d.connected = std::ranges::any_of(*c, [](std::uint8_t b) { return b != 0; });
      // A first byte above 100 is no percentage: 255 leaves the battery empty.
      if (const auto b = platform::cm_get_devnode_property(node, kBattery, kBuffer);
          b && !b->empty() && b->front() <= 100)
        d.battery = b->front();
      devs.push_back(std::move(d));
    }
    list.status = "ok";
    list.devs = merge_devices(std::move(devs));
  }
  if (entered) platform::co_uninitialize();
  return list;
}

}  // namespace velmoth
