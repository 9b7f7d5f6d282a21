// Which outside services the user has switched on: connections.json in the data folder,
// {"on": {id: the UTC time of switching on}} with ids in byte order, pretty-printed. The saved
// key of a service lives in secrets.bin (services/saved_keys.hpp); switching a keyed service
// off removes its key. Every change of either file happens under connections_lock()
// (services/ai_settings.hpp); set_connection expects its caller to hold it, save_service_key
// takes it itself.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmoth {

struct Consents {
  std::map<std::string, std::string> on;  // id -> "YYYY-MM-DDTHH:MM:SSZ" (fraction when not zero)
  bool operator==(const Consents&) const = default;
};

// connections.json beside config.json.
std::string connections_json_path();

// The consents of `path`: none when the file is missing, or damaged (then moved aside
// silently); the read failure's text when it exists but cannot be read.
std::expected<std::optional<Consents>, std::string> read_consents(std::string_view path);
// Atomic save of the written form; the save's text on failure.
std::expected<void, std::string> save_consents(std::string_view path, const Consents& consents);

// The UTC time `unix_ns` (nanoseconds since 1970) as the file writes it.
std::string consent_time_text(std::int64_t unix_ns);

// Switches `id` on (recording the current UTC time) or off. Off also removes the id's saved key
// unless it is a service signed in through this PC's own tools (claude, codex, github, copilot,
// gemini); a key-store failure then ends the call with connections.json unchanged, and a key
// removed before connections.json could not be saved is written back. For claude and codex the
// switch in ai.json follows; when ai.json cannot be saved, connections.json goes back as it was.
// The caller holds connections_lock(). The failing step's text, or nothing.
std::expected<void, std::string> set_connection(std::string_view connections_path,
                                                std::string_view secrets_path, std::string_view id, bool on);

// Whether the service is on: claude and codex by ai.json, every other id by connections.json.
// Any problem reads as off.
bool service_on(std::string_view id);

// The saved key of `id` while the service is on; none when it is off, no key is saved or the
// keys cannot be read.
std::optional<std::string> load_service_key(std::string_view id);

// Under connections_lock(): stores `key` as the key of `id` (replacing an older one), then
// switches the service on. The first failing step's text; a key saved before switching on
// failed stays saved.
std::expected<void, std::string> save_service_key(std::string_view id, std::string_view key);

}  // namespace velmoth
