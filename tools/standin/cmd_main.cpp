// cmd.exe of the stand-in machine: the version line the problem report asks for (its logic
// lives in the platform library, platform/standin/system32.hpp), and an interactive shell for
// the terminal: with no arguments, or with /k, it runs the host's /bin/sh interactively. A
// /k command whose last "&&" part is a bare word ("set X=1&& claude") first runs that word, found
// on the host's PATH, as its child, and starts the shell once it has ended.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "platform/env.hpp"
#include "platform/standin/system32.hpp"

extern char** environ;

namespace {

// The program a /k command names last: the word after the last "&&", trimmed.
std::string agent_word(const std::vector<std::string>& args) {
  std::string rest;
  for (std::size_t i = 1; i < args.size(); ++i) rest += (i > 1 ? " " : "") + args[i];
  const std::size_t amp = rest.rfind("&&");
  std::string word(velmoth::trim_white_space(amp == std::string::npos ? rest : rest.substr(amp + 2)));
  if (word.starts_with("set ") || word.find(' ') != std::string::npos) return {};
  return word;
}

int interactive(const std::string& agent) {
  if (!agent.empty()) {
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(agent.c_str()), nullptr};
    if (::posix_spawnp(&pid, agent.c_str(), nullptr, nullptr, argv, environ) == 0) {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0) {
      }
    } else {
      std::fprintf(stderr, "'%s' is not recognized as an internal or external command.\n", agent.c_str());
    }
  }
  ::execl("/bin/sh", "sh", "-i", static_cast<char*>(nullptr));
  return 127;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return interactive({});
  if (velmoth::ascii_lower(args[0]) == "/k") return interactive(agent_word(args));
  velmoth::platform::init_environment();
  std::string out, err;
  const int code = velmoth::platform::standin::cmd_main(args, out, err);
  std::fputs(out.c_str(), stdout);
  std::fputs(err.c_str(), stderr);
  return code;
}
