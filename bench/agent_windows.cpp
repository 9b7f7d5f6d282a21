// What the dock's agent_windows costs: 10 Claude Code sessions on a machine of 1,000 processes
// (the host's own besides), 40 of them node.exe with 8 KiB command lines. Each session's agent is
// a node.exe under a shell under a terminal window of its own; half the sessions have a session
// file that names their agent, the other half are found by the process search. Prints the median
// of a cold call (empty cache: every session searched; target under 100 ms) and of a warm call
// (every window cached and alive; target under 1 ms), with the windows each answered.
//
//   bench_agent_windows [runs (20)]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "agents/agent_commands.hpp"
#include "agents/session_monitor.hpp"
#include "agents/session_scan.hpp"
#include "platform/env.hpp"
#include "platform/paths.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/processes_view_control.hpp"
#include "platform/window.hpp"

namespace {

using namespace velmoth;
namespace standin = platform::standin;
namespace control = platform::desk::control;

constexpr int kSessions = 10;
constexpr int kProcesses = 1000;
constexpr int kNodes = 40;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A command line of 4,096 UTF-16 units (8 KiB), as a node process of a big tool holds it.
std::string node_command_line(const std::string& tool) {
  std::string line = "\"C:\\Program Files\\nodejs\\node.exe\" \"C:\\Users\\dev\\AppData\\Roaming\\npm\\" +
                     tool + "\\cli.js\" --flags ";
  while (line.size() < 4096) line += "--opt" + std::to_string(line.size()) + " ";
  line.resize(4096);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const char* tmpdir = std::getenv("TMPDIR");
  const fs::path root = fs::path(tmpdir != nullptr && *tmpdir == '/' ? tmpdir : "/tmp") /
                        ("larkspan-bench-agent-windows-" + std::to_string(std::random_device{}()));
  fs::create_directories(root / "machine");
  fs::create_directories(root / "home/.claude/sessions");
  platform::set_env("LARKSPAN_STANDIN", (root / "machine").string());
  platform::set_env("USERPROFILE", (root / "home").string());
  platform::init_environment();
  control::set_machine_dir((root / "machine").string());
  control::reset(platform::desk::empty_scenario());

  // A terminal window per session (each its own program), and 40 windows of other programs.
  std::vector<std::uint32_t> terminal_pids;
  for (int i = 0; i < kSessions; ++i) {
    control::FakeWindow w;
    w.exe = "C:\\Apps\\term" + std::to_string(i) + "\\terminal.exe";
    w.class_name = "TerminalWindow";
    w.title = "project-" + std::to_string(i) + " - Terminal";
    const platform::Hwnd h = control::open_window(w);
    terminal_pids.push_back(platform::get_window_thread_process_id(h).process_id);
  }
  for (int i = 0; i < 40; ++i) {
    control::FakeWindow w;
    w.exe = "C:\\Apps\\app" + std::to_string(i % 20) + ".exe";
    w.title = "Document " + std::to_string(i);
    control::open_window(w);
  }

  // The machine's further processes beside the desk's: per session a shell and its agent
  // (node.exe), 30 more node.exe of other tools in other folders, and the rest plain programs.
  const auto desk_list = standin::simulated_processes_source();
  std::map<std::uint32_t, standin::SimulatedProcess> extra;
  const std::uint32_t base = terminal_pids.front() + 100'000;
  const std::int64_t created_ms = 1'700'000'000'000;
  std::uint32_t next = base;
  const auto add = [&](std::uint32_t parent, const std::string& image) {
    const std::uint32_t pid = next;
    next += 4;
    extra[pid] = standin::SimulatedProcess{pid, parent, image, "", created_ms, false, false, 0, 0};
    return pid;
  };
  int nodes = 0;
  for (int i = 0; i < kSessions; ++i) {
    const std::string folder = "C:\\work\\project-" + std::to_string(i);
    const std::uint32_t shell =
        add(terminal_pids[static_cast<std::size_t>(i)], "C:\\Windows\\System32\\cmd.exe");
    const std::uint32_t agent = add(shell, "C:\\Program Files\\nodejs\\node.exe");
    ++nodes;
    standin::set_simulated_process_parameters(agent, folder + "\\", node_command_line("claude-code"));
    const std::string id = "s" + std::to_string(i);
    session_folders().lock()->emplace(id, std::pair{folder, true});
    claude_session_ids().lock()->emplace(id, "claude-" + id);
    current_sessions().lock()->push_back(
        AgentSession{id, "Claude", "project", "project", {}, "", "waiting", 0});
    if (i % 2 == 0)
      std::ofstream(root / "home/.claude/sessions" / (std::to_string(agent) + ".json"))
          << R"({"pid":)" << agent << R"(,"sessionId":"claude-)" << id << R"(","procStart":0,"cwd":")"
          << "C:\\\\work\\\\project-" << i << R"(","name":"session )" << i << "\"}";
  }
  while (nodes < kNodes) {
    const std::uint32_t pid = add(terminal_pids.front(), "C:\\Program Files\\nodejs\\node.exe");
    standin::set_simulated_process_parameters(pid, "C:\\work\\tool-" + std::to_string(nodes) + "\\",
                                              node_command_line("tool-" + std::to_string(nodes)));
    ++nodes;
  }
  const std::size_t on_desk = desk_list().size();
  while (extra.size() + on_desk < kProcesses)
    add(terminal_pids.back(), "C:\\Windows\\System32\\svc" + std::to_string(extra.size() % 50) + ".exe");
  standin::set_simulated_processes(
      [&] {
        auto out = desk_list();
        for (const auto& [pid, p] : extra) out.push_back(p);
        return out;
      },
      [&](std::uint32_t pid) -> std::optional<standin::SimulatedProcess> {
        if (auto it = extra.find(pid); it != extra.end()) return it->second;
        for (const auto& p : desk_list())
          if (p.pid == pid) return p;
        return std::nullopt;
      });

  const auto timed = [] {
    const auto began = std::chrono::steady_clock::now();
    const Json answer = agent_windows_answer();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    return std::pair{ms, answer.size()};
  };
  // An empty session list empties the cache, so the next call searches every session again.
  const auto forget = [] {
    const auto sessions = *current_sessions().lock();
    current_sessions().lock()->clear();
    agent_windows_answer();
    *current_sessions().lock() = sessions;
  };

  std::printf("processes %zu simulated (node.exe %d), sessions %d\n", extra.size() + on_desk, kNodes,
              kSessions);
  std::vector<double> cold_ms, warm_ms;
  std::size_t cold_found = 0, warm_found = 0;
  for (int i = 0; i < runs; ++i) {
    forget();
    const auto [ms, found] = timed();
    cold_ms.push_back(ms);
    cold_found = found;
  }
  for (int i = 0; i < runs; ++i) {
    const auto [ms, found] = timed();
    warm_ms.push_back(ms);
    warm_found = found;
  }
  std::printf("cold call: median %.2f ms (target < 100), %zu windows\n", median(cold_ms), cold_found);
  std::printf("warm call: median %.3f ms (target < 1), %zu windows\n", median(warm_ms), warm_found);
  std::error_code ec;
  fs::remove_all(root, ec);
  return cold_found == kSessions && warm_found == kSessions ? 0 : 1;
}
