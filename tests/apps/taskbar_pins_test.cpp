// The pinned apps and the folder watchers against real shortcut files and real folder changes.
#include "apps/taskbar_pins.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "apps_fixture.hpp"
#include "platform/files.hpp"

namespace velmoth {
namespace {

using test::json_of;
using testing::HasSubstr;

class TaskbarPinsTest : public test::AppsTest {};

TEST_F(TaskbarPinsTest, PinsAreTheShortcutsDirectlyInThePinnedFolderInItsOrder) {
  make_link(pinned() + "\\Editor.lnk", {"C:\\Apps\\Editor\\EDITOR.EXE", "--new", "Vendor.Editor", ""});
  make_link(pinned() + "\\budget.lnk", {"C:\\Users\\me\\budget.xlsx", "", "", ""});
  make_link(pinned() + "\\Zed.LNK", {"", "", "", ""});  // a shell item without a file target
  make_file(pinned() + "\\desktop.ini", "[.ShellClassInfo]");
  make_link(pinned() + "\\ImplicitAppShortcuts\\x\\Other.lnk", {"C:\\Other.exe", "", "", ""});

  const Json pins = json_of(call("taskbar_pins"));
  const Json expected = Json::parse(R"([
    {"name": "budget", "path": "", "exe": "", "aumid": "", "kind": "", "args": ""},
    {"name": "Editor", "path": "", "exe": "C:\\Apps\\Editor\\EDITOR.EXE", "aumid": "Vendor.Editor", "kind": "",
     "args": "--new"},
    {"name": "Zed", "path": "", "exe": "", "aumid": "", "kind": "", "args": ""}
  ])");
  ASSERT_EQ(pins.size(), expected.size()) << pins.dump();
  for (std::size_t i = 0; i < pins.size(); ++i) {
    Json want = expected[i];
    want["path"] = pinned() + "\\" + pins[i]["path"].get<std::string>().substr(pinned().size() + 1);
    EXPECT_EQ(pins[i], want);
  }
  EXPECT_EQ(pins[2]["path"], pinned() + "\\Zed.LNK");
}

TEST_F(TaskbarPinsTest, AMissingPinnedFolderOrAnUnsetAppDataFailsTheCommand) {
  EXPECT_EQ(test::error_of(call("taskbar_pins")), "taskbar read failed");

  platform::unset_env("APPDATA");
  EXPECT_FALSE(env_folder_join("APPDATA", kPinnedTaskbar));
  EXPECT_EQ(shortcut_folders(), std::vector<std::string>{common_menu()});
  EXPECT_EQ(test::error_of(call("taskbar_pins")), "taskbar read failed");
  EXPECT_FALSE(logged("apps: %APPDATA% is not set").empty());
}

TEST_F(TaskbarPinsTest, CollectingDescendsDepthFirstAndSurvivesAFolderLoop) {
  const std::string root = machine.win("menu");
  make_link(root + "\\b.lnk", {});
  make_link(root + "\\a\\inner.lnk", {});
  make_link(root + "\\a\\deeper\\x.lnk", {});
  make_file(root + "\\a\\notes.lnk.txt");
  std::filesystem::create_directory_symlink(machine.host("menu"), machine.host("menu/a/deeper/loop"));

  std::vector<std::string> flat, tree;
  collect_shortcuts(root, false, flat);
  collect_shortcuts(root, true, tree);
  EXPECT_EQ(flat, std::vector<std::string>{root + "\\b.lnk"});
  EXPECT_EQ(tree, (std::vector<std::string>{root + "\\a\\deeper\\x.lnk", root + "\\a\\inner.lnk",
                                            root + "\\b.lnk"}));
}

// Each quiet call notes how many shortcuts the folder held then.
struct QuietCalls {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::size_t> seen;
};

TEST_F(TaskbarPinsTest, ABurstOfChangesGivesOneCallAfterTheQuietPeriod) {
  const std::string folder = pinned();
  QuietCalls calls;
  std::promise<void> armed;
  std::thread watcher([&] {
    watch_folder_loop(
        folder, false,
        [&] {
          std::vector<std::string> links;
          collect_shortcuts(folder, false, links);
          std::lock_guard lock(calls.mutex);
          calls.seen.push_back(links.size());
          calls.cv.notify_all();
        },
        kWatchQuiet, [&] { armed.set_value(); });
  });
  auto wait_for = [&](std::size_t count) {
    std::unique_lock lock(calls.mutex);
    calls.cv.wait(lock, [&] { return !calls.seen.empty() && calls.seen.back() == count; });
  };
  // The burst's shortcuts are written beside the folder first and then moved in, so that
  // writing them (slow on a busy machine) cannot stretch the burst past the quiet period.
  const std::string staging = folder + " staging";
  for (int i = 0; i < 10; ++i) make_link(staging + "\\app" + std::to_string(i) + ".lnk", {});
  armed.get_future().wait();  // the watcher made the folder and watches it
  for (int i = 0; i < 10; ++i) {
    const std::string name = "\\app" + std::to_string(i) + ".lnk";
    ASSERT_TRUE(platform::move_file(staging + name, folder + name).has_value());
  }
  wait_for(10);
  make_link(folder + "\\late.lnk", {});
  wait_for(11);
  make_file(folder + "\\sub\\ignored.lnk");  // below the folder: not the pinned watcher's business
  make_link(folder + "\\last.lnk", {});
  wait_for(12);
  {
    std::lock_guard lock(calls.mutex);
    EXPECT_EQ(calls.seen, (std::vector<std::size_t>{10, 11, 12}));
  }
  ASSERT_TRUE(platform::remove_tree(folder).has_value());  // the handle fails and the thread ends
  watcher.join();
}

TEST_F(TaskbarPinsTest, AFolderThatCannotBeWatchedIsLoggedOnce) {
  make_file(machine.win("taken"));  // a file where the folder should be
  watch_folder(machine.win("taken"), make_wake_channel().first);
  EXPECT_EQ(logged("watch: cannot watch"),
            std::vector<std::string>{"watch: cannot watch " + machine.win("taken")});
}

}  // namespace
}  // namespace velmoth
