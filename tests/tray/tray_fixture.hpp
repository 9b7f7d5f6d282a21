// What the tray tests share: a fresh desk whose Explorer keeps its taskbar hidden (as while the
// program replaces it), so that the program's tray host comes first among the "Shell_TrayWnd"
// windows; the host started with outlets that catch every "tray" list and window-event kind;
// and a latch that waits for the next list.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/message.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/desk/tray_control.hpp"
#include "platform/standin/version_info_control.hpp"
#include "platform/window.hpp"
#include "support/standin_fixture.hpp"
#include "tray/tray_entries.hpp"
#include "tray/tray_host.hpp"

namespace velmoth::test {

namespace control = platform::desk::control;

// The "tray" lists and window-event kinds the host sent, taken in order.
class TrayCatcher {
 public:
  void list(const Json& l) {
    std::lock_guard lock(mutex_);
    lists_.push_back(l);
    cv_.notify_all();
  }
  void kind(WindowEventMessage k) {
    std::lock_guard lock(mutex_);
    kinds_.push_back(k);
    cv_.notify_all();
  }
  // The next list sent (null when none came within 10 s).
  Json next_list() {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::seconds(10), [&] { return !lists_.empty(); })) return nullptr;
    Json l = lists_.front();
    lists_.pop_front();
    return l;
  }
  bool wait_kinds(WindowEventMessage k, std::size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] {
      return static_cast<std::size_t>(std::count(kinds_.begin(), kinds_.end(), k)) >= n;
    });
  }
  std::size_t kinds(WindowEventMessage k) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(kinds_.begin(), kinds_.end(), k));
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Json> lists_;
  std::vector<WindowEventMessage> kinds_;
};

// The tray host on a fresh desk; `build` is the Windows build it reads.
class TrayHostFixture {
 public:
  std::uint32_t build = 22631;
  TrayCatcher caught;
  platform::Hwnd host = 0;

  void start(FreshMachine& machine) {
    control::set_machine_dir(machine.host("machine"));
    control::reset();
    std::filesystem::create_directories(machine.velmoth());
    control::show(control::explorer_tray(), platform::kSW_HIDE);
    platform::standin::clear_version_resources();
    reset_tray_state();
    TrayHostOutlets out;
    out.emit_tray = [this](const Json& l) { caught.list(l); };
    out.windows_build = [this] { return build; };
    out.idle_ms = [] { return 0u; };
    out.send_window_event = [this](WindowEventMessage k) { caught.kind(k); };
    ASSERT_TRUE(start_tray_host(std::move(out)));
    host = wait_tray_host_ready();
    ASSERT_NE(host, 0);
    control::settle();  // Explorer's hidden taskbar goes to the bottom
    ASSERT_EQ(platform::find_window_ex(0, 0, std::string("Shell_TrayWnd"), std::nullopt), host);
  }
  void stop() { stop_tray_host_for_test(); }
};

inline std::string log_of(FreshMachine& machine) { return read_host(machine.velmoth("velmoth.log")); }

inline std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace velmoth::test
