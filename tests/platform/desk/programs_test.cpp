// Other programs' windows seen from outside: their window menus as another program reads them,
// and ending a program (TerminateProcess), which an elevated program refuses to a normal one.
#include <gmock/gmock.h>

#include "desk_fixture.hpp"
#include "platform/processes_view.hpp"
#include "platform/system_menu.hpp"
#include "platform/wide_text.hpp"

namespace velmoth::platform::desk {
namespace {

using Programs = DeskTest;

// Reads one item's text into a buffer of `units` UTF-16 units. The buffer starts full of '#', so a
// NUL at index n can only have been written by the call. n counts the text without its NUL; zero
// or less gives an empty string.
std::string item_text(Hmenu menu, std::uint32_t item, std::uint32_t flags, std::size_t units = 128) {
  std::vector<char16_t> buffer(units, u'#');
  const int n = get_menu_string(menu, item, buffer, flags);
  if (n > 0) {
    EXPECT_EQ(buffer[static_cast<std::size_t>(n)], u'\0');
  }
  return from_utf16_lossy(std::u16string_view(buffer.data(), static_cast<std::size_t>(std::max(n, 0))));
}

// One menu handle is fetched once and used to the end: the menu is changed, reverted and lost with
// its window behind it, and each step reads the result through that same handle.
TEST_F(Programs, WindowMenusAreReadByPositionOrCommandAndKeepTheStatesTheProgramLeft) {
  const Hwnd w = open("C:\\Apps\\edit.exe", "Edit");
  const Hmenu menu = get_system_menu(w, false);
  ASSERT_NE(menu, 0);
  ASSERT_EQ(get_menu_item_count(menu), 7);
  EXPECT_EQ(get_menu_item_id(menu, 0), kSC_RESTORE);
  EXPECT_EQ(get_menu_item_id(menu, 5), 0u) << "separator";
  // Seven items have positions 0 to 6, so 7 is the first past the end. The same value answers for
  // a pop-up item, as "Tools" shows below.
  EXPECT_EQ(get_menu_item_id(menu, 7), kMenuItemIsPopup) << "past the end";
  EXPECT_EQ(item_text(menu, 6, kMF_BYPOSITION), "&Close\tAlt+F4");
  EXPECT_EQ(item_text(menu, kSC_CLOSE, kMF_BYCOMMAND), "&Close\tAlt+F4");
  // Four units leave room for three characters and the NUL, so "&Close" is cut to "&Cl".
  EXPECT_EQ(item_text(menu, 6, kMF_BYPOSITION, 4), "&Cl") << "cut to the buffer, NUL last";
  EXPECT_EQ(get_menu_state(menu, kSC_RESTORE, kMF_BYCOMMAND), kMF_GRAYED);
  // Maximising does not bring the menu up to date: only opening it would.
  control::show(w, kSW_MAXIMIZE);
  EXPECT_EQ(get_menu_state(menu, 0, kMF_BYPOSITION), kMF_GRAYED);
  EXPECT_EQ(get_menu_state(menu, 9, kMF_BYPOSITION), kNoMenuItem);

  // The whole list is replaced in place: the count falls from 7 to 2 on the handle fetched before
  // the change.
  control::set_system_menu(w, {{0x10, "On top", kMF_CHECKED}, {0, "Tools", kMF_POPUP}});
  EXPECT_EQ(get_menu_item_count(menu), 2);
  EXPECT_EQ(get_menu_item_id(menu, 1), kMenuItemIsPopup);
  EXPECT_EQ(get_system_menu(w, true), 0) << "reverting answers no menu";
  EXPECT_EQ(get_menu_item_count(menu), 7) << "and puts the standard items back";

  control::FakeWindow plain;
  plain.title = "No menu";
  plain.style = kWS_CAPTION;
  EXPECT_EQ(get_system_menu(control::open_window(plain), false), 0);
  control::close_window(w);
  EXPECT_EQ(get_menu_item_count(menu), -1) << "the menu goes with its window";
  EXPECT_EQ(get_system_menu(w, false), 0);
}

// The two windows opened from a.exe share one process, so ending the pid taken from the first must
// close both, while b.exe's window stays.
TEST_F(Programs, TerminatingAProgramClosesItsWindowsAndNeedsTheRight) {
  const Hwnd a = open("C:\\Apps\\a.exe", "A1");
  const Hwnd a2 = open("C:\\Apps\\a.exe", "A2");
  const Hwnd b = open("C:\\Apps\\b.exe", "B");
  const auto pid = get_window_thread_process_id(a).process_id;
  const auto admin = get_window_thread_process_id(b).process_id;

  // The rights are fixed when the process is opened: this handle may ask about the program but
  // never end it.
  auto look = open_process_query(kPROCESS_QUERY_LIMITED_INFORMATION, false, pid);
  ASSERT_TRUE(look);
  std::uint32_t error = 0;
  EXPECT_FALSE(terminate_process(*look, 1, &error)) << "opened without PROCESS_TERMINATE";
  EXPECT_EQ(error, kERROR_ACCESS_DENIED);

  control::set_elevated(admin, true);
  EXPECT_TRUE(open_process_query(kPROCESS_QUERY_LIMITED_INFORMATION, false, admin));
  const auto refused =
      open_process_query(kPROCESS_QUERY_LIMITED_INFORMATION | kPROCESS_TERMINATE, false, admin);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kERROR_ACCESS_DENIED);

  auto end = open_process_query(kPROCESS_QUERY_LIMITED_INFORMATION | kPROCESS_TERMINATE, false, pid);
  ASSERT_TRUE(end);
  EXPECT_TRUE(terminate_process(*end, 1, &error));
  EXPECT_FALSE(is_window(a));
  EXPECT_FALSE(is_window(a2));
  EXPECT_TRUE(is_window(b));
  EXPECT_FALSE(control::process_image(pid)) << "the program has ended";
  EXPECT_FALSE(terminate_process(*end, 1, &error)) << "an ended process";
  EXPECT_EQ(error, kERROR_ACCESS_DENIED);
}

}  // namespace
}  // namespace velmoth::platform::desk
