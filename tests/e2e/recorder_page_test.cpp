// The voice-note recorder on the running program, with the machine's microphone (Chromium's
// fake capture device, a tone) as the desk sets it: a note recorded from the vask's card reaches
// the program a piece a second, lands in the recordings folder as exactly those pieces and plays
// back; a blocked and a pulled-out microphone each say so (a machine without one:
// vask_page_test.cpp), and a microphone pulled out or plugged in while the program runs shows in
// the open card's device list and its next start; and a second vask window on a plugged monitor mirrors the
// main window's recorder and its presses run there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/base64.hpp"
#include "e2e/running_program.hpp"
#include "e2e/user_hand.hpp"
#include "platform/env.hpp"

namespace velmoth {
namespace {

using test::write_host;

constexpr int kSecondLeft = 1920;
constexpr const char* kTop = "https://velmoth.localhost/top.html";
constexpr const char* kIsland = "!!document.getElementById('island')";

// Beside the page's bridge: every `rec_chunk` the page posts to the program (its id, its body in
// base64, when) and the program's answer to it (ok, when), in order (`window.__rigChunks`).
constexpr const char* kChunkRecorder = R"JS(
(() => {
  if (window.__rigChunks) return true;
  const chunks = (window.__rigChunks = []);
  const post = window.__velmothPost;
  window.__velmothPost = function (text) {
    const m = JSON.parse(text);
    if (m.cmd === 'rec_chunk') chunks.push({ id: m.id, bytes: m.bytes, at: Date.now(), ok: null, answered: 0 });
    return post.call(this, text);
  };
  const bridge = window.__velmoth;
  const theirs = bridge.reply;
  bridge.reply = function (id, ok, payload) {
    const c = chunks.find((c) => c.id === id);
    if (c) Object.assign(c, { ok, answered: Date.now() });
    return theirs.call(bridge, id, ok, payload);
  };
  return window.__velmothPost !== post;
})()
)JS";

// The recorder's tile and its card in the vask (with the clock, so the capsule has a face).
constexpr const char* kRecorderConfig =
    R"({"topShape": "capsule", "topWidgets": [{"id": "clock", "size": "compact"},
    {"id": "rec", "size": "large", "view": "tile"}, {"id": "rec", "size": "large", "view": "list"}]})";

// A fresh program whose voice notes go to <profile>/Documents/Larkspan/Recordings (`notes`),
// with `config` as its configuration, on the default machine (a microphone desktop apps may use).
struct RecorderRun {
  std::string notes;
  e2e::RunningProgram run;
  struct Unset {
    ~Unset() { platform::unset_env("USERPROFILE"); }
  } unset;

  explicit RecorderRun(const std::string& config)
      : run({.prepare = [&](test::FreshMachine& m) {
          platform::set_env("USERPROFILE", m.host("profile"));
          notes = m.host("profile/Documents/Larkspan/Recordings");
          std::filesystem::create_directories(m.velmoth());
          write_host(m.velmoth("config.json"), config);
        }}) {}

  // The names in the recordings folder (none when it is not there yet).
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(notes, ec))
      names.push_back(e.path().filename().string());
    return names;
  }
  // The size of the unfinished note being recorded (0 when there is none).
  std::uintmax_t recording_bytes() const {
    for (const auto& name : files())
      if (name.ends_with(".part")) return std::filesystem::file_size(std::filesystem::path(notes) / name);
    return 0;
  }
};

// The visible vask window (a row of the desk's listing) whose left edge lies at or beyond
// `from`, on that monitor; null when there is none.
Json vask_window_from(e2e::RunningProgram& run, int from) {
  const Json listing = run.desk({{"action", "windows"}});
  for (const auto& w : listing.value("windows", Json::array()))
    if (w.value("title", "") == "Velmoth top" && w.value("visible", false) &&
        w["rect"]["x"].get<int>() >= from && (from > 0 || w["rect"]["x"].get<int>() < kSecondLeft))
      return w;
  return nullptr;
}

// The screen point of `element` in the page of the vask window at `from`, once a click there
// reaches that window: the desk moves and sizes a window when its page asks, which under load
// comes a while after the page drew the element, and till then a click at the element's place
// can meet no window at all. Nothing when it never does.
std::optional<std::pair<int, int>> reachable(e2e::RunningProgram& run, e2e::DevTools& page, int from,
                                             const std::string& element) {
  std::optional<std::pair<int, int>> at;
  const bool reached = e2e::within([&] {
    const Json window = vask_window_from(run, from);
    at = e2e::aim(page, window, element);
    return at && e2e::Hand(run).target(at->first, at->second) == window.value("hwnd", std::int64_t{-1});
  });
  return reached ? at : std::nullopt;
}

// Opens the island of the vask window at `from` once that window stands placed, and brings the
// recorder's card forward with a click on its tile; empty, or what did not happen.
std::string open_card(e2e::RunningProgram& run, e2e::DevTools& page, int from) {
  Json window;
  if (!e2e::within([&] {
        window = vask_window_from(run, from);
        return window.is_object() && window["rect"]["y"] == 0;
      }))
    return "the vask window was never placed: " + dump_json(window);
  if (!e2e::open_vask_at(run, page, window["rect"]))
    return "the island did not open: " + dump_json(window) +
           dump_json(page.evaluate("[document.getElementById('island').className, "
                                   "document.getElementById('island').getAnimations().length]")
                         .value_or(Json()));
  const auto tile = reachable(run, page, from, "document.querySelector('.rectile')");
  if (!tile) return "no tile a click reaches: " + dump_json(vask_window_from(run, from));
  const Json click = e2e::Hand(run).click(tile->first, tile->second);
  if (!e2e::within(
          [&] { return page.evaluate("!!document.querySelector('.detail .rstatus')") == Json(true); }))
    return "the card did not come forward: " + dump_json(click);
  // The card stands where the cards and tiles were and may end above the tile just pressed: the
  // hand goes onto the card, as a user's does, before the island closes behind it.
  const auto on_card =
      e2e::aim(page, vask_window_from(run, from), "document.querySelector('.detail .rstatus')");
  if (!on_card) return "the card's status line is not in sight";
  e2e::Hand(run).move(on_card->first, on_card->second);
  return "";
}

// The user's click on the card's button `which` ("rmain", "rright") in the vask window at `from`.
bool press(e2e::RunningProgram& run, e2e::DevTools& page, int from, const std::string& which) {
  const auto at = reachable(run, page, from, "document.querySelector('.detail ." + which + "')");
  return at && e2e::Hand(run).click(at->first, at->second)["ok"] == true;
}

std::string status_of(e2e::DevTools& page) {
  return page.evaluate("document.querySelector('.detail .rstatus')?.textContent ?? ''")
      .value_or(Json(""))
      .get<std::string>();
}

// Waits for the card's status line to read `wanted` (or to start with it, `prefix`); `seen`
// keeps the last.
bool status_is(e2e::DevTools& page, const std::string& wanted, std::string& seen, bool prefix = false) {
  return e2e::within([&] {
    seen = status_of(page);
    return prefix ? seen.starts_with(wanted) : seen == wanted;
  });
}

// Waits until the card's running time reads at least `secs` seconds and the note on disk has
// pieces in it.
bool recorded_for(RecorderRun& r, e2e::DevTools& page, int secs) {
  return e2e::within([&] {
    const std::string t = page.evaluate("document.querySelector('.detail .rtime')?.textContent ?? ''")
                              .value_or(Json(""))
                              .get<std::string>();
    const auto colon = t.find(':');
    return colon != std::string::npos &&
           std::stoi(t.substr(colon + 1)) + 60 * std::stoi(t.substr(0, colon)) >= secs &&
           r.recording_bytes() > 0;
  });
}

// For a window that did not come up: the pages the browser lists, the desk's windows and the end
// of the program's log.
std::string what_there_was(e2e::RunningProgram& run) {
  const std::string log = run.log();
  return "\nthe browser's pages: " + e2e::http_get("/json/list").value_or("(no answer)") +
         "\nthe desk's windows: " + dump_json(run.desk({{"action", "windows"}})) +
         "\nthe log's end: " + log.substr(log.size() - std::min<std::size_t>(log.size(), 4000));
}

// Whether `bytes` begin as a file the web view plays: an MP4 (`ftyp` box) for ".m4a", a
// Matroska/WebM header for ".webm".
bool playable(const std::string& name, const std::string& bytes) {
  if (name.ends_with(".m4a")) return bytes.size() > 8 && bytes.substr(4, 4) == "ftyp";
  if (name.ends_with(".webm")) return bytes.starts_with("\x1A\x45\xDF\xA3");
  return false;
}

TEST(RecorderPageTest,
     RecordsANoteThatLandsInTheFolderAndPlaysBackAndSaysWhenTheMicrophoneIsBlockedOrPulled) {
  RecorderRun r(kRecorderConfig);
  auto page = r.run.attach(kTop, kIsland, {kChunkRecorder});
  ASSERT_TRUE(page) << r.run.failure;
  ASSERT_EQ(open_card(r.run, *page, 0), "");
  std::string status;
  EXPECT_TRUE(status_is(*page, "Ready", status)) << status;

  // Windows' privacy setting blocks the microphone: the start says so and leaves no file.
  ASSERT_EQ(r.run.desk({{"action", "microphone"}, {"state", "denied"}})["ok"], true);
  ASSERT_TRUE(press(r.run, *page, 0, "rmain"));
  EXPECT_TRUE(status_is(*page, "Windows is blocking the microphone for Larkspan.", status)) << status;
  EXPECT_EQ(page->evaluate("document.querySelector('.detail .rset').hidden"), Json(false));
  EXPECT_EQ(r.run.picture("vask-recorder-blocked.png")["ok"], true);
  EXPECT_EQ(r.files(), std::vector<std::string>{}) << "the refused start left a file";

  // Allowed again: a note of a few seconds.
  ASSERT_EQ(r.run.desk({{"action", "microphone"}, {"state", "present"}})["ok"], true);
  ASSERT_TRUE(press(r.run, *page, 0, "rmain"));
  EXPECT_TRUE(status_is(*page, "Recording, up to 60 min", status)) << status;
  ASSERT_TRUE(recorded_for(r, *page, 3)) << r.files().size();
  EXPECT_EQ(r.run.picture("vask-recorder-recording.png")["ok"], true);
  ASSERT_TRUE(press(r.run, *page, 0, "rright"));
  ASSERT_TRUE(status_is(*page, "Saved: Note ", status, true)) << status;

  // The note on disk: one finished file under the name the card shows, holding audio.
  const std::vector<std::string> saved = r.files();
  ASSERT_EQ(saved.size(), 1u);
  const std::string name = saved[0];
  EXPECT_EQ(name.substr(0, name.rfind('.')), status.substr(std::string("Saved: ").size()));
  const std::string bytes = test::read_host(r.notes + "/" + name);
  EXPECT_GT(bytes.size(), 1000u);
  EXPECT_TRUE(playable(name, bytes)) << name;
  // The last note is stored (the page saves it beside showing the line, so it may land after).
  Json last;
  EXPECT_TRUE(e2e::within([&] {
    last = parse_json(test::read_host(r.run.machine.velmoth("config.json")))
               .value_or(Json::object())
               .value("recLast", Json::object());
    return last.value("name", "") == name;
  })) << "the last note is not stored: "
      << dump_json(last);

  // What reached the program: about a piece a second, each posted once the program had answered
  // the one before, and the note holds exactly those pieces' bytes in that order.
  const Json chunks = page->evaluate("window.__rigChunks").value_or(Json::array());
  const int secs = last.value("secs", 0);
  EXPECT_GE(static_cast<int>(chunks.size()), std::max(2, secs - 1)) << secs << " s";
  EXPECT_LE(static_cast<int>(chunks.size()), secs + 2) << secs << " s";
  std::string sent;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i]["ok"], true) << "piece " << i << " was refused";
    if (i > 0) {
      EXPECT_GE(chunks[i]["at"], chunks[i - 1]["answered"]) << "piece " << i << " overtook the one before";
    }
    sent += base64_decode(chunks[i].value("bytes", "")).value_or("");
  }
  EXPECT_EQ(bytes.size(), sent.size());
  EXPECT_TRUE(bytes == sent) << "the note is not the pieces' bytes in order";

  // It plays back in the card, once the card has read it (its waveform drawn).
  ASSERT_TRUE(e2e::within([&] {
    return page->evaluate(
               "(b => !b.disabled && b.getAttribute('aria-label'))(document.querySelector('.detail "
               ".rmain'))") == Json("Play the note");
  }));
  ASSERT_TRUE(press(r.run, *page, 0, "rmain"));
  EXPECT_TRUE(e2e::within([&] {
    return page->evaluate("document.querySelector('.detail .rmain').getAttribute('aria-label')") ==
           Json("Pause playback");
  })) << r.run.log().substr(r.run.log().find("rec play"), 400);
  EXPECT_EQ(r.run.picture("vask-recorder-playing.png")["ok"], true);

  // A second note, ended by pulling the microphone out: what was recorded is kept.
  ASSERT_TRUE(press(r.run, *page, 0, "rright"));  // New note
  EXPECT_TRUE(status_is(*page, "Ready", status)) << status;
  ASSERT_TRUE(press(r.run, *page, 0, "rmain"));
  ASSERT_TRUE(recorded_for(r, *page, 1)) << status_of(*page);
  ASSERT_EQ(r.run.desk({{"action", "microphone"}, {"state", "unplug"}})["ok"], true);
  EXPECT_TRUE(status_is(*page, "The microphone was disconnected. Saved: Note ", status, true)) << status;
  const auto after = r.files();
  EXPECT_EQ(after.size(), 2u);
  for (const auto& f : after) EXPECT_FALSE(f.ends_with(".part")) << f;
}

TEST(RecorderPageTest, AMicrophonePulledOutOrPluggedInWhileTheProgramRunsReachesTheOpenCard) {
  RecorderRun r(kRecorderConfig);
  auto page = r.run.attach(kTop, kIsland);
  ASSERT_TRUE(page) << r.run.failure;
  ASSERT_EQ(open_card(r.run, *page, 0), "");
  const auto mics = [&] {
    return page
        ->evaluate(
            "[...document.querySelectorAll('.detail [role=radiogroup] label')].map((l) => l.textContent)")
        .value_or(Json::array());
  };
  const auto mic = [&](const char* state) {
    return r.run.desk({{"action", "microphone"}, {"state", state}})["ok"] == true;
  };
  // The microphone menu, open while the microphone goes and comes back.
  ASSERT_TRUE(press(r.run, *page, 0, "rleft"));
  Json listed;
  ASSERT_TRUE(e2e::within([&] { return (listed = mics()).size() > 1; })) << dump_json(listed);
  ASSERT_TRUE(mic("absent"));
  EXPECT_TRUE(e2e::within([&] { return (listed = mics()) == Json::array({"Default"}); }))
      << dump_json(listed);
  EXPECT_EQ(r.run.picture("vask-recorder-mic-pulled.png")["ok"], true);
  ASSERT_TRUE(mic("present"));
  EXPECT_TRUE(e2e::within([&] { return (listed = mics()).size() > 1; })) << dump_json(listed);

  // Pulled out while recording: the note ends and is kept; a start without one says so.
  ASSERT_TRUE(press(r.run, *page, 0, "rmenu .dback"));
  ASSERT_TRUE(press(r.run, *page, 0, "rmain"));
  std::string status;
  ASSERT_TRUE(status_is(*page, "Recording, up to 60 min", status)) << status;
  ASSERT_TRUE(recorded_for(r, *page, 1)) << status_of(*page);
  ASSERT_TRUE(mic("absent"));
  EXPECT_TRUE(status_is(*page, "The microphone was disconnected. Saved: Note ", status, true)) << status;
  ASSERT_TRUE(press(r.run, *page, 0, "rright"));  // New note
  ASSERT_TRUE(status_is(*page, "Ready", status)) << status;
  ASSERT_TRUE(press(r.run, *page, 0, "rmain"));
  EXPECT_TRUE(status_is(*page, "No microphone was found.", status)) << status;
  // Plugged in again: the next start records.
  ASSERT_TRUE(mic("present"));
  ASSERT_TRUE(press(r.run, *page, 0, "rmain"));
  EXPECT_TRUE(status_is(*page, "Recording, up to 60 min", status)) << status;
}

TEST(RecorderPageTest, ASecondVaskWindowMirrorsTheRecorderAndItsPressesRunInTheMainWindow) {
  RecorderRun r(R"({"multiBar": true, "topAll": true, "topShape": "capsule",
      "topWidgets": [{"id": "clock", "size": "compact"}, {"id": "rec", "size": "large", "view": "tile"},
      {"id": "rec", "size": "large", "view": "list"}]})");
  auto main = r.run.attach(kTop, "window.__velmothLabel === 'top' && " + std::string(kIsland));
  ASSERT_TRUE(main) << r.run.failure;
  ASSERT_EQ(r.run.desk({{"action", "plug"},
                        {"device", "\\\\.\\DISPLAY2"},
                        {"rect", {{"x", kSecondLeft}, {"y", 0}, {"w", 1920}, {"h", 1080}}}})["ok"],
            true);
  // The second window's page has the main one's address: it is the other page of that address,
  // and says it is the window of the plugged monitor.
  auto second = r.run.attach(kTop, "window.__velmothLabel === 'top-2' && " + std::string(kIsland), {},
                             {main->target_id()});
  ASSERT_TRUE(second) << r.run.failure << what_there_was(r.run);

  ASSERT_EQ(open_card(r.run, *second, kSecondLeft), "");
  std::string status;
  EXPECT_TRUE(status_is(*second, "Ready", status)) << status;

  // Its Start records in the main window, and both windows show the recording.
  ASSERT_TRUE(press(r.run, *second, kSecondLeft, "rmain"));
  EXPECT_TRUE(status_is(*second, "Recording, up to 60 min", status)) << status;
  ASSERT_TRUE(recorded_for(r, *second, 2)) << r.files().size();
  EXPECT_EQ(r.run.picture("vask-recorder-second-window-recording.png")["ok"], true);

  // Its Stop saves the main window's note.
  ASSERT_TRUE(press(r.run, *second, kSecondLeft, "rright"));
  ASSERT_TRUE(status_is(*second, "Saved: Note ", status, true)) << status;
  const auto saved = r.files();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].substr(0, saved[0].rfind('.')), status.substr(std::string("Saved: ").size()));

  const std::string in_second = status;
  ASSERT_EQ(open_card(r.run, *main, 0), "");
  EXPECT_TRUE(status_is(*main, in_second, status)) << status;
  EXPECT_EQ(r.run.picture("vask-recorder-main-window-saved.png")["ok"], true);
}

}  // namespace
}  // namespace velmoth
