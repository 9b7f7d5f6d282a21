// The shelf on the running program, as the vask page meets it: a drop of a folder and two files
// with its events in order and the items on disk, a copy and a drag answered at the desk, and
// screenshots saved into the Screenshots folder while the switch is on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "e2e/running_program.hpp"
#include "platform/env.hpp"
#include "platform/paths.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;

class ShelfPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run = std::make_unique<e2e::RunningProgram>(
        e2e::RunningProgram::Options{.prepare = [this](test::FreshMachine& m) {
          std::filesystem::create_directories(m.host("home/Pictures/Screenshots"));
          platform::set_env("USERPROFILE", m.host("home"));
          platform::init_environment();
          files = m.host("files");
          shelf = m.host("AppData/Local/VelMoth/shelf");
          shots = m.host("home/Pictures/Screenshots");
          std::filesystem::create_directories(files + "/folder");
          std::ofstream(files + "/a.txt") << "alpha";
          std::ofstream(files + "/b.txt") << "bravo!";
        }});
    page = run->attach("https://velmoth.localhost/top.html", "", {e2e::kEventRecorder});
    ASSERT_TRUE(page) << run->failure;
  }
  std::string win(const std::string& host) { return platform::to_windows_path(host); }
  std::vector<std::string> names(const std::vector<Json>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.value("name", ""));
    return out;
  }
  Json shelf_list() { return e2e::call(*page, "shelf_list")["payload"]; }

  std::string files, shelf, shots;
  std::unique_ptr<e2e::RunningProgram> run;
  std::unique_ptr<e2e::DevTools> page;
};

TEST_F(ShelfPageTest, ADropCopyAndDragAsTheVaskMeetsThem) {
  const auto from = e2e::mark(*page);
  const Json dropped =
      e2e::call(*page, "shelf_drop_paths",
                {{"paths", {win(files + "/folder"), win(files + "/a.txt"), win(files + "/b.txt")}}});
  ASSERT_EQ(dropped["ok"], true) << dropped;
  ASSERT_TRUE(e2e::within([&] { return !e2e::events(*page, "shelf-dropped", from).empty(); }));

  std::vector<Json> seen;
  for (const auto& name : {"shelf-note", "shelf", "shelf-dropped"})
    for (auto& e : e2e::events(*page, name, from)) seen.push_back(e);
  std::sort(seen.begin(), seen.end(), [](const Json& a, const Json& b) { return a["at"] < b["at"]; });
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.front()["name"], "shelf-note");
  EXPECT_EQ(seen.front()["payload"], "Folders are not held, only files.");
  EXPECT_EQ(e2e::events(*page, "shelf", from).front()["payload"]["busy"], 2);
  EXPECT_EQ(e2e::events(*page, "shelf-dropped", from).front()["payload"], 2);
  const Json last = e2e::events(*page, "shelf", from).back()["payload"];
  ASSERT_EQ(last["items"].size(), 2u) << last;
  for (const auto& item : last["items"]) {
    EXPECT_EQ(item["thumb"], true);
    EXPECT_EQ(item["app"], "C:\\Windows\\System32\\notepad.exe");
    const std::string dir = shelf + "/" + item["id"].get<std::string>();
    EXPECT_TRUE(std::filesystem::exists(dir + "/.thumb.png"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + item["name"].get<std::string>()));
    EXPECT_EQ(test::read_host(dir + "/.meta.json"),
              fmt::format(R"({{"id":"{}","name":"{}","size":{},"added":{},"pinned":false,"used":null}})",
                          item["id"].get<std::string>(), item["name"].get<std::string>(),
                          item["size"].get<std::uint64_t>(), item["added"].get<std::int64_t>()));
  }
  EXPECT_NE(run->log().find("shelf: drop of 3 path(s) on the pelto"), std::string::npos);

  // Copy: the desk's clipboard holds the held files.
  const Json ids = {last["items"][0]["id"], last["items"][1]["id"]};
  ASSERT_EQ(e2e::call(*page, "shelf_copy", {{"ids", ids}})["payload"], true);
  const Json clip = run->desk({{"action", "clipboard"}});
  ASSERT_EQ(clip["ok"], true) << clip;
  ASSERT_FALSE(clip["formats"].empty()) << clip;
  EXPECT_EQ(clip["formats"][0]["name"], "CF_HDROP");
  ASSERT_EQ(clip["formats"][0]["paths"].size(), 2u) << clip;
  EXPECT_EQ(clip["formats"][0]["paths"][0].get<std::string>().substr(win(shelf).size()),
            "\\" + ids[0].get<std::string>() + "\\" + last["items"][0]["name"].get<std::string>());

  // A drag, cancelled and then dropped with a copy.
  const auto drag = [&](int effect) {
    page->evaluate(
        "window.__drag = null; window.__rig.post((id) => JSON.stringify({id, cmd: 'shelf_drag_out', "
        "args: {ids: " +
        dump_json(ids) + "}})).then((r) => { window.__drag = r; }), true");
    Json waiting;
    EXPECT_TRUE(e2e::within([&] {
      waiting = run->desk({{"action", "drag"}})["drag"];
      return !waiting.is_null();
    }));
    EXPECT_EQ(waiting["paths"].size(), 2u);
    EXPECT_NE(waiting["source"], 0);  // the vask's window
    EXPECT_EQ(
        run->desk({{"action", "drag_answer"}, {"effect", effect}, {"target", "Explorer: Documents"}})["ok"],
        true);
    Json answer;
    EXPECT_TRUE(e2e::within([&] {
      answer = page->evaluate("window.__drag").value_or(Json());
      return !answer.is_null();
    }));
    return answer["payload"];
  };
  EXPECT_EQ(drag(0), false);
  EXPECT_EQ(shelf_list()["items"].size(), 2u);
  EXPECT_EQ(drag(1), true);
  const Json after = shelf_list();
  EXPECT_TRUE(after["items"].empty()) << after;
  EXPECT_EQ(after["held"], 11);
}

TEST_F(ShelfPageTest, ScreenshotsSavedWhileTheSwitchIsOnReachTheShelfOnce) {
  ASSERT_EQ(e2e::call(*page, "set_prefs", {{"prefs", {{"shotShelf", true}}}})["ok"], true);
  const auto held = [&] {
    std::vector<std::string> out;
    const Json list = shelf_list();
    for (const auto& item : list["items"]) out.push_back(item["name"]);
    std::sort(out.begin(), out.end());
    return out;
  };
  // File times come from a coarser clock than the switch's moment: wait until the folder's clock
  // has passed it, or a picture saved at once would count as older than the switch.
  const auto switched = std::filesystem::file_time_type::clock::now();
  ASSERT_TRUE(e2e::within([&] {
    std::ofstream(shots + "/probe.txt") << "x";
    return std::filesystem::last_write_time(shots + "/probe.txt") > switched;
  }));
  // The watcher starts on its own thread: a name change now and then (far apart, so that each
  // burst settles) nudges it until it has seen the folder.
  std::ofstream(shots + "/shot.png") << "picture";
  int checks = 0;
  ASSERT_TRUE(e2e::within([&] {
    if (++checks % 20 == 0) std::ofstream(shots + "/nudge" + std::to_string(checks) + ".txt") << "x";
    return held() == std::vector<std::string>{"shot.png"};
  })) << e2e::call(*page, "shelf_list");

  std::ofstream(shots + "/notes.txt") << "not a picture";
  std::ofstream(shots + "/empty.png");
  std::filesystem::create_directories(shots + "/pics.png");
  std::ofstream(shots + "/old.png") << "an old picture";
  std::filesystem::last_write_time(shots + "/old.png", std::filesystem::file_time_type::clock::now() - 1h);
  for (int i = 0; i < 10; ++i)
    std::ofstream(shots + "/burst" + std::to_string(i) + ".png") << "picture " << i;
  ASSERT_TRUE(e2e::within([&] { return held().size() == 11; })) << held().size();
  const auto names = held();
  EXPECT_EQ(std::count(names.begin(), names.end(), "old.png"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "empty.png"), 0);
}

// Files dragged from Explorer onto the vask reach its window's drag-and-drop events, not the
// page's own drop handling, which the dock keeps.
TEST_F(ShelfPageTest, OutsideDropsOnTheVaskGoToTheWindowsOwnEvents) {
  EXPECT_NE(run->log().find("shelf: outside drops go to our target on top (ok)"), std::string::npos)
      << run->log();
  ASSERT_EQ(
      page->evaluate("window.__domDrops = 0; document.addEventListener('drop', () => window.__domDrops++, "
                     "true); true"),
      Json(true));
  const Json explorer = run->desk_window("Downloads - File Explorer");
  ASSERT_TRUE(explorer.is_object());
  const Json vask = run->desk_window("Velmoth top");
  ASSERT_TRUE(vask.is_object());
  const int x = vask["rect"]["x"].get<int>() + vask["rect"]["w"].get<int>() / 2;
  const int y = vask["rect"]["y"].get<int>() + 12;
  const std::string held = win(files + "/a.txt");
  const auto from = e2e::mark(*page);
  const Json dragged = run->desk({{"action", "input_drag"},
                                  {"x", explorer["rect"]["x"].get<int>() + 100},
                                  {"y", explorer["rect"]["y"].get<int>() + 100},
                                  {"x2", x},
                                  {"y2", y},
                                  {"steps", 4},
                                  {"files", {held}}});
  ASSERT_EQ(dragged["ok"], true) << dragged;
  ASSERT_TRUE(e2e::within([&] { return !e2e::events(*page, "window:drag-drop", from).empty(); }));
  const auto enter = e2e::events(*page, "window:drag-enter", from);
  ASSERT_FALSE(enter.empty());
  EXPECT_EQ(enter[0]["payload"]["paths"], Json::array({held}));
  EXPECT_FALSE(e2e::events(*page, "window:drag-over", from).empty());
  const Json drop = e2e::events(*page, "window:drag-drop", from)[0]["payload"];
  EXPECT_EQ(drop["paths"], Json::array({held}));
  EXPECT_EQ(drop["position"]["y"], 12);
  EXPECT_EQ(page->evaluate("window.__domDrops"), Json(0));

  // Dropped straight on the vask from a program whose window is elsewhere (build/desk drop).
  const auto again = e2e::mark(*page);
  ASSERT_EQ(run->desk({{"action", "input_drop_files"}, {"x", x}, {"y", y}, {"paths", {held}}})["ok"], true);
  ASSERT_TRUE(e2e::within([&] { return !e2e::events(*page, "window:drag-drop", again).empty(); }));
  EXPECT_EQ(e2e::events(*page, "window:drag-drop", again)[0]["payload"]["paths"], Json::array({held}));
  EXPECT_EQ(page->evaluate("window.__domDrops"), Json(0));
}

}  // namespace
}  // namespace velmoth
