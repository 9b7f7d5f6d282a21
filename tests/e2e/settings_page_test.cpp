// The settings window's page in the running program: it opens at the tab its address names
// (the Design tab with the designer in its frame, reading the settings through the bridge),
// a switch saves through set_prefs into config.json and the dock hears "prefs", a request to
// close the window while the designer holds a change asks the designer first, and the General
// tab is pictured as PNG for a look at its layout. The program starts once for all of these;
// the settings window is opened from the dock page and closed from its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/app_config.hpp"
#include "base/base64.hpp"
#include "base/json.hpp"
#include "e2e/running_program.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using e2e::kWait;
using e2e::within;
using test::read_host;

class SettingsPageTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    run = std::make_unique<e2e::RunningProgram>();
    dock = run->attach("https://velmoth.localhost/index.html", "", {e2e::kEventRecorder});
  }
  static void TearDownTestSuite() {
    settings.reset();
    dock.reset();
    run.reset();
  }
  void SetUp() override { ASSERT_TRUE(run->alive() && dock) << run->failure; }

  // Opens the settings window at `tab` from the dock page and attaches to its page (its own
  // browser, on the settings rig port) once it drew its tab list.
  static ::testing::AssertionResult open_settings(const std::string& tab) {
    settings.reset();
    const Json opened = e2e::call(*dock, "open_settings", {{"tab", tab}});
    if (opened.value("ok", Json()) != Json(true))
      return ::testing::AssertionFailure() << "open_settings: " << opened;
    settings = std::make_unique<e2e::DevTools>(e2e::kSettingsRigPort);
    if (!settings->attach("https://velmoth.localhost/settings.html#" + tab))
      return ::testing::AssertionFailure() << "the settings page for #" << tab << " never came up";
    const bool drawn = within([] {
      return settings->evaluate(
                 "document.readyState === 'complete' && !!window.__velmoth && "
                 "!!document.querySelector('[role=tab]')") == Json(true);
    });
    if (!drawn) return ::testing::AssertionFailure() << "the settings page never drew its tabs";
    if (settings->evaluate(e2e::kPageClient) != Json(true))
      return ::testing::AssertionFailure() << "no page client";
    return ::testing::AssertionSuccess();
  }

  // Closes the settings window from its own page and waits until its browser lists no page.
  static ::testing::AssertionResult close_settings() {
    (void)settings->evaluate(
        "window.__rig.post((id) => JSON.stringify({id, cmd: '__window', args: {op: 'close'}})), true");
    settings.reset();
    const bool gone = rig::wait_until(
        [] {
          auto list = e2e::http_get("/json/list", e2e::kSettingsRigPort);
          return !list || list->find("settings.html") == std::string::npos;
        },
        kWait, 100ms);
    if (!gone) return ::testing::AssertionFailure() << "the settings window did not close";
    return ::testing::AssertionSuccess();
  }

  static std::string selected_tab() {
    return settings->evaluate("document.querySelector('[role=tab][aria-selected=true]')?.id ?? ''")
        .value_or(Json(""))
        .get<std::string>();
  }

  static inline std::unique_ptr<e2e::RunningProgram> run;
  static inline std::unique_ptr<e2e::DevTools> dock;
  static inline std::unique_ptr<e2e::DevTools> settings;
};

TEST_F(SettingsPageTest, OpensAtTheTabItsFragmentNamesAndShowsItself) {
  struct Case {
    std::string fragment, tab, designer;
  };
  const Case cases[] = {
      {"general", "tab-general", ""},         {"workshop:dock", "tab-design", "/workshop.html#dock"},
      {"connections", "tab-connections", ""}, {"displays", "tab-displays", ""},
      {"privacy", "tab-privacy", ""},         {"about", "tab-about", ""},
      {"nowhere", "tab-general", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fragment);
    ASSERT_TRUE(open_settings(c.fragment));
    EXPECT_EQ(selected_tab(), c.tab);
    if (!c.designer.empty()) {
      EXPECT_EQ(settings->evaluate("new URL(document.querySelector('#pane iframe').src).pathname + "
                                   "new URL(document.querySelector('#pane iframe').src).hash"),
                Json(c.designer));
      // The designer in its frame reads the configuration through the window's bridge.
      EXPECT_TRUE(within([] {
        return settings->evaluate(
                   "(() => { const t = document.querySelector('#pane "
                   "iframe')?.contentDocument?.body?.textContent"
                   " ?? ''; return t.includes('Dock') && !t.includes('Reading your settings.') &&"
                   " !t.includes('Could not read your settings.'); })()") == Json(true);
      })) << "the designer never read the settings";
    } else {
      EXPECT_EQ(settings->evaluate("document.querySelector('#pane h1')?.textContent"),
                settings->evaluate("document.getElementById('" + c.tab + "').textContent"));
    }
    if (c.tab == "tab-about") {  // the version comes from the application shell
      EXPECT_TRUE(within([&] {
        return settings->evaluate(
                   "document.querySelector('[data-tab=about]')?.textContent.includes('Version " +
                   program_version() + "')") == Json(true);
      }));
    }
    // settings_ready showed the window.
    EXPECT_TRUE(within([] {
      return e2e::call(*settings, "__window", {{"op", "is_visible"}}) ==
             Json{{"ok", true}, {"payload", true}};
    }));
    ASSERT_TRUE(close_settings());
  }
}

TEST_F(SettingsPageTest, ASwitchSavesThroughSetPrefsAndTheDockHearsIt) {
  ASSERT_TRUE(open_settings("general"));
  ASSERT_TRUE(rig::wait_until(
      [] { return settings->evaluate("!!document.getElementById('pref-autoMeet')") == Json(true); }, kWait,
      50ms));
  EXPECT_EQ(settings->evaluate("document.getElementById('pref-autoMeet').getAttribute('aria-checked')"),
            Json("false"));
  const auto from = e2e::mark(*dock);
  ASSERT_EQ(settings->evaluate("document.getElementById('pref-autoMeet').click(), true"), Json(true));

  EXPECT_TRUE(rig::wait_until(
      [] {
        auto config = parse_json(read_host(run->machine.velmoth("config.json")));
        return config && config->is_object() && config->value("autoMeet", false);
      },
      kWait, 50ms))
      << read_host(run->machine.velmoth("config.json"));
  EXPECT_TRUE(within([&] {
    for (const auto& e : e2e::events(*dock, "prefs", from))
      if (e["payload"].is_object() && e["payload"].value("autoMeet", false)) return true;
    return false;
  })) << dock->evaluate("JSON.stringify(window.__rigEvents.map((e) => e.name))").value_or(Json());
  EXPECT_TRUE(rig::wait_until(
      [] {
        return settings->evaluate("document.getElementById('pref-autoMeet').getAttribute('aria-checked')") ==
               Json("true");
      },
      kWait, 50ms));
  ASSERT_TRUE(close_settings());
}

// A request to close the settings window while the designer holds a change, from the page's own
// title bar or from the system (WM_CLOSE, as the taskbar's Close sends it), is offered to the
// designer: it asks "Discard changes?", the window stays and the change is kept; "Discard" then
// closes the window.
TEST_F(SettingsPageTest, AClosingWithADesignerChangeAsksTheDesignerFirst) {
  ASSERT_TRUE(open_settings("workshop:dock"));
  const auto designer = [](const std::string& script) {
    return settings
        ->evaluate(
            "(() => { const doc = document.querySelector('#pane iframe')?.contentDocument;"
            " if (!doc || !doc.querySelector('.ws-actions')) return null; return (" +
            script + "); })()")
        .value_or(Json());
  };
  const auto click = [&](const std::string& text) {
    return designer(
               "(() => { const b = [...doc.querySelectorAll('button')].find((b) => b.textContent.trim() "
               "=== " +
               dump_json(Json(text)) + " && !b.disabled); if (b) b.click(); return !!b; })()") == Json(true);
  };
  const std::string undo_on = "!doc.querySelector('button[title=\"Undo (Ctrl+Z)\"]').disabled";
  const std::string asked = "!!doc.querySelector('[role=alertdialog]')";
  ASSERT_TRUE(within([&] { return click("Appearance"); }));
  ASSERT_TRUE(within([&] { return click("Large"); }));  // a fresh machine's dock is medium
  ASSERT_TRUE(within([&] { return designer(undo_on) == Json(true); })) << "no change was made";
  const std::int64_t hwnd = run->desk_window("Larkspan settings").value("hwnd", std::int64_t{0});
  ASSERT_NE(hwnd, 0);

  struct Case {
    const char* how;
    std::function<bool()> close;
  };
  const Case cases[] = {
      {"the title bar's Close",
       [] {
         return settings->evaluate("document.querySelector('button[aria-label=Close]').click(), true") ==
                Json(true);
       }},
      {"the system's close",
       [&] {
         return run->desk({{"action", "close"}, {"hwnd", hwnd}})["ok"] == true;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    ASSERT_TRUE(c.close());
    EXPECT_TRUE(within([&] { return designer(asked) == Json(true); })) << "no Discard changes? dialog";
    EXPECT_EQ(designer("doc.getElementById('ws-discard-title')?.textContent"), Json("Discard changes?"));
    EXPECT_EQ(run->desk_window("Larkspan settings").value("hwnd", std::int64_t{0}), hwnd)
        << "the window went";
    EXPECT_EQ(designer(undo_on), Json(true)) << "the change went";
    ASSERT_TRUE(click("Keep editing"));
    EXPECT_TRUE(within([&] { return designer(asked) == Json(false); }));
  }
  (void)run->picture("settings-close-asked.png");

  ASSERT_EQ(run->desk({{"action", "close"}, {"hwnd", hwnd}})["ok"], true);
  ASSERT_TRUE(within([&] { return designer(asked) == Json(true); }));
  ASSERT_TRUE(click("Discard"));
  EXPECT_TRUE(within([] { return run->desk_window("Larkspan settings").is_null(); }))
      << "Discard did not close the window";
  settings.reset();
}

// Pictures of the General tab, one per screenful of its pane, for a look at the layout:
// LARKSPAN_SETTINGS_PICTURES names the folder (default: the build folder).
TEST_F(SettingsPageTest, PicturesTheGeneralTab) {
  ASSERT_TRUE(open_settings("general"));
  ASSERT_TRUE(rig::wait_until(
      [] {
        return settings->evaluate(
                   "!!document.getElementById('pref-touch') || !!document.getElementById('touch-found')") ==
               Json(true);
      },
      kWait, 50ms));
  // The opening fade has ended.
  ASSERT_TRUE(rig::wait_until(
      [] {
        return settings->evaluate(
                   "getComputedStyle(document.getElementById('root').firstElementChild).opacity") ==
               Json("1");
      },
      kWait, 50ms));
  const std::string folder = platform::get_env("LARKSPAN_SETTINGS_PICTURES").value_or(VELMOTH_BINARY_DIR);
  const int pages = settings
                        ->evaluate(
                            "(() => { const p = document.getElementById('pane');"
                            " return Math.min(8, Math.ceil(p.scrollHeight / p.clientHeight)); })()")
                        .value_or(Json(1))
                        .get<int>();
  for (int i = 0; i < pages; ++i) {
    (void)settings->evaluate(
        "(() => { const p = document.getElementById('pane'); p.scrollTop = p.clientHeight * " +
        std::to_string(i) + "; return new Promise((r) => requestAnimationFrame(() => r(true))); })()");
    auto shot = settings->command("Page.captureScreenshot", {{"format", "png"}});
    ASSERT_TRUE(shot && shot->contains("data")) << "no picture";
    auto png = base64_decode((*shot)["data"].get<std::string>());
    ASSERT_TRUE(png);
    const auto path = std::filesystem::path(folder) / ("settings-general-" + std::to_string(i + 1) + ".png");
    std::ofstream(path, std::ios::binary) << *png;
    EXPECT_GT(std::filesystem::file_size(path), 1000u) << path;
  }
  // The first screenful once more in the system's dark mode.
  ASSERT_TRUE(settings->command(
      "Emulation.setEmulatedMedia",
      {{"features", Json::array({{{"name", "prefers-color-scheme"}, {"value", "dark"}}})}}));
  (void)settings->evaluate(
      "(() => { document.getElementById('pane').scrollTop = 0;"
      " return new Promise((r) => requestAnimationFrame(() => r(true))); })()");
  auto dark = settings->command("Page.captureScreenshot", {{"format", "png"}});
  ASSERT_TRUE(dark && dark->contains("data")) << "no picture";
  auto png = base64_decode((*dark)["data"].get<std::string>());
  ASSERT_TRUE(png);
  std::ofstream(std::filesystem::path(folder) / "settings-general-dark.png", std::ios::binary) << *png;
  ASSERT_TRUE(close_settings());
}

}  // namespace
}  // namespace velmoth
