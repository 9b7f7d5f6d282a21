// Drives and looks at the simulated desktop of the running program through its control
// endpoint (platform/standin/desk/remote_control.hpp), in the machine folder the program uses
// (LARKSPAN_STANDIN, else ~/.local/state/larkspan-standin). Prints the answer (JSON, or a table
// for `windows`); exits 0 when the desk did it, 1 with its error, 2 when no desk answers.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "desk_view.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/standin/desk/remote_control.hpp"
#include "platform/standin/http_control.hpp"
#include "platform/standin/internal.hpp"
#include "platform/standin/locale_control.hpp"
#include "platform/standin/microphone_control.hpp"

namespace {

using velmoth::Json;

// Goes to stdout when asked for and to stderr after an argument error. The commands are handled in
// three places: `view` in main, `route`, `trust`, `locale` and `time-format` in machine_setting,
// and the rest in request_of. A new command needs its branch there as well as its text here.
constexpr const char* kUsage =
    "usage: desk COMMAND [ARGS]\n"
    "  windows                      the top-level windows, top first\n"
    "  picture OUT.png              the screen's picture\n"
    "  move X Y                     the pointer to X Y (the user's hand: hover, leave)\n"
    "  click X Y [left|right|middle] [double]\n"
    "  button X Y down|up [left|right|middle]   one press or release (a drag in steps)\n"
    "  drag X1 Y1 X2 Y2 [FILE...]   the left button carried from one point to the other; with\n"
    "                               FILEs (Windows paths) a drag of files out of the window under\n"
    "                               X1 Y1, as Explorer's\n"
    "  drop X Y PATH...             files from another program dropped on the program's window at X Y\n"
    "  wheel X Y DELTA              the wheel at X Y, 120 a notch, positive away from the user\n"
    "  key NAME [ctrl] [alt] [shift] [win]   a key pressed and released (hot keys first, then\n"
    "                               the foreground window); an unknown NAME answers the known ones\n"
    "  type TEXT...                 text typed into the foreground window\n"
    "  cursor X Y                   the pointer placed without any window hearing it\n"
    "  idle [MS]                    the user's idle time as the program sees it; MS sets it\n"
    "  shutting-down on|off         Windows shutting down (SM_SHUTTINGDOWN) or not\n"
    "  open EXE [TITLE] [X Y W H] [borderless] [topmost] [foreground] [pid PID]\n"
    "                               a window of a simulated program (with pid: owned by that\n"
    "                               running host process)\n"
    "  tabs HWND [NAME...] [selected N]   a window's tab items as UI Automation sees them: set\n"
    "                               them, or read them with the selections made\n"
    "  close HWND | focus HWND | show HWND COMMAND\n"
    "                               close: WM_CLOSE, as the taskbar's Close sends it\n"
    "  move HWND X Y W H            a window moved (five numbers; two move the pointer)\n"
    "  plug DEVICE X Y W H [SCALE] [primary] | unplug DEVICE\n"
    "  explorer-restart\n"
    "  session lock|unlock|remote|console|display_off|display_on|resume\n"
    "  appbar EDGE THICKNESS [DEVICE]  another program's app bar on left|top|right|bottom\n"
    "  appbars | taskbar | monitors (their work areas)\n"
    "  shell                        what the program's shell was asked (verbs, items shown)\n"
    "  sounds                       the sounds the program played (alias, flags, time) and the\n"
    "                               looping one playing now\n"
    "  mic present|absent|denied|unplug   the machine's microphone: plugged in, none, blocked by\n"
    "                               Windows' privacy setting, or pulled out while in use (with no\n"
    "                               running program, the first three are kept for its start)\n"
    "  clipboard                    what the clipboard holds (the paths of a file copy)\n"
    "  copy TEXT [EXE]              a program (Notepad) copies the text\n"
    "  copy-picture FILE.png [EXE] [HTML]  a program (Chrome) copies the picture, with the page's HTML\n"
    "  drag-answer EFFECT [TARGET]  ends a drag out of the program: 1 copy, 2 move, 4 link, 0 cancel\n"
    "  view [--port N]              the screen as a web page a person can use, on 127.0.0.1\n"
    "                               at the address printed (its token lets only you in)\n"
    "  route HOST PORT              the machine's HTTP client sends HOST to 127.0.0.1:PORT\n"
    "  trust FILE.pem               the machine's certificate store trusts these certificates\n"
    "  devices                      the paired Bluetooth devices' nodes\n"
    "  bt-device NAME [PERCENT] [connected]   a paired device's battery and connection\n"
    "  radio wifi|bt on|off|none    the machine's first radio of that kind switched, or removed\n"
    "  layout [add|remove LANGUAGE | HWND]   the installed keyboard layouts and the foreground\n"
    "                               window's (and HWND's); the user adds or removes one (de-DE, 0407)\n"
    "  locale FIRST_DAY COUNTRY | locale fail   the user locale (first day 0 Monday ... 6 Sunday)\n"
    "  time-format PATTERN | time-format fail   the locale's short time (HH:mm by default)\n"
    "HWND is decimal or 0x-hexadecimal.\n";

// A whole number (decimal or 0x-hexadecimal), or nothing.
std::optional<long long> number(const std::string& s) {
  if (s.empty()) return std::nullopt;
  try {
    std::size_t used = 0;
    // Base 0 lets the prefix choose the base: "0x1a" is 26, and a leading 0 means octal, so "010"
    // is 8.
    const long long v = std::stoll(s, &used, 0);
    // stoll stops at the first character it cannot use, so "12px" would pass as 12 without this
    // check.
    if (used != s.size()) return std::nullopt;
    return v;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The request a command line asks for, or the reason it cannot be one.
std::optional<Json> request_of(const std::vector<std::string>& a, std::string& why) {
  // The list must not be empty; main has already left with the usage text in that case.
  const std::string& cmd = a[0];
  // A missing argument and one that is no number look the same here: both give nothing. The
  // branches below therefore check with `needs` and `numbers` before they dereference the result.
  auto n = [&](std::size_t i) -> std::optional<long long> {
    return i < a.size() ? number(a[i]) : std::nullopt;
  };
  // Counts the words after the command and asks only for a minimum. Many branches ignore further
  // words.
  auto needs = [&](std::size_t count) {
    if (a.size() - 1 < count) why = cmd + " needs " + std::to_string(count) + " arguments";
    return a.size() - 1 >= count;
  };
  // Call this after `needs` has passed for the same range: the message reads a[i], which has to
  // exist. `numbers(1, 2)` checks a[1] and a[2].
  auto numbers = [&](std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i)
      if (!n(i)) {
        why = a[i] + " is not a whole number";
        return false;
      }
    return true;
  };
  // Dereferences without checking, so all four words from `from` on must have passed `numbers`
  // first.
  auto rect = [&](std::size_t from) {
    return Json{{"x", *n(from)}, {"y", *n(from + 1)}, {"w", *n(from + 2)}, {"h", *n(from + 3)}};
  };
  // These commands go out under their own names with nothing added. Others are renamed on the way,
  // such as explorer-restart to explorer_restart, so the action is not always the word typed.
  if (cmd == "windows" || cmd == "appbars" || cmd == "taskbar" || cmd == "shell" || cmd == "monitors" ||
      cmd == "sounds")
    return Json{{"action", cmd}};
  if (cmd == "explorer-restart") return Json{{"action", "explorer_restart"}};
  if (cmd == "clipboard") return Json{{"action", "clipboard"}};
  if (cmd == "copy") {
    if (!needs(1)) return std::nullopt;
    Json r{{"action", "copy_text"}, {"text", a[1]}};
    if (a.size() > 2) r["exe"] = a[2];
    return r;
  }
  if (cmd == "copy-picture") {
    if (!needs(1)) return std::nullopt;
    std::ifstream in(a[1], std::ios::binary);
    if (!in) return std::nullopt;
    const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // JSON strings hold text, and a PNG's raw bytes are not valid UTF-8, so each format travels as
    // base64, the HTML too.
    Json formats{{"PNG", velmoth::base64_encode(png)}};
    if (a.size() > 3) formats["HTML Format"] = velmoth::base64_encode(a[3]);
    return Json{{"action", "copy_formats"},
                {"exe", a.size() > 2 ? a[2] : "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe"},
                {"formats", std::move(formats)}};
  }
  if (cmd == "drag-answer") {
    if (!needs(1) || !numbers(1, 1)) return std::nullopt;
    Json r{{"action", "drag_answer"}, {"effect", *n(1)}};
    if (a.size() > 2) r["target"] = a[2];
    return r;
  }
  if (cmd == "picture") {
    if (!needs(1)) return std::nullopt;
    std::error_code ec;
    const auto path = std::filesystem::absolute(a[1], ec);  // the program's folder is not ours
    // If the absolute path cannot be worked out, the path goes out as typed.
    return Json{{"action", "picture"}, {"path", ec ? a[1] : path.lexically_normal().string()}};
  }
  if (cmd == "cursor") {
    if (!needs(2) || !numbers(1, 2)) return std::nullopt;
    return Json{{"action", cmd}, {"x", *n(1)}, {"y", *n(2)}};
  }
  // Has to stand before the other `move` branch. Exactly two words move the pointer; any other
  // count falls through to the window form, so three numbers are answered with "move needs 5
  // arguments".
  if (cmd == "move" && a.size() == 3) {
    if (!numbers(1, 2)) return std::nullopt;
    return Json{{"action", "input_move"}, {"x", *n(1)}, {"y", *n(2)}};
  }
  if (cmd == "click" || cmd == "button") {
    if (!needs(2) || !numbers(1, 2)) return std::nullopt;
    // The action is built from the command, giving input_click or input_button.
    Json r{{"action", "input_" + cmd}, {"x", *n(1)}, {"y", *n(2)}};
    std::size_t i = 3;
    if (cmd == "button") {
      if (!needs(3)) return std::nullopt;
      if (a[3] != "down" && a[3] != "up") {
        why = a[3] + " is not down or up";
        return std::nullopt;
      }
      r["down"] = a[3] == "down";
      // The word down or up has been used, so the options start one place later than for a click.
      i = 4;
    }
    // The options may come in any order, and a later button name replaces an earlier one. With
    // none named, no button is sent at all. `double` is accepted for a click only.
    for (; i < a.size(); ++i) {
      if (a[i] == "left" || a[i] == "right" || a[i] == "middle") {
        r["button"] = a[i];
      } else if (cmd == "click" && a[i] == "double") {
        r["double"] = true;
      } else {
        why = a[i] + " is not left, right, middle" + (cmd == "click" ? " or double" : "");
        return std::nullopt;
      }
    }
    return r;
  }
  if (cmd == "drag") {
    if (!needs(4) || !numbers(1, 4)) return std::nullopt;
    Json r{{"action", "input_drag"}, {"x", *n(1)}, {"y", *n(2)}, {"x2", *n(3)}, {"y2", *n(4)}};
    // The key is sent only when words follow the four coordinates, which sets a drag of files
    // apart from a plain one.
    if (a.size() > 5) r["files"] = std::vector<std::string>(a.begin() + 5, a.end());
    return r;
  }
  if (cmd == "drop") {
    // Three words are needed so that there is at least one path, but only the first two have to be
    // numbers.
    if (!needs(3) || !numbers(1, 2)) return std::nullopt;
    return Json{{"action", "input_drop_files"},
                {"x", *n(1)},
                {"y", *n(2)},
                {"paths", std::vector<std::string>(a.begin() + 3, a.end())}};
  }
  if (cmd == "wheel") {
    if (!needs(3) || !numbers(1, 3)) return std::nullopt;
    return Json{{"action", "input_wheel"}, {"x", *n(1)}, {"y", *n(2)}, {"delta", *n(3)}};
  }
  if (cmd == "key") {
    if (!needs(1)) return std::nullopt;
    // Starts as an array so that a key without modifiers sends an empty list; a default Json would
    // be sent as null.
    Json mods = Json::array();
    for (std::size_t i = 2; i < a.size(); ++i) {
      if (a[i] != "ctrl" && a[i] != "alt" && a[i] != "shift" && a[i] != "win") {
        why = a[i] + " is not ctrl, alt, shift or win";
        return std::nullopt;
      }
      mods.push_back(a[i]);
    }
    return Json{{"action", "input_key"}, {"key", a[1]}, {"modifiers", std::move(mods)}};
  }
  if (cmd == "type") {
    if (!needs(1)) return std::nullopt;
    std::string text = a[1];
    // The shell has split the text into words, and they are joined again with single blanks.
    // Longer runs of blanks survive only inside quotes.
    for (std::size_t i = 2; i < a.size(); ++i) text += " " + a[i];
    return Json{{"action", "input_type"}, {"text", text}};
  }
  if (cmd == "shutting-down") {
    if (!needs(1) || (a[1] != "on" && a[1] != "off")) return std::nullopt;
    return Json{{"action", "shutting_down"}, {"on", a[1] == "on"}};
  }
  if (cmd == "idle") {
    Json r{{"action", "idle"}};
    // Without MS the request carries no `ms`, and so only asks for the idle time.
    if (a.size() > 1) {
      if (!numbers(1, 1)) return std::nullopt;
      r["ms"] = *n(1);
    }
    return r;
  }
  if (cmd == "open") {
    if (!needs(1)) return std::nullopt;
    Json r{{"action", "open"}, {"exe", a[1]}};
    std::size_t i = 2;
    // The title may be left out, so the word counts as one only if it is neither a number nor one
    // of the three flags. In `open a.exe 10 20 300 200` the 10 therefore starts the rect.
    if (i < a.size() && !n(i) && a[i] != "borderless" && a[i] != "topmost" && a[i] != "foreground")
      r["title"] = a[i++];
    if (i < a.size() && n(i)) {
      if (a.size() - i < 4 || !numbers(i, 4)) {
        // `numbers` may already have named the word that is wrong, and that reason is kept. The
        // general one is for too few words, where `numbers` was not run.
        if (why.empty()) why = "open needs a rect as X Y W H";
        return std::nullopt;
      }
      r["rect"] = rect(i);
      i += 4;
    }
    for (; i < a.size(); ++i) {
      // Takes the number after it as well, hence the extra step. A `pid` with no number behind it
      // falls through to the error below.
      if (a[i] == "pid" && i + 1 < a.size() && n(i + 1)) {
        r["pid"] = *n(i + 1);
        ++i;
        continue;
      }
      if (a[i] != "borderless" && a[i] != "topmost" && a[i] != "foreground") {
        why = a[i] + " is not borderless, topmost or foreground";
        return std::nullopt;
      }
      // The flag's own word is the key in the request, so the three names accepted above are also
      // names the desk has to know.
      r[a[i]] = true;
    }
    return r;
  }
  if (cmd == "tabs") {
    if (!needs(1) || !numbers(1, 1)) return std::nullopt;
    Json r{{"action", "tabs"}, {"hwnd", *n(1)}};
    // Names are sent only when words follow the window; with the window alone, the request reads
    // the tabs.
    if (a.size() > 2) {
      Json names = Json::array();
      for (std::size_t i = 2; i < a.size(); ++i) {
        // Counts as the option only when it is the last word but one and a number ends the line,
        // so a tab may itself be called "selected". `tabs 5 A B selected 1` sends the names A and
        // B and the selection 1.
        if (a[i] == "selected" && i + 2 == a.size() && n(i + 1)) {
          r["selected"] = *n(i + 1);
          break;
        }
        names.push_back(a[i]);
      }
      r["names"] = names;
    }
    return r;
  }
  if (cmd == "close" || cmd == "focus") {
    if (!needs(1) || !numbers(1, 1)) return std::nullopt;
    return Json{{"action", cmd}, {"hwnd", *n(1)}};
  }
  if (cmd == "show") {
    if (!needs(2) || !numbers(1, 1)) return std::nullopt;
    Json r{{"action", "show"}, {"hwnd", *n(1)}};
    // The show command may be a number or a name. A name is passed on as text for the desk to
    // judge.
    if (auto c = n(2))
      r["command"] = *c;
    else
      r["command"] = a[2];
    return r;
  }
  if (cmd == "move") {
    if (!needs(5) || !numbers(1, 5)) return std::nullopt;
    return Json{{"action", "move"}, {"hwnd", *n(1)}, {"rect", rect(2)}};
  }
  if (cmd == "plug") {
    // The device comes first, so the rect is words 2 to 5 and the options start at 6.
    if (!needs(5) || !numbers(2, 4)) return std::nullopt;
    Json r{{"action", "plug"}, {"device", a[1]}, {"rect", rect(2)}};
    for (std::size_t i = 6; i < a.size(); ++i) {
      if (a[i] == "primary") {
        r["primary"] = true;
        continue;
      }
      try {
        std::size_t used = 0;
        r["scale"] = std::stod(a[i], &used);
        // The whole word has to be a number: "1.5" goes on to the next word, while "1.5x" reaches
        // the error below. The scale already stored then does no harm, because the request is
        // dropped.
        if (used == a[i].size()) continue;
      } catch (const std::exception&) {
      }
      why = a[i] + " is neither a scale nor \"primary\"";
      return std::nullopt;
    }
    return r;
  }
  if (cmd == "mic") {
    if (!needs(1)) return std::nullopt;
    // The state is not checked here. main looks at the same word again when no program answers.
    return Json{{"action", "microphone"}, {"state", a[1]}};
  }
  if (cmd == "devices") return Json{{"action", "devices"}};
  if (cmd == "bt-device") {
    if (!needs(1)) return std::nullopt;
    // `connected` is always sent, as false unless the word is given. Any other word has to be a
    // number and becomes the percentage.
    Json r{{"action", "bt_device"}, {"name", a[1]}, {"connected", false}};
    for (std::size_t i = 2; i < a.size(); ++i) {
      if (a[i] == "connected") {
        r["connected"] = true;
        continue;
      }
      if (!numbers(i, 1)) return std::nullopt;
      r["percent"] = *n(i);
    }
    return r;
  }
  if (cmd == "layout") {
    // There are three forms: alone it reads the layouts, with one number it asks about that
    // window, and with two words it adds or removes a language. A single word that is no number is
    // told that two are needed.
    if (a.size() == 1) return Json{{"action", "layout"}};
    if (a.size() == 2 && n(1)) return Json{{"action", "layout"}, {"hwnd", *n(1)}};
    if (!needs(2)) return std::nullopt;
    return Json{{"action", "layout"}, {"op", a[1]}, {"language", a[2]}};
  }
  if (cmd == "radio") {
    if (!needs(2)) return std::nullopt;
    return Json{{"action", "radio"}, {"kind", a[1]}, {"state", a[2]}};
  }
  if (cmd == "appbar") {
    // Only the thickness has to be a number; the edge goes to the desk as typed.
    if (!needs(2) || !numbers(2, 1)) return std::nullopt;
    Json r{{"action", "appbar"}, {"edge", a[1]}, {"thickness", *n(2)}};
    if (a.size() > 3) r["device"] = a[3];
    return r;
  }
  if (cmd == "unplug") {
    if (!needs(1)) return std::nullopt;
    return Json{{"action", "unplug"}, {"device", a[1]}};
  }
  if (cmd == "session") {
    if (!needs(1)) return std::nullopt;
    return Json{{"action", "session"}, {"event", a[1]}};
  }
  why = "unknown command " + cmd;
  return std::nullopt;
}

// Shows a string without the quotes that dump() would put round it; any other value appears as its
// JSON.
std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

void print_windows(const Json& windows) {
  // The widths here and in the row format below have to stay the same, or the columns no longer
  // line up.
  std::printf("%-3s %-10s %-8s %-12s %-30s %-22s %-20s %s\n", "z", "hwnd", "pid", "state", "class", "rect",
              "image", "title");
  for (const auto& w : windows) {
    // The later tests win: minimized replaces shown or hidden, and maximized replaces both.
    // Cloaked and topmost are added to the end instead, as in "max+top".
    std::string state = w.value("visible", false) ? "shown" : "hidden";
    if (w.value("minimized", false)) state = "min";
    if (w.value("maximized", false)) state = "max";
    if (w.value("cloaked", false)) state += "+cloak";
    if (w.value("topmost", false)) state += "+top";
    // `w` is const, so looking up a key cannot create it. Each window in the answer must therefore
    // have rect, image, z, pid, class and title.
    const Json& r = w["rect"];
    const std::string rect = std::to_string(r.value("x", 0)) + "," + std::to_string(r.value("y", 0)) + " " +
                             std::to_string(r.value("w", 0)) + "x" + std::to_string(r.value("h", 0));
    std::string image = w["image"].is_string() ? w["image"].get<std::string>() : "";
    // Keeps what follows the last slash of either kind; a name without one stays whole.
    if (auto slash = image.find_last_of("\\/"); slash != std::string::npos) image = image.substr(slash + 1);
    // Room enough for 0x, the 16 digits of a 64-bit value and the closing null, 19 characters in
    // all.
    char hwnd[24];
    std::snprintf(hwnd, sizeof hwnd, "0x%llx", static_cast<unsigned long long>(w.value("hwnd", 0LL)));
    std::printf("%-3s %-10s %-8s %-12s %-30s %-22s %-20s %s\n", text_of(w["z"]).c_str(), hwnd,
                text_of(w["pid"]).c_str(), state.c_str(), text_of(w["class"]).c_str(), rect.c_str(),
                image.c_str(), text_of(w["title"]).c_str());
  }
}

// Which window took an input event, on one line.
void print_reach(const Json& a) {
  const long long hwnd = a.value("hwnd", 0LL);
  // Has to come before the test for no window, which would otherwise report that nothing took the
  // key. A hot key that did reach a window is marked at the end of the line below instead.
  if (a.value("hot_key", false) && hwnd == 0) {
    std::printf("a hot key, taken by the program that holds it\n");
    return;
  }
  if (hwnd == 0) {
    std::printf("no window took it\n");
    return;
  }
  std::printf("0x%llx %s \"%s\"%s%s\n", static_cast<unsigned long long>(hwnd), text_of(a["class"]).c_str(),
              text_of(a["title"]).c_str(), a.value("activated", false) ? " (activated)" : "",
              a.value("hot_key", false) ? " (a hot key)" : "");
}

// The machine settings that need no running program: the host map, the certificate store and
// the user locale.
int machine_setting(const std::vector<std::string>& a) {
  namespace standin = velmoth::platform::standin;
  // The port is read only when the words have the shape of `route`. A bad port leaves it empty,
  // and the call runs on to the usage error at the end.
  const auto port = a.size() == 3 && a[0] == "route" ? number(a[2]) : std::nullopt;
  // The range is checked before the cast to 16 bits, which would turn 70000 into 4464.
  if (port && *port > 0 && *port <= 65535) {
    standin::route_host(a[1], static_cast<std::uint16_t>(*port));
    return 0;
  }
  if (a.size() == 2 && a[0] == "trust") {
    const auto pem = velmoth::platform::read_file(velmoth::platform::to_windows_path(a[1]), 1u << 20,
                                                  velmoth::platform::Links::Follow);
    // Looks only for the opening marker of a certificate, enough to turn away a file of another
    // kind. The contents are not parsed here.
    if (!pem || pem->find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
      std::fprintf(stderr, "desk: %s is not a PEM certificate file\n", a[1].c_str());
      return 1;
    }
    standin::trust_certificates(*pem);
    return 0;
  }
  if (a.size() == 2 && a[0] == "locale" && a[1] == "fail") {
    standin::set_user_locale_failing();
    return 0;
  }
  // Compares characters, so the day has to be exactly one digit from 0 to 6, and it is passed on
  // as text. "7" and "00" both end in the usage error.
  if (a.size() == 3 && a[0] == "locale" && a[1].size() == 1 && a[1][0] >= '0' && a[1][0] <= '6') {
    standin::set_user_locale(a[1], a[2]);
    return 0;
  }
  // The word `fail` takes this way too and is passed on like a pattern.
  if (a.size() == 2 && a[0] == "time-format") {
    standin::set_user_time_format(a[1]);
    return 0;
  }
  // Every setting above returns as soon as it is done, so only words that fit none of the shapes
  // get here.
  std::fprintf(stderr, "desk: %s: wrong arguments\n%s", a[0].c_str(), kUsage);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Asking for help is a success on stdout; giving no command at all is an error on stderr with
  // exit code 1.
  if (args.empty() || args[0] == "-h" || args[0] == "--help") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 1 : 0;
  }
  // The socket's path comes from the machine folder, so this tool reaches a program only when both
  // use the same folder.
  const std::string socket =
      velmoth::platform::desk::remote_control_socket(velmoth::platform::standin::machine_folder_path());
  // Handled before request_of, which does not know `view` and would call it an unknown command.
  if (args[0] == "view") {
    velmoth::desk_view::ViewOptions options{.port = 0, .socket = socket};
    const bool port = args.size() == 3 && args[1] == "--port";
    const auto n = port ? number(args[2]) : std::nullopt;
    // Allows `view` alone or with a port in range. `view --port` without a number leaves `n` empty
    // and is refused.
    if (args.size() != 1 && !(n && *n >= 0 && *n <= 65535)) {
      std::fprintf(stderr, "desk: view takes only --port N (0 to 65535)\n%s", kUsage);
      return 1;
    }
    // The range check above makes the cast exact. Without --port the option stays 0.
    if (n) options.port = static_cast<std::uint16_t>(*n);
    return velmoth::desk_view::run(options);
  }
  // Taken before anything is sent to the socket, so these work whether or not a program runs.
  if (args[0] == "route" || args[0] == "trust" || args[0] == "locale" || args[0] == "time-format")
    return machine_setting(args);
  std::string why;
  auto request = request_of(args, why);
  if (!request) {
    std::fprintf(stderr, "desk: %s\n%s", why.c_str(), kUsage);
    return 1;
  }
  auto answer = velmoth::platform::desk::ask_remote_control(socket, *request, std::chrono::seconds(30));
  if (!answer) {
    // No program runs: the microphone is a machine setting its next start reads.
    const auto mic = args[0] == "mic" ? velmoth::platform::standin::microphone_of(args[1]) : std::nullopt;
    // Both conditions count: the setting is written only when nobody could be reached and the word
    // is a state that can be kept. If a program was reached but failed to answer, the setting is
    // left alone and the exit code is 2.
    if (answer.error().unreachable && mic) {
      if (auto set = velmoth::platform::standin::set_microphone(*mic); !set) {
        std::fprintf(stderr, "desk: %s\n", set.error().c_str());
        return 1;
      }
      return 0;
    }
    if (answer.error().unreachable) {
      std::fprintf(stderr, "desk: no running program's desk answers at %s (%s)\n", socket.c_str(),
                   answer.error().message.c_str());
      return 2;
    }
    std::fprintf(stderr, "desk: the desk at %s did not answer: %s\n", socket.c_str(),
                 answer.error().message.c_str());
    return 2;
  }
  // An answer without `ok` counts as a refusal. The error may be some other JSON value than a
  // string, which text_of also prints.
  if (!answer->value("ok", false)) {
    std::fprintf(stderr, "desk: %s\n", text_of(answer->value("error", Json("the desk refused"))).c_str());
    return 1;
  }
  // The form of the answer decides how it is printed, not the command: one that has both keys is
  // shown as the window an input reached. Whatever fits neither this nor the window table is
  // printed as JSON.
  if (answer->contains("activated") && answer->contains("hot_key")) {
    print_reach(*answer);
  } else if (args[0] == "windows" && answer->contains("windows") && (*answer)["windows"].is_array()) {
    print_windows((*answer)["windows"]);
    std::printf("foreground 0x%llx\n", static_cast<unsigned long long>(answer->value("foreground", 0LL)));
  } else {
    std::printf("%s\n", velmoth::dump_json(*answer, 2).c_str());
  }
  return 0;
}
