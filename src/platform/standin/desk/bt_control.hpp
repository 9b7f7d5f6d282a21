// Test controls of the simulated Bluetooth device nodes: paired devices as the configuration
// manager lists them under BTHLE and BTHENUM, with their raw property bytes (name as UTF-16LE,
// connection, battery). The default desktop has a headset (both LE and classic) and a mouse.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace velmoth::platform::desk::bt {

struct SimBtNode {
  std::string id;  // "BTHLE\DEV_A1B2C3D4E5F6\7&1&0" and the like; service nodes have no "DEV_"
  std::optional<std::vector<std::uint8_t>> name;       // the raw UTF-16LE bytes; none: unreadable
  std::optional<std::vector<std::uint8_t>> connected;  // none: unreadable
  std::optional<std::vector<std::uint8_t>> battery;    // none: no battery property
  bool present = true;
};

// A node for a device name (UTF-16LE), connection and level (none: no battery property).
SimBtNode bt_node(const std::string& id, const std::string& name, bool connected,
                  std::optional<std::uint8_t> battery);

void reset_bt(bool defaults = false);
void set_bt_nodes(std::vector<SimBtNode> nodes);
std::vector<SimBtNode> bt_nodes();
// The desk's "bt-device" action: every node of that device name gets the level and connection
// (a classic node is added when there is none). It is the device connecting again with that level,
// or leaving: the windows registered for the Bluetooth LE interface class hear an arrival when it
// is connected now, a removal when it was connected and is not now (RegisterDeviceNotificationW's
// WM_DEVICECHANGE), and nothing when it was not connected and still is not.
void set_bt_device(const std::string& name, std::optional<std::uint8_t> battery, bool connected);

// The control endpoint's actions: "bt_device" {"name", "percent" (optional, 0 to 255),
// "connected" (bool)} and "devices" (the nodes as {"id","name","connected","battery"}).
nlohmann::ordered_json bt_remote_action(const std::string& action, const nlohmann::ordered_json& request);

}  // namespace velmoth::platform::desk::bt
