#include "platform/thread.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "base/text.hpp"
#include "base/threads.hpp"

namespace velmoth::platform {
namespace {

// The descriptions by thread id. A thread that ended keeps its entry until its id names a new
// thread, which replaces it when it is named. Never destroyed: the shared runtime's threads are
// never joined, and one still starting while the process exits names itself after the static
// objects are gone.
struct Descriptions {
  std::mutex mutex;
  std::map<std::uint32_t, std::string> by_id;
};
Descriptions& descriptions() {
  static auto* table = new Descriptions;
  return *table;
}

}  // namespace

void set_os_thread_name(const std::string& name) {
  // Linux refuses names past 15 bytes; keep the head, the full name is the description.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  Descriptions& table = descriptions();
  std::lock_guard lock(table.mutex);
  table.by_id[static_cast<std::uint32_t>(::gettid())] = name;
}

std::optional<std::vector<ThreadEntry>> toolhelp_thread_snapshot() {
  std::error_code ec;
  std::filesystem::directory_iterator it("/proc/self/task", ec);
  if (ec) return std::nullopt;
  const auto pid = static_cast<std::uint32_t>(::getpid());
  std::vector<ThreadEntry> out;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    char* end = nullptr;
    const unsigned long tid = std::strtoul(name.c_str(), &end, 10);
    if (end && *end == '\0' && tid != 0) out.push_back({static_cast<std::uint32_t>(tid), pid});
  }
  return out;
}

std::optional<std::u16string> get_thread_description(std::uint32_t thread_id) {
  std::error_code ec;
  if (!std::filesystem::exists("/proc/self/task/" + std::to_string(thread_id), ec)) return std::nullopt;
  Descriptions& table = descriptions();
  std::lock_guard lock(table.mutex);
  const auto found = table.by_id.find(thread_id);
  if (found == table.by_id.end() || found->second.empty()) return std::nullopt;
  return to_utf16(found->second);
}

void install_thread_naming() { set_os_thread_namer(&set_os_thread_name); }

bool begin_background_mode() {
  // On Linux a thread's nice value is its own: PRIO_PROCESS with the thread id.
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19) == 0;
}

}  // namespace velmoth::platform
