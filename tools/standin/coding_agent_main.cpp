// A stand-in coding agent for tests: it writes the files a Claude Code or Codex session writes
// under a profile folder, as its standard input tells it, and lives until told to end. Tests copy
// it as "claude", "codex" or "node", so that process snapshots name it claude.exe and so on.
//
//   coding_agent [--profile DIR] [--session ID] [any further arguments, ignored]
//   coding_agent --run FILE   only runs FILE's program (below) to its end, then exits
//
// With --profile and --session it first writes DIR/.claude/sessions/<pid>.json with its own pid,
// the session id, its creation time (Windows file time) and its folder. Then it prints "ready"
// and reads commands, one per line:
//   append REL<TAB>TEXT   appends TEXT and a line feed to DIR/REL (folders made as needed);
//                         "\n" inside TEXT is written as a line feed
//   run FILE              starts the program FILE describes as its own child and answers at
//                         once; when the child ends its result is written (see --run)
//   end                   exits with code 0 (so does the end of standard input)
// After each command it prints "ok".
//
// A run FILE is a JSON object {"program": host path, "args": [...], "input": text, "out": host
// path}: the program gets the input on standard input (then its end), and {"code", "out", "err"}
// goes to "out" (written whole under another name, then renamed) once it has ended. This is how
// tests start a hook as the child of a program named "node", "codex" or "powershell".
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "base/json.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/processes_view.hpp"

namespace {

void run_file(const std::string& file) {
  namespace fs = std::filesystem;
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto job = velmoth::parse_json(text);
  if (!job || !job->is_object()) return;
  velmoth::platform::StartInfo info;
  info.program = velmoth::platform::to_windows_path(job->value("program", ""));
  for (const auto& a : job->value("args", velmoth::Json::array())) info.args.push_back(a.get<std::string>());
  info.std_in = velmoth::platform::StdHandle::Pipe;
  info.std_out = velmoth::platform::StdHandle::Pipe;
  info.std_err = velmoth::platform::StdHandle::Pipe;
  velmoth::Json result = {{"code", nullptr}, {"out", ""}, {"err", ""}};
  if (auto p = velmoth::platform::start_process(info)) {
    (void)p->stdin_pipe().write(job->value("input", ""));
    p->stdin_pipe().close();
    std::string err;
    std::thread errs([&] { err = p->stderr_pipe().read_all().value_or(""); });
    result["out"] = p->stdout_pipe().read_all().value_or("");
    errs.join();
    p->wait();
    result["err"] = err;
    if (const auto code = p->exit_code()) result["code"] = *code;
  }
  const std::string out = job->value("out", "");
  std::ofstream(out + ".part", std::ios::binary) << velmoth::dump_json(result);
  fs::rename(out + ".part", out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--run") {
    run_file(argv[2]);
    return 0;
  }
  std::string profile;
  std::string session;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--profile")
      profile = argv[++i];
    else if (arg == "--session")
      session = argv[++i];
  }
  namespace fs = std::filesystem;
  const auto pid = static_cast<std::uint32_t>(::getpid());
  if (!profile.empty() && !session.empty()) {
    std::int64_t created_ms = 0;
    if (auto h = velmoth::platform::open_process_query(velmoth::platform::kPROCESS_QUERY_LIMITED_INFORMATION,
                                                       false, pid))
      created_ms = velmoth::platform::get_process_creation_ms(*h).value_or(0);
    const std::uint64_t file_time = (static_cast<std::uint64_t>(created_ms) + 11644473600000ULL) * 10000ULL;
    fs::create_directories(fs::path(profile) / ".claude" / "sessions");
    std::ofstream(fs::path(profile) / ".claude" / "sessions" / (std::to_string(pid) + ".json"))
        << "{\"pid\":" << pid << ",\"sessionId\":\"" << session << "\",\"procStart\":" << file_time
        << ",\"cwd\":\"\",\"name\":\"\"}";
  }
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "end") break;
    if (line.starts_with("append ")) {
      const std::size_t tab = line.find('\t');
      if (tab != std::string::npos && !profile.empty()) {
        const fs::path path = fs::path(profile) / line.substr(7, tab - 7);
        fs::create_directories(path.parent_path());
        std::string text = line.substr(tab + 1);
        for (std::size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at + 1))
          text.replace(at, 2, "\n");
        std::ofstream(path, std::ios::app | std::ios::binary) << text << "\n";
      }
    }
    if (line.starts_with("run ")) std::thread(run_file, line.substr(4)).detach();
    std::cout << "ok" << std::endl;
  }
  return 0;
}
