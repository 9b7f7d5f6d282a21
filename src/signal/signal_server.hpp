// The signal channel's server: the per-user pipe "\\.\pipe\velmoth-signal-<SID>" that only this
// user's local processes can open, its accept thread (`velmoth-signal`) and one thread per
// served client (`velmoth-signal-conn`, at most 16; while 16 are served a further client waits,
// for the one instance kept open or for a busy pipe, so that none is taken in and dropped).
// Each connection carries one request and at most one reply: 2 s to send it, one message of at
// most 32,768 bytes ("too big" past it), the request check, 50 requests a second from everybody
// and 5 (signal, clear, ask) or 40 (shelf, dl, a window of their own) a second from one caller
// ("slow down"), then the operation; an ask waits in 250 ms slices for its answer and notices a
// client that went away. Replies are compact JSON objects framed like requests, "v":1 first.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "platform/win_types.hpp"
#include "signal/signal_state.hpp"

namespace velmoth {

// What the channel hands to other parts of the program; each may be left empty.
struct SignalSeams {
  // The download watcher (with the client's process id in the event); its answer is "cmds".
  std::function<Json(const DlEvent&)> dl_event;
  // Whether the agent working in `cwd` has its terminal in front (asks are then quiet).
  std::function<bool(const std::string& cwd)> agent_in_front;
  // Sends an event whose payload is a JSON string to every window ("always-allowed").
  std::function<void(std::string_view name, const std::string& text)> emit_text_event;
};
void set_signal_seams(SignalSeams seams);

// "S-1-5-21-..." of SID bytes; none when malformed (fewer than 8 bytes, or not 8 + 4 x count).
std::optional<std::string> sid_text(std::span<const std::uint8_t> sid);
std::optional<std::vector<std::uint8_t>> token_user_sid(platform::KernelHandle token);
std::optional<std::vector<std::uint8_t>> current_user_sid();
// "\\.\pipe\velmoth-signal-" and the user's SID text, or "nouser".
std::string signal_pipe_name();

// Starts (on) or stops (off) the channel; both succeed at once when it is already so. Start
// fails with "no user SID" or "pipe not created: " and the system's text (another process
// serves the name). Stop answers every waiting ask "gone" and empties the pending lists.
std::expected<void, std::string> signal_server_start(SignalHub& hub, const std::string& pipe_name, bool on);
// Whether the channel runs in this process.
bool signal_server_running();
// The connections being served now (at most 16). Stopping does not wait for them; while any is
// left the name stays taken, so a new start fails as the pipe's first instance would.
int signal_live_connections();

// The caller chain's view of the processes: every process id with its parent's id and its
// executable's file name in lower case; empty when the snapshot cannot be taken.
struct ProcessSnapEntry {
  std::uint32_t parent = 0;
  std::string exe;
};
std::map<std::uint32_t, ProcessSnapEntry> caller_process_snapshot();
// The last component of a path, lower-cased; "" when it has none.
std::string lower_file_name(std::string_view path);

struct SignalCaller {
  std::string label;      // the name the pages show
  std::uint32_t pid = 0;  // whose rate window the request counts in
  bool relayed = false;   // sent through this program's own executable
};
// Who sent a request from process `client_pid`: the program's own client modes are named by
// their parent (a shell started by codex.exe by codex.exe), any other program by itself.
SignalCaller signal_caller(std::uint32_t client_pid,
                           const std::map<std::uint32_t, ProcessSnapEntry>& snapshot,
                           std::string_view own_name);

}  // namespace velmoth
