// The command-line client modes of the executable: `signal` (post or clear a status line on the
// vask), `ask` (wait for the user's allow or deny), `shelf` (hand files to the shelf),
// `--watch-state` and the coding agents' `hook` modes (permission_hook.hpp). Exit codes: 0 sent
// or allowed, 1 denied, 2 no answer, not running or the channel off, 3 refused or bad usage; the
// `hook` modes always exit 0.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "signal/signal_client.hpp"

namespace velmoth {

// Where a mode's text and requests go; the defaults are the process's own.
struct AgentCliIo {
  std::function<void(const std::string&)> out;  // standard output
  std::function<void(const std::string&)> err;  // standard error
  std::function<std::expected<Json, SendFailure>(const Json& request, std::uint32_t wait_seconds)> send;
  std::function<void()> pause;              // between retries of a refused shelf batch (250 ms)
  std::string working_folder;               // Windows form; relative shelf paths start here
  std::function<std::string()> read_input;  // standard input, bounded (the `hook` modes)
};
AgentCliIo process_cli_io();

// `args` begin with the mode word; nothing when it is none of the modes.
std::optional<int> run_agent_cli(const std::vector<std::string>& args, const AgentCliIo& io);

// "--" + name + " must be a number" unless the option's value is an optional "+" and digits.
std::expected<std::optional<std::uint64_t>, std::string> option_number(
    const std::vector<std::pair<std::string, std::string>>& options, const std::string& name);

// The shelf mode's paths in batches: at most 32 paths and an estimated 4,032 bytes each.
std::vector<std::vector<std::string>> shelf_batches(const std::vector<std::string>& paths);

}  // namespace velmoth
