/*
 * Holds one process-wide item list that the standin setters replace or mark broken and the query
 * hands out, under one mutex.
 */
#include "platform/apps_folder.hpp"

#include <mutex>

#include "platform/standin/apps_folder_control.hpp"

namespace velmoth::platform {
namespace {

std::mutex g_mutex;
std::vector<AppsFolderItem> g_items;
bool g_broken = false;

}  // namespace

std::expected<std::vector<AppsFolderItem>, HResult> apps_folder_items() {
  if (!com_apartment()) return std::unexpected(kCO_E_NOTINITIALIZED);
  std::lock_guard lock(g_mutex);
  if (g_broken) return std::unexpected(kE_FAIL);
  // The copy is made before the lock is released, so later replacements never touch the caller's
  // list.
  return g_items;
}

namespace standin {

void set_apps_folder_items(std::vector<AppsFolderItem> items) {
  std::lock_guard lock(g_mutex);
  g_items = std::move(items);
  // Even an empty list ends the broken state.
  g_broken = false;
}

void break_apps_folder() {
  std::lock_guard lock(g_mutex);
  g_broken = true;
}

}  // namespace standin
}  // namespace velmoth::platform
