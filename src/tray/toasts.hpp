// The notification reader: `velmoth-toasts` polls Windows' user notification listener, announces
// each toast of another app once (the "toast" event, with tidied texts), keeps the names of the
// apps that notified (`toast_apps`) and hands the badges the number of notifications per app.
// The toasts Windows holds when the reader first reads are counted, never announced. A listener
// call that does not complete within 2 s is cancelled and fails the pass, so one hung call
// cannot stop the reader.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "core/commands_gen.hpp"

namespace velmoth {

struct PollInputs;

// White space collapsed to single spaces, at most 160 characters (159 and an ellipsis).
std::string tidy_toast_text(std::string_view text);
// The id itself for a file path ("C:..."), else "shell:AppsFolder\" and the id.
std::string app_item_path(std::string_view app_id);
// The program's own toasts: the bundle id anywhere, or its executable's name at the end (ASCII
// case ignored).
bool own_app(std::string_view app_id);
// "unspecified", "allowed", "denied", or "" when the status is unknown.
std::string access_word(bool ok, std::uint32_t status);

struct NotifAccess {
  bool ok = false;
  std::uint32_t status = 0;
};
// The listener's status, or with `ask` the user's answer to the consent prompt (waited for up to
// 2 s, then cancelled).
NotifAccess notif_access_status(bool ask);

// What the reader remembers between passes.
struct ToastReaderMemory {
  std::optional<std::vector<std::uint32_t>> previous_ids;
  std::vector<std::string> previous_apps;
};
// One pass; true when the list was read (the backoff goes back to 5).
bool toast_pass(ToastReaderMemory& memory, const std::function<void(const Json&)>& emit_toast);
// The backoff after a pass: 5 after a success, else doubled within 5 and 60.
std::uint32_t next_toast_backoff(std::uint32_t backoff, bool ok);
// Forgets the app names and counts. Tests.
void reset_toasts();

struct ToastOutlets {
  std::function<void(const Json&)> emit_toast;
  std::function<std::uint32_t()> poll_secs;
};
// Starts `velmoth-toasts`; false when the thread could not be made.
bool start_toast_reader(ToastOutlets outlets);

// `notif_access`, `notif_request`, `app_label` and `toast_apps`.
void install_toast_commands(CommandHandlers& h);

}  // namespace velmoth
