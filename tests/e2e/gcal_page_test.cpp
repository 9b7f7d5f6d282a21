// The Google Calendar sign-in in the running program of the default build (no Google client):
// both sign-ins answer at once that it is not available and open nothing, gcal_state says so,
// and the settings window's Connections tab draws no Google row (pictured for a look).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "e2e/running_program.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using e2e::kWait;
using e2e::within;

// Checks, against one running program shared by the whole suite, that calendar sign-in stays
// switched off from the page's call down to what is drawn. The test first calls through the dock's
// page, then reads from the rig what the program asked the shell to open, and last has the dock
// open the settings window and attaches a second page connection to it. That order matters: the
// shell record is read after both sign-ins, so it covers them.
class GcalPageTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    run = std::make_unique<e2e::RunningProgram>();
    dock = run->attach("https://velmoth.localhost/index.html", "", {e2e::kEventRecorder});
  }
  // The page connections go before the program whose browser they talk to.
  static void TearDownTestSuite() {
    settings.reset();
    dock.reset();
    run.reset();
  }
  // A fatal failure here skips the test body, so tests may dereference `dock` unchecked.
  void SetUp() override { ASSERT_TRUE(run->alive() && dock) << run->failure; }

  static inline std::unique_ptr<e2e::RunningProgram> run;
  static inline std::unique_ptr<e2e::DevTools> dock;
  static inline std::unique_ptr<e2e::DevTools> settings;
};

TEST_F(GcalPageTest, TheDefaultBuildOffersNoGoogleSignIn) {
  // The second round would catch a first call that left state behind and changed the answer.
  for (int i = 0; i < 2; ++i) {
    const Json answer = e2e::call(*dock, "gcal_sign_in");
    // A missing field falls back to null, which equals neither expected value, so it fails too.
    EXPECT_EQ(answer.value("ok", Json()), Json(false)) << answer;
    EXPECT_EQ(answer.value("payload", Json()), Json("not available in this build")) << answer;
  }
  const Json state = e2e::call(*dock, "gcal_state");
  ASSERT_EQ(state.value("ok", Json()), Json(true)) << state;
  // Comparing the whole text also catches an added field.
  EXPECT_EQ(dump_json(state["payload"]), R"({"available":false,"email":null,"error":null})");
  const Json shell = run->desk({{"action", "shell"}});
  ASSERT_EQ(shell.value("ok", Json()), Json(true)) << shell;
  EXPECT_EQ(shell.value("urls", Json::array()), Json::array()) << shell;
  EXPECT_EQ(shell.value("executed", Json::array()), Json::array()) << shell;

  const Json opened = e2e::call(*dock, "open_settings", {{"tab", "connections"}});
  ASSERT_EQ(opened.value("ok", Json()), Json(true)) << opened;
  settings = std::make_unique<e2e::DevTools>(e2e::kSettingsRigPort);
  ASSERT_TRUE(settings->attach("https://velmoth.localhost/settings.html#connections"));
  // The group is drawn once the calendar links' field is there; gcal_state was read before.
  ASSERT_TRUE(within([] {
    // An evaluation that gives no value compares unequal to true, so the wait simply tries again.
    return settings->evaluate(
               "!!document.querySelector('input[placeholder=\"https:// or webcal:// link\"]')") == Json(true);
  }));
  // Full opacity means the picture below is not taken mid-fade; computed styles are strings, hence
  // "1" and not a number.
  ASSERT_TRUE(within([] {
    return settings->evaluate(
               "getComputedStyle(document.getElementById('root').firstElementChild).opacity") == Json("1");
  }));
  EXPECT_EQ(settings->evaluate("document.querySelectorAll('[data-gcal]').length"), Json(0));
  EXPECT_EQ(settings->evaluate("!!document.querySelector('button[aria-label*=\"Google Calendar\"]')"),
            Json(false));

  (void)settings->evaluate(
      "(() => { document.getElementById('weather').scrollIntoView();"
      " return new Promise((r) => requestAnimationFrame(() => r(true))); })()");
  auto shot = settings->command("Page.captureScreenshot", {{"format", "png"}});
  ASSERT_TRUE(shot && shot->contains("data")) << "no picture";
  auto png = base64_decode((*shot)["data"].get<std::string>());
  ASSERT_TRUE(png);
  const auto folder = std::filesystem::path(VELMOTH_BINARY_DIR) / "e2e-pictures";
  std::filesystem::create_directories(folder);
  // The picture is only written out, never compared.
  std::ofstream(folder / "settings-connections-weather-default-build.png", std::ios::binary) << *png;
}

}  // namespace
}  // namespace velmoth
