// The stand-in taskkill.exe: ends processes by id, and with /T the whole tree below each,
// found through the host's process table (each process's parent in /proc/<pid>/stat).
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/standin/system32.hpp"

namespace velmoth::platform::standin {
namespace {

// Parent of every host process now running.
std::multimap<int, int> children_by_parent() {
  // Keyed by parent: process 20 started by process 10 is stored as 10 -> 20.
  std::multimap<int, int> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Only the all-digit entries of /proc are processes.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process can end between the listing and this read; it is then left out.
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": the command may hold blanks and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    // For "7 (a) b) S 3" the last parenthesis leaves " S 3", so the state is S and the parent 3.
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    int parent = 0;
    if (rest >> state >> parent) out.emplace(parent, std::atoi(name.c_str()));
  }
  return out;
}

void collect_tree(const std::multimap<int, int>& tree, int pid, std::set<int>& into) {
  // A pid already collected ends the descent, so a loop in the table cannot recurse for ever.
  if (!into.insert(pid).second) return;
  auto [from, to] = tree.equal_range(pid);
  for (auto it = from; it != to; ++it) collect_tree(tree, it->second, into);
}

}  // namespace

int taskkill_main(const std::vector<std::string>& args, std::string& out, std::string& err) {
  std::vector<int> pids;
  bool tree = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    // Options match in either case; only the copy is changed, so an error can quote the argument
    // as it was typed.
    for (char& c : a) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (a == "/T") {
      tree = true;
    } else if (a == "/F") {
    } else if (a == "/PID" && i + 1 < args.size()) {
      const std::string& v = args[++i];
      // Nine digits at most keep the number within an int: 999999999 is below 2147483647.
      if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 9) {
        err = "ERROR: Invalid argument/option - '" + v + "'.\n";
        return 1;
      }
      pids.push_back(std::atoi(v.c_str()));
    } else {
      err = "ERROR: Invalid argument/option - '" + args[i] + "'.\n";
      return 1;
    }
  }
  if (pids.empty()) {
    err = "ERROR: Invalid syntax.\n";
    return 1;
  }
  int code = 0;
  // Read once, before the first kill: the children of a dead process get a new parent, and a later
  // scan would no longer find them under the old one.
  const auto table = tree ? children_by_parent() : std::multimap<int, int>{};
  for (int pid : pids) {
    // Signal 0 sends nothing and only tests the target. A pid of 0 has to be refused first, since
    // kill would take it as the caller's own process group.
    if (pid <= 0 || ::kill(pid, 0) != 0) {
      err += "ERROR: The process \"" + std::to_string(pid) + "\" not found.\n";
      // The remaining pids are still handled, and the code stays 128 even if they all end.
      code = 128;
      continue;
    }
    std::set<int> victims;
    if (tree)
      collect_tree(table, pid, victims);
    else
      victims.insert(pid);
    // SIGKILL goes out with or without /F, in ascending order of pid rather than parent first.
    for (int v : victims)
      if (::kill(v, SIGKILL) == 0)
        out += "SUCCESS: The process with PID " + std::to_string(v) + " has been terminated.\n";
  }
  return code;
}

}  // namespace velmoth::platform::standin
