// The voice-note recorder across vask windows on the running program. With a second monitor
// plugged (and a dock and vask on every monitor), the second vask window draws the main
// window's recorder and sends its presses there. The stand-in's browser has no microphone, so
// no recording runs: a Start pressed in the second window ends in the main window's microphone
// error, which both windows show, and no file is left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/running_program.hpp"
#include "e2e/user_hand.hpp"
#include "platform/env.hpp"

namespace velmoth {
namespace {

using test::write_host;

constexpr int kSecondLeft = 1920;

// The visible vask window whose left edge lies at or beyond `from` (null when there is none).
Json vask_window_from(e2e::RunningProgram& run, int from) {
  const Json listing = run.desk({{"action", "windows"}});
  for (const auto& w : listing.value("windows", Json::array()))
    if (w.value("title", "") == "Velmoth top" && w.value("visible", false) &&
        w["rect"]["x"].get<int>() >= from && (from > 0 || w["rect"]["x"].get<int>() < kSecondLeft))
      return w["rect"];
  return nullptr;
}

// Opens the island of the vask window at `from` once that window stands placed.
bool open_island(e2e::RunningProgram& run, e2e::DevTools& page, int from) {
  Json window;
  return e2e::within([&] {
           window = vask_window_from(run, from);
           return window.is_object() && window["y"] == 0;
         }) &&
         e2e::open_vask_at(run, page, window);
}

// Waits for the recorder card's status line in `page` to read `wanted`; `seen` keeps the last.
bool status_is(e2e::DevTools& page, const std::string& wanted, Json& seen) {
  return e2e::within([&] {
    seen = page.evaluate("document.querySelector('.detail .rstatus')?.textContent ?? null").value_or(Json());
    return seen == wanted;
  });
}

// Off: the pointer moved onto the second window's island opens it in four runs of five here (the
// main window's opens every time); what the fifth misses is to be found.
TEST(RecorderPageTest, DISABLED_ASecondVaskWindowMirrorsTheRecorderAndItsStartRunsInTheMainWindow) {
  std::string notes;
  e2e::RunningProgram run({.prepare = [&](test::FreshMachine& m) {
    platform::set_env("USERPROFILE", m.host("profile"));
    notes = m.host("profile/Documents/Larkspan/Recordings");
    std::filesystem::create_directories(notes);
    write_host(notes + "/Note A.m4a.part", "unfinished");
    std::filesystem::create_directories(m.velmoth());
    write_host(m.velmoth("config.json"), R"({"multiBar": true, "topAll": true, "topShape": "capsule",
        "topWidgets": [{"id": "clock", "size": "compact"}, {"id": "rec", "size": "large", "view": "tile"},
        {"id": "rec", "size": "large", "view": "list"}]})");
  }});
  struct Unset {
    ~Unset() { platform::unset_env("USERPROFILE"); }
  } unset;
  auto main = run.attach("https://velmoth.localhost/top.html", "!!document.getElementById('island')");
  ASSERT_TRUE(main) << run.failure;
  // The second window's page has the same address: the main one takes a fragment (which the
  // page does not read) so that the next attach finds only the other.
  ASSERT_EQ(main->evaluate("history.replaceState(null, '', '#main'), true").value_or(Json()), Json(true));

  ASSERT_EQ(run.desk({{"action", "plug"},
                      {"device", "\\\\.\\DISPLAY2"},
                      {"rect", {{"x", kSecondLeft}, {"y", 0}, {"w", 1920}, {"h", 1080}}}})["ok"],
            true);
  auto second = run.attach("https://velmoth.localhost/top.html", "!!document.getElementById('island')");
  ASSERT_TRUE(second) << run.failure;

  // The second window's card draws the main window's idle recorder (only the main window
  // counts unfinished notes at its load).
  ASSERT_TRUE(open_island(run, *second, kSecondLeft))
      << vask_window_from(run, kSecondLeft)
      << second
             ->evaluate(
                 "[location.href, document.getElementById('island').className, "
                 "document.getElementById('island').getAnimations().length]")
             .value_or(Json());
  second->evaluate("document.querySelector('.rectile').click(), true");
  Json status;
  EXPECT_TRUE(status_is(*second, "Ready", status)) << status;

  // Its Start goes to the main window, whose microphone is missing; both show the error.
  second->evaluate("document.querySelector('.detail .rmain').click(), true");
  EXPECT_TRUE(status_is(*second, "No microphone was found.", status)) << status;
  EXPECT_EQ(run.picture("vask-recorder-second-window-error.png")["ok"], true);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(notes))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Note A.m4a.part"}) << "the failed start left a file";

  // The main window's card shows the same error.
  ASSERT_TRUE(open_island(run, *main, 0)) << vask_window_from(run, 0);
  main->evaluate("document.querySelector('.rectile').click(), true");
  EXPECT_TRUE(status_is(*main, "No microphone was found.", status)) << status;
  EXPECT_EQ(run.picture("vask-recorder-main-window-error.png")["ok"], true);
}

}  // namespace
}  // namespace velmoth
