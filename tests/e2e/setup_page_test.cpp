// The first run in the running program: a fresh data folder opens the setup window instead of
// the bars; its page (attached over the test rig's debugging port) is walked to its end as the
// user would, pressing its buttons and keys: leaving the welcome step starts the dock and vask,
// the designer's "workshop-confirmed" moves on from the bar step, Escape only warns once, and
// "Open Settings" on the last step opens the settings window and closes the setup window while
// the bars keep running. The settings window is then shown at its Connections and About tabs.
// Once the bars start, config.json holds the first run's vask widgets and cards, and the vask
// draws them. Desk pictures of the first setup step, the vask closed and open, and both tabs are
// written to the build folder's e2e-pictures/ (setup-welcome.png, first-run-vask-closed.png,
// first-run-vask-open.png, settings-connections.png, settings-about.png).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "e2e/devtools_page.hpp"
#include "e2e/running_program.hpp"

namespace velmoth {
namespace {

using e2e::within;
using testing::HasSubstr;

constexpr const char* kSetupPageUrl = "https://velmoth.localhost/setup.html#";

// What the page shows: its title, note, primary button, step, the texts of its buttons and
// whether the start-at-sign-in switch is drawn.
constexpr const char* kShown = R"JS(
(() => {
  const text = (el) => (el ? el.textContent.trim() : null);
  const visible = (el) => !!el && getComputedStyle(el).visibility !== 'hidden';
  return {
    title: text(document.querySelector('h1')),
    note: text(document.querySelector('[role=status]')),
    primary: text(document.querySelector('[data-primary]')),
    step: document.querySelector('[data-step]')?.getAttribute('data-step') ?? null,
    buttons: [...document.querySelectorAll('button')].filter(visible).map((b) => b.textContent.trim()),
    autostart: !!document.querySelector('[role=switch][aria-label="Start at sign-in"]'),
  };
})()
)JS";

// Whether the browser lists a page at `url`.
bool page_listed(const std::string& url) {
  auto list = e2e::http_get("/json/list");
  if (!list) return false;
  auto targets = parse_json(*list);
  if (!targets || !targets->is_array()) return false;
  for (const auto& t : *targets)
    if (t.value("type", "") == "page" && t.value("url", "") == url) return true;
  return false;
}

class SetupPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nothing is written to the data folder: this start is a first run.
    program_ = std::make_unique<e2e::RunningProgram>(e2e::RunningProgram::Options{.first_run = true});
    page_ = program_->attach(kSetupPageUrl, "!!document.querySelector('[data-primary]')");
    ASSERT_TRUE(page_) << program_->failure << "\n" << program_->log();
  }

  Json shown() { return page_->evaluate(kShown).value_or(Json()); }
  void run(const std::string& script) { (void)page_->evaluate("(() => { " + script + "; return true; })()"); }
  void press(const std::string& label) {
    run("[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === " +
        dump_json(Json(label)) + ")?.click()");
  }
  void key(const std::string& name) {
    run("document.dispatchEvent(new KeyboardEvent('keydown', {key: " + dump_json(Json(name)) +
        ", bubbles: true}))");
  }
  // Waits until the page's title is `title`; answers what it shows then.
  Json at_step(const std::string& title) {
    (void)within([&] { return shown().value("title", "") == title; });
    return shown();
  }
  bool desk_has_title(const std::string& title) {
    const Json w = program_->desk_window(title);
    return w.is_object() && w.value("visible", false);
  }

  std::unique_ptr<e2e::RunningProgram> program_;
  std::unique_ptr<e2e::DevTools> page_;
};

TEST_F(SetupPageTest, AFirstRunWalksTheSetupPageToItsEndStartingTheBarsAndClosingTheWindow) {
  // Welcome: the switch shows start at sign-in as the first run left it (switched on).
  EXPECT_TRUE(within([&] { return shown().value("autostart", false); })) << shown();
  Json now = shown();
  EXPECT_EQ(now["title"], "Meet Larkspan");
  EXPECT_EQ(now["note"], "Your Windows taskbar comes back when Larkspan closes.");
  EXPECT_EQ(now["primary"], "Get started");
  EXPECT_EQ(now["step"], "welcome");
  EXPECT_EQ(page_->evaluate("document.querySelector('[role=switch]').getAttribute('aria-checked')"),
            Json("true"));
  EXPECT_TRUE(desk_has_title("Larkspan setup"));
  EXPECT_FALSE(page_listed("https://velmoth.localhost/index.html"))
      << "no bars before the user leaves the welcome";

  const Json picture = program_->picture("setup-welcome.png");
  EXPECT_EQ(picture["ok"], true) << picture;

  key("Escape");  // does nothing on the welcome step
  EXPECT_EQ(shown()["title"], "Meet Larkspan");

  // Leaving the welcome step starts the dock and vask.
  key("Enter");
  now = at_step("Design your bar");
  EXPECT_EQ(now["note"], "You can change it later.");
  EXPECT_EQ(now["primary"], "Open the Workshop");
  EXPECT_THAT(now["buttons"].dump(), HasSubstr("Keep current design"));
  EXPECT_TRUE(within([] { return page_listed("https://velmoth.localhost/index.html"); })) << program_->log();
  EXPECT_TRUE(within([&] { return program_->log().find("start: bar windows built") != std::string::npos; }))
      << program_->log();

  // The dock wrote the first run's configuration: the vask's widgets and its two cards.
  const auto stored = [&] {
    return parse_json(test::read_host(program_->machine.velmoth("config.json"))).value_or(Json());
  };
  EXPECT_TRUE(within([&] { return stored().contains("topStacks"); })) << stored();
  const Json cfg = stored();
  EXPECT_EQ(cfg["topStacks"], (Json{{"left", "todayw"}, {"right", "ddots"}}));
  EXPECT_EQ(cfg["topWidgets"], Json::parse(R"([
    {"id": "clock", "size": "compact"}, {"id": "media", "size": "compact", "view": "none"},
    {"id": "clock", "size": "large"}, {"id": "clock", "size": "large", "view": "today"},
    {"id": "mic", "size": "large"}, {"id": "tasks", "size": "large", "view": "chip"},
    {"id": "dial", "size": "large", "view": "dots"}])"));
  // The vask drawn with them, closed and then opened by a click on it: the today card and the
  // dot clock show.
  {
    auto vask = program_->attach("https://velmoth.localhost/top.html", "!!document.getElementById('island')");
    ASSERT_TRUE(vask) << program_->failure;
    // Shown: its window on the desk and the load-in played.
    EXPECT_TRUE(within([&] {
      const Json top = program_->desk_window("Velmoth top");
      return top.is_object() && top.value("visible", false) &&
             vask->evaluate(
                 "!document.documentElement.classList.contains('li') && "
                 "getComputedStyle(document.getElementById('island')).opacity === '1'") == Json(true);
    })) << program_->desk({{"action", "windows"}});
    EXPECT_EQ(program_->picture("first-run-vask-closed.png")["ok"], true);
    (void)program_->desk(
        {{"action", "input_click"}, {"x", 960}, {"y", 14}, {"button", "left"}, {"double", false}});
    EXPECT_TRUE(within([&] {
      return vask->evaluate(
                 "!!document.querySelector('#island.open .card.todayw:not([hidden])') && "
                 "document.querySelectorAll('.card.dial:not([hidden]) .dl-dots').length >= 3") == Json(true);
    })) << "the open vask does not show the today card and the dot clock";
    EXPECT_EQ(program_->picture("first-run-vask-open.png")["ok"], true);
  }

  // The designer says its design is kept: the walk moves on.
  const auto emitted = page_->evaluate(
      "window.__rig.post((id) => JSON.stringify({id, cmd: '__emit', args: {event: 'workshop-confirmed', "
      "target: null, payload: null}}))");
  ASSERT_TRUE(emitted && emitted->value("ok", false)) << emitted.value_or(Json());
  now = at_step("Connect your tools");
  EXPECT_EQ(now["primary"], "Next");
  EXPECT_EQ(now["step"], "tools");

  // Escape warns once; a step change forgets the warning.
  key("Escape");
  EXPECT_TRUE(within([&] {
    return shown().value("note", "") == "Press Esc again to skip. Settings > About runs it again.";
  })) << shown();
  press("Next");
  now = at_step("Setup complete");
  EXPECT_EQ(now["note"], "Quit Larkspan and the Windows taskbar comes back.");
  EXPECT_THAT(now["buttons"].dump(), HasSubstr("Open Settings"));
  EXPECT_THAT(now["buttons"].dump(), testing::Not(HasSubstr("Skip setup")));
  key("Escape");
  EXPECT_EQ(shown()["title"], "Setup complete") << "the first Escape on a step only warns";

  // "Open Settings" opens the settings window and finishes: the setup window closes while the
  // program and its bars keep running.
  press("Open Settings");
  EXPECT_TRUE(within([] { return !page_listed(kSetupPageUrl); })) << "the setup page is still open";
  EXPECT_TRUE(within([&] { return !desk_has_title("Larkspan setup"); }));
  EXPECT_TRUE(program_->alive());
  EXPECT_TRUE(page_listed("https://velmoth.localhost/index.html"));

  // The settings window it opened, at the Connections and About tabs. Their commands of later
  // subsystems are not built yet, so the failure texts show.
  e2e::DevTools settings(e2e::kSettingsRigPort);
  ASSERT_TRUE(settings.attach("https://velmoth.localhost/settings.html#")) << program_->log();
  ASSERT_TRUE(within([&] {
    return settings.evaluate(
               "document.readyState === 'complete' && !!document.querySelector('[role=tablist]')") ==
           Json(true);
  })) << "the settings page never drew";
  struct TabCase {
    const char* tab;
    std::vector<std::string> texts;
  };
  const TabCase tabs[] = {
      {"connections",
       {"AI and services", "DeepSeek", "Scripts and approvals", "Weather and calendar",
        "Calendar links (ICS)", "Clocks and timers", "No alarms yet.", "Voice notes"}},
      {"about", {"Larkspan", "Status", "Run setup again", "Report a problem", "Quit Larkspan"}},
  };
  for (const auto& c : tabs) {
    SCOPED_TRACE(c.tab);
    (void)settings.evaluate("document.getElementById('tab-" + std::string(c.tab) + "')?.click(), true");
    const std::string shown_tab = "!!document.querySelector('[data-tab=" + std::string(c.tab) + "]')";
    ASSERT_TRUE(within([&] { return settings.evaluate(shown_tab) == Json(true); }));
    for (const auto& text : c.texts)
      EXPECT_TRUE(within([&] {
        return settings.evaluate("document.body.innerText.includes(" + dump_json(Json(text)) + ")") ==
               Json(true);
      })) << text;
    const Json shot = program_->picture("settings-" + std::string(c.tab) + ".png");
    EXPECT_EQ(shot["ok"], true) << shot;
  }
}

}  // namespace
}  // namespace velmoth
