#include "apps/app_watchers.hpp"

#include <mutex>
#include <optional>

#include "apps/recent_for_app.hpp"
#include "apps/shortcut_app_ids.hpp"
#include "apps/taskbar_pins.hpp"
#include "base/panic.hpp"

namespace velmoth {
namespace {

// Between the first two steps only: the set-up's sender and the receiver for the scan thread.
std::mutex g_mutex;
std::optional<WakeSender> g_sender;
std::optional<WakeReceiver> g_receiver;

}  // namespace

std::expected<void, std::string> start_shortcut_watchers() {
  auto [tx, rx] = make_wake_channel();
  std::expected<void, std::string> result;
  for (const auto& folder : shortcut_folders()) {
    auto t = spawn_thread("velmoth-watch", [folder, tx] { watch_folder(folder, tx); });
    if (t)
      t->detach();
    else if (result)
      result = std::unexpected(t.error());
  }
  std::lock_guard lock(g_mutex);
  g_sender = std::move(tx);
  g_receiver = std::move(rx);
  return result;
}

std::expected<void, std::string> start_shortcut_scan(std::function<void()> published) {
  std::optional<WakeReceiver> rx;
  {
    std::lock_guard lock(g_mutex);
    rx = std::move(g_receiver);
    g_receiver.reset();
    g_sender.reset();
  }
  if (!rx) rx = make_wake_channel().second;  // no watchers: one scan, then the thread ends
  auto t =
      spawn_thread("velmoth-lnk-scan", [rx = std::move(*rx), published = std::move(published)]() mutable {
        // Answers cached before the scan may name app ids the map no longer has.
        scan_shortcut_app_ids(std::move(rx), shortcut_folders, [&published] {
          clear_recent_cache();
          if (published) published();
        });
      });
  if (!t) return std::unexpected(t.error());
  t->detach();
  return {};
}

std::expected<void, std::string> start_pins_watcher(std::function<void()> changed) {
  const auto folder = pinned_taskbar_folder();
  if (!folder) return {};
  auto t = spawn_thread("velmoth-watch", [folder = *folder, changed = std::move(changed)] {
    watch_pins_folder(folder, changed);
  });
  if (!t) return std::unexpected(t.error());
  t->detach();
  return {};
}

}  // namespace velmoth
