// The window and monitor wrappers against the simulated desktop, and the STA worker's pump.
#include <gtest/gtest.h>

#include "core/com_workers.hpp"
#include "core/window_info.hpp"
#include "platform/display.hpp"
#include "platform/message.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/window.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using namespace platform;

class WindowUtilTest : public test::StandinTest {
 protected:
  void SetUp() override {
    desk::control::set_machine_dir(machine.host("machine"));
    desk::Scenario sc = desk::empty_scenario();
    // The second monitor starts where the first ends, at x = 1920, and its top lies at -200, so
    // the tests also cover negative coordinates.
    sc.monitors = {{"\\\\.\\DISPLAY1", {0, 0, 1920, 1080}, true, 1.0},
                   {"\\\\.\\DISPLAY2", {1920, -200, 4480, 1240}, false, 1.5}};
    desk::control::reset(sc);
  }
  static Hwnd open(const std::string& class_name, Rect rect) {
    desk::control::FakeWindow w;
    w.class_name = class_name;
    w.title = "t";
    w.rect = rect;
    return desk::control::open_window(w);
  }
};

TEST_F(WindowUtilTest, ClassNameOfLiveAndDestroyedWindows) {
  const Hwnd h = open("Chrome_WidgetWin_1", {100, 100, 500, 400});
  EXPECT_EQ(window_class_name(h), "Chrome_WidgetWin_1");
  // The name is longer than the buffer on purpose: 64 units less the closing NUL leave 63 of the
  // 80 characters, and the cut name is returned rather than an error.
  const Hwnd long_name = open(std::string(80, 'k'), {100, 100, 500, 400});
  EXPECT_EQ(window_class_name(long_name), std::string(63, 'k')) << "64-unit buffer with its NUL";
  desk::control::close_window(h);
  desk::control::settle();
  // A handle whose window is gone gives an empty name, so callers need no separate check that it
  // is alive.
  EXPECT_EQ(window_class_name(h), "");
}

TEST_F(WindowUtilTest, MonitorOfAWindowAndItsDescription) {
  const Hwnd left = open("A", {100, 100, 500, 400});
  // Lies wholly on the second monitor: x from 2500 to 3000 is within 1920 to 4480, and y from 0 to
  // 600 within -200 to 1240.
  const Hwnd right = open("B", {2500, 0, 3000, 600});
  EXPECT_EQ(window_monitor(left), "\\\\.\\DISPLAY1");
  EXPECT_EQ(window_monitor(right), "\\\\.\\DISPLAY2");
  const auto second = monitor_info(monitor_from_window(right, kMONITOR_DEFAULTTONEAREST));
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, (MonitorRecord{"\\\\.\\DISPLAY2", 1920, -200, 4480, 1240, false}));
  const auto first = monitor_info(monitor_from_window(left, kMONITOR_DEFAULTTONEAREST));
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->primary);
  EXPECT_EQ(monitor_info(0), std::nullopt);
}

TEST_F(WindowUtilTest, StaJobThatPostsToItsThreadsWindowSeesItDispatchedRightAfter) {
  // Shared ownership, because the window procedure keeps using the counter after the job that
  // created the window has returned.
  auto seen = std::make_shared<std::atomic<int>>(0);
  // The window is created in a job on the worker because Windows delivers posted messages on the
  // thread that created the window.
  const auto hwnd = com_wait(com_sta_worker(), [seen] {
    WindowSpec spec;
    spec.class_name = "VelmothStaProbe";
    spec.parent = kHWND_MESSAGE;
    spec.proc = [seen](Hwnd h, std::uint32_t msg, std::uint64_t w, std::int64_t l) -> std::int64_t {
      if (msg == kWM_APP + 7) ++*seen;
      return def_window_proc(h, msg, w, l);
    };
    return create_window(spec);
  });
  // Two checks: that the job gave a result at all, and that the handle in it is not zero.
  ASSERT_TRUE(hwnd && *hwnd);
  const auto during = com_wait(com_sta_worker(), [seen, h = *hwnd] {
    // Posting only queues the message. The procedure runs when the thread pumps its queue, so the
    // count read on the next line is still 0.
    post_message(h, kWM_APP + 7, 0, 0);
    return seen->load();
  });
  EXPECT_EQ(during, 0) << "not while the job runs";
  // Runs as a later job on the same worker, so a count of 1 shows that the queue was pumped
  // between the two jobs.
  EXPECT_EQ(com_wait(com_sta_worker(), [seen] { return seen->load(); }), 1) << "dispatched after the job";
  // A window can be destroyed only by the thread that created it, so this too goes through the
  // worker.
  com_wait(com_sta_worker(), [h = *hwnd] { return destroy_window(h); });
}

}  // namespace
}  // namespace velmoth
