// The simulated configuration manager's Bluetooth device nodes. Own lock.
#include <algorithm>
#include <mutex>

#include "base/text.hpp"
#include "platform/config_manager.hpp"
#include "platform/device_notify.hpp"
#include "platform/standin/desk/bt_control.hpp"
#include "platform/standin/desk/tray_control.hpp"

namespace velmoth::platform {
namespace {

using desk::bt::SimBtNode;

// One record holds all the simulated nodes, and mu guards both other fields. A node's DevInst is
// its index in nodes plus one, so reordering or replacing the vector changes which node an earlier
// handle means.
struct BtDesk {
  std::mutex mu;
  bool seeded = false;
  std::vector<SimBtNode> nodes;
};

// Created on first use and never deleted, so it can still be reached while other static objects
// are being destroyed.
BtDesk& bd() {
  static auto* k = new BtDesk;
  return *k;
}

// Runs with the lock held and replaces the whole list. Two of the nodes share one device address
// and one name, under BTHLE and BTHENUM, but differ in connection and battery (80 and 75), so
// setting that device by name rewrites both.
void seed(BtDesk& k) {
  using desk::bt::bt_node;
  k.nodes = {
      bt_node("BTHLE\\DEV_38184C1A2B3C\\7&2F1E&0&BLUETOOTHDEVICE_38184C1A2B3C", "WH-1000XM4", true, 80),
      bt_node("BTHENUM\\DEV_38184C1A2B3C\\7&1A2B&0&BLUETOOTHDEVICE_38184C1A2B3C", "WH-1000XM4", false, 75),
      bt_node("BTHENUM\\{0000111E-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002\\7&1&0", "Hands-Free", true, 80),
      bt_node("BTHLE\\DEV_C01A2B3C4D5E\\7&3C&0&BLUETOOTHDEVICE_C01A2B3C4D5E", "MX Master 3", true, 45)};
}

// Each entry point locks through here, so the defaults are in place before the first read or
// change. The flag is kept apart from the list: a list emptied on purpose stays empty instead of
// being seeded again. The mutex is not recursive, so code holding the returned lock must not call
// this again.
std::unique_lock<std::mutex> lock_bd() {
  std::unique_lock l(bd().mu);
  if (!bd().seeded) {
    bd().seeded = true;
    seed(bd());
  }
  return l;
}

// The added backslash makes the filter match a whole enumerator name: "BTHLE" becomes "bthle\",
// which fits "BTHLE\DEV_..." but not an id starting "BTHLEDEVICE\".
bool matches(const std::string& id, std::string_view filter) {
  const std::string prefix = ascii_lower(filter) + "\\";
  return ascii_lower(id).starts_with(prefix);
}

// Builds a list of NUL-ended ids closed by one more NUL: ids "A" and "B" give A,0,B,0,0, five
// units, and no match gives a single NUL. The caller holds the lock.
std::u16string id_list(std::string_view filter) {
  std::u16string out;
  for (const auto& n : bd().nodes)
    if (n.present && matches(n.id, filter)) {
      out += to_utf16(n.id);
      out += u'\0';
    }
  out += u'\0';
  return out;
}

}  // namespace

ConfigRet cm_get_device_id_list_size(std::string_view filter, std::uint32_t, std::uint32_t* size) {
  auto l = lock_bd();
  *size = static_cast<std::uint32_t>(id_list(filter).size());
  return kCR_SUCCESS;
}

ConfigRet cm_get_device_id_list(std::string_view filter, std::u16string& buffer, std::uint32_t size,
                                std::uint32_t) {
  auto l = lock_bd();
  const auto list = id_list(filter);
  // The buffer is left untouched here; a caller has to ask for the size again and retry.
  if (list.size() > size) return kCR_BUFFER_SMALL;
  buffer = list;
  // Fills up to the size asked for: a list of 5 units with size 8 gets three more NULs.
  buffer.resize(size, u'\0');
  return kCR_SUCCESS;
}

ConfigRet cm_locate_devnode(DevInst* out, std::string_view instance_id, std::uint32_t) {
  auto l = lock_bd();
  // Handles start at 1, which leaves 0 free to mean no node.
  for (std::size_t i = 0; i < bd().nodes.size(); ++i)
    if (bd().nodes[i].present && equals_ignoring_ascii_case(bd().nodes[i].id, instance_id)) {
      *out = static_cast<DevInst>(i + 1);
      return kCR_SUCCESS;
    }
  return kCR_NO_SUCH_DEVNODE;
}

std::expected<std::vector<std::uint8_t>, ConfigRet> cm_get_devnode_property(DevInst node,
                                                                            const DevPropKey& key,
                                                                            std::uint32_t buffer_size) {
  auto l = lock_bd();
  if (node == 0 || node > bd().nodes.size()) return std::unexpected(kCR_NO_SUCH_DEVNODE);
  const auto& n = bd().nodes[node - 1];
  const std::string fmtid = ascii_lower(key.fmtid);
  // Two cases end as a missing value: an unknown key leaves this pointer null, and a known key may
  // point to an optional the node has not filled.
  const std::optional<std::vector<std::uint8_t>>* value = nullptr;
  if (fmtid == "{b725f130-47ef-101a-a5f1-02608c9eebac}" && key.pid == 10) value = &n.name;
  if (fmtid == "{83da6326-97a6-4088-9453-a1923f573b29}" && key.pid == 15) value = &n.connected;
  if (fmtid == "{104ea319-6ee2-4701-bd47-8ddbf425bbe5}" && key.pid == 2) value = &n.battery;
  if (!value || !*value) return std::unexpected(kCR_NO_SUCH_VALUE);
  if ((*value)->size() > buffer_size) return std::unexpected(kCR_BUFFER_SMALL);
  return **value;
}

namespace desk::bt {

// Encodes the values as raw property bytes: the name "Hi" becomes 48 00 69 00 00 00, a battery of
// 80 one byte 0x50. Without a battery the field stays unset. It takes no lock, so it can be called
// with the lock held.
SimBtNode bt_node(const std::string& id, const std::string& name, bool connected,
                  std::optional<std::uint8_t> battery) {
  SimBtNode n;
  n.id = id;
  std::vector<std::uint8_t> bytes;
  for (char16_t c : to_utf16(name)) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  n.name = bytes;
  // Device properties store true as 0xFF, not 1.
  n.connected = std::vector<std::uint8_t>{static_cast<std::uint8_t>(connected ? 0xFF : 0)};
  if (battery) n.battery = std::vector<std::uint8_t>{*battery};
  return n;
}

void reset_bt(bool defaults) {
  auto l = lock_bd();
  bd().nodes.clear();
  if (defaults) seed(bd());
}

void set_bt_nodes(std::vector<SimBtNode> nodes) {
  auto l = lock_bd();
  bd().nodes = std::move(nodes);
}

std::vector<SimBtNode> bt_nodes() {
  auto l = lock_bd();
  return bd().nodes;
}

void set_bt_device(const std::string& name, std::optional<std::uint8_t> battery, bool connected) {
  bool was_connected = false;
  {
    auto l = lock_bd();
    // A throwaway node gives the name in its stored encoding, so the comparison is exact,
    // including case.
    const auto name_bytes = bt_node("", name, false, std::nullopt).name;
    bool found = false;
    for (auto& n : bd().nodes)
      if (n.name == name_bytes) {
        // Must be read before the next line replaces the node.
        was_connected = was_connected || (n.connected && !n.connected->empty() && n.connected->front() != 0);
        n = bt_node(n.id, name, connected, battery);
        found = true;
      }
    if (!found) {
      // A made-up id from the name's letters and digits: "My Mouse 2" gives DEV_MYMOUSE2.
      std::string tag;
      for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c))) tag += ascii_upper(c);
      bd().nodes.push_back(
          bt_node("BTHENUM\\DEV_" + tag.substr(0, 12) + "\\7&0&0", name, connected, battery));
    }
  }
  // Outside the node lock: the notice takes the desk's.
  if (connected || was_connected) control::device_change(kBluetoothLeInterface, connected);
}

nlohmann::ordered_json bt_remote_action(const std::string& action, const nlohmann::ordered_json& request) {
  using J = nlohmann::ordered_json;
  if (action == "devices") {
    J list = J::array();
    for (const auto& n : bt_nodes()) {
      std::u16string name;
      if (n.name)
        for (std::size_t i = 0; i + 1 < n.name->size(); i += 2) {
          const char16_t c = static_cast<char16_t>((*n.name)[i] | (*n.name)[i + 1] << 8);
          if (c == 0) break;
          name += c;
        }
      list.push_back(J{{"id", n.id},
                       {"name", from_utf16_lossy(name)},
                       {"connected", n.connected && !n.connected->empty() && n.connected->front() != 0},
                       {"battery", n.battery && !n.battery->empty() ? J(n.battery->front()) : J(nullptr)}});
    }
    return J{{"ok", true}, {"devices", list}};
  }
  const J name = request.value("name", J());
  const J percent = request.value("percent", J());
  if (!name.is_string() || name.get<std::string>().empty())
    return J{{"ok", false}, {"error", "name is not text"}};
  // An absent or null percent means no battery value, which differs from 0. The upper bound keeps
  // the value within one byte.
  if (!percent.is_null() &&
      (!percent.is_number_integer() || percent.get<std::int64_t>() < 0 || percent.get<std::int64_t>() > 255))
    return J{{"ok", false}, {"error", "percent is not a whole number from 0 to 255"}};
  std::optional<std::uint8_t> level;
  if (!percent.is_null()) level = static_cast<std::uint8_t>(percent.get<std::int64_t>());
  set_bt_device(name.get<std::string>(), level, request.value("connected", false));
  return J{{"ok", true}};
}

}  // namespace desk::bt
}  // namespace velmoth::platform
