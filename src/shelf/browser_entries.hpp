// The Windows entries that let outside programs reach the shelf, for the current user and
// without elevation:
// - the browser host's registration: a manifest in %LOCALAPPDATA%\VelMoth\native naming this
//   executable and the one allowed extension, and Chrome's and Edge's keys pointing at it;
// - Explorer's "Save to vask" verb on every picture and the "Larkspan.lnk" Send To shortcut,
//   both starting the executable's `shelf` client mode.
// Turning either on also turns the signal channel on (the outside callers reach the instance
// through it); turning it off leaves the channel running. Each records the executable path it
// was written for (browser_exe, rclick_exe), and the heal steps rewrite the entries at start
// when the executable moved. A registry refusal rolls back what was written; a foreign
// shortcut of the same name is never touched.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/commands_gen.hpp"

namespace velmoth::shelf {

inline constexpr std::string_view kHostName = "studio.quorl.velmoth";
inline constexpr std::string_view kChromeHostKey =
    "Software\\Google\\Chrome\\NativeMessagingHosts\\studio.quorl.velmoth";
inline constexpr std::string_view kEdgeHostKey =
    "Software\\Microsoft\\Edge\\NativeMessagingHosts\\studio.quorl.velmoth";
inline constexpr std::string_view kVerbKey =
    "Software\\Classes\\SystemFileAssociations\\image\\shell\\VelMothSaveToPelto";

// Starts or stops the signal channel (its error text, or "Larkspan is still starting").
using SignalSwitch = std::function<std::expected<void, std::string>(bool on)>;

// base\native\studio.quorl.velmoth.json.
std::string manifest_path(std::string_view base);
// The manifest's folder base: %LOCALAPPDATA%\VelMoth, or the temporary folder's VelMoth.
std::string manifest_base();

std::expected<void, std::string> browser_host_register(const std::string& exe);
void browser_host_unregister();
// The text to log when the registration was rewritten for this executable.
std::optional<std::string> heal_browser_host();

std::expected<void, std::string> rclick_set_entries(const std::string& exe);
void rclick_remove_entries();
std::optional<std::string> rclick_heal();
// The Send To shortcut `name` exists and starts this program's `shelf` mode.
bool is_own_sendto_shortcut(std::string_view name);

void install_entry_commands(CommandHandlers& h, SignalSwitch signal_switch);

}  // namespace velmoth::shelf
