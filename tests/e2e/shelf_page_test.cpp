// The shelf on the running program, as the vask page meets it: a drop of a folder and two files
// with its events in order and the items on disk, a copy and a drag answered at the desk, and
// screenshots saved into the Screenshots folder while the switch is on; the shelf card with what
// programs copied (the Clipboard tab and a browser's picture on the shelf) and with thirteen files
// dropped on the closed vask. Desk pictures of the card, its cues and both tabs are written under
// the build folder's e2e-pictures/ (shelf-*.png).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/base64.hpp"
#include "base/png.hpp"
#include "e2e/running_program.hpp"
#include "e2e/user_hand.hpp"
#include "platform/env.hpp"
#include "platform/paths.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;

// Gives each test its own running program on a prepared machine and an attached vask page. Tests
// send the shelf's commands through the page, then compare three views of the result: the page's
// recorded events, the files on disk and the desk's state.
class ShelfPageTest : public ::testing::Test {
 protected:
  // The prepare hook fills the three path members while the program is being set up, and the test
  // bodies read them later. The hook captures this, which holds because the fixture outlives the
  // program it owns.
  void SetUp() override {
    run = std::make_unique<e2e::RunningProgram>(e2e::RunningProgram::Options{
        .test_commands = true, .prepare = [this](test::FreshMachine& m) {
          // USERPROFILE is set before init_environment, so whatever that call takes from the
          // environment already points at this machine's home folder, and the Screenshots folder
          // exists there by then.
          std::filesystem::create_directories(m.host("home/Pictures/Screenshots"));
          platform::set_env("USERPROFILE", m.host("home"));
          platform::init_environment();
          files = m.host("files");
          shelf = m.host("AppData/Local/VelMoth/shelf");
          shots = m.host("home/Pictures/Screenshots");
          std::filesystem::create_directories(files + "/folder");
          std::ofstream(files + "/a.txt") << "alpha";
          std::ofstream(files + "/b.txt") << "bravo!";
          // The two-digit names n01.txt to n14.txt are the ones ShelfCardTest::paths builds again
          // from numbers. Change the pattern here and there together.
          for (int i = 1; i <= 14; ++i) std::ofstream(fmt::format("{}/n{:02}.txt", files, i)) << "note " << i;
          // A pipe is not a file: holding it fails.
          ::mkfifo((files + "/pipe.txt").c_str(), 0600);
        }});
    // The event recorder goes in with the attach, before a test sends its first command, so that
    // the events this command causes can be read back with e2e::events.
    page = run->attach("https://velmoth.localhost/top.html", "", {e2e::kEventRecorder});
    ASSERT_TRUE(page) << run->failure;
  }
  // The program is given Windows paths, while the test's own filesystem calls use the host's.
  // Paths sent in commands or compared with answers go through here.
  std::string win(const std::string& host) { return platform::to_windows_path(host); }
  std::vector<std::string> names(const std::vector<Json>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.value("name", ""));
    return out;
  }
  // Asks anew on every call, so it can be polled inside within and shows the shelf as it is at
  // that moment.
  Json shelf_list() { return e2e::call(*page, "shelf_list")["payload"]; }

  // Members are destroyed in reverse order: the page's connection goes first, then the program it
  // is attached to, then the paths. Keep page declared after run.
  std::string files, shelf, shots;
  std::unique_ptr<e2e::RunningProgram> run;
  std::unique_ptr<e2e::DevTools> page;
};

TEST_F(ShelfPageTest, ADropCopyAndDragAsTheVaskMeetsThem) {
  // The mark is taken before the command. Taken after it, the first events of the drop could fall
  // before the mark and be missed.
  const auto from = e2e::mark(*page);
  const Json dropped =
      e2e::call(*page, "shelf_drop_paths",
                {{"paths", {win(files + "/folder"), win(files + "/a.txt"), win(files + "/b.txt")}}});
  ASSERT_EQ(dropped["ok"], true) << dropped;
  // The event and folder checks below need the finished drop, and a good answer to the command
  // alone is not taken as proof of that; the wait for shelf-dropped is.
  ASSERT_TRUE(e2e::within([&] { return !e2e::events(*page, "shelf-dropped", from).empty(); }));

  // e2e::events answers one event name at a time, so the three lists are joined and put into time
  // order by "at" to see which event came first.
  std::vector<Json> seen;
  for (const auto& name : {"shelf-note", "shelf", "shelf-dropped"})
    for (auto& e : e2e::events(*page, name, from)) seen.push_back(e);
  std::sort(seen.begin(), seen.end(), [](const Json& a, const Json& b) { return a["at"] < b["at"]; });
  // Four is the least that fits the checks below: the folder's note, a shelf state with the two
  // files still busy, a later state with both items, and shelf-dropped.
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.front()["name"], "shelf-note");
  EXPECT_EQ(seen.front()["payload"], "Folders are not held, only files.");
  // Three paths were dropped, but the folder is turned away, so both the busy count and the final
  // count are 2.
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
    // Compares the stored text character by character, so the order of the keys, the missing
    // spaces, and the false and null of an unused item are all part of the check. A writer that
    // gives equal JSON in another layout fails here.
    EXPECT_EQ(test::read_host(dir + "/.meta.json"),
              fmt::format(R"({{"id":"{}","name":"{}","size":{},"added":{},"pinned":false,"used":null}})",
                          item["id"].get<std::string>(), item["name"].get<std::string>(),
                          item["size"].get<std::uint64_t>(), item["added"].get<std::int64_t>()));
  }
  // The log counts the paths as they were dropped, folder included, hence 3 here against 2 in the
  // events.
  EXPECT_NE(run->log().find("shelf: drop of 3 path(s) on the pelto"), std::string::npos);

  // Copy: the desk's clipboard holds the held files.
  const Json ids = {last["items"][0]["id"], last["items"][1]["id"]};
  // The ids are sent in the list's order, and the check of the first clipboard path below relies
  // on the files being offered in that same order.
  ASSERT_EQ(e2e::call(*page, "shelf_copy", {{"ids", ids}})["payload"], true);
  const Json clip = run->desk({{"action", "clipboard"}});
  ASSERT_EQ(clip["ok"], true) << clip;
  ASSERT_FALSE(clip["formats"].empty()) << clip;
  EXPECT_EQ(clip["formats"][0]["name"], "CF_HDROP");
  ASSERT_EQ(clip["formats"][0]["paths"].size(), 2u) << clip;
  // Cutting off the shelf folder's length leaves the part that varies: for a.txt that is a
  // backslash, the item's id, another backslash and a.txt.
  EXPECT_EQ(clip["formats"][0]["paths"][0].get<std::string>().substr(win(shelf).size()),
            "\\" + ids[0].get<std::string>() + "\\" + last["items"][0]["name"].get<std::string>());

  // A drag, cancelled and then dropped with a copy.
  const auto drag = [&](int effect) {
    // The script ends in true instead of handing back the promise, because the drag's reply comes
    // only after the desk has answered it further down. Waiting here would block the test before
    // it could give that answer. Setting __drag to null first keeps a second drag from reading the
    // reply of the first.
    page->evaluate(
        "window.__drag = null; window.__rig.post((id) => JSON.stringify({id, cmd: 'shelf_drag_out', "
        "args: {ids: " +
        dump_json(ids) + "}})).then((r) => { window.__drag = r; }), true");
    // The desk must already hold the waiting drag before drag_answer is sent, so this polls until
    // one is there.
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
    // The reply reaches the page some time after the desk's answer. Null means that it is still on
    // its way, while a false payload is a real answer inside a non-null reply.
    Json answer;
    EXPECT_TRUE(e2e::within([&] {
      answer = page->evaluate("window.__drag").value_or(Json());
      return !answer.is_null();
    }));
    return answer["payload"];
  };
  // Effect 0 stands for a cancelled drag: the command answers false and both items stay. Effect 1
  // is a copy: it answers true and the items leave the list.
  EXPECT_EQ(drag(0), false);
  EXPECT_EQ(shelf_list()["items"].size(), 2u);
  EXPECT_EQ(drag(1), true);
  const Json after = shelf_list();
  EXPECT_TRUE(after["items"].empty()) << after;
  // The dragged files are gone from the list but their bytes still count as held: 5 for "alpha"
  // and 6 for "bravo!" make 11.
  EXPECT_EQ(after["held"], 11);
}

TEST_F(ShelfPageTest, ScreenshotsSavedWhileTheSwitchIsOnReachTheShelfOnce) {
  // The switch has to be on before the first picture is saved, since older pictures are not taken.
  // The moment named switched is read after this answer, so it is not earlier than the switch
  // itself.
  ASSERT_EQ(e2e::call(*page, "set_prefs", {{"prefs", {{"shotShelf", true}}}})["ok"], true);
  // The names are sorted so that comparisons do not depend on the order in which the pictures
  // arrived.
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
  // Every check rewrites the probe, which gives it a fresh time from the folder's own clock. It is
  // a text file, so it does not add to the pictures counted later.
  ASSERT_TRUE(e2e::within([&] {
    std::ofstream(shots + "/probe.txt") << "x";
    return std::filesystem::last_write_time(shots + "/probe.txt") > switched;
  }));
  // The watcher starts on its own thread: a name change now and then (far apart, so that each
  // burst settles) nudges it until it has seen the folder.
  std::ofstream(shots + "/shot.png") << "picture";
  // Every twentieth check writes a nudge under a new name (nudge20.txt, nudge40.txt and so on), so
  // that each is a new entry in the folder and not just a rewrite. The wait ends only when
  // shot.png is the sole item, so a nudge that got onto the shelf would fail it.
  int checks = 0;
  ASSERT_TRUE(e2e::within([&] {
    if (++checks % 20 == 0) std::ofstream(shots + "/nudge" + std::to_string(checks) + ".txt") << "x";
    return held() == std::vector<std::string>{"shot.png"};
  })) << e2e::call(*page, "shelf_list");

  // The files that must stay out are written before the burst, so they have had their chance by
  // the time the ten burst pictures are in: a text file, an empty picture, a folder with a
  // picture's name and a picture dated before the switch.
  std::ofstream(shots + "/notes.txt") << "not a picture";
  std::ofstream(shots + "/empty.png");
  std::filesystem::create_directories(shots + "/pics.png");
  std::ofstream(shots + "/old.png") << "an old picture";
  // An hour back puts the file's time well before the switch, far beyond the difference between
  // the two clocks.
  std::filesystem::last_write_time(shots + "/old.png", std::filesystem::file_time_type::clock::now() - 1h);
  for (int i = 0; i < 10; ++i)
    std::ofstream(shots + "/burst" + std::to_string(i) + ".png") << "picture " << i;
  // Exactly 11 are wanted: shot.png and burst0.png to burst9.png. One picture taken twice, or one
  // of the unwanted entries let in beside them, would make 12.
  ASSERT_TRUE(e2e::within([&] { return held().size() == 11; })) << held().size();
  const auto names = held();
  EXPECT_EQ(std::count(names.begin(), names.end(), "old.png"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "empty.png"), 0);
}

// What the vask draws of the shelf: the island and its cue, the chip, the card's grid (its
// columns, tiles as picture or kind with their names, the "+N" cell, which tiles land) and summary
// line, and the list drawer's tab and rows (picture, name, line, pin button).
constexpr const char* kShelfDrawn = R"JS(
(() => {
  const q = (s) => document.querySelector(s);
  const shown = (e) => !!e && !e.hidden && e.getClientRects().length > 0;
  const island = q('#island');
  const r = island.getBoundingClientRect();
  const grid = q('.detail .sgrid');
  const drawer = q('.drawer');
  const open_drawer = shown(drawer) && !!drawer.querySelector('.slistbox');
  const tile = (t) => t.classList.contains('more') ? t.textContent : (t.querySelector('img') ? 'img ' : '') + t.title;
  const tab = open_drawer ? drawer.querySelector('.stab[aria-selected="true"]') : null;
  return {
    open: island.classList.contains('open'),
    moving: island.classList.contains('anim') || island.classList.contains('closing') ||
        document.documentElement.classList.contains('li') || island.getAnimations().length > 0,
    island: [r.left, r.top, r.width, r.height],
    cue: island.dataset.shelfCue || 'none',
    cue_text: shown(q('.drop')) ? q('.drop').textContent : '',
    chip: q('.chip.shelf') && !q('.chip.shelf').hidden ? q('.chip.shelf').getAttribute('aria-label') : null,
    columns: shown(grid) ? getComputedStyle(grid).gridTemplateColumns.split(' ').length : 0,
    tiles: shown(grid) ? [...grid.querySelectorAll('.stile')].map(tile) : [],
    landing: shown(grid) ? [...grid.querySelectorAll('.stile.landing')].map((t) => t.title) : [],
    summary: shown(q('.detail .ssum')) ? q('.detail .ssum').textContent : null,
    tab: open_drawer ? (tab ? tab.textContent : 'Files') : null,
    rows: open_drawer ? [...drawer.querySelectorAll('.srow')].map((row) => [
        row.querySelector('img') ? 'img' : '', row.querySelector('.sname').textContent,
        row.querySelector('.sline').textContent, row.querySelector('.spin').textContent]) : [],
    empty: open_drawer && drawer.querySelector('.slistbox .empty') ? drawer.querySelector('.slistbox .empty').textContent : null,
  };
})()
)JS";

// Every change of the island between open and closed, with the page's clock.
constexpr const char* kIslandWatch = R"JS(
(() => {
  if (window.__islandSeen) return true;
  const island = document.getElementById('island');
  window.__islandSeen = [];
  new MutationObserver(() => {
    const open = island.classList.contains('open');
    const seen = window.__islandSeen;
    if (!seen.length || seen[seen.length - 1].open !== open) seen.push({ open, at: Date.now() });
  }).observe(island, { attributes: true, attributeFilter: ['class'] });
  return true;
})()
)JS";

// These paths go in as "exe" when a test has the desk copy something, to say which program the
// copy comes from.
constexpr const char* kNotepad = "C:\\Windows\\System32\\notepad.exe";
constexpr const char* kChrome = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";

// A w x h picture that shades from sky blue at the top to sand at the bottom, as RGB rows from
// the top.
std::vector<std::uint8_t> shaded(std::uint32_t w, std::uint32_t h) {
  // With h = 64, the top row (t = 0) is 110, 170, 230 and the bottom row (t = 63/64) is 228, 189,
  // 131. Every sixteenth column gets 20 more red, which gives faint vertical lines. Red stays
  // below 250, so no cast to a byte overflows.
  std::vector<std::uint8_t> rgb;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // The cast comes before the division. Dividing the integers would give 0 in every row and a
      // flat picture.
      const auto t = static_cast<double>(y) / h;
      rgb.push_back(static_cast<std::uint8_t>(110 + 120 * t + (x % 16 == 0 ? 20 : 0)));
      rgb.push_back(static_cast<std::uint8_t>(170 + 20 * t));
      rgb.push_back(static_cast<std::uint8_t>(230 - 100 * t));
    }
  return rgb;
}

// The same picture as a 24-bit bottom-up device-independent bitmap, as browsers offer beside PNG.
std::string dib_of(const std::vector<std::uint8_t>& rgb, std::uint32_t w, std::uint32_t h) {
  // Rows of a bitmap are padded to a multiple of 4 bytes. For w = 96 this is 288, which already
  // fits; for w = 5 the 15 bytes would become 16.
  const std::uint32_t stride = (w * 3 + 3) & ~3u;
  // The string starts as zeros, so the padding bytes and the header fields that are not set below,
  // compression among them, are already right. For 96 x 64 it holds 40 + 288 * 64 = 18472 bytes.
  std::string out(40 + std::size_t{stride} * h, '\0');
  // Writes the lowest byte first, as the header's fields require, whatever the byte order of the
  // machine running the test.
  const auto put = [&](std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // The header's fields: its own size, width, height, one plane, 24 bits per pixel and the size of
  // the pixel data. A positive height is what marks the rows as running from the bottom up.
  put(0, 40, 4), put(4, w, 4), put(8, h, 4), put(12, 1, 2), put(14, 24, 2), put(20, stride * h, 4);
  // Row y of the source lands in row h - 1 - y, so with h = 64 the top row goes to the last 288
  // bytes. The index 2 - c turns red, green, blue into the blue, green, red order of the format.
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        out[40 + std::size_t{h - 1 - y} * stride + x * 3 + c] =
            static_cast<char>(rgb[(std::size_t{y} * w + x) * 3 + (2 - c)]);
  return out;
}

// Adds the drawn side to the fixture: reading what the vask shows, waiting for it to come to rest,
// and opening it and clicking in it.
class ShelfCardTest : public ShelfPageTest {
 protected:
  // A script that fails gives null instead of throwing, so checks print a null drawing.
  Json drawn() { return page->evaluate(kShelfDrawn).value_or(Json()); }
  // Waits until what the vask draws passes `wanted`; the last drawing either way.
  Json drawn_when(const std::function<bool(const Json&)>& wanted) {
    return e2e::drawn_when(*page, kShelfDrawn, wanted);
  }
  Json settled(bool open) { return e2e::settled(*page, kShelfDrawn, open); }
  // The vask's window on the desk once it sits at the top, 840 wide.
  Json vask_rect() {
    // The result of the wait is not passed on. If the window never reaches its place, the caller
    // gets the last visible rectangle, or null if the window was never visible, and must test for
    // an object.
    Json rect;
    e2e::within([&] {
      const Json w = run->desk_window("Velmoth top");
      if (w.is_object() && w.value("visible", false)) rect = w["rect"];
      return rect.is_object() && rect["y"] == 0 && rect["w"] == 840;
    });
    return rect;
  }
  // The middle of the closed island on the desk.
  std::pair<int, int> island_middle() {
    const Json d = settled(false);
    const Json rect = vask_rect();
    // Reports the failure and returns a point, since gtest's ASSERT macros do not work in a
    // function that returns a value, and reading numbers out of null would throw.
    if (!d.is_object() || !rect.is_object()) {
      ADD_FAILURE() << "the vask's window: " << rect << "; drawn: " << d;
      return {0, 0};
    }
    // The island's numbers are relative to the page, so the window's x is added: a window at 540
    // with a 160 wide island at 340 gives 540 + 340 + 80 = 960. No y is added because vask_rect
    // waits for a window at y 0.
    return {static_cast<int>(rect["x"].get<double>() + d["island"][0].get<double>() +
                             d["island"][2].get<double>() / 2),
            static_cast<int>(d["island"][1].get<double>() + d["island"][3].get<double>() / 2)};
  }
  bool open_vask() {
    // Moving the cursor onto the island is enough to open it; no button is pressed. The result is
    // false if the vask has not opened by the end of the wait.
    const auto [x, y] = island_middle();
    run->desk({{"action", "cursor"}, {"x", x}, {"y", y}});
    return settled(true)["open"] == true;
  }
  void click(const std::string& selector) {
    // The click is made inside the page, not by the desk's mouse, so it does not depend on where
    // the element is. A missing element answers false and fails the test instead of passing
    // unnoticed. dump_json quotes the selector so that quotes inside it survive.
    const Json clicked =
        page->evaluate("(() => { const e = document.querySelector(" + dump_json(Json(selector)) +
                       "); if (!e) return false; e.click(); return true; })()")
            .value_or(Json());
    EXPECT_EQ(clicked, Json(true)) << "nothing to click at " << selector;
  }
  // A click on the list drawer's row named `name`, or on its button `inner`.
  void click_row(const std::string& name, const std::string& inner = "") {
    // Rows are found by their shown name, and the first match is used. Both values are passed as
    // quoted arguments, so a name with spaces or quotes cannot break the script.
    const std::string script =
        "((name, inner) => { const row = [...document.querySelectorAll('.drawer .srow')]"
        ".find((r) => r.querySelector('.sname').textContent === name);"
        "const e = row && (inner ? row.querySelector(inner) : row);"
        "if (!e) return false; e.click(); return true; })(" +
        dump_json(Json(name)) + ", " + dump_json(Json(inner)) + ")";
    EXPECT_EQ(page->evaluate(script).value_or(Json()), Json(true)) << "no row " << name << " " << inner;
  }
  // The formats object maps a clipboard format's name to its bytes in base64.
  Json copy(const std::string& exe, const Json& formats) {
    return run->desk({{"action", "copy_formats"}, {"exe", exe}, {"formats", formats}});
  }
  std::vector<std::string> row_names(const Json& d) {
    std::vector<std::string> out;
    for (const auto& row : d["rows"]) out.push_back(row[1]);
    return out;
  }
  // Both ends are included: paths(1, 4) gives n01.txt to n04.txt and paths(14, 14) gives a single
  // file.
  std::vector<std::string> paths(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back(win(fmt::format("{}/n{:02}.txt", files, i)));
    return out;
  }
};

TEST_F(ShelfCardTest, CopiesShowInTheClipboardTabAndABrowsersPictureOnTheShelf) {
  ASSERT_EQ(e2e::call(*page, "set_prefs", {{"prefs", {{"clipHistory", true}, {"copyShelf", true}}}})["ok"],
            true);
  const auto from = e2e::mark(*page);
  // Each "clip" event carries the whole list, so the newest one is the current state. Before the
  // first event the list is empty.
  const auto clips = [&] {
    const auto seen = e2e::events(*page, "clip", from);
    return seen.empty() ? Json::array() : seen.back()["payload"];
  };
  ASSERT_EQ(run->desk({{"action", "copy_text"}, {"exe", kNotepad}, {"text", "hello"}})["ok"], true);
  // The picture is copied only after "hello" is in the list, which fixes their order for the row
  // checks below.
  ASSERT_TRUE(e2e::within([&] { return clips().size() == 1; })) << clips();

  // Chrome copies a picture: PNG and a bitmap, with the page's HTML.
  constexpr std::uint32_t w = 96, h = 64;
  const auto rgb = shaded(w, h);
  const auto png = encode_png_rgb(rgb, w, h);
  const std::string png_bytes(png.begin(), png.end());
  // The shelf's name for the picture comes from the HTML's image address: Cat%20photo.JPG?w=300 is
  // decoded, loses its query, is lowered and takes the PNG's ending, giving "cat photo.png".
  ASSERT_EQ(
      copy(kChrome, {{"PNG", base64_encode(png_bytes)},
                     {"CF_DIB", base64_encode(dib_of(rgb, w, h))},
                     {"HTML Format", base64_encode(R"(<img src="/photos/Cat%20photo.JPG?w=300">)")}})["ok"],
      true);
  ASSERT_TRUE(e2e::within([&] { return clips().size() == 2; })) << clips();
  ASSERT_TRUE(e2e::within([&] { return !e2e::events(*page, "shelf-saved", from).empty(); }));
  EXPECT_EQ(e2e::events(*page, "shelf-saved", from)[0]["payload"], 1);
  const Json held = shelf_list()["items"];
  ASSERT_EQ(held.size(), 1u) << held;
  EXPECT_EQ(held[0]["name"], "cat photo.png");
  // Equal bytes show that the offered PNG was stored as it came, and not a new picture made from
  // the bitmap.
  EXPECT_EQ(test::read_host(shelf + "/" + held[0]["id"].get<std::string>() + "/cat photo.png"), png_bytes);

  {
    SCOPED_TRACE("the card");
    ASSERT_TRUE(open_vask()) << drawn();
    click(".chip.shelf");
    // The "img " prefix is put there by kShelfDrawn when the tile holds a picture, so this waits
    // for the thumbnail as well as the name.
    const Json d = drawn_when([](const Json& d) { return d["tiles"] == Json::array({"img cat photo.png"}); });
    EXPECT_EQ(d["tiles"], Json::array({"img cat photo.png"})) << d;
    EXPECT_EQ(d["chip"], "Shelf, 1 file on the shelf") << d;
    // Just the start and end are compared; the size between them depends on how well the PNG was
    // packed.
    EXPECT_TRUE(d["summary"].get<std::string>().starts_with("1 PNG · ")) << d;
    EXPECT_TRUE(d["summary"].get<std::string>().ends_with(" of 2 GB")) << d;
    EXPECT_EQ(run->picture("shelf-card-copied.png")["ok"], true);
  }
  {
    SCOPED_TRACE("the Files tab");
    click(".detail .slist");
    const Json d = drawn_when([](const Json& d) { return d["rows"].size() == 1; });
    EXPECT_EQ(d["tab"], "Files") << d;
    ASSERT_EQ(d["rows"].size(), 1u) << d;
    EXPECT_EQ(d["rows"][0][0], "img") << d;
    EXPECT_EQ(d["rows"][0][1], "cat photo.png") << d;
    EXPECT_TRUE(d["rows"][0][2].get<std::string>().starts_with("PNG · ")) << d;
    EXPECT_TRUE(d["rows"][0][2].get<std::string>().ends_with(" h left")) << d;
    EXPECT_EQ(run->picture("shelf-list-files.png")["ok"], true);

    // A click on the row opens the file.
    click_row("cat photo.png");
    // The opened path has the item's id in the middle, so the match is on its end.
    std::string opened;
    EXPECT_TRUE(e2e::within([&] {
      const Json shell = run->desk({{"action", "shell"}});
      for (const auto& e : shell.value("executed", Json::array()))
        if (e.value("file", "").ends_with("cat photo.png")) opened = e["file"];
      return !opened.empty();
    })) << run->desk({{"action", "shell"}});
  }
  {
    SCOPED_TRACE("the Clipboard tab");
    click(".drawer .stab.clip");
    const Json d = drawn_when([](const Json& d) { return d["tab"] == "Clipboard" && d["rows"].size() == 2; });
    ASSERT_EQ(d["rows"].size(), 2u) << d;
    // The newest copy is listed first, so the picture stands above "hello".
    EXPECT_EQ(d["rows"][0][0], "img") << d;
    EXPECT_EQ(d["rows"][0][1], "Picture") << d;
    EXPECT_TRUE(d["rows"][0][2].get<std::string>().starts_with("96 x 64 · ")) << d;
    EXPECT_EQ(d["rows"][1], Json::array({"", "hello", "Text · 5 B · just now", "Pin"})) << d;
    EXPECT_EQ(run->picture("shelf-list-clipboard.png")["ok"], true);

    // A click copies the text back; that copy is not recorded again, so the next one goes first
    // and "hello" keeps its place.
    click_row("hello");
    // Five letters and the closing 0 at two bytes each make 12.
    EXPECT_TRUE(e2e::within([&] {
      const Json clip = run->desk({{"action", "clipboard"}});
      for (const auto& f : clip.value("formats", Json::array()))
        if (f.value("name", "") == "CF_UNICODETEXT" && f.value("bytes", 0) == 12)
          return true;  // "hello" and 0
      return false;
    })) << run->desk({{"action", "clipboard"}});
    ASSERT_EQ(run->desk({{"action", "copy_text"}, {"exe", kNotepad}, {"text", "world"}})["ok"], true);
    // Had the click's own copy been recorded, "hello" would now stand above "Picture".
    Json later = drawn_when([&](const Json& d) { return d["rows"].size() == 3; });
    EXPECT_EQ(row_names(later), (std::vector<std::string>{"world", "Picture", "hello"})) << later;

    // Gives the text of the row's pin button, or an empty string when there is no such row. The
    // check after the removal uses the latter to show that "hello" is gone.
    const auto pin_of = [](const Json& d, const std::string& name) {
      for (const auto& row : d["rows"])
        if (row[1] == name) return row[3].get<std::string>();
      return std::string();
    };
    click_row("Picture", ".spin");
    later = drawn_when([&](const Json& d) { return pin_of(d, "Picture") == "Unpin"; });
    EXPECT_EQ(pin_of(later, "Picture"), "Unpin") << later;
    click_row("hello", ".sremove");
    later = drawn_when([&](const Json& d) { return d["rows"].size() == 2; });
    EXPECT_EQ(later["rows"].size(), 2u) << later;
    EXPECT_EQ(pin_of(later, "hello"), "") << later;
    // The page's events must agree with the drawer: the removal also sent out a list of two.
    EXPECT_EQ(clips().size(), 2u);
  }
  {
    SCOPED_TRACE("removing the file");
    click(".drawer .stab.files");
    click_row("cat photo.png", ".sremove");
    const Json d = drawn_when([](const Json& d) { return d["tab"] == "Files" && !d["empty"].is_null(); });
    EXPECT_EQ(d["empty"], "No files held. Drop files on the vask, or use Add files.") << d;
    EXPECT_TRUE(shelf_list()["items"].empty());
  }
}

TEST_F(ShelfCardTest, ThirteenFilesDroppedOnTheClosedVaskLandAndItClosesAgain) {
  // The watcher must be in place before the first drop, as dropped_and_closed reads each opening
  // and closing from its list.
  ASSERT_EQ(page->evaluate(kIslandWatch), Json(true));
  const Json before = settled(false);
  const Json rect = vask_rect();
  ASSERT_TRUE(rect.is_object());
  // These are relative to the window, as the emitted drop events are. For a drop made by the desk,
  // the window's x is added.
  const int x = rect["w"].get<int>() / 2;
  const int y = 12;
  {
    SCOPED_TRACE("the drop cues");
    // Each face grows around the island's centre, which stays under the middle of the screen.
    const auto centre = [](const Json& d) {
      return d["island"][0].get<double>() + d["island"][2].get<double>() / 2;
    };
    ASSERT_TRUE(before["island"].is_array()) << before;
    EXPECT_NEAR(centre(before), rect["w"].get<double>() / 2, 1) << before;
    // A drag near the vask, then over the island, as the bars' hit test and the window say it.
    e2e::call(*page, "test_emit", {{"event", "drag-zone"}, {"target", "top"}, {"payload", true}});
    // Waiting for the movement to end matters: a width read while the island still grows could be
    // too small or off centre.
    Json d = drawn_when([](const Json& d) { return d["cue"] == "peek" && d["moving"] == false; });
    EXPECT_EQ(d["cue"], "peek") << d;
    EXPECT_GE(d["island"][2].get<double>(), 176) << d;
    EXPECT_NEAR(centre(d), centre(before), 1) << d;
    EXPECT_EQ(run->picture("shelf-cue-near.png")["ok"], true);
    // The drag enters 20 right and 10 below the corner of the island as it is drawn now, which
    // puts it over the island after the peek has changed its size.
    const Json island = d["island"];
    e2e::call(*page, "test_emit",
              {{"event", "window:drag-enter"},
               {"target", "top"},
               {"payload",
                {{"paths", {win(files + "/a.txt")}},
                 {"position", {{"x", island[0].get<double>() + 20}, {"y", island[1].get<double>() + 10}}}}}});
    d = drawn_when([](const Json& d) { return d["cue"] == "hold" && d["moving"] == false; });
    EXPECT_EQ(d["cue_text"], "Drop here to hold") << d;
    EXPECT_GE(d["island"][2].get<double>(), 200) << d;
    EXPECT_GE(d["island"][3].get<double>(), 40) << d;
    EXPECT_NEAR(centre(d), centre(before), 1) << d;
    EXPECT_EQ(run->picture("shelf-cue-hold.png")["ok"], true);
    e2e::call(*page, "test_emit", {{"event", "window:drag-leave"}, {"target", "top"}, {"payload", nullptr}});
    d = drawn_when([](const Json& d) { return d["cue"] == "none"; });
    EXPECT_EQ(d["cue"], "none") << d;
  }

  // The grid's cells for `held` items: all of them when they fit into three rows, else one cell
  // fewer and "+" with the rest.
  const auto fits = [](const Json& d, std::size_t held) {
    // Three rows of 4 columns are 12 cells: 13 items then show 11 tiles and "+2", 14 show 11 and
    // "+3". With 5 columns there are 15 cells, and both counts fit without the extra cell. A
    // column count of 0 means that the grid is not drawn.
    if (!d["columns"].is_number() || d["columns"] == 0) return false;
    const std::size_t cells = d["columns"].get<std::size_t>() * 3;
    const std::size_t shown = held <= cells ? held : cells - 1;
    if (d["tiles"].size() != (held <= cells ? held : cells)) return false;
    return held <= cells || d["tiles"].back() == "+" + std::to_string(held - shown);
  };
  const auto dropped_and_closed = [&](const std::vector<std::string>& dropped, std::size_t held) {
    const auto from = e2e::mark(*page);
    // The watcher's list keeps growing through the test. Its length before the drop marks where
    // this drop's own changes begin.
    const Json seen_before = page->evaluate("window.__islandSeen.length").value_or(Json(0));
    // The window's drop event, as a drop from another program gives it (see the test below).
    const Json answer = e2e::call(*page, "test_emit",
                                  {{"event", "window:drag-drop"},
                                   {"target", "top"},
                                   {"payload", {{"paths", dropped}, {"position", {{"x", x}, {"y", y}}}}}});
    EXPECT_EQ(answer["ok"], true) << answer;
    // The landing marks are read during the wait and this drawing is what the caller gets, since
    // by the time the island has closed the grid is no longer shown.
    const Json d = drawn_when([&](const Json& d) { return !d["landing"].empty() && fits(d, held); });
    EXPECT_TRUE(fits(d, held)) << d;
    EXPECT_TRUE(e2e::within([&] { return !e2e::events(*page, "shelf-dropped", from).empty(); }));
    EXPECT_TRUE(e2e::within([&] {
      return page->evaluate("window.__islandSeen.slice(" + dump_json(seen_before) +
                            ").some((s) => !s.open)") == Json(true);
    })) << page->evaluate("window.__islandSeen").value_or(Json());
    const auto events = e2e::events(*page, "shelf-dropped", from);
    const Json seen =
        page->evaluate("window.__islandSeen.slice(" + dump_json(seen_before) + ")").value_or(Json());
    // If an earlier check has already failed, there may be no event or no pair of changes to
    // measure, so the times are skipped instead of read from an empty list.
    if (!events.empty() && seen.is_array() && seen.size() >= 2) {
      EXPECT_EQ(seen[0]["open"], true) << seen;
      // Measures from shelf-dropped to the last change, the closing, in milliseconds. A drop
      // reported at 10000 must see the island close from 11420 up to, but not including, 14420.
      const auto held_open = seen.back()["at"].get<std::int64_t>() - events[0]["at"].get<std::int64_t>();
      EXPECT_GE(held_open, 1420) << seen;
      EXPECT_LT(held_open, 1420 + 3000) << seen;
    }
    return d;
  };
  {
    SCOPED_TRACE("thirteen files on the closed vask");
    const Json d = dropped_and_closed(paths(1, 13), 13);
    // With 4 columns 12 - 1 = 11 tiles are shown beside "+2"; with 5 columns 15 - 1 = 14 is more
    // than there are files, so min gives 13.
    const std::size_t shown = std::min<std::size_t>(13, d["columns"].get<std::size_t>() * 3 - 1);
    EXPECT_EQ(d["landing"].size(), shown) << "every shown tile is new: " << d;
    EXPECT_EQ(run->picture("shelf-card-landed.png")["ok"], true);
    EXPECT_EQ(shelf_list()["items"].size(), 13u);
  }
  {
    SCOPED_TRACE("one more: only its tile lands");
    const Json d = dropped_and_closed(paths(14, 14), 14);
    // Thirteen items were there before, so a mark on one of them would mean that old tiles are
    // treated as new. It also needs the newest file to be among the shown tiles and not behind the
    // "+N" cell.
    EXPECT_EQ(d["landing"], Json::array({"n14.txt"})) << d;
  }
  {
    SCOPED_TRACE("a file that cannot be held");
    ASSERT_TRUE(open_vask()) << drawn();
    click(".chip.shelf");
    ASSERT_TRUE(fits(drawn_when([&](const Json& d) { return fits(d, 14); }), 14)) << drawn();
    EXPECT_EQ(run->picture("shelf-card-full.png")["ok"], true);
    // This drop goes through the desk's input, unlike the emitted ones above, so x is a place on
    // the desk. The pipe passes as a path but cannot be held, and the summary line gives way to
    // the notice.
    ASSERT_EQ(run->desk({{"action", "input_drop_files"},
                         {"x", rect["x"].get<int>() + x},
                         {"y", y},
                         {"paths", {win(files + "/pipe.txt")}}})["ok"],
              true);
    const Json d =
        drawn_when([](const Json& d) { return d["summary"] == "One item was not added. It may be in use."; });
    EXPECT_EQ(d["summary"], "One item was not added. It may be in use.") << d;
    EXPECT_EQ(run->picture("shelf-card-not-held.png")["ok"], true);
  }
}

// The user's own keys and clicks on the open vask: a range picked with Shift, one Escape that
// clears only the selection, and a right-click on the weather button that opens the city field.
TEST_F(ShelfCardTest, TheHandPicksARangeEscapesItAndOpensTheCityField) {
  const auto from = e2e::mark(*page);
  ASSERT_EQ(e2e::call(*page, "shelf_drop_paths", {{"paths", paths(1, 4)}})["ok"], true);
  ASSERT_TRUE(e2e::within([&] { return !e2e::events(*page, "shelf-dropped", from).empty(); }));
  ASSERT_TRUE(open_vask()) << drawn();
  click(".chip.shelf");
  click(".detail .slist");
  ASSERT_EQ(drawn_when([](const Json& d) { return d["rows"].size() == 4; })["rows"].size(), 4u);
  // Reads the selection, the bar's text, the open card and the island in one go, so that the
  // values belong to the same moment.
  const auto state = [&] {
    return page
        ->evaluate(
            "({ selected: [...document.querySelectorAll('.drawer .srow[aria-selected=\"true\"] .sname')]"
            ".map((n) => n.textContent), bar: document.querySelector('.drawer .sselbar span')?.textContent"
            " ?? '', card: document.querySelector('.detail:not([hidden])')?.dataset.region ?? '',"
            " open: document.getElementById('island').classList.contains('open') })")
        .value_or(Json());
  };
  e2e::Hand hand(*run);
  const Json window = run->desk_window("Velmoth top");
  // Turns the element's place in the page into a point on the desk, which the hand's mouse needs.
  // It is empty when there is no such point, hence the assert before use.
  const auto tick = e2e::aim(*page, window, "document.querySelector('.drawer .srow .stick')");
  ASSERT_TRUE(tick);
  ASSERT_EQ(hand.click(tick->first, tick->second)["ok"], true);
  ASSERT_TRUE(e2e::within([&] { return state()["bar"] == "1 selected"; })) << state();
  // From the ticked first row, two steps down reach the third. Space with Shift then selects from
  // the first to the third, 3 of the 4 rows.
  ASSERT_EQ(hand.key("down")["ok"], true);
  ASSERT_EQ(hand.key("down")["ok"], true);
  ASSERT_EQ(hand.key("space", {"shift"})["ok"], true);
  ASSERT_TRUE(e2e::within([&] { return state()["bar"] == "3 selected"; })) << state();
  EXPECT_EQ(state()["selected"].size(), 3u) << state();
  EXPECT_EQ(run->picture("shelf-range.png")["ok"], true);

  ASSERT_EQ(hand.key("escape")["ok"], true);
  ASSERT_TRUE(e2e::within([&] { return state()["selected"].empty(); })) << state();
  // The same Escape must not reach further: the shelf card is still shown and the vask still open.
  EXPECT_EQ(state()["card"], "shelf") << state();
  EXPECT_EQ(state()["open"], true) << state();

  // The weather button, right-clicked: the field in its place, filled and focused.
  const auto weather = e2e::aim(*page, window, "document.querySelector('.acts [data-act=\"weather\"]')");
  ASSERT_TRUE(weather);
  ASSERT_EQ(hand.click(weather->first, weather->second, "right")["ok"], true);
  // Answers the text only when the field exists, is shown and has the focus; otherwise null. One
  // value therefore covers both the opening and, after Escape, the closing.
  const auto field = [&] {
    return page
        ->evaluate(
            "(() => { const f = document.querySelector('.acts input.city');"
            " return f && !f.hidden && document.activeElement === f ? f.value : null; })()")
        .value_or(Json());
  };
  ASSERT_TRUE(e2e::within([&] { return field().is_string(); })) << field();
  EXPECT_EQ(field(), "London");
  EXPECT_EQ(run->picture("vask-city-field.png")["ok"], true);
  ASSERT_EQ(hand.key("escape")["ok"], true);
  ASSERT_TRUE(e2e::within([&] { return field().is_null(); }));
  EXPECT_EQ(state()["open"], true) << state();
}

// Files dragged from Explorer onto the vask reach its window's drag-and-drop events, not the
// page's own drop handling, which the dock keeps.
TEST_F(ShelfPageTest, OutsideDropsOnTheVaskGoToTheWindowsOwnEvents) {
  EXPECT_NE(run->log().find("shelf: outside drops go to our target on top (ok)"), std::string::npos)
      << run->log();
  // The listener sits on the document in the capture phase, so it counts a drop before a handler
  // further down could stop it.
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
  // The drag starts inside the Explorer window and takes several steps to the vask, so that there
  // are moves over the window between entering and dropping.
  const Json dragged = run->desk({{"action", "input_drag"},
                                  {"x", explorer["rect"]["x"].get<int>() + 100},
                                  {"y", explorer["rect"]["y"].get<int>() + 100},
                                  {"x2", x},
                                  {"y2", y},
                                  {"steps", 4},
                                  {"files", {held}}});
  ASSERT_EQ(dragged["ok"], true) << dragged;
  ASSERT_TRUE(e2e::within([&] { return !e2e::events(*page, "window:drag-drop", from).empty(); }));
  // The drop ends the drag, so once its event is there the enter and over events can be read
  // without another wait.
  const auto enter = e2e::events(*page, "window:drag-enter", from);
  ASSERT_FALSE(enter.empty());
  EXPECT_EQ(enter[0]["payload"]["paths"], Json::array({held}));
  EXPECT_FALSE(e2e::events(*page, "window:drag-over", from).empty());
  const Json drop = e2e::events(*page, "window:drag-drop", from)[0]["payload"];
  EXPECT_EQ(drop["paths"], Json::array({held}));
  // The position is relative to the window: the desk's y was the window's top plus 12.
  EXPECT_EQ(drop["position"]["y"], 12);
  EXPECT_EQ(page->evaluate("window.__domDrops"), Json(0));

  // Dropped straight on the vask from a program whose window is elsewhere (build/desk drop).
  const auto again = e2e::mark(*page);
  // The new mark keeps the first drag's events out, so the wait cannot be met by the earlier drop.
  ASSERT_EQ(run->desk({{"action", "input_drop_files"}, {"x", x}, {"y", y}, {"paths", {held}}})["ok"], true);
  ASSERT_TRUE(e2e::within([&] { return !e2e::events(*page, "window:drag-drop", again).empty(); }));
  EXPECT_EQ(e2e::events(*page, "window:drag-drop", again)[0]["payload"]["paths"], Json::array({held}));
  EXPECT_EQ(page->evaluate("window.__domDrops"), Json(0));
}

}  // namespace
}  // namespace velmoth
