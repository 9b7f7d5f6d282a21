/*
 * Carries out one command-line mode and gives the exit code for it. run_agent_cli() chooses by the
 * first word; signal, ask and shelf turn their arguments into JSON requests, run each through the
 * request parser before sending it, and then map the reply or the failure to text and a code. A
 * request the parser refuses is therefore reported without contacting the running app. Output,
 * input, sending and pauses all go through AgentCliIo, so a caller can replace them.
 */
#include "agents/agent_cli.hpp"

#include <cstdio>
#include <thread>

#include "agents/permission_hook.hpp"
#include "agents/statusline.hpp"
#include "platform/paths.hpp"
#include "platform/single_instance.hpp"
#include "signal/signal_request.hpp"

namespace velmoth {
namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

// Calling scripts rely on the exit codes listed here; they have to stay in step with
// run_signal_or_ask() and reply_exit_code().
constexpr const char* kUsage =
    "velmoth.exe signal --id <id> --title <text> [--value <text>] [--state info|working|needs-you|done] "
    "[--link "
    "<https url>] [--ttl <seconds>]\n"
    "velmoth.exe signal --clear <id>\n"
    "velmoth.exe ask --title <text> --detail <text> [--allow <label> --deny <label>] [--timeout <seconds>]\n"
    "  exit codes: 0 sent / allowed, 1 denied, 2 timeout or Larkspan not running (or scripts are off in "
    "Settings), 3 "
    "refused or bad usage";
constexpr const char* kShelfUsage =
    "velmoth.exe shelf <path> [<path> ...]\n"
    "  exit codes: 0 sent to the Shelf, 2 Larkspan is not running (or scripts are off in Settings), 3 "
    "refused or bad "
    "usage";
constexpr const char* kNotRunning = "Larkspan is not running, or its scripts switch is off in Settings.";

const std::string* find_option(const Options& options, const std::string& name) {
  for (const auto& [n, v] : options)
    if (n == name) return &v;
  return nullptr;
}

// An option that was not given becomes a JSON null, so the request has the same members either
// way.
Json option_text(const Options& options, const char* name) {
  const std::string* v = find_option(options, name);
  return v ? Json(*v) : Json(nullptr);
}

// Reads strict pairs of name and value after the mode word. A value is taken as it stands, even
// with leading dashes: "--title --x" sets the title to "--x".
std::expected<Options, std::string> read_options(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 1; i < args.size(); i += 2) {
    const std::string& a = args[i];
    if (a.size() < 2 || !a.starts_with("--")) return std::unexpected("unexpected '" + a + "'");
    const std::string name = a.substr(2);
    if (i + 1 >= args.size()) return std::unexpected("--" + name + " needs a value");
    if (find_option(options, name)) return std::unexpected("--" + name + " given twice");
    options.emplace_back(name, args[i + 1]);
  }
  return options;
}

// The path the way GetFullPathNameW makes it: absolute against the working folder, "." and ".."
// resolved, separators as backslashes; the verbatim form stays as it is.
std::optional<std::string> full_path(const std::string& arg, const std::string& folder) {
  if (arg.empty() || arg.find('\0') != std::string::npos) return std::nullopt;
  if (arg.starts_with("\\\\?\\")) return arg;
  std::string path = arg;
  std::replace(path.begin(), path.end(), '/', '\\');
  if (!platform::is_absolute_path(path)) path = platform::join_path(folder, path);
  // The root is kept apart from the parts, so ".." cannot climb above it: "C:\..\a" gives "C:\a".
  std::string root;
  std::size_t at = 0;
  if (path.size() >= 2 && path[1] == ':') {
    root = path.substr(0, 2) + "\\";
    at = 2;
  } else if (path.starts_with("\\\\")) {
    root = "\\\\";
    at = 2;
  } else if (path.starts_with("\\")) {
    root = "\\";
  }
  std::vector<std::string> parts;
  std::string part;
  // Runs one step past the end, so the last part is stored by the same branch as the others. For
  // "C:/a/./b/../c.txt" it stores a and b, drops b at "..", stores c.txt and gives "C:\a\c.txt".
  // Empty parts are left out, and with them doubled and trailing separators.
  for (std::size_t i = at; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\') {
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      part.clear();
    } else {
      part += path[i];
    }
  }
  std::string out = root;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "\\" : "") + parts[i];
  return out;
}

// A refusal is looked for first and gives 3 in both modes. After that a signal is done, while an
// ask still needs its answer.
int reply_exit_code(const std::string& mode, const Json& request, const Json& reply, const AgentCliIo& io) {
  if (reply.is_object()) {
    if (const auto e = reply.find("error"); e != reply.end() && e->is_string()) {
      io.err("refused: " + e->get<std::string>() + "\n");
      return 3;
    }
  }
  if (mode == "signal") return 0;
  const auto member = [](const Json& v, const char* key) -> std::optional<Json> {
    if (!v.is_object()) return std::nullopt;
    const auto it = v.find(key);
    return it == v.end() ? std::nullopt : std::optional<Json>(*it);
  };
  const auto answer = member(reply, "answer");
  // An answer counts only with the id this ask sent. Another id, or no answer, is reported as a
  // timeout, so a reply to a different question cannot be taken for this one.
  if (member(request, "id") != member(reply, "id") || !answer) {
    io.out("timeout\n");
    return 2;
  }
  const std::string text = answer->is_string() ? answer->get<std::string>() : "timeout";
  io.out(text + "\n");
  // Only the exact words decide; any other text is printed as it came and gives 2, never
  // permission.
  return text == "allow" ? 0 : text == "deny" ? 1 : 2;
}

int run_signal_or_ask(const std::vector<std::string>& args, const AgentCliIo& io) {
  const std::string& mode = args[0];
  const auto bad_usage = [&](const std::string& error) {
    io.err(error + "\n" + kUsage + "\n");
    return 3;
  };
  const auto options = read_options(args);
  if (!options) return bad_usage(options.error());
  Json request;
  // With --clear the request holds only the id to clear; other options are read but not sent.
  if (mode == "signal" && find_option(*options, "clear")) {
    request = json_object_of({{"v", 1}, {"op", "clear"}, {"id", *find_option(*options, "clear")}});
  } else if (mode == "signal") {
    const auto ttl = option_number(*options, "ttl");
    if (!ttl) return bad_usage(ttl.error());
    request = json_object_of({{"v", 1},
                              {"op", "signal"},
                              {"id", option_text(*options, "id")},
                              {"title", option_text(*options, "title")},
                              {"value", option_text(*options, "value")},
                              {"state", option_text(*options, "state")},
                              {"link", option_text(*options, "link")},
                              {"ttl", *ttl ? Json(**ttl) : Json(nullptr)}});
  } else {
    const auto timeout = option_number(*options, "timeout");
    if (!timeout) return bad_usage(timeout.error());
    request = json_object_of({{"v", 1},
                              {"op", "ask"},
                              {"id", new_ask_id()},
                              {"title", option_text(*options, "title")},
                              {"detail", option_text(*options, "detail")},
                              {"allow", option_text(*options, "allow")},
                              {"deny", option_text(*options, "deny")},
                              {"timeout", *timeout ? Json(**timeout) : Json(nullptr)}});
  }
  // The frame is made for this check alone; io.send() below gets the JSON request itself.
  if (auto checked = parse_signal_request(encode_frame(dump_json(request))); !checked)
    return bad_usage("refused: " + checked.error());
  std::uint32_t wait = 3;
  if (mode == "ask") {
    // An ask waits 5 seconds longer than its own timeout, so an answer given at the last moment
    // can still arrive: "--timeout 60" waits 65. Without the option it waits 125.
    const Json& t = request["timeout"];
    wait = t.is_number_unsigned() ? static_cast<std::uint32_t>(t.get<std::uint64_t>() + 5) : 125;
  }
  const auto reply = io.send(request, wait);
  if (!reply) {
    io.out(reply.error() == SendFailure::NotRunning ? "not running\n" : "timeout\n");
    return 2;
  }
  return reply_exit_code(mode, request, *reply, io);
}

int run_shelf_client(const std::vector<std::string>& args, const AgentCliIo& io) {
  const auto fail = [&](const std::string& line, bool usage) {
    io.err(line + "\n" + (usage ? std::string(kShelfUsage) + "\n" : std::string()));
    return 3;
  };
  if (args.size() < 2) return fail("no path given", true);
  std::vector<std::string> paths;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Every path is resolved before the first batch goes out, so one bad path means that nothing
    // is sent.
    const auto path = full_path(args[i], io.working_folder);
    if (!path) return fail("not a path: " + args[i], true);
    paths.push_back(*path);
  }
  // Batches go out one after another. A failure ends the run, but batches already accepted are not
  // taken back.
  for (const auto& batch : shelf_batches(paths)) {
    const Json request = json_object_of({{"v", 1}, {"op", "shelf"}, {"paths", batch}});
    if (auto checked = parse_signal_request(encode_frame(dump_json(request))); !checked)
      return fail("refused: " + checked.error(), true);
    // Sends the same batch at most 8 times. "slow down" is retried while `retries` is 0 to 6,
    // which makes seven pauses, 1.75 seconds in all at 250 ms each; the eighth refusal is reported
    // like any other.
    for (int retries = 0;; ++retries) {
      const auto reply = io.send(request, 5);
      if (!reply) {
        io.err(
            std::string(reply.error() == SendFailure::NotRunning ? kNotRunning : "Larkspan did not answer.") +
            "\n");
        return 2;
      }
      const auto e = reply->is_object() ? reply->find("error") : reply->end();
      // Only a string under "error" is a refusal; any other reply counts as accepted and moves on
      // to the next batch.
      if (!reply->is_object() || e == reply->end() || !e->is_string()) break;
      if (e->get<std::string>() == "slow down" && retries < 7) {
        if (io.pause) io.pause();
        continue;
      }
      return fail("refused: " + e->get<std::string>(), false);
    }
  }
  return 0;
}

}  // namespace

AgentCliIo process_cli_io() {
  AgentCliIo io;
  io.out = [](const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  };
  io.err = [](const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  };
  io.send = signal_client_send;
  io.pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
  io.working_folder = platform::to_windows_path(platform::current_working_folder());
  io.read_input = read_stdin_limited;
  return io;
}

// An absent option is not an error: it gives an empty optional, which the callers send as null.
std::expected<std::optional<std::uint64_t>, std::string> option_number(const Options& options,
                                                                       const std::string& name) {
  const std::string* v = find_option(options, name);
  if (!v) return std::nullopt;
  std::string_view digits = *v;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint64_t n = 0;
  // No digits at all, as in "" or "+", is not a number.
  bool ok = !digits.empty();
  for (char c : digits) {
    // Stops before n * 10 + digit would pass UINT64_MAX. With n at 1844674407370955161 a last
    // digit of 5 gives exactly the maximum; for a 6 the bound falls to 1844674407370955160 and the
    // value is refused.
    if (c < '0' || c > '9' || n > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10) {
      ok = false;
      break;
    }
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (!ok) return std::unexpected("--" + name + " must be a number");
  return n;
}

std::vector<std::vector<std::string>> shelf_batches(const std::vector<std::string>& paths) {
  std::vector<std::vector<std::string>> batches;
  // An allowance in bytes for the request around the paths; each new batch starts from it again.
  std::size_t size = 64;
  for (const auto& path : paths) {
    // Measured on the JSON text, where a backslash is doubled, plus one for the comma: "C:\a" has
    // 4 characters and costs 8.
    const std::size_t cost = dump_json(Json(path)).size() + 1;
    // Only a batch that holds something is closed, so a path over the limit still gets a batch of
    // its own. At a cost of 200 each, 19 paths fit (64 + 3,800 = 3,864) and the 20th, making
    // 4,064, starts the next batch.
    if (!batches.empty() && !batches.back().empty() && (size + cost > 4032 || batches.back().size() >= 32)) {
      batches.emplace_back();
      size = 64;
    }
    if (batches.empty()) batches.emplace_back();
    batches.back().push_back(path);
    size += cost;
  }
  return batches;
}

std::optional<int> run_agent_cli(const std::vector<std::string>& args, const AgentCliIo& io) {
  const std::string mode = args.empty() ? std::string() : args[0];
  if (mode == "hook") {
    // The input is read whole before the word is looked at, so the agent never blocks writing it.
    const std::string input = io.read_input ? io.read_input() : std::string();
    if (const auto out = run_hook_mode(input, {args.begin() + 1, args.end()}, io.send)) io.out(*out);
    return 0;
  }
  if (mode == "--watch-state") {
    io.out("off\n");
    return 0;
  }
  if (mode == "shelf") return run_shelf_client(args, io);
  if (mode == "ask" || mode == "signal") return run_signal_or_ask(args, io);
  io.err(std::string(kUsage) + "\n");
  return 3;
}

}  // namespace velmoth
