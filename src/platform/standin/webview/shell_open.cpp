// The stand-in's default handler for addresses: it records and logs them. Opening a real
// browser on this machine would reach for a network that is not there.
#include "platform/shell_open.hpp"

#include <mutex>

#include "core/log.hpp"

namespace velmoth::platform {
namespace {
std::mutex g_mutex;
std::vector<std::string> g_opened;
}  // namespace

void shell_open_url(const std::string& url) {
  {
    std::lock_guard lock(g_mutex);
    g_opened.push_back(url);
  }
  log_line("shell: open " + url);
}

std::vector<std::string> shell_opened_urls() {
  std::lock_guard lock(g_mutex);
  return g_opened;
}

}  // namespace velmoth::platform
