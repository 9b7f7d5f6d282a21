// The Screenshots-folder watcher: what counts as a new picture, bursts handed over once, and no
// watcher while the switch has never been on.
#include "shelf/screenshots_watch.hpp"

#include <filesystem>

#include "core/prefs.hpp"
#include "platform/known_folders.hpp"
#include "shelf_fixture.hpp"

namespace velmoth::test {
namespace {

class ScreenshotsWatchTest : public ShelfTest {
 protected:
  ScreenshotsWatchTest() {
    // A home of its own: the Screenshots folder lies below it.
    std::filesystem::create_directories(machine.host("home"));
    platform::set_env("USERPROFILE", machine.host("home"));
    platform::init_environment();
    folder = platform::known_folder_path(platform::KnownFolder::Screenshots).value();
    host = platform::to_host_path(folder);
    std::filesystem::create_directories(host);
    shelf::forget_seen_files();
    hooks().screenshots.forget_seen_files = shelf::forget_seen_files;
    hooks().screenshots.start_watch = [this] {
      ++watchers;
      shelf::screenshots_watch_start(*services);
    };
  }
  ~ScreenshotsWatchTest() override {
    // The watcher ends when its folder goes away.
    std::filesystem::remove_all(host);
  }
  void save(const std::string& name, std::size_t bytes = 10) {
    write_host(host + "/" + name, std::string(bytes, 'p'));
  }
  // The names of the files held on the shelf, sorted.
  std::vector<std::string> held() {
    std::vector<std::string> names;
    for (const auto& item : shelf::shelf_scan(shelf::shelf_dir())) names.push_back(item.name);
    std::sort(names.begin(), names.end());
    return names;
  }

  // File times come from a coarser clock than now_ms: waits until a file written now is dated
  // after the moment just passed, so pictures saved next count as new.
  void wait_for_file_clock() {
    const auto after = std::filesystem::file_time_type::clock::now();
    ASSERT_TRUE(wait_for([&] {
      save("probe.txt");
      return std::filesystem::last_write_time(host + "/probe.txt") > after;
    }));
  }

  std::string folder, host;
  int watchers = 0;
};

TEST_F(ScreenshotsWatchTest, OnlyNewNonEmptyPicturesNotHandedOverBeforeCount) {
  save("old.png");
  std::filesystem::last_write_time(host + "/old.png",
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  const std::uint64_t threshold = now_ms();
  wait_for_file_clock();
  save("shot.png");
  save("SHOT2.PNG");
  save("photo.JPEG");
  save("notes.txt");
  save("photo.tiff");
  save("clip.mp4");
  save("empty.png", 0);
  std::filesystem::create_directories(host + "/pics.png");
  std::filesystem::create_symlink(host + "/shot.png", host + "/link.png");

  auto names = [&](const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(platform::file_name(p));
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(names(shelf::screenshots_scan(folder, threshold)),
            (std::vector<std::string>{"SHOT2.PNG", "photo.JPEG", "shot.png"}));
  // Handed over once: the same names are not offered again, even when saved anew.
  EXPECT_TRUE(shelf::screenshots_scan(folder, threshold).empty());
  std::filesystem::remove(host + "/shot.png");
  save("shot.png");
  EXPECT_TRUE(shelf::screenshots_scan(folder, threshold).empty());
  shelf::forget_seen_files();
  EXPECT_EQ(names(shelf::screenshots_scan(folder, threshold)).size(), 3u);
}

TEST_F(ScreenshotsWatchTest, TheRunningWatcherHandsOverOneBurstOnce) {
  set_shot_shelf(*services, true);
  ASSERT_EQ(watchers, 1);
  wait_for_file_clock();
  save("notes.txt");
  save("empty.png", 0);
  save("shot.png");
  // The watcher starts watching on its own thread a moment later: a name change now and then
  // nudges it until it has seen the folder once (a scan lists the whole folder).
  int checks = 0;
  ASSERT_TRUE(wait_for([&] {
    // Far apart, so that each burst settles.
    if (++checks % 100 == 0) save("nudge" + std::to_string(checks) + ".txt");
    return held() == std::vector<std::string>{"shot.png"};
  })) << held().size();
  // The shot is listed before its intake ends (its thumbnail): let it end, so that the burst's
  // first list counts the burst alone.
  ASSERT_TRUE(wait_for([] { return shelf::shelf_files_in_flight().load() == 0; }));

  // Ten saves in a row, each well within 400 ms of the one before: one hand-over of all ten.
  const auto before = top_events("shelf").size();
  for (int i = 0; i < 10; ++i) save("burst" + std::to_string(i) + ".png");
  ASSERT_TRUE(wait_for([&] { return held().size() == 11; }));
  const auto lists = top_events("shelf");
  std::vector<int> busy;
  for (std::size_t i = before; i < lists.size(); ++i)
    if (lists[i].payload["busy"] != 0) busy.push_back(lists[i].payload["busy"].get<int>());
  ASSERT_FALSE(busy.empty());
  EXPECT_EQ(busy.front(), 10);  // admitted together
  EXPECT_TRUE(wait_for([] { return shelf::shelf_files_in_flight().load() == 0; }));

  // Turned off, new pictures are left alone; turned on again, the watcher is the same one.
  set_shot_shelf(*services, false);
  save("while-off.png");
  set_shot_shelf(*services, true);
  EXPECT_EQ(watchers, 1);
  wait_for_file_clock();
  save("after.png");
  ASSERT_TRUE(wait_for([&] { return held().size() == 12; }));
  const auto names = held();
  EXPECT_EQ(std::count(names.begin(), names.end(), "after.png"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "while-off.png"), 0);
}

TEST_F(ScreenshotsWatchTest, WithTheSwitchOffNothingWatches) {
  set_shot_shelf(*services, false);
  EXPECT_EQ(watchers, 0);
}

}  // namespace
}  // namespace velmoth::test
