// A stand-in coding agent for tests: it writes the files a Claude Code or Codex session writes
// under a profile folder, as its standard input tells it, and lives until told to end. Tests copy
// it as "claude", "codex" or "node", so that process snapshots name it claude.exe and so on.
//
//   coding_agent [--profile DIR] [--session ID] [any further arguments, ignored]
//
// With --profile and --session it first writes DIR/.claude/sessions/<pid>.json with its own pid,
// the session id, its creation time (Windows file time) and its folder. Then it prints "ready"
// and reads commands, one per line:
//   append REL<TAB>TEXT   appends TEXT and a line feed to DIR/REL (folders made as needed);
//                         "\n" inside TEXT is written as a line feed
//   end                   exits with code 0 (so does the end of standard input)
// After each command it prints "ok".
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/process.hpp"
#include "platform/processes_view.hpp"

int main(int argc, char** argv) {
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
    if (auto h = velmoth::platform::open_process_query(velmoth::platform::PROCESS_QUERY_LIMITED_INFORMATION,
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
    std::cout << "ok" << std::endl;
  }
  return 0;
}
