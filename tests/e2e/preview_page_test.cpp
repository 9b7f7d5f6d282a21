// Window previews in the running program: the dock asks for a preview when the pointer rests on
// an app button with two windows, the `preview` window opens beside the button with both live
// thumbnails in it (the desk's picture shows them; it is written under the build folder's
// e2e-pictures/ for a look), a click on a thumbnail activates that window, the close button
// closes one and the card redraws with the other, and moving away or a full-screen window in
// front hides the preview. The desk is watched and driven through its control endpoint; the
// dock and preview pages are attached over the test rig's debugging port. One program start.
//
// A native pop-up menu hides a shown preview before it opens; the menu on empty dock space is one.
//
// The desk's pointer does not reach the pages as pointer events, so pointing at a button is the
// desk's cursor moved onto it plus the pointer event the browser would deliver there.
#include <gtest/gtest.h>

#include <expected>
#include <map>
#include <memory>

#include "base/json.hpp"
#include "e2e/running_program.hpp"
#include "e2e/user_hand.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;

class PreviewPageTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    run = std::make_unique<e2e::RunningProgram>();
    // Pointing waits for the dock's place: up once the load-in (which moves the row) is over.
    dock = run->attach("https://velmoth.localhost/index.html",
                       "document.querySelectorAll('.row button.app').length > 1 && "
                       "!document.documentElement.classList.contains('li')");
  }
  static void TearDownTestSuite() {
    preview.reset();
    dock.reset();
    run.reset();
  }
  void SetUp() override { ASSERT_TRUE(run->alive() && dock) << run->failure; }

  static bool within(const std::function<bool()>& done) { return e2e::within(done); }
  static Json desk(const Json& request) { return run->desk(request); }
  static Json desk_window(const std::function<bool(const Json&)>& which) {
    const Json listing = desk({{"action", "windows"}});  // kept: the loop runs over a part of it
    for (const auto& w : listing["windows"])
      if (which(w)) return w;
    return nullptr;
  }
  static Json preview_window() {
    return desk_window([](const Json& w) { return w.value("title", "") == "Velmoth preview"; });
  }
  // The window is made with the first preview: before that there is none.
  static bool preview_shown() {
    const Json w = preview_window();
    return w.is_object() && w.value("visible", false);
  }
  // The program's lowest shown window that is not the preview: the dock.
  static Json dock_window() {
    Json best = nullptr;
    const Json listing = desk({{"action", "windows"}});
    for (const auto& w : listing["windows"]) {
      if (w.value("pid", std::int64_t{0}) != static_cast<std::int64_t>(run->program->pid()) ||
          !w.value("visible", false) || w.value("title", "") == "Velmoth preview")
        continue;
      if (best.is_null() || w["rect"]["y"].get<int>() > best["rect"]["y"].get<int>()) best = w;
    }
    return best;
  }
  static bool exists(std::int64_t hwnd) {
    return desk_window([&](const Json& w) { return w.value("hwnd", std::int64_t{0}) == hwnd; }).is_object();
  }
  // The thumbnails drawn into the preview window, by their source.
  static std::map<std::int64_t, Json> thumbnails() {
    std::map<std::int64_t, Json> out;
    const Json win = preview_window();
    const Json listing = desk({{"action", "thumbnails"}});
    for (const auto& t : listing["thumbnails"])
      if (win.is_object() && t["destination"] == win["hwnd"]) out[t["source"].get<std::int64_t>()] = t;
    return out;
  }

  // Two windows of a program of our own, side by side.
  static std::vector<std::int64_t> open_two(const std::string& exe, const std::string& name) {
    std::vector<std::int64_t> out;
    for (int i = 0; i < 2; ++i) {
      const Json made = desk({{"action", "open"},
                              {"exe", exe},
                              {"title", name + " " + std::to_string(i + 1)},
                              {"rect", {{"x", 200 + 500 * i}, {"y", 150}, {"w", 640}, {"h", 420}}}});
      EXPECT_EQ(made["ok"], true) << made;
      out.push_back(made.value("hwnd", std::int64_t{0}));
    }
    return out;
  }
  static std::string button_of(std::int64_t hwnd) {
    return "[...document.querySelectorAll('button.app')].find((b) => (b.dataset.hwnds || "
           "'').split(',').includes('" +
           std::to_string(hwnd) + "'))";
  }
  // The pinned button of the app named `name` while it has no window.
  static std::string windowless_button(const std::string& name) {
    return "[...document.querySelectorAll('button.app')].find((b) => b.title === '" + name +
           "' && !b.dataset.hwnds)";
  }
  // Points at the app button of `hwnd`: the desk's cursor onto it and the pointer event there.
  // Answers the button's centre on the screen, or why it could not.
  static std::expected<std::pair<int, int>, std::string> point_at(std::int64_t hwnd) {
    return point_at_button(button_of(hwnd), "b.dataset.hwnds.split(',').length >= 2",
                           "no button with both windows");
  }
  // Points at the button the script `button` finds once `ready` (about `b`) holds.
  static std::expected<std::pair<int, int>, std::string> point_at_button(const std::string& button,
                                                                         const std::string& ready,
                                                                         const std::string& missing) {
    std::optional<Json> centre;
    const bool listed = within([&] {
      centre = dock->evaluate("(() => { const b = " + button + "; if (!b || !(" + ready +
                              ")) return null;"
                              " const r = b.getBoundingClientRect();"
                              " return {x: r.x + r.width / 2, y: r.y + r.height / 2}; })()");
      return centre && centre->is_object();
    });
    if (!listed)
      return std::unexpected(
          missing + ": " +
          dock->evaluate(
                  "[...document.querySelectorAll('button.app')].map((b) => [b.title, b.dataset.hwnds])")
              .value_or("?")
              .dump());
    const Json win = dock_window();
    if (!win.is_object() || !(*centre)["x"].is_number() || !(*centre)["y"].is_number())
      return std::unexpected("no dock window or centre: " + win.dump() + " " + centre->dump());
    const int x = win["rect"]["x"].get<int>() + static_cast<int>((*centre)["x"].get<double>());
    const int y = win["rect"]["y"].get<int>() + static_cast<int>((*centre)["y"].get<double>());
    (void)desk({{"action", "cursor"}, {"x", x}, {"y", y}});
    (void)dock->evaluate(
        "(() => { document.querySelector('.apps').dispatchEvent(new PointerEvent('pointerleave'));"
        " " +
        button + ".dispatchEvent(new PointerEvent('pointerover', {bubbles: true})); return true; })()");
    return std::pair{x, y};
  }
  static void move_away() {
    (void)desk({{"action", "cursor"}, {"x", 960}, {"y", 300}});
    (void)dock->evaluate(
        "document.querySelector('.apps').dispatchEvent(new PointerEvent('pointerleave')), true");
  }
  // The preview page, attached once the window exists.
  static bool attach_preview() {
    if (!preview) preview = run->attach("https://velmoth.localhost/preview.html");
    return preview != nullptr;
  }
  static int slots() {
    auto n = preview->evaluate(
        "document.querySelector('.card:not([hidden])') ? "
        "document.querySelectorAll('.card .slot').length : 0");
    return n && n->is_number() ? n->get<int>() : -1;
  }
  // The user clicks one of the program's shown windows, so it may hand the foreground on.
  static void user_clicks_the_dock() { (void)desk({{"action", "focus"}, {"hwnd", dock_window()["hwnd"]}}); }
  static void show_preview_of(const std::vector<std::int64_t>& hwnds) {
    const auto at = point_at(hwnds[0]);
    ASSERT_TRUE(at) << at.error();
    ASSERT_TRUE(within(preview_shown)) << "no preview window came: " << preview_window() << "\n"
                                       << run->log();
    ASSERT_TRUE(attach_preview()) << "the preview page never came up";
    ASSERT_TRUE(within([&] { return slots() == static_cast<int>(hwnds.size()); })) << slots();
  }

  static inline std::unique_ptr<e2e::RunningProgram> run;
  static inline std::unique_ptr<e2e::DevTools> dock;
  static inline std::unique_ptr<e2e::DevTools> preview;
};

TEST_F(PreviewPageTest, PointingAtAButtonOpensThePreviewBesideItWithBothThumbnails) {
  const auto hwnds = open_two("C:\\Tools\\sketch.exe", "Sketch");
  const auto at = point_at(hwnds[0]);
  ASSERT_TRUE(at) << at.error() << " "
                  << dock->evaluate(
                             "[...document.querySelectorAll('button.app')].map((b) => b.dataset.hwnds)")
                         .value_or("?")
                  << " " << desk({{"action", "windows"}});
  ASSERT_TRUE(within(preview_shown)) << "no preview window came";
  const Json win = preview_window();
  const Json bar = dock_window();
  const int x = win["rect"]["x"], y = win["rect"]["y"], w = win["rect"]["w"], h = win["rect"]["h"];
  EXPECT_LT(x, at->first);
  EXPECT_GT(x + w, at->first);
  // Its window ends just above the button's centre: the card and its tail sit over the button.
  EXPECT_LE(y + h, at->second) << "the card sits above the button: " << win << bar;
  EXPECT_GT(y + h, at->second - 60) << "the card sits right above the button: " << win << bar;

  // Both thumbnails shown and faded in, inside the window.
  ASSERT_TRUE(within([&] {
    const auto t = thumbnails();
    return t.size() == 2 && t.contains(hwnds[0]) && t.contains(hwnds[1]) &&
           t.at(hwnds[0])["opacity"] == 255 && t.at(hwnds[1])["opacity"] == 255 &&
           t.at(hwnds[0])["visible"] == true;
  })) << desk({{"action", "thumbnails"}});
  for (const auto& [source, t] : thumbnails()) {
    EXPECT_GT(t["rect"]["x"].get<int>(), 28) << t;
    EXPECT_LT(t["rect"]["x"].get<int>() + t["rect"]["w"].get<int>(), w - 28) << t;
  }
  ASSERT_TRUE(attach_preview());
  EXPECT_TRUE(within([] { return slots() == 2; })) << slots();
  EXPECT_EQ(run->picture("preview-shown.png")["ok"], true);

  move_away();
  EXPECT_TRUE(within([] { return !preview_shown(); })) << "moving away did not hide the preview";
  EXPECT_TRUE(within([] { return thumbnails().empty(); }));
}

TEST_F(PreviewPageTest, ClickingAThumbnailActivatesItsWindowAndHidesThePreview) {
  const auto hwnds = open_two("C:\\Tools\\ledger.exe", "Ledger");
  show_preview_of(hwnds);
  if (HasFatalFailure()) return;
  user_clicks_the_dock();
  ASSERT_EQ(preview->evaluate("document.querySelector('.slot[data-kb=\"w:" + std::to_string(hwnds[0]) +
                              "\"]').click(), true"),
            Json(true));
  EXPECT_TRUE(within([&] {
    return desk({{"action", "windows"}})["foreground"] == hwnds[0];
  })) << desk({{"action", "windows"}});
  EXPECT_TRUE(within([] { return !preview_shown(); }));
  move_away();
}

TEST_F(PreviewPageTest, TheCloseButtonClosesAWindowAndTheCardRedrawsWithTheOther) {
  const auto hwnds = open_two("C:\\Tools\\sketchpad.exe", "Pad");
  show_preview_of(hwnds);
  if (HasFatalFailure()) return;
  ASSERT_EQ(preview->evaluate("document.querySelector('.x[data-kb=\"x:" + std::to_string(hwnds[1]) +
                              "\"]').click(), true"),
            Json(true));
  EXPECT_TRUE(within([&] { return !exists(hwnds[1]); }));
  EXPECT_TRUE(within([] { return slots() == 1; })) << slots();
  EXPECT_TRUE(within([&] {
    const auto t = thumbnails();
    return t.size() == 1 && t.contains(hwnds[0]);
  })) << desk({{"action", "thumbnails"}});
  EXPECT_TRUE(preview_shown());
  move_away();
  EXPECT_TRUE(within([] { return !preview_shown(); }));
}

TEST_F(PreviewPageTest, AFullScreenWindowInFrontHidesAShownPreview) {
  const auto hwnds = open_two("C:\\Tools\\slides.exe", "Slides");
  show_preview_of(hwnds);
  if (HasFatalFailure()) return;
  const Json full = desk({{"action", "open"},
                          {"exe", "C:\\Tools\\player.exe"},
                          {"title", "Player"},
                          {"rect", {{"x", 0}, {"y", 0}, {"w", 1920}, {"h", 1080}}},
                          {"borderless", true},
                          {"foreground", true}});
  ASSERT_EQ(full["ok"], true) << full;
  EXPECT_TRUE(within([] { return !preview_shown(); })) << "the preview stayed over a full-screen window";
  (void)desk({{"action", "close"}, {"hwnd", full["hwnd"]}});
}

// The scenario's editor keeps its documents: a jump-list pin and its own history. With its
// window closed, its pinned button shows them as rows; the pin button makes one the dock's own.
TEST_F(PreviewPageTest, AnAppWithoutAWindowShowsItsPinnedAndRecentFilesAndTheCardPinsOne) {
  const Json code = desk_window([](const Json& w) { return w.value("image", "").ends_with("\\Code.exe"); });
  ASSERT_TRUE(code.is_object()) << desk({{"action", "windows"}});
  (void)desk({{"action", "close"}, {"hwnd", code["hwnd"]}});
  const std::string button = windowless_button("Visual Studio Code");
  const auto at = point_at_button(button, "true", "no Visual Studio Code button without a window");
  ASSERT_TRUE(at) << at.error();
  ASSERT_TRUE(within(preview_shown)) << "no preview window came\n" << run->log();
  ASSERT_TRUE(attach_preview()) << "the preview page never came up";

  // Each row as "# heading" or "name [pin button's name]".
  const auto rows = [] {
    return preview
        ->evaluate(
            "[...document.querySelectorAll('.card:not([hidden]) .mlist > *')].map((e) =>"
            " e.classList.contains('head') ? '# ' + e.textContent : e.querySelector('.name').textContent"
            " + ' [' + (e.querySelector('.pin')?.getAttribute('aria-label') ?? '') + ']')")
        .value_or(Json(nullptr));
  };
  const Json before = {"# Pinned", "roadmap.md [Pinned in Windows: roadmap.md]", "# Recent",
                       "site [Pin site]", "Trip notes.md [Pin Trip notes.md]"};
  EXPECT_TRUE(within([&] { return rows() == before; })) << rows();
  EXPECT_EQ(slots(), 0);
  EXPECT_EQ(run->picture("preview-rows.png")["ok"], true);

  // The pin button: the file becomes an own pin at the front of the app's list, and the card comes
  // again with it pinned; a second press takes it out again.
  const std::string trip = "\\\\fileserver\\team\\notes\\Trip notes.md";
  const auto own_pins = [&] {
    const Json cfg = e2e::call(*dock, "load_config");
    const Json pins = cfg.value("payload", Json::object()).value("filePins", Json::object());
    for (const auto& [app, files] : pins.items())
      if (app.ends_with("visual studio code.lnk")) return files;
    return Json(nullptr);
  };
  const auto press_pin = [&] {
    return preview->evaluate(
        "(() => { const p = [...document.querySelectorAll('.card .pin')].find((b) =>"
        " b.dataset.kb === " +
        Json("p:" + trip).dump() + "); p?.click(); return !!p; })()");
  };
  ASSERT_EQ(press_pin(), Json(true)) << rows();
  EXPECT_TRUE(within([&] { return own_pins() == Json::array({trip}); })) << own_pins();
  const Json pinned = {"# Pinned", "roadmap.md [Pinned in Windows: roadmap.md]",
                       "Trip notes.md [Unpin Trip notes.md]", "# Recent", "site [Pin site]"};
  EXPECT_TRUE(within([&] { return rows() == pinned; })) << rows();
  EXPECT_EQ(run->picture("preview-rows-pinned.png")["ok"], true);
  ASSERT_EQ(press_pin(), Json(true)) << rows();
  EXPECT_TRUE(within([&] { return own_pins().is_null(); })) << own_pins();
  EXPECT_TRUE(within([&] { return rows() == before; })) << rows();
  move_away();
  EXPECT_TRUE(within([] { return !preview_shown(); }));
}

// The dock keeps the keyboard; the key toward the card hands the arrows to it and the dock's
// status region reads out where the highlight is.
TEST_F(PreviewPageTest, TheKeyTowardTheCardMovesItsHighlightAndTheDockReadsItOut) {
  const auto hwnds = open_two("C:\\Tools\\keys.exe", "Keys");
  show_preview_of(hwnds);
  if (HasFatalFailure()) return;
  const auto key = [&](const std::string& k) {
    return dock->evaluate("(() => { const b = " + button_of(hwnds[0]) +
                          "; b.focus(); b.dispatchEvent(new KeyboardEvent("
                          "'keydown', {key: '" +
                          k + "', bubbles: true, cancelable: true})); return true; })()");
  };
  const auto status = [] {
    return dock->evaluate("document.querySelector('.status').textContent").value_or(Json());
  };
  const auto highlight = [] {
    return preview->evaluate("document.querySelector('.card .kb')?.dataset.kb ?? ''").value_or(Json());
  };
  const std::string first = std::to_string(hwnds[0]);
  ASSERT_EQ(key("ArrowUp"), Json(true));
  EXPECT_TRUE(within([&] { return highlight() == Json("w:" + first); })) << highlight();
  (void)key("ArrowDown");
  EXPECT_TRUE(within([&] { return highlight() == Json("x:" + first); })) << highlight();
  EXPECT_TRUE(within([&] { return status() == Json("Close Keys 1, 2 of 4"); })) << status();
  (void)key("Escape");
  EXPECT_TRUE(within([&] { return highlight() == Json("") && status() == Json(""); }))
      << highlight() << " " << status();
  EXPECT_TRUE(within([] { return !preview_shown(); }));
  move_away();
}

// The native menu the desk shows now: its items' texts, or null when none is open.
Json open_menu_texts(e2e::RunningProgram& run) {
  const Json menu = run.desk({{"action", "menu"}}).value("menu", Json());
  if (!menu.is_object()) return nullptr;
  Json texts = Json::array();
  for (const auto& item : menu["items"]) texts.push_back(item["text"]);
  return texts;
}

// The menu asked for by a page comes with the preview already gone: the window hidden, its
// thumbnails unregistered and the card leaving; it does not wait for the menu to close.
TEST_F(PreviewPageTest, ANativeMenuOpensWithThePreviewAlreadyHidden) {
  const auto hwnds = open_two("C:\\Tools\\menus.exe", "Menus");
  show_preview_of(hwnds);
  if (HasFatalFailure()) return;
  ASSERT_EQ(dock->evaluate("(window.__rig.post((id) => JSON.stringify({id, cmd: 'menu_popup', args: {items: "
                           "[{text: 'Copy', id: 1}]}})), true)"),
            Json(true));
  ASSERT_TRUE(within([] { return open_menu_texts(*run).is_array(); })) << "no menu opened";
  EXPECT_FALSE(preview_shown()) << "the preview stayed over the open menu: " << preview_window();
  EXPECT_TRUE(thumbnails().empty()) << desk({{"action", "thumbnails"}});
  EXPECT_TRUE(within([] {
    return preview->evaluate(
               "(() => { const c = document.querySelector('.card');"
               " return c.hidden || c.classList.contains('out'); })()") == Json(true);
  })) << "the card did not leave";
  EXPECT_TRUE(open_menu_texts(*run).is_array()) << "the menu closed before the checks";
  EXPECT_EQ(desk({{"action", "menu_dismiss"}})["ok"], true);
  move_away();
}

// A right click on empty dock space opens the dock's own menu as a native menu at the pointer.
TEST_F(PreviewPageTest, ARightClickOnEmptyDockSpaceOpensTheDocksNativeMenu) {
  const auto spot = dock->evaluate(
      "(() => { const row = document.querySelector('.row'); const r = row.getBoundingClientRect();"
      " const y = r.y + r.height / 2;"
      " for (let x = r.x + 1; x < r.right; x += 2) { const e = document.elementFromPoint(x, y);"
      "   if (e && row.contains(e) && !e.closest('button, [data-own-menu]')) return [x, y]; }"
      " return null; })()");
  ASSERT_TRUE(spot && spot->is_array()) << "no empty dock space in the row";
  const Json bar = dock_window();
  const int x = bar["rect"]["x"].get<int>() + static_cast<int>((*spot)[0].get<double>());
  const int y = bar["rect"]["y"].get<int>() + static_cast<int>((*spot)[1].get<double>());
  e2e::Hand hand(*run);
  EXPECT_EQ(hand.click(x, y, "right")["ok"], true);
  ASSERT_TRUE(within([] { return open_menu_texts(*run).is_array(); })) << "no native menu opened";
  const Json texts = open_menu_texts(*run);
  ASSERT_GE(texts.size(), 9u) << texts;
  EXPECT_EQ(texts[0], "Add apps…");
  EXPECT_EQ(texts[1], "Edit dock");
  EXPECT_EQ(texts[texts.size() - 1], "Quit Larkspan");
  EXPECT_EQ(dock->evaluate("document.querySelector('.menus') === null"), Json(true))
      << "the page drew one too";
  EXPECT_EQ(hand.key("escape")["ok"], true);
  EXPECT_TRUE(within([] { return open_menu_texts(*run).is_null(); }));
}

// What goes wrong in the preview page reaches the program's log under the page's name: an
// uncaught error with its line, a rejection nobody handled with its reason. Several rounds, each
// thrown at once, as a page under load meets them.
TEST_F(PreviewPageTest, ThePagesUncaughtErrorsAndUnhandledRejectionsReachTheLog) {
  if (!preview) {  // the page comes with the first preview
    show_preview_of(open_two("C:\\Tools\\faults.exe", "Faults"));
    if (HasFatalFailure()) return;
    move_away();
  }
  struct Fault {
    const char* script;  // throws `$`
    const char* line;    // the log line's beginning
  } const faults[] = {
      {"setTimeout(() => { throw new Error('$'); })", "preview: Uncaught Error: $ @"},
      {"void Promise.reject(new Error('$'))", "preview: $\n"},
      {"void Promise.reject('$')", "preview: $\n"},
      {"void (async () => { await null; throw new Error('$'); })()", "preview: $\n"},
      {"void new Promise((_, no) => setTimeout(() => no(new Error('$'))))", "preview: $\n"},
      {"void (async () => { await new Promise((r) => setTimeout(r, 20)); throw new Error('$'); })()",
       "preview: $\n"},
  };
  const auto with = [](std::string text, const std::string& mark) {
    for (std::size_t at; (at = text.find('$')) != std::string::npos;) text.replace(at, 1, mark);
    return text;
  };
  std::vector<std::string> wanted;
  for (int round = 0; round < 5; ++round) {
    std::string script = "(() => {";
    for (std::size_t i = 0; i < std::size(faults); ++i) {
      const std::string mark = "fault-" + std::to_string(round) + "-" + std::to_string(i);
      script += with(faults[i].script, mark) + ";";
      wanted.push_back(with(faults[i].line, mark));
    }
    ASSERT_EQ(preview->evaluate(script + " return true; })()"), Json(true));
  }
  const auto missing = [&] {
    const std::string log = run->log();
    std::vector<std::string> out;
    for (const auto& line : wanted)
      if (log.find(line) == std::string::npos) out.push_back(line);
    return out;
  };
  EXPECT_TRUE(within([&] { return missing().empty(); })) << ::testing::PrintToString(missing()) << "\n"
                                                         << e2e::end_of(run->log());
}

}  // namespace
}  // namespace velmoth
