// The terminal window on the running program, as the user sees it: the text area fills the
// window down to the status strip, in the text area's own colour, with no bar of another colour
// under its last row. The desk picture is written to the build folder's
// e2e-pictures/terminal-one-tab.png for people to look at.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

  const std::string file = std::string(VELMOTH_BINARY_DIR) + "/e2e-pictures/terminal-one-tab.png";
  ASSERT_EQ(run.picture("terminal-one-tab.png")["ok"], true);
  const std::string bytes = test::read_host(file);
  const auto picture =
      platform::standin::decode_picture({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  ASSERT_TRUE(picture) << "the picture does not read";
  const double ratio = d["ratio"].get<double>();
  const int wx = window["rect"]["x"].get<int>(), wy = window["rect"]["y"].get<int>();
  const auto at = [&](double x, double y) {
    const int px = std::clamp(wx + static_cast<int>(x * ratio), 0, static_cast<int>(picture->width) - 1);
    const int py = std::clamp(wy + static_cast<int>(y * ratio), 0, static_cast<int>(picture->height) - 1);
    const std::size_t i = (static_cast<std::size_t>(py) * picture->width + px) * 3;
    return std::vector<int>{picture->rgb[i], picture->rgb[i + 1], picture->rgb[i + 2]};
  };
  const double left = d["xterm"][0].get<double>(), right = d["xterm"][2].get<double>();
  const double rows_bottom = d["rows"][3].get<double>(), strip_top = d["strip"][1].get<double>();
  // The emulator draws whole rows only: the window this test opens leaves a part of a row under
  // the last one, which must take the text area's colour.
  ASSERT_GE(strip_top - rows_bottom, 2) << "no room under the last row to look at: " << d;
  // The text area's colour: the empty end of its last row.
  const auto colour = at(right - 30, rows_bottom - 4);
  std::string off;
  int off_count = 0;
  for (double y = rows_bottom + 0.5; y < strip_top - 0.5; y += 1)
    for (double x = left + 2; x < right - 2; x += 7) {
      const auto seen = at(x, y);
      bool same = true;
      for (int c = 0; c < 3; ++c) same = same && std::abs(seen[c] - colour[c]) <= 3;
      if (!same && off_count++ < 5) off += fmt::format("{},{}: {} {} {}; ", x, y, seen[0], seen[1], seen[2]);
    }
  EXPECT_EQ(off_count, 0) << "under the last row, not the text area's colour " << colour[0] << " "
                          << colour[1] << " " << colour[2] << ": " << off;
}

}  // namespace
}  // namespace velmoth
