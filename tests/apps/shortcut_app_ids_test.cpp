// The shortcut AppID map: the walk over real shortcut files and the scan thread's wake-ups.
#include "apps/shortcut_app_ids.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "apps_fixture.hpp"

namespace velmoth {
namespace {

class ShortcutAppIdsTest : public test::AppsTest {};

TEST_F(ShortcutAppIdsTest, TargetsLeadToTheIdsOfEveryShortcutInScanOrder) {
  const std::string first = machine.win("one"), second = machine.win("two");
  make_link(first + "\\A.lnk", {"C:\\Apps\\Editor.EXE", "", "A", ""});
  make_link(second + "\\deep\\er\\B.LNK", {"C:\\apps\\editor.exe", "", "B", ""});
  make_link(second + "\\deep\\Again.lnk", {"C:\\APPS\\EDITOR.exe", "", "B", ""});
  make_link(first + "\\ÉCRAN.lnk", {"C:\\Apps\\ÉCRAN.exe", "", "Screen", ""});
  make_link(first + "\\NoId.lnk", {"C:\\Apps\\plain.exe", "", "", ""});
  make_link(first + "\\NoTarget.lnk", {"", "", "Shell.Item", ""});
  make_link(first + "\\Kept.lnk.bak", {"C:\\Apps\\bak.exe", "", "Bak", ""});
  std::filesystem::create_directory_symlink(machine.host("two"), machine.host("two/deep/er/up"));

  // The last root is walked first; each folder's sub-folders after its own files, last first.
  const ShortcutAppIds map = scan_shortcut_folders({first, second, machine.win("missing")});
  EXPECT_EQ(map,
            (ShortcutAppIds{{"c:\\apps\\editor.exe", {"B", "B", "A"}}, {"c:\\apps\\écran.exe", {"Screen"}}}));
}

TEST_F(ShortcutAppIdsTest, WakeUpsDuringAScanCostOneMoreScanAndTheThreadEndsWithItsSenders) {
  make_link(user_menu() + "\\A.lnk", {"C:\\a.exe", "", "A", ""});
  auto [tx, rx] = make_wake_channel();
  std::promise<void> first_scan_done, go_on;
  auto go_on_future = go_on.get_future().share();
  int scans = 0;
  std::thread scanner([&, rx = std::move(rx)]() mutable {
    scan_shortcut_app_ids(
        std::move(rx), [&] { return std::vector<std::string>{user_menu()}; },
        [&] {
          if (++scans == 1) {
            first_scan_done.set_value();
            go_on_future.wait();  // the first scan holds here while the wake-ups arrive
          }
        });
  });
  first_scan_done.get_future().wait();
  ASSERT_TRUE(shortcut_app_ids());
  EXPECT_EQ(shortcut_app_ids()->at("c:\\a.exe"), std::vector<std::string>{"A"});
  const auto before = shortcut_app_ids();
  make_link(user_menu() + "\\B.lnk", {"C:\\b.exe", "", "B", ""});
  for (int i = 0; i < 10; ++i) tx.send();
  tx.reset();
  go_on.set_value();
  scanner.join();
  EXPECT_EQ(scans, 2);
  EXPECT_EQ(shortcut_app_ids()->size(), 2u);
  EXPECT_EQ(before->size(), 1u);  // a snapshot taken earlier stays as it was
  EXPECT_EQ(logged("recent: shortcut AppIDs scanned in").size(), 2u);
}

}  // namespace
}  // namespace velmoth
