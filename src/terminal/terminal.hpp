// The terminal window's native side: shells and coding agents in pseudo consoles, one session
// per tab. This header is what the application and the neighbours see: the hooks the
// application fills, the ending of every session, the lookups the agent features use and the
// installation of the terminal commands.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "core/commands_gen.hpp"

namespace velmoth {

// Where one session's output goes: the page's channel (`term_open`'s `on`). `send` answers
// false when the message could not be delivered (the page went away); the session goes on and
// its output is dropped. `end` closes the channel after the last message. A paced receiver
// (the page) says what it has taken with term_ack, and the session sends no further than a
// bounded amount ahead of it; an unpaced one takes every message as it comes. `data`, when
// set, sends the message {"data": text} with the text as it is (valid UTF-8), so that output
// need not be written as JSON on its way; without it such messages go through `send` too.
struct OutputChannel {
  std::function<bool(const Json& message)> send;
  std::function<void()> end;
  bool paced = false;
  std::function<bool(std::string_view text)> data = nullptr;
};

// Filled by the application during set-up, before any page can call; empty hooks mean no
// page: a channel cannot be made and the terminal window counts as closed.
struct TerminalHooks {
  // The channel named by a channel argument of a call from the window `label`; none when the
  // text is not a channel argument.
  std::function<std::optional<OutputChannel>(const std::string& label, const std::string& on)> channel;
  // Whether the window labelled "terminal" exists now.
  std::function<bool()> terminal_window_open;
};
void set_terminal_hooks(TerminalHooks hooks);

// Ends every session: their processes are killed (each job first, then the references are
// let go). Main thread: the exit sequence, the terminal window's destruction, term_reset.
// A broken table lock makes it do nothing.
void term_close_all();

// The first session (in the table's order) whose shell has process id `pid`; none when there
// is none, or when the table's lock broke. Any thread.
std::optional<std::uint32_t> term_session_of_pid(std::uint32_t pid);

// The session id of the tab the terminal page last reported active (term_active); 0 at start.
std::atomic<std::uint32_t>& active_term_tab();

// The commands term_open, term_write, term_ack, term_resize, term_close, term_reset, term_shells,
// term_branch, term_reveal, term_build, term_sr_mode, term_active and term_tabs.
void install_terminal_commands(CommandHandlers& h);

}  // namespace velmoth
