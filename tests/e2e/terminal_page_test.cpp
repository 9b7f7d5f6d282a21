// The terminal window on the running program, as the user sees it: the text area fills the
// window down to the status strip, in the text area's own colour, with no bar of another colour
// under its last row (the desk picture is written to the build folder's
// e2e-pictures/terminal-one-tab.png for people to look at); the strip names the tab's folder and
// branch; what the user types and pastes reaches the shell exactly, in order; and a shell that
// prints without pause has all of its output drawn.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/running_program.hpp"
#include "e2e/user_hand.hpp"
#include "platform/standin/picture_files.hpp"

namespace velmoth {
namespace {

// The drawn parts of the active tab in page pixels: the emulator's element, the rows it draws,
// the status strip, and the page's pixel ratio.
constexpr const char* kTerminalDrawn = R"JS(
(() => {
  const box = (s) => {
    const e = document.querySelector(s);
    if (!e || !e.getClientRects().length) return null;
    const r = e.getBoundingClientRect();
    return [r.left, r.top, r.right, r.bottom];
  };
  return {
    xterm: box('.panel:not([hidden]) .xterm'),
    rows: box('.panel:not([hidden]) .xterm-screen'),
    strip: box('.strip'),
    ratio: window.devicePixelRatio || 1,
  };
})()
)JS";

TEST(TerminalPageTest, TheTextAreaFillsTheWindowInItsOwnColourDownToTheStrip) {
  e2e::RunningProgram run;
  auto top = run.attach("https://velmoth.localhost/top.html");
  ASSERT_TRUE(top) << run.failure;
  e2e::OpenedTerminal opened = e2e::open_terminal_tab(run, *top);
  auto& term = opened.page;
  Json& tabs = opened.tabs;
  ASSERT_TRUE(term) << run.failure;
  ASSERT_EQ(tabs.size(), 1u) << tabs;
  const Json d = e2e::drawn_when(*term, kTerminalDrawn, [](const Json& d) {
    return d["xterm"].is_array() && d["rows"].is_array() && d["strip"].is_array();
  });
  ASSERT_TRUE(d["xterm"].is_array()) << d;
  const Json window = run.desk_window("Larkspan Terminal");
  ASSERT_TRUE(window.is_object());

  // The screen shows the page's frames as they come: under load the first picture can still
  // show a frame from before the emulator drew, so pictures are taken until the screen has it.
  const std::string file = std::string(VELMOTH_BINARY_DIR) + "/e2e-pictures/terminal-one-tab.png";
  const double ratio = d["ratio"].get<double>();
  const int wx = window["rect"]["x"].get<int>(), wy = window["rect"]["y"].get<int>();
  const double left = d["xterm"][0].get<double>(), right = d["xterm"][2].get<double>();
  const double rows_bottom = d["rows"][3].get<double>(), strip_top = d["strip"][1].get<double>();
  // The emulator draws whole rows only: the window this test opens leaves a part of a row under
  // the last one, which must take the text area's colour.
  ASSERT_GE(strip_top - rows_bottom, 2) << "no room under the last row to look at: " << d;
  std::string off;
  int off_count = -1;
  const bool held = e2e::within([&] {
    off.clear();
    off_count = -1;
    if (run.picture("terminal-one-tab.png")["ok"] != true) return false;
    const std::string bytes = test::read_host(file);
    const auto picture = platform::standin::decode_picture(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    if (!picture) return false;
    const auto at = [&](double x, double y) {
      const int px = std::clamp(wx + static_cast<int>(x * ratio), 0, static_cast<int>(picture->width) - 1);
      const int py = std::clamp(wy + static_cast<int>(y * ratio), 0, static_cast<int>(picture->height) - 1);
      const std::size_t i = (static_cast<std::size_t>(py) * picture->width + px) * 3;
      return std::vector<int>{picture->rgb[i], picture->rgb[i + 1], picture->rgb[i + 2]};
    };
    // The text area's colour: the empty end of its last row.
    const auto colour = at(right - 30, rows_bottom - 4);
    off = fmt::format("the text area's colour {} {} {}: ", colour[0], colour[1], colour[2]);
    off_count = 0;
    for (double y = rows_bottom + 0.5; y < strip_top - 0.5; y += 1)
      for (double x = left + 2; x < right - 2; x += 7) {
        const auto seen = at(x, y);
        bool same = true;
        for (int c = 0; c < 3; ++c) same = same && std::abs(seen[c] - colour[c]) <= 3;
        if (!same && off_count++ < 5)
          off += fmt::format("{},{}: {} {} {}; ", x, y, seen[0], seen[1], seen[2]);
      }
    return off_count == 0;
  });
  EXPECT_TRUE(held) << off_count << " points under the last row not in " << off;
}

// The active tab's drawn rows hold `text`.
std::string rows_hold(const std::string& text) {
  return "(document.querySelector('.panel:not([hidden]) .xterm-rows')?.textContent ?? '').includes(" +
         dump_json(Json(text)) + ")";
}

// One key press of a printable character, as the keyboard gives it to the focused emulator.
bool press(e2e::DevTools& page, char c) {
  const std::string key(1, c);
  return page.command("Input.dispatchKeyEvent",
                      {{"type", "keyDown"}, {"key", key}, {"text", key}, {"unmodifiedText", key}}) &&
         page.command("Input.dispatchKeyEvent", {{"type", "keyUp"}, {"key", key}});
}

TEST(TerminalPageTest, TheStripNamesTheFolderAndBranchAndThePageCarriesTheWindowsTitle) {
  const auto profile = platform::get_env("USERPROFILE");
  e2e::RunningProgram run({.prepare = [](test::FreshMachine& m) {
    test::write_host(m.host("profile/.git/HEAD"), "ref: refs/heads/feature/strip\n");
    platform::set_env("USERPROFILE", m.win("profile"));
  }});
  // The program has its environment; later cases in this process get theirs back.
  if (profile)
    platform::set_env("USERPROFILE", *profile);
  else
    platform::unset_env("USERPROFILE");
  auto top = run.attach("https://velmoth.localhost/top.html");
  ASSERT_TRUE(top) << run.failure;
  e2e::OpenedTerminal opened = e2e::open_terminal_tab(run, *top);
  ASSERT_TRUE(opened.page) << run.failure;
  const Json strip = e2e::drawn_when(*opened.page, R"JS(
(() => ({
  folder: document.querySelector('.strip-folder')?.textContent ?? null,
  tip: document.querySelector('.strip-folder')?.title ?? null,
  branch: document.querySelector('.strip-branch')?.textContent ?? null,
  title: document.title,
}))()
)JS",
                                     [](const Json& d) { return d["branch"].is_string(); });
  EXPECT_EQ(strip["folder"], "~") << strip;  // the first tab starts in the home folder
  EXPECT_EQ(strip["tip"], run.machine.win("profile")) << strip;
  EXPECT_EQ(strip["branch"], "feature/strip") << strip;
  EXPECT_EQ(strip["title"], "Larkspan Terminal");
}

// Keys pressed one after another, a 10 KB paste among them, and more keys: the shell (its
// terminal raw, so that nothing is changed on the way) copies all it reads into a file, which
// must hold exactly what was typed and pasted, in order.
TEST(TerminalPageTest, TypedKeysAndAPasteReachTheShellExactlyInOrder) {
  e2e::RunningProgram run;
  auto top = run.attach("https://velmoth.localhost/top.html");
  ASSERT_TRUE(top) << run.failure;
  e2e::OpenedTerminal opened = e2e::open_terminal_tab(run, *top);
  ASSERT_TRUE(opened.page) << run.failure;
  auto& term = *opened.page;
  const Json id = opened.tabs[0]["id"];
  const std::string file = run.machine.host("typed.txt");
  ASSERT_EQ(e2e::call(term, "term_write",
                      {{"id", id},
                       {"data", "stty raw -echo; echo READY$((2*3)); exec cat > '" + file + "'\r"}})["ok"],
            true);
  ASSERT_TRUE(e2e::within([&] { return term.evaluate(rows_hold("READY6")) == Json(true); }));
  ASSERT_EQ(term.evaluate("document.querySelector('.panel:not([hidden]) textarea').focus(), true"),
            Json(true));

  std::string keys;
  for (int i = 0; i < 500; ++i) keys += "abcdefghijklmnopqrstuvwxyz0123456789"[(i * 7 + i / 36) % 36];
  std::string paste, pasted;  // the emulator sends a pasted line break as a carriage return
  for (int line = 0; paste.size() < 10240; ++line) {
    const std::string text =
        fmt::format("pasted line {:04} of the clipboard, which says the same each time", line);
    paste += text + "\n";
    pasted += text + "\r";
  }
  for (std::size_t i = 0; i < 250; ++i) ASSERT_TRUE(press(term, keys[i]));
  ASSERT_EQ(term.evaluate(
                "(() => { const d = new DataTransfer(); d.setData('text/plain', " + dump_json(Json(paste)) +
                "); document.querySelector('.panel:not([hidden])').dispatchEvent(new ClipboardEvent("
                "'paste', { clipboardData: d, bubbles: true, cancelable: true })); return true; })()"),
            Json(true));
  // The paste asks first (it holds many lines); the user says Paste.
  ASSERT_TRUE(e2e::within([&] {
    return term.evaluate(
               "(() => { const b = document.querySelector('.paste-sheet button.primary');"
               " if (!b) return false; b.click(); return true; })()") == Json(true);
  }));
  ASSERT_EQ(term.evaluate("document.querySelector('.panel:not([hidden]) textarea').focus(), true"),
            Json(true));
  for (std::size_t i = 250; i < keys.size(); ++i) ASSERT_TRUE(press(term, keys[i]));

  const std::string expected = keys.substr(0, 250) + pasted + keys.substr(250);
  std::string got;
  e2e::within([&] {
    got = test::read_host(file);
    return got.size() >= expected.size();
  });
  const auto differ = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  EXPECT_EQ(got, expected) << "first difference at " << (differ.first - got.begin()) << " of " << got.size()
                           << " / " << expected.size();
}

// A shell prints 100 MB and then a marker: the emulator draws the marker, and never warns that
// it had to discard output.
TEST(TerminalPageTest, AllOfAHundredMegabytesOfOutputIsDrawn) {
  e2e::RunningProgram run;
  auto top = run.attach("https://velmoth.localhost/top.html");
  ASSERT_TRUE(top) << run.failure;
  e2e::OpenedTerminal opened = e2e::open_terminal_tab(run, *top);
  ASSERT_TRUE(opened.page) << run.failure;
  auto& term = *opened.page;
  const std::string file = run.machine.host("flood.txt");
  {
    std::ofstream out(file, std::ios::binary);
    std::string block;
    while (block.size() < (1u << 20))
      block += "0123456789 the quick brown fox jumps over the lazy dog äöü ✓ ....\n";
    for (std::size_t n = 0; n < (100u << 20); n += block.size()) out << block;
  }
  ASSERT_EQ(term.evaluate(R"JS(
(() => {
  window.__warned = [];
  const warn = console.warn;
  console.warn = (...args) => { window.__warned.push(args.map(String).join(' ')); return warn.apply(console, args); };
  return true;
})()
)JS"),
            Json(true));
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(
      e2e::call(term, "term_write",
                {{"id", opened.tabs[0]["id"]}, {"data", "cat '" + file + "'; echo DONE$((6*7))\r"}})["ok"],
      true);
  const bool drawn = rig::wait_until([&] { return term.evaluate(rows_hold("DONE42")) == Json(true); },
                                     std::chrono::minutes(5), std::chrono::milliseconds(100));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_TRUE(drawn) << "the marker was not drawn within 5 minutes";
  fmt::print("100 MB drawn in {:.1f} s ({:.1f} MB/s)\n", seconds, 100 / seconds);
  EXPECT_EQ(term.evaluate("window.__warned.filter((w) => /discard/.test(w))"), Json::array());
}

}  // namespace
}  // namespace velmoth
