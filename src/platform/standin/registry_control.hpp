// Control of the stand-in registry: the scenario's seed and a reset for tests.
//
// A seed maps key paths ("HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion", "HKCU\...")
// to their values: a JSON string is REG_SZ, an integer REG_DWORD, {"binary": "<hex>"}
// REG_BINARY, {"expand": "..."} REG_EXPAND_SZ, {"qword": n} REG_QWORD; an empty object makes
// the key alone. Seeding writes HKEY_LOCAL_MACHINE too. Paths under other roots, and values of
// any other form, make the whole seed invalid.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.hpp"

namespace velmoth::platform::standin {

// What is wrong with a seed (the first wrong member), or nothing when it is one.
std::optional<std::string> registry_seed_problem(const nlohmann::ordered_json& seed);

// Adds the seed's keys and values to the registry (replacing values of the same name).
// ERROR_INVALID_PARAMETER for an invalid seed, ERROR_REGISTRY_IO_FAILED when the registry
// could not be read or saved (logged).
LStatus registry_seed(const nlohmann::ordered_json& seed);
// The same, only when the machine folder has no registry yet (on top of the default seed);
// an existing registry is left as it is. True when it seeded.
std::expected<bool, LStatus> registry_seed_fresh(const nlohmann::ordered_json& seed);

// The default seed used when the machine folder has no registry yet: a current Windows 11
// build, light apps theme, one virtual desktop, an empty Run key.
const nlohmann::ordered_json& registry_default_seed();

// Writes of one value (RegSetValueExW) answer ERROR_ACCESS_DENIED while refused, as for a value
// that a policy locks; in this process only, until registry_reset.
void registry_refuse_write(Hkey root, std::string_view subkey, std::string_view name, bool refuse);
// Forgets the whole registry (the next call starts from the default seed again).
void registry_reset();

}  // namespace velmoth::platform::standin
