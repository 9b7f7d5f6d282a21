// The switches and keys of the outside services as the settings window and the vask change
// them: switching a service (with Claude Code's entries for claude), saving and resetting keys,
// the connection list, the start-up check of the Claude connection, and the AI notices the vask
// lists. Every changing step runs under connections_lock(); the answers are null or the text of
// the failing step. Each sends the event "connections" with the service id after a change.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "core/command_types.hpp"
#include "core/notices.hpp"

namespace velmoth {

class EventOutlet;

// Switches `id`: "Unknown service" outside the catalogue; "Paste a key first" for a keyed
// service switched on without a saved key. For claude, Claude Code's entries are installed or
// removed first (the installer's text on failure, nothing changed) and put back as they were
// when the switch then cannot be saved.
std::expected<void, std::string> connect_set(std::string_view id, bool on, const EventOutlet* events);

// Saves a pasted key and switches its service on: "This service takes no key", "Paste the key
// first" (trading212 secret alone, no key saved), "That does not look like a key" (empty, over
// 4096 bytes, white space or a control character inside), "Paste the API key" (trading212
// without a key part), or the save's text.
std::expected<void, std::string> connect_key(std::string_view id, std::string_view key,
                                             const EventOutlet* events);

// For a secrets.bin that no longer opens: deletes it and switches off every keyed service.
// "Your saved keys read again. Nothing was reset." when a fresh try opens it.
std::expected<void, std::string> connect_reset_keys(const EventOutlet* events);

// Opens the service's key page (https only); anything else is ignored.
void connect_key_page(std::string_view id);

// {first_run, services: [...], keys_unreadable}; the read error of connections.json.
std::expected<Json, std::string> connect_list();

// Start-up: with Claude on, re-points the program's entries in Claude Code's settings when they
// are all there, else switches Claude off. Logs only.
void connections_apply();

// The notice for an AI card's note, or none when the note is not one of the known failures.
std::optional<Notice> usage_card_notice(std::string_view service, std::string_view note);
enum class NoteKind { NotFound, SignedOut, NoKey, Refused, Offline, HttpError };
Notice connection_notice(std::string_view service, NoteKind kind, std::uint16_t status = 0);
// An optional "+", then digits only, 0 to 65535.
std::optional<std::uint16_t> parse_status_code(std::string_view text);

// Replaces every "ai:" notice of `status` with those the items give (and the Claude Code link
// while Claude is on); answers the new notices in order.
std::vector<Notice> ai_status(const std::vector<StatusItemArg>& items, StatusList& status);

}  // namespace velmoth
