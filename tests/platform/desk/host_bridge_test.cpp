// The web-view host's windows on the desk: made through the host seam, changed by the
// program, and reported back to the host.
#include <gmock/gmock.h>

#include "desk_fixture.hpp"
#include "platform/process.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/webview/host_desk.hpp"

namespace velmoth::platform::desk {
namespace {

using ::testing::ElementsAre;

using HostBridge = DeskTest;

TEST_F(HostBridge, HostWindowsLiveOnTheDeskAndTheHostHearsOfTheProgramsChanges) {
  auto host = webview_host::make_host_desk();
  std::mutex mu;
  std::vector<Hwnd> told;
  host->set_window_observer([&](Hwnd h) {
    std::lock_guard<std::mutex> g(mu);
    told.push_back(h);
  });

  const Hwnd bar = host->add_window("bar", "Velmoth", {{660, 1000, 600, 80}, true, false, false, true});
  ASSERT_NE(bar, 0);
  EXPECT_EQ(get_class_name(bar), "VelmothWebView");
  EXPECT_TRUE(is_window_visible(bar));
  EXPECT_EQ(get_window_rect(bar), (Rect{660, 1000, 1260, 1080}));
  EXPECT_EQ(get_window_long(bar, kGWL_EXSTYLE) & kWS_EX_TOPMOST, kWS_EX_TOPMOST);
  EXPECT_EQ(get_window_thread_process_id(bar).process_id, current_process_id());
  {
    std::lock_guard<std::mutex> g(mu);
    told.clear();  // the host's own changes are no news to it
  }

  // The window-events thread places the bar: the host hears of it on that thread.
  std::thread([&] { set_window_pos(bar, kHWND_TOPMOST, 660, 960, 600, 80, kSWP_NOACTIVATE); }).join();
  {
    std::lock_guard<std::mutex> g(mu);
    EXPECT_THAT(told, ElementsAre(bar));
    told.clear();
  }
  ASSERT_TRUE(host->window_state(bar));
  EXPECT_EQ(host->window_state(bar)->rect.y, 960);

  // An asynchronous hide from another thread lands when the owning thread takes messages.
  std::thread([&] { show_window_async(bar, kSW_HIDE); }).join();
  EXPECT_TRUE(is_window_visible(bar));
  Msg m;
  peek_message(m);
  EXPECT_FALSE(is_window_visible(bar));
  {
    std::lock_guard<std::mutex> g(mu);
    EXPECT_THAT(told, ElementsAre(bar));
  }

  // The browser shows and moves it: the desk follows without telling the host back.
  host->update_window(bar, {{0, 0, 600, 80}, true, false, false, true});
  EXPECT_EQ(get_window_rect(bar), (Rect{0, 0, 600, 80}));
  EXPECT_TRUE(is_window_visible(bar));

  // Another program closes a window of ours on the desk: the host hears of it and finds it gone.
  const Hwnd top = host->add_window("top", "Velmoth top", {{660, 0, 600, 44}, true, false, false, true});
  {
    std::lock_guard<std::mutex> g(mu);
    told.clear();
  }
  control::close_window(top);
  {
    std::lock_guard<std::mutex> g(mu);
    EXPECT_THAT(told, ElementsAre(top));
  }
  EXPECT_EQ(host->window_state(top), std::nullopt);

  host->set_window_observer(nullptr);
  host->remove_window(bar);
  EXPECT_FALSE(is_window(bar));
  EXPECT_EQ(host->window_state(bar), std::nullopt);
}

TEST_F(HostBridge, MonitorsComePrimaryFirstWithTheirWorkAreas) {
  control::plug_monitor({"\\\\.\\DISPLAY0", {-1280, 0, 0, 1024}, false, 1.25});
  auto host = webview_host::make_host_desk();
  const auto monitors = host->monitors();
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_EQ(monitors[0].name, "\\\\.\\DISPLAY1");
  EXPECT_EQ(monitors[0].work_height, 1032u);
  EXPECT_EQ(monitors[1].x, -1280);
  EXPECT_EQ(monitors[1].scale, 1.25);
}

}  // namespace
}  // namespace velmoth::platform::desk
