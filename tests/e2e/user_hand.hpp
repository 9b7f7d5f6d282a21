// The user's hand in the end-to-end tests: the pointer and keys through the desk's control
// endpoint (`input_*`, desk/remote_control.hpp), so that each event lands where Windows would
// send it and reaches a page as real input; and the screen point of an element of a page, to aim
// at. Each call answers the endpoint's answer: {"ok": true, "hwnd", "class", "title",
// "activated", "hot_key"} (the window that took the event), or {"ok": false, "error"}.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "e2e/devtools_page.hpp"
#include "e2e/running_program.hpp"

namespace velmoth::e2e {

class Hand {
 public:
  explicit Hand(RunningProgram& run) : run_(run) {}

  Json move(int x, int y) { return run_.desk({{"action", "input_move"}, {"x", x}, {"y", y}}); }
  Json click(int x, int y, const std::string& button = "left", bool twice = false) {
    return run_.desk({{"action", "input_click"}, {"x", x}, {"y", y}, {"button", button}, {"double", twice}});
  }
  Json button(int x, int y, bool down) {
    return run_.desk({{"action", "input_button"}, {"x", x}, {"y", y}, {"down", down}});
  }
  Json drag(int x1, int y1, int x2, int y2, const std::vector<std::string>& files = {}) {
    Json r{{"action", "input_drag"}, {"x", x1}, {"y", y1}, {"x2", x2}, {"y2", y2}};
    if (!files.empty()) r["files"] = files;
    return run_.desk(r);
  }
  Json wheel(int x, int y, int delta) {
    return run_.desk({{"action", "input_wheel"}, {"x", x}, {"y", y}, {"delta", delta}});
  }
  Json key(const std::string& name, const std::vector<std::string>& modifiers = {}) {
    return run_.desk({{"action", "input_key"}, {"key", name}, {"modifiers", modifiers}});
  }
  Json type(const std::string& text) { return run_.desk({{"action", "input_type"}, {"text", text}}); }
  // The window a click at the point would reach (0: none).
  std::int64_t target(int x, int y) {
    return run_.desk({{"action", "target"}, {"x", x}, {"y", y}}).value("hwnd", std::int64_t{-1});
  }

 private:
  RunningProgram& run_;
};

// The desk window with this handle, or null.
inline Json desk_window_of(RunningProgram& run, std::int64_t hwnd) {
  const Json listing = run.desk({{"action", "windows"}});
  for (const auto& w : listing.value("windows", Json::array()))
    if (w.value("hwnd", std::int64_t{0}) == hwnd) return w;
  return nullptr;
}

// The screen point at the middle of the element `element` (a script answering one) in `page`,
// whose window on the desk is `window` (a row of the `windows` listing): the window's corner
// plus the element's client rectangle. Nothing when the element is missing or has no size.
inline std::optional<std::pair<int, int>> aim(DevTools& page, const Json& window,
                                              const std::string& element) {
  if (!window.is_object()) return std::nullopt;
  const auto r = page.evaluate(
      "(() => { const e = (" + element +
      "); if (!e) return null; const r = e.getBoundingClientRect();"
      " return r.width > 0 && r.height > 0 ? [r.x + r.width / 2, r.y + r.height / 2] : null; })()");
  if (!r || !r->is_array() || r->size() != 2) return std::nullopt;
  return std::pair{window["rect"]["x"].get<int>() + static_cast<int>((*r)[0].get<double>()),
                   window["rect"]["y"].get<int>() + static_cast<int>((*r)[1].get<double>())};
}

// Rests the pointer on the island of the vask window `window` (the `rect` of a row of the
// `windows` listing) whose page is `page`, and waits for the island to stand open with no
// animation running; false when it did not. A vask hidden above the screen's edge is reached at
// the edge itself.
inline bool open_vask_at(RunningProgram& run, DevTools& page, const Json& window) {
  if (!window.is_object()) return false;
  // The page laid out for the window as it stands, its island at rest in the middle: the desk
  // resizes a window before its page hears of it, and the page moves its island after that;
  // until then the island is drawn (and would be aimed at) where the next layout no longer has
  // it, and the pointer would rest beside the island.
  const std::string fits =
      "(() => { const i = document.getElementById('island'); const r = i.getBoundingClientRect();"
      " return Math.round(innerWidth * devicePixelRatio) === " +
      std::to_string(window["w"].get<int>()) +
      " && Math.round(innerHeight * devicePixelRatio) === " + std::to_string(window["h"].get<int>()) +
      " && Math.abs(r.left + r.width / 2 - innerWidth / 2) <= 1 && i.getAnimations().length === 0; })()";
  if (!within([&] { return page.evaluate(fits).value_or(Json()) == Json(true); })) return false;
  const Json island = page.evaluate(
                              "(() => { const r = document.getElementById('island').getBoundingClientRect();"
                              " return [r.left + r.width / 2, r.bottom / 2]; })()")
                          .value_or(Json());
  if (!island.is_array()) return false;
  const int x = window["x"].get<int>() + static_cast<int>(island[0].get<double>());
  const int y = window["y"].get<int>() + std::max(2, static_cast<int>(island[1].get<double>()));
  // The user's hand: the program hears the pointer move (a pointer placed unheard is seen only at
  // the hit loop's next check, seconds later).
  if (run.desk({{"action", "input_move"}, {"x", x}, {"y", y}})["ok"] != true) return false;
  return within([&] {
    return page.evaluate(
                   "(() => { const i = document.getElementById('island');"
                   " return i.classList.contains('open') && i.getAnimations().length === 0; })()")
               .value_or(Json()) == Json(true);
  });
}

// What `script` answers in `page` once it passes `wanted` (the last answer either way, after the
// usual wait): for pages whose drawing settles over animation frames.
// The program's terminal opened from a vask page as its button does, attached once its one tab
// is up, with the terminal's answer to `term_tabs` (empty page and tabs on failure, with
// run.failure saying why when the attach failed).
struct OpenedTerminal {
  std::unique_ptr<DevTools> page;
  Json tabs;
};
inline OpenedTerminal open_terminal_tab(RunningProgram& run, DevTools& vask) {
  OpenedTerminal out;
  if (call(vask, "open_terminal")["ok"] != true) return out;
  out.page = run.attach("https://velmoth.localhost/terminal.html#",
                        "document.querySelectorAll('.tab-button').length === 1");
  if (!out.page) return out;
  within([&] {
    out.tabs = call(*out.page, "term_tabs")["payload"];
    return out.tabs.is_array() && out.tabs.size() == 1;
  });
  return out;
}

inline Json drawn_when(DevTools& page, const char* script, const std::function<bool(const Json&)>& wanted) {
  Json last;
  within([&] {
    last = page.evaluate(script).value_or(Json());
    return last.is_object() && wanted(last);
  });
  return last;
}
// The drawing once the vask stands `open` (or closed) and nothing moves.
inline Json settled(DevTools& page, const char* script, bool open) {
  return drawn_when(page, script, [&](const Json& d) { return d["open"] == open && d["moving"] == false; });
}

}  // namespace velmoth::e2e
