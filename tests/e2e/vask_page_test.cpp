// The vask in the running program: its page (attached over the test rig's debugging port) on
// the default simulated desktop, driven from outside through the desk's control endpoint as
// the user would: the pointer over the island's hit rectangle opens it, the pointer away closes
// it, the rectangles the page sends are the ones it draws, and the `--shot` start opens and
// closes it. Desk pictures of each state are written under the build folder's e2e-pictures/.
// With one further start the vask draws what the program's services tell it: another app's
// notification, the playing media session, a volume change, a download, and the Quiet toggle
// with Windows' Do Not Disturb.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "e2e/running_program.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/desk/notification_control.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using e2e::kWait;
using test::write_host;

// Records what the page tells native code about its placement and hit rectangles from now on.
constexpr const char* kRecorder = R"JS(
(() => {
  if (window.__vaskSent) return true;
  window.__vaskSent = [];
  const post = window.__velmothPost;
  window.__velmothPost = (text) => {
    try {
      const m = JSON.parse(text);
      if (m.cmd === 'set_hit' || m.cmd === 'place_top_bar') window.__vaskSent.push(m);
    } catch {}
    return post(text);
  };
  return true;
})()
)JS";

// The island as drawn: open or not, whether it is still moving, its rectangle (left, top,
// width, bottom) and the menu's when shown; and the last set_hit the page sent since recording.
constexpr const char* kDrawn = R"JS(
(() => {
  const island = document.getElementById('island');
  const r = island.getBoundingClientRect();
  const menu = document.querySelector('.vmenu');
  const m = menu && !menu.hidden ? menu.getBoundingClientRect() : null;
  const hits = (window.__vaskSent || []).filter((s) => s.cmd === 'set_hit');
  const moving = island.classList.contains('anim') || island.classList.contains('closing') ||
      document.documentElement.classList.contains('li') || island.getAnimations().length > 0;
  return {
    open: island.classList.contains('open'),
    moving,
    island: [r.left, r.top, r.width, r.bottom],
    menu: m ? [m.left, m.top, m.width, m.height] : null,
    hit: hits.length ? hits[hits.length - 1].args : null,
  };
})()
)JS";

class VaskProgram {
 public:
  explicit VaskProgram(std::vector<std::string> args)
      : VaskProgram(e2e::RunningProgram::Options{.args = std::move(args)}) {}
  explicit VaskProgram(e2e::RunningProgram::Options options) : run_(std::move(options)) {
    page_ = run_.attach("https://velmoth.localhost/top.html", "!!document.getElementById('island')");
  }

  bool ready() const { return page_ && run_.alive(); }
  Json eval(const std::string& script) { return page_->evaluate(script).value_or(Json()); }
  Json drawn() { return eval(kDrawn); }

  Json desk(const Json& request) { return run_.desk(request); }
  // The page's call of a command (through its bridge): {ok, payload} or {ok: false, error}.
  Json call(const std::string& cmd, const Json& args) { return e2e::call(*page_, cmd, args); }
  e2e::RunningProgram& program() { return run_; }
  // The events the page got since `e2e::kEventRecorder` went in.
  std::vector<Json> events(const std::string& name) { return e2e::events(*page_, name); }
  // The vask window's rectangle on the desk.
  Json vask_window() {
    const Json listing = desk({{"action", "windows"}});
    for (const auto& w : listing["windows"])
      if (w.value("title", "") == "Velmoth top" && w.value("visible", false)) return w["rect"];
    return nullptr;
  }
  bool cursor(int x, int y) { return desk({{"action", "cursor"}, {"x", x}, {"y", y}})["ok"] == true; }
  // The desk's picture of the screen, kept under the build folder for people to look at.
  Json picture(const std::string& name) { return run_.picture(name); }
  // The island settled (no transition running) in the state `open`.
  Json settled(bool open) {
    Json last;
    rig::wait_until(
        [&] {
          last = drawn();
          return last.is_object() && last["open"] == open && last["moving"] == false;
        },
        kWait, 50ms);
    return last;
  }

 private:
  e2e::RunningProgram run_;
  std::unique_ptr<e2e::DevTools> page_;
};

// The island's hit rectangle as set_hit has it: the island from the top edge of the window down
// to its bottom (the capsule's gap included).
Json island_hit(const Json& drawn) {
  const Json& r = drawn["island"];
  return {{"x", r[0]}, {"y", 0}, {"w", r[2]}, {"h", r[3]}};
}

// The screen point at the middle of the settled island (window rectangle plus its place).
std::pair<int, int> middle_of_island(VaskProgram& vask) {
  const Json d = vask.settled(vask.drawn()["open"] == true);
  // Placed: 840 wide at the top of the screen.
  Json window;
  rig::wait_until(
      [&] {
        window = vask.vask_window();
        return window.is_object() && window["y"] == 0 && window["w"] == 840;
      },
      kWait, 50ms);
  if (!window.is_object() || !d.is_object()) return {-1, -1};
  const double x =
      window["x"].get<double>() + d["island"][0].get<double>() + d["island"][2].get<double>() / 2;
  const double y = window["y"].get<double>() + d["island"][3].get<double>() / 2;
  return {static_cast<int>(x), static_cast<int>(y)};
}

class VaskPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vask = std::make_unique<VaskProgram>(std::vector<std::string>{});
    ASSERT_TRUE(vask->ready()) << "the vask's page never came up";
    ASSERT_EQ(vask->eval(kRecorder), Json(true));
  }
  void TearDown() override { vask.reset(); }

  std::pair<int, int> island_middle() { return middle_of_island(*vask); }

  std::unique_ptr<VaskProgram> vask;
};

TEST_F(VaskPageTest, ThePointerOverTheHitRectangleOpensTheVaskAndMovingAwayClosesIt) {
  const auto [x, y] = island_middle();
  const Json closed = vask->drawn();
  ASSERT_EQ(closed["open"], false) << closed;
  EXPECT_EQ(vask->picture("vask-closed.png")["ok"], true);

  ASSERT_GT(x, 0) << vask->vask_window();
  ASSERT_TRUE(vask->cursor(x, y));
  const Json open = vask->settled(true);
  ASSERT_EQ(open["open"], true) << "the pointer over the capsule at " << x << "," << y << ": " << open;
  EXPECT_EQ(open["island"][2], 560) << open;
  EXPECT_EQ(vask->picture("vask-open.png")["ok"], true);

  ASSERT_TRUE(vask->cursor(960, 700));
  const Json away = vask->settled(false);
  EXPECT_EQ(away["open"], false) << away;
}

TEST_F(VaskPageTest, TheHitRectanglesSentAreTheDrawnIslandAndMenu) {
  // Opened and closed again, the page tells its rectangles anew each time.
  const auto [x, y] = island_middle();
  ASSERT_TRUE(vask->cursor(x, y));
  Json open = vask->settled(true);
  ASSERT_EQ(open["open"], true) << open;
  EXPECT_EQ(open["hit"], island_hit(open)) << open;

  ASSERT_TRUE(vask->cursor(960, 700));
  Json closed = vask->settled(false);
  ASSERT_EQ(closed["open"], false) << closed;
  EXPECT_EQ(closed["hit"], island_hit(closed)) << closed;
  EXPECT_EQ(closed["island"][3], 38) << "the capsule: 32 high, 6 below the screen edge";

  // The menu pops out under the capsule: it becomes a part beside the island's.
  ASSERT_EQ(vask->eval("document.querySelector('.tab').dispatchEvent(new MouseEvent('contextmenu', "
                       "{bubbles: true, cancelable: true})), true"),
            Json(true));
  Json with_menu;
  ASSERT_TRUE(rig::wait_until(
      [&] {
        with_menu = vask->drawn();
        return with_menu["menu"].is_array() && with_menu["hit"].contains("parts");
      },
      kWait, 50ms))
      << with_menu;
  const Json& parts = with_menu["hit"]["parts"];
  ASSERT_EQ(parts.size(), 2u) << with_menu;
  const Json island = island_hit(with_menu);
  EXPECT_EQ(parts[0], Json::array({island["x"], 0, island["w"], island["h"]})) << with_menu;
  EXPECT_EQ(parts[1], with_menu["menu"]) << with_menu;
}

// `--shot`: nine seconds after the start the vask opens, and closes again 21 seconds later.
TEST(VaskShotTest, TheShotStartOpensTheVaskAndClosesItAgain) {
  VaskProgram vask({"--shot"});
  ASSERT_TRUE(vask.ready()) << "the vask's page never came up";
  const Json open = vask.settled(true);
  ASSERT_EQ(open["open"], true) << open;
  EXPECT_EQ(vask.picture("vask-shot.png")["ok"], true);
  const Json closed = vask.settled(false);
  EXPECT_EQ(closed["open"], false) << closed;
}

// What the closed face and the media card show now; and the Quiet toggle's state with the
// `dnd_quiet` calls the page made since the recorder went in.
constexpr const char* kFace = R"JS(
(() => {
  const q = (s) => document.querySelector(s);
  const shown = (e) => !!e && !e.hidden && getComputedStyle(e).display !== 'none';
  const act = q('.tact');
  const osd = q('.tosd');
  const art = q('.card.media .mart');
  return {
    msg: shown(q('.tmsg')) ? q('.tmsg').textContent : '',
    act: shown(act) ? act.textContent : '',
    reminder: shown(q('.trem')) ? q('.trem').title : '',
    osd: shown(osd) && osd.textContent !== '' ? osd.textContent : '',
    title: q('.card.media .mtitle')?.textContent ?? '',
    artist: q('.card.media .martist')?.textContent ?? '',
    art: !!art && !art.hidden && art.naturalWidth > 0,
    position: q('.card.media .mbar')?.getAttribute('aria-valuenow') ?? '',
    quiet: q('.chip.quiet')?.getAttribute('aria-pressed') ?? '',
    dnd: (window.__vaskSent || []).filter((m) => m.cmd === 'dnd_quiet').map((m) => m.args.on),
  };
})()
)JS";

// Records the page's `dnd_quiet` calls beside the placement ones.
constexpr const char* kDndRecorder = R"JS(
(() => {
  if (window.__dndSent) return true;
  window.__dndSent = true;
  window.__vaskSent = window.__vaskSent || [];
  const post = window.__velmothPost;
  window.__velmothPost = (text) => {
    try {
      const m = JSON.parse(text);
      if (m.cmd === 'dnd_quiet') window.__vaskSent.push(m);
    } catch {}
    return post(text);
  };
  return true;
})()
)JS";

// One start for everything the services tell the vask: Windows 11 build 26300 (whose Do Not
// Disturb the program may hold), a Downloads folder, and a configuration with the capsule
// shape and `dndAlso` on. The browser's download reports come through the rig's `test_emit`,
// as the browser host would send them.
TEST(VaskServicesTest, TheVaskDrawsWhatTheProgramsServicesTell) {
  std::string downloads;
  VaskProgram vask(e2e::RunningProgram::Options{.test_commands = true, .prepare = [&](test::FreshMachine& m) {
                                                  platform::set_env("LARKSPAN_BUILD", "26300");
                                                  platform::set_env("USERPROFILE", m.host("profile"));
                                                  downloads = m.host("profile/Downloads");
                                                  std::filesystem::create_directories(downloads);
                                                  std::filesystem::create_directories(m.velmoth());
                                                  write_host(m.velmoth("config.json"),
                                                             R"({"topShape": "capsule", "dndAlso": true})");
                                                }});
  struct Unset {
    ~Unset() {
      platform::unset_env("LARKSPAN_BUILD");
      platform::unset_env("USERPROFILE");
    }
  } unset;
  ASSERT_TRUE(vask.ready()) << "the vask's page never came up";
  ASSERT_EQ(vask.eval(kRecorder), Json(true));
  ASSERT_EQ(vask.eval(kDndRecorder), Json(true));
  ASSERT_EQ(vask.eval(e2e::kEventRecorder), Json(true));
  platform::desk::control::set_machine_dir(vask.program().machine.host("machine"));
  Json face;
  const auto face_is = [&](const std::function<bool(const Json&)>& wanted) {
    return e2e::within([&] {
      face = vask.eval(kFace);
      return face.is_object() && wanted(face);
    });
  };
  ASSERT_EQ(vask.settled(false)["open"], false);

  {
    SCOPED_TRACE("another app's notification");
    ASSERT_TRUE(vask.desk({{"action", "notify_toast"},
                           {"id", 931},
                           {"app_id", "Microsoft.WindowsTerminal_8wekyb3d8bbwe!App"},
                           {"display_name", "Terminal"},
                           {"texts", {"Deploy finished"}}})
                    .value("ok", false));
    EXPECT_TRUE(face_is([](const Json& f) { return f["msg"] == "Deploy finished" && f["act"] == "Open"; }))
        << face;
    EXPECT_EQ(vask.picture("vask-toast.png")["ok"], true);
  }
  {
    SCOPED_TRACE("a volume change");
    ASSERT_TRUE(vask.desk({{"action", "media_volume"}, {"volume", 0.3}}).value("ok", false));
    EXPECT_TRUE(face_is([](const Json& f) {
      return f["osd"].get<std::string>().find("30%") != std::string::npos;
    })) << face;
    EXPECT_TRUE(face_is([](const Json& f) { return f["osd"] == ""; })) << "the pop-up stayed: " << face;
  }
  {
    SCOPED_TRACE("a download");
    const auto report = [&](const Json& payload) {
      return vask.call("test_emit",
                       {{"event", "download-progress"}, {"target", "top"}, {"payload", payload}});
    };
    // A download of one browser (source 5) starts and has a quarter of its bytes.
    const auto quarter = [&](int id, const std::string& name) {
      report({{"src", 5}, {"ev", "start"}, {"id", id}, {"name", name}});
      report({{"src", 5},
              {"ev", "progress"},
              {"items", {{{"id", id}, {"got", 512}, {"total", 2048}, {"paused", false}}}}});
    };
    quarter(1, "report.pdf");
    EXPECT_TRUE(face_is([](const Json& f) { return f["msg"] == "report.pdf · 25%" && f["act"] == "Pause"; }))
        << face;
    report({{"src", 5}, {"ev", "end"}, {"id", 1}, {"failed", false}});
    write_host(downloads + "/report.pdf.crdownload", std::string(2 << 20, 'x'));
    std::filesystem::rename(downloads + "/report.pdf.crdownload", downloads + "/report.pdf");
    EXPECT_TRUE(face_is([](const Json& f) {
      return f["msg"] == "Downloaded · report.pdf" && f["act"] == "Open";
    })) << face;
    // Its time over, the face shows the clock again with a reminder of it; a later download
    // shows its own progress, and its failure.
    EXPECT_TRUE(face_is([](const Json& f) {
      return f["msg"] == "" && f["reminder"] == "Downloaded · report.pdf";
    })) << face;
    EXPECT_EQ(vask.picture("vask-download-reminder.png")["ok"], true);
    quarter(2, "song.mp3");
    EXPECT_TRUE(face_is([](const Json& f) { return f["msg"] == "song.mp3 · 25%" && f["act"] == "Pause"; }))
        << face;
    report({{"src", 5}, {"ev", "end"}, {"id", 2}, {"failed", true}});
    EXPECT_TRUE(face_is([](const Json& f) { return f["msg"] == "Download failed · song.mp3"; })) << face;
  }
  {
    SCOPED_TRACE("the media session");
    EXPECT_TRUE(face_is([](const Json& f) {
      return f["title"] == "Evening Tide" && f["artist"] == "The Lanterns" && f["art"] == true;
    })) << face;
    // The player paused at 2:30, as its own controls would.
    ASSERT_TRUE(vask.desk({{"action", "media_player"}, {"index", 0}, {"status", 5}, {"position", 150}})
                    .value("ok", false));
    EXPECT_TRUE(face_is([](const Json& f) { return f["position"] == "150"; })) << face;
  }
  {
    SCOPED_TRACE("the Quiet toggle");
    const auto [x, y] = middle_of_island(vask);
    ASSERT_GT(x, 0);
    ASSERT_TRUE(vask.cursor(x, y));
    ASSERT_EQ(vask.settled(true)["open"], true);
    const auto click_quiet = [&] { vask.eval("document.querySelector('.chip.quiet').click(), true"); };
    // dndAlso on: Windows' Do Not Disturb follows.
    click_quiet();
    EXPECT_TRUE(face_is([](const Json& f) { return f["quiet"] == "true"; })) << face;
    EXPECT_TRUE(e2e::within([] { return platform::desk::control::notification_mode() == 1; }))
        << "Windows' Do Not Disturb did not turn on";
    EXPECT_EQ(vask.picture("vask-services-open.png")["ok"], true);
    click_quiet();
    EXPECT_TRUE(face_is([](const Json& f) { return f["quiet"] == "false"; })) << face;
    EXPECT_TRUE(e2e::within([] { return platform::desk::control::notification_mode() == 0; }))
        << "Windows' Do Not Disturb stayed on";
    EXPECT_EQ(face["dnd"], Json::array({true, false}));
    // dndAlso off: Windows is left alone when quiet turns on.
    ASSERT_EQ(vask.call("set_prefs", {{"prefs", {{"dndAlso", false}}}}).value("ok", false), true);
    ASSERT_TRUE(e2e::within([&] {
      for (const auto& e : vask.events("prefs"))
        if (e["payload"].value("dndAlso", true) == false) return true;
      return false;
    })) << "the page never heard the change";
    click_quiet();
    EXPECT_TRUE(face_is([](const Json& f) { return f["quiet"] == "true"; })) << face;
    EXPECT_EQ(face["dnd"], Json::array({true, false})) << "dnd_quiet was asked to turn Windows' on";
    EXPECT_EQ(platform::desk::control::notification_mode(), 0u);
    click_quiet();
    EXPECT_TRUE(face_is([](const Json& f) { return f["quiet"] == "false"; })) << face;
    EXPECT_EQ(platform::desk::control::notification_mode(), 0u);
  }
}

// The voice-note recorder on the running program, on a machine without a microphone: the card
// offers the note a crash left unfinished, a start fails with the missing microphone's line and
// leaves no file behind, and keeping the unfinished note finishes it on disk and stores it as
// the last note.
TEST(VaskRecorderTest, TheCardRecoversAnUnfinishedNoteAndSaysWhenThereIsNoMicrophone) {
  std::string notes, data;
  VaskProgram vask(e2e::RunningProgram::Options{.prepare = [&](test::FreshMachine& m) {
    platform::set_env("USERPROFILE", m.host("profile"));
    notes = m.host("profile/Documents/Larkspan/Recordings");
    data = m.velmoth();
    std::filesystem::create_directories(notes);
    write_host(notes + "/Note A.m4a.part", "unfinished");
    write_host(m.host("machine/microphone"), "absent\n");
    std::filesystem::create_directories(m.velmoth());
    write_host(m.velmoth("config.json"), R"({"topShape": "capsule", "topWidgets": [
        {"id": "clock", "size": "compact"}, {"id": "rec", "size": "large", "view": "tile"},
        {"id": "rec", "size": "large", "view": "list"}]})");
  }});
  struct Unset {
    ~Unset() { platform::unset_env("USERPROFILE"); }
  } unset;
  ASSERT_TRUE(vask.ready()) << "the vask's page never came up";
  ASSERT_EQ(vask.settled(false)["open"], false);
  const auto [x, y] = middle_of_island(vask);
  ASSERT_GT(x, 0) << vask.vask_window();
  ASSERT_TRUE(vask.cursor(x, y));
  ASSERT_EQ(vask.settled(true)["open"], true);
  vask.eval("document.querySelector('.rectile').click(), true");
  Json status;
  const auto status_is = [&](const std::string& wanted) {
    return e2e::within([&] {
      status = vask.eval("document.querySelector('.detail .rstatus')?.textContent ?? null");
      return status == wanted;
    });
  };
  EXPECT_TRUE(status_is("Unfinished note found")) << status;

  vask.eval("document.querySelector('.detail .rmain').click(), true");
  EXPECT_TRUE(status_is("No microphone was found.")) << status;
  EXPECT_EQ(vask.picture("vask-recorder-error.png")["ok"], true);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(notes))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Note A.m4a.part"}) << "the failed start left a file";

  vask.eval(
      "document.querySelector('.detail .rright[aria-label=\"Keep the unfinished note\"]').click(), true");
  EXPECT_TRUE(status_is("Recovered. Saved: Note A")) << status;
  EXPECT_EQ(vask.picture("vask-recorder-saved.png")["ok"], true);
  EXPECT_EQ(test::read_host(notes + "/Note A.m4a"), "unfinished");
  EXPECT_FALSE(std::filesystem::exists(notes + "/Note A.m4a.part"));
  EXPECT_TRUE(e2e::within(
      [&] { return test::read_host(data + "/config.json").find(R"("recLast")") != std::string::npos; }));
  const Json config = Json::parse(test::read_host(data + "/config.json"));
  EXPECT_EQ(config["recLast"], Json({{"name", "Note A.m4a"}, {"secs", 0}}));
}

}  // namespace
}  // namespace velmoth
