// Windows on the simulated desktop: z-order and the topmost band, showing (also the
// asynchronous forms), queries, the foreground lock.
#include <gmock/gmock.h>

#include "desk_fixture.hpp"
#include "platform/process.hpp"

namespace velmoth::platform::desk {
namespace {

using ::testing::ElementsAre;

std::vector<Hwnd> enumerated() {
  std::vector<Hwnd> out;
  enum_windows([&](Hwnd h) {
    out.push_back(h);
    return true;
  });
  return out;
}

// The enumerated order restricted to the given windows.
std::vector<Hwnd> order_of(std::initializer_list<Hwnd> among) {
  std::vector<Hwnd> out;
  for (Hwnd h : enumerated())
    if (std::find(among.begin(), among.end(), h) != among.end()) out.push_back(h);
  return out;
}

using Windows = DeskTest;

TEST_F(Windows, ZOrderKeepsTheTopmostBandAboveEveryOtherWindow) {
  const Hwnd tray = control::explorer_tray();
  const Hwnd a = open("C:\\Apps\\a.exe", "A");
  const Hwnd b = open("C:\\Apps\\b.exe", "B");
  // New windows open at the top of the ordinary band, under Explorer's topmost taskbar.
  EXPECT_THAT(order_of({tray, a, b}), ElementsAre(tray, b, a));
  EXPECT_EQ(get_window_long(tray, kGWL_EXSTYLE) & kWS_EX_TOPMOST, kWS_EX_TOPMOST);

  ASSERT_TRUE(set_window_pos(a, kHWND_TOPMOST, 0, 0, 0, 0, kSWP_NOMOVE | kSWP_NOSIZE | kSWP_NOACTIVATE));
  EXPECT_THAT(order_of({tray, a, b}), ElementsAre(a, tray, b));
  EXPECT_EQ(get_window_long(a, kGWL_EXSTYLE) & kWS_EX_TOPMOST, kWS_EX_TOPMOST);

  // HWND_TOP keeps a window in its band: b stays under both topmost windows.
  set_window_pos(b, kHWND_TOP, 0, 0, 0, 0, kSWP_NOMOVE | kSWP_NOSIZE | kSWP_NOACTIVATE);
  EXPECT_THAT(order_of({tray, a, b}), ElementsAre(a, tray, b));

  // Placed under an ordinary window, a topmost window leaves the band.
  set_window_pos(a, b, 0, 0, 0, 0, kSWP_NOMOVE | kSWP_NOSIZE | kSWP_NOACTIVATE);
  EXPECT_THAT(order_of({tray, a, b}), ElementsAre(tray, b, a));
  EXPECT_EQ(get_window_long(a, kGWL_EXSTYLE) & kWS_EX_TOPMOST, 0);

  set_window_pos(tray, kHWND_NOTOPMOST, 0, 0, 0, 0, kSWP_NOMOVE | kSWP_NOSIZE | kSWP_NOACTIVATE);
  EXPECT_THAT(order_of({tray, a, b}), ElementsAre(tray, b, a));  // top of the ordinary band
  set_window_pos(tray, kHWND_BOTTOM, 0, 0, 0, 0, kSWP_NOMOVE | kSWP_NOSIZE | kSWP_NOACTIVATE);
  EXPECT_THAT(order_of({tray, a, b}), ElementsAre(b, a, tray));

  // GW_HWNDPREV walks up the same order EnumWindows gives.
  const std::vector<Hwnd> all = enumerated();
  Hwnd h = all.back();
  std::vector<Hwnd> walked{h};
  while ((h = get_window(h, kGW_HWNDPREV)) != 0) walked.insert(walked.begin(), h);
  EXPECT_EQ(walked, all);
}

TEST_F(Windows, QueriesAnswerWhatTheProgramsMadeAndNothingForGoneWindows) {
  control::FakeWindow fw;
  fw.exe = "C:\\Windows\\System32\\notepad.exe";
  fw.class_name = "Notepad";
  fw.title = "notes.txt - Notepad";
  fw.rect = {10, 20, 610, 420};
  const Hwnd h = control::open_window(fw);
  const Hwnd owned = [&] {
    control::FakeWindow d = fw;
    d.class_name = "#32770";
    d.title = "Save as";
    d.owner = h;
    return control::open_window(d);
  }();

  EXPECT_EQ(get_class_name(h), "Notepad");
  EXPECT_EQ(get_window_text(h), "notes.txt - Notepad");
  EXPECT_EQ(get_window_rect(h), (Rect{10, 20, 610, 420}));
  EXPECT_EQ(get_ancestor(h, kGA_PARENT), get_desktop_window());
  EXPECT_EQ(get_window(owned, kGW_OWNER), h);
  const auto tp = get_window_thread_process_id(h);
  EXPECT_EQ(control::process_image(tp.process_id), fw.exe);
  EXPECT_NE(tp.thread_id, 0u);
  EXPECT_NE(tp.process_id, current_process_id());
  EXPECT_EQ(find_window_ex(0, 0, std::string("notepad"), std::nullopt), h);  // class without case
  EXPECT_EQ(find_window_ex(0, h, std::string("Notepad"), std::nullopt), 0);

  control::retitle(h, "notes.txt* - Notepad");
  EXPECT_EQ(internal_get_window_text(h), "notes.txt* - Notepad");

  control::show(h, kSW_MINIMIZE);
  EXPECT_TRUE(is_iconic(h));
  EXPECT_TRUE(is_window_visible(h));  // a minimised window is still visible
  EXPECT_EQ(get_window_rect(h)->left, -32000);
  control::show(h, kSW_RESTORE);
  control::show(h, kSW_MAXIMIZE);
  EXPECT_TRUE(is_zoomed(h));
  EXPECT_EQ(get_window_rect(h), get_work_area());
  EXPECT_EQ(get_window_long(h, kGWL_STYLE) & kWS_MAXIMIZE, kWS_MAXIMIZE);

  control::close_window(h);  // the owned dialog goes with it
  EXPECT_FALSE(is_window(h));
  EXPECT_FALSE(is_window(owned));
  EXPECT_EQ(get_class_name(h), "");
  EXPECT_EQ(last_error(), kERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(get_window_rect(h), std::nullopt);
}

TEST_F(Windows, AsynchronousShowTakesEffectWhenTheOwnerTakesItsMessages) {
  const Hwnd tray = control::explorer_tray();
  ASSERT_TRUE(is_window_visible(tray));

  // Another program's window: queued until the program gets to it; a hung one never does.
  ASSERT_TRUE(show_window_async(tray, kSW_HIDE));
  EXPECT_TRUE(is_window_visible(tray));
  control::settle();
  EXPECT_FALSE(is_window_visible(tray));

  control::hang_program(control::explorer_pid(), true);
  ASSERT_TRUE(show_window_async(tray, kSW_SHOWNA));
  ASSERT_TRUE(set_window_pos(tray, kHWND_BOTTOM, 0, 0, 0, 0,
                             kSWP_ASYNCWINDOWPOS | kSWP_NOMOVE | kSWP_NOSIZE | kSWP_NOACTIVATE));
  control::settle();
  EXPECT_FALSE(is_window_visible(tray));  // the caller was not blocked, nothing happened
  control::hang_program(control::explorer_pid(), false);
  control::settle();
  EXPECT_TRUE(is_window_visible(tray));
  EXPECT_EQ(control::z_order().back(), tray);

  // With the desk's own pump on, queued changes happen without anyone settling them.
  control::set_auto_pump(true);
  ASSERT_TRUE(show_window_async(tray, kSW_HIDE));
  EXPECT_TRUE(eventually([&] { return !is_window_visible(tray); }));

  // A window of this program on another thread: carried out by that thread's loop.
  LoopThread loop;
  const Hwnd own = loop.run([] {
    return create_window(WindowSpec{"VelMothTest", "own", kWS_POPUP, 0, {}, 0, 0, {}});
  });
  ASSERT_NE(own, 0);
  ASSERT_TRUE(show_window_async(own, kSW_SHOWNA));
  EXPECT_TRUE(eventually([&] { return is_window_visible(own); }));
}

TEST_F(Windows, ForegroundChangeIsRefusedUnderTheForegroundLock) {
  const Hwnd other = open("C:\\Apps\\editor.exe", "Editor");
  control::set_foreground(other);
  LoopThread loop;
  const Hwnd own = loop.run([] {
    return create_window(WindowSpec{
        "VelMothTest", "settings", kWS_OVERLAPPEDWINDOW | kWS_VISIBLE, 0, {0, 0, 300, 200}, 0, 0, {}});
  });

  EXPECT_FALSE(set_foreground_window(own));
  EXPECT_EQ(last_error(), kERROR_ACCESS_DENIED);
  EXPECT_EQ(get_foreground_window(), other);
  EXPECT_TRUE(control::is_flashing(own));  // the desktop flashes it instead
  FlashInfo stop;
  stop.hwnd = own;
  stop.flags = kFLASHW_STOP;
  flash_window_ex(stop);
  EXPECT_FALSE(control::is_flashing(own));

  // A hot key press gives the program the right to take the foreground.
  ASSERT_TRUE(loop.run([] { return register_hot_key(0, 1, kMOD_CONTROL | kMOD_ALT, 'B'); }));
  ASSERT_TRUE(control::press_hot_key(kMOD_CONTROL | kMOD_ALT, 'B'));
  EXPECT_TRUE(set_foreground_window(own));
  EXPECT_EQ(get_foreground_window(), own);

  // Owning the foreground, the program may move it among its own windows and to others.
  EXPECT_TRUE(set_foreground_window(other));
  EXPECT_FALSE(set_foreground_window(own));  // the other program has it now

  control::set_foreground_lock(false);
  EXPECT_TRUE(set_foreground_window(own));
}

TEST_F(Windows, HidingOrMinimisingTheForegroundWindowActivatesTheNextOne) {
  const Hwnd back = open("C:\\Apps\\a.exe", "Back");
  const Hwnd front = open("C:\\Apps\\b.exe", "Front");
  control::set_foreground(front);
  control::show(front, kSW_MINIMIZE);
  EXPECT_EQ(get_foreground_window(), back);
  control::set_foreground(front);  // the user clicks its button: restored and active
  EXPECT_FALSE(is_iconic(front));
  EXPECT_EQ(get_foreground_window(), front);
  control::close_window(front);
  EXPECT_EQ(get_foreground_window(), back);
}

TEST_F(Windows, WindowsOfAThreadEndWithTheThread) {
  Hwnd own = 0, msg_only = 0;
  {
    LoopThread loop;
    own = loop.run([] { return create_window(WindowSpec{"VelMothTest", "t", kWS_POPUP, 0, {}, 0, 0, {}}); });
    msg_only = loop.run([] {
      return create_window(WindowSpec{"VelMothMsg", "m", 0, 0, {}, 0, kHWND_MESSAGE, {}});
    });
    EXPECT_EQ(find_window_ex(kHWND_MESSAGE, 0, std::string("VelMothMsg"), std::nullopt), msg_only);
    const auto all = enumerated();
    EXPECT_EQ(std::count(all.begin(), all.end(), msg_only), 0);  // never enumerated
    EXPECT_EQ(std::count(all.begin(), all.end(), own), 1);
    EXPECT_FALSE(destroy_window(own));  // only its own thread may
    EXPECT_EQ(last_error(), kERROR_ACCESS_DENIED);
  }
  EXPECT_FALSE(is_window(own));
  EXPECT_FALSE(is_window(msg_only));
}

}  // namespace
}  // namespace velmoth::platform::desk
