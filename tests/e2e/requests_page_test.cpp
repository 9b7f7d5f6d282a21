// Permission prompts answered from the vask, the whole road: the built executable runs as a
// coding agent's hook (a child of a stand-in named node, codex or powershell, so that the
// channel names the caller for real), the running program's vask chimes, opens and shows the
// request card, and the user's click goes back to the hook's standard output. Also the signals'
// status items and the needs-you chip.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "agents/agent_process.hpp"
#include "agents/permission_hook.hpp"
#include "e2e/running_program.hpp"
#include "e2e/user_hand.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"

namespace velmoth {
namespace {

const char* const kReady = "!!document.querySelector('.drawer') && !!document.querySelector('.tneeds')";

Json bash_request(const std::string& command, const std::string& session = "s-1") {
  return json_object_of({{"session_id", session},
                         {"cwd", "C:\\code\\proj"},
                         {"hook_event_name", "PermissionRequest"},
                         {"tool_name", "Bash"},
                         {"tool_input", json_object_of({{"command", command}, {"description", "Push"}})}});
}

class RequestsPage : public ::testing::Test {
 protected:
  void SetUp() override {
    run = std::make_unique<e2e::RunningProgram>(
        e2e::RunningProgram::Options{.prepare = [&](test::FreshMachine& m) {
          home = m.host("home");
          std::filesystem::create_directories(home + "/.claude");
          platform::set_env("USERPROFILE", home);
          platform::init_environment();
          std::filesystem::create_directories(m.velmoth());
          test::write_host(m.velmoth("signal.json"), R"({"on":true})");
          test::write_host(m.velmoth("config.json"),
                           R"({"topShape": "capsule", "closedMsgs": {"needs": true}})");
        }});
    page = run->attach("https://velmoth.localhost/top.html", kReady, {e2e::kEventRecorder});
    ASSERT_TRUE(page) << run->failure;
    ASSERT_TRUE(e2e::within([&] { return find_window(); }));
  }
  // The vask's window as it is now: it moves and grows when the panel and the drawer open.
  bool find_window() {
    const Json listing = run->desk({{"action", "windows"}});
    for (const auto& w : listing["windows"])
      if (w.value("title", "") == "Velmoth top" && w.value("visible", false)) window = w;
    return window.is_object();
  }
  void TearDown() override { platform::unset_env("USERPROFILE"); }

  // Starts `velmoth hook <word>` with `input` as a child of a stand-in named `parent`; the
  // answer is the file its result will be written to.
  std::string hook(test::AgentProcess& parent, const std::string& word, const Json& input) {
    const std::string n = std::to_string(++runs);
    const std::string job = run->machine.host("job" + n + ".json");
    const std::string out = run->machine.host("out" + n + ".json");
    test::write_host(job, dump_json(json_object_of({{"program", VELMOTH_EXE},
                                                    {"args", {"hook", word}},
                                                    {"input", dump_json(input)},
                                                    {"out", out}})));
    parent.run(job);
    return out;
  }
  // The hook's {code, out, err} once it has ended.
  Json result(const std::string& out) {
    Json r;
    EXPECT_TRUE(e2e::within([&] {
      if (!std::filesystem::exists(out)) return false;
      r = Json::parse(test::read_host(out));
      return true;
    })) << out;
    return r;
  }
  Json eval(const std::string& script) { return page->evaluate(script).value_or(Json()); }
  bool card_shows(const std::string& summary) {
    return e2e::within([&] {
      return eval("document.querySelector('.drawer .rtitle')?.textContent ?? null") == Json(summary);
    });
  }
  // Keeps every text the page says to screen readers (the live region) and every message the closed
  // face draws, from now on: another one may take their place right after.
  void record_announcements() {
    ASSERT_EQ(
        eval("window.said = []; const keep = (sel) => new MutationObserver((rs) => { for (const r of rs)"
             " for (const n of r.addedNodes) window.said.push(n.textContent); })"
             ".observe(document.querySelector(sel), { childList: true, subtree: true });"
             " keep('.live'); keep('.tmsg'); true"),
        Json(true));
  }
  bool announced(const std::string& text) {
    return e2e::within([&] { return eval("window.said.includes(" + dump_json(text) + ")") == Json(true); });
  }
  // Waits on the page's own clock until Allow and Always count for the card that shows now.
  void past_the_guard() { eval("new Promise((r) => setTimeout(r, 500))"); }
  void click(const std::string& element) {
    ASSERT_TRUE(find_window());
    const auto at = e2e::aim(*page, window, element);
    ASSERT_TRUE(at) << element;
    EXPECT_EQ(e2e::Hand(*run).click(at->first, at->second)["ok"], true);
  }
  std::size_t chimes() {
    // The answer is kept whole: a loop over a member of the temporary would read freed memory.
    const Json sounds = run->desk({{"action", "sounds"}});
    std::size_t n = 0;
    for (const auto& c : sounds["calls"])
      if (c["alias"] == "SystemNotification") ++n;
    return n;
  }

  std::unique_ptr<e2e::RunningProgram> run;
  std::unique_ptr<e2e::DevTools> page;
  Json window;
  std::string home;
  int runs = 0;
};

TEST_F(RequestsPage, AnAllowFromTheVaskReachesTheAgentAfterTheGuard) {
  // Too soon: Allow pressed the moment the card shows (in the same turn of the page) is let go by.
  ASSERT_EQ(eval("new MutationObserver((_, seen) => { const b = document.querySelector('.drawer .rallow');"
                 " if (b) { seen.disconnect(); b.click(); window.earlyAllow = true; } })"
                 ".observe(document.querySelector('.drawer'), { childList: true, subtree: true }); true"),
            Json(true));
  test::AgentProcess node(run->machine.host("bin"), "node", {});
  const std::string out = hook(node, "permission", bash_request("git push"));
  ASSERT_TRUE(card_shows("Bash in proj"));
  EXPECT_EQ(eval("window.earlyAllow === true"), Json(true));
  // The chime is asked for before the card shows, but the sound is played off the page's thread.
  EXPECT_TRUE(e2e::within([&] { return chimes() > 0; }));
  EXPECT_EQ(eval("document.getElementById('island').classList.contains('open')"), Json(true));
  EXPECT_EQ(eval("document.activeElement?.className"), Json("rdeny"));
  // Past the guard (the page's own clock) the early press has still not answered; the next one does.
  past_the_guard();
  EXPECT_EQ(eval("document.querySelector('.drawer .rtitle')?.textContent ?? null"), Json("Bash in proj"));
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(eval("document.querySelector('.drawer .rerror')?.textContent"), Json(""));  // nothing was sent
  EXPECT_EQ(run->picture("vask-request-card.png")["ok"], true);
  record_announcements();
  click("document.querySelector('.drawer .rallow')");
  const Json r = result(out);
  EXPECT_EQ(r["code"], 0);
  EXPECT_EQ(r["out"], hook_allow_output());
  EXPECT_EQ(r["err"], "");
  EXPECT_TRUE(announced("Allowed: Bash in proj")) << eval("window.said");
  EXPECT_TRUE(e2e::within([&] { return eval("document.querySelector('.drawer').hidden") == Json(true); }));
  EXPECT_EQ(chimes(), 1u);
}

TEST_F(RequestsPage, APromptAnsweredInTheTerminalLeavesTheVask) {
  test::AgentProcess node(run->machine.host("bin"), "node", {});
  const Json request = bash_request("git push");
  const std::string waiting = hook(node, "permission", request);
  ASSERT_TRUE(card_shows("Bash in proj"));
  Json ran = request;
  ran["hook_event_name"] = "PostToolUse";
  const Json moved = result(hook(node, "activity", ran));
  EXPECT_EQ(moved["code"], 0);
  EXPECT_EQ(moved["out"], "");
  const Json gone = result(waiting);
  EXPECT_EQ(gone["code"], 0);
  EXPECT_EQ(gone["out"], "");
  EXPECT_TRUE(e2e::within([&] { return eval("document.querySelector('.drawer').hidden") == Json(true); }));

  // Stop withdraws every ask of the session; a Deny answers with the deny output.
  const std::string a = hook(node, "permission", bash_request("ls"));
  ASSERT_TRUE(card_shows("Bash in proj"));
  const std::string b = hook(node, "permission", bash_request("pwd"));
  ASSERT_TRUE(e2e::within([&] {
    return eval("document.querySelector('.drawer .rmore')?.textContent ?? null") == Json("+1 waiting");
  }));
  (void)result(hook(node, "activity", json_object_of({{"session_id", "s-1"}, {"hook_event_name", "Stop"}})));
  EXPECT_EQ(result(a)["out"], "");
  EXPECT_EQ(result(b)["out"], "");
  // The withdrawn card leaves the vask before the next ask: the new card has the same title, and a
  // click on the one still drawn would answer nothing.
  EXPECT_TRUE(e2e::within([&] { return eval("document.querySelector('.drawer').hidden") == Json(true); }));
  const std::string c = hook(node, "permission", bash_request("rm -rf build", "s-2"));
  ASSERT_TRUE(card_shows("Bash in proj"));
  click("document.querySelector('.drawer .rdeny')");
  EXPECT_EQ(result(c)["out"], hook_deny_output());
}

// Always keeps the answer: the rule is written to the data folder, the next identical prompt is allowed at
// once without a card and the closed face says so; another command of the same agent still asks.
TEST_F(RequestsPage, AlwaysAllowsTheNextIdenticalPromptAtOnce) {
  test::AgentProcess node(run->machine.host("bin"), "node", {});
  const std::string first = hook(node, "permission", bash_request("git push"));
  ASSERT_TRUE(card_shows("Bash in proj"));
  past_the_guard();
  record_announcements();
  click("document.querySelector('.drawer .ralways')");
  EXPECT_EQ(result(first)["out"], hook_allow_output());
  EXPECT_TRUE(announced("Always allowed: Bash in proj")) << eval("window.said");
  const Json rules = Json::parse(test::read_host(run->machine.velmoth("approve-always.json")));
  ASSERT_EQ(rules.size(), 1u) << rules.dump();
  EXPECT_EQ(rules[0]["agent"], "");
  EXPECT_EQ(rules[0]["cwd"], "C:\\code\\proj");
  EXPECT_EQ(rules[0]["tool"], "Bash");
  EXPECT_TRUE(e2e::within([&] { return eval("document.querySelector('.drawer').hidden") == Json(true); }));

  const Json again = result(hook(node, "permission", bash_request("git push")));
  EXPECT_EQ(again["code"], 0);
  EXPECT_EQ(again["out"], hook_allow_output());
  EXPECT_TRUE(announced("Always allowed: git push")) << eval("window.said");
  EXPECT_EQ(eval("document.querySelector('.drawer').hidden"), Json(true));

  const std::string other = hook(node, "permission", bash_request("git pull"));
  ASSERT_TRUE(card_shows("Bash in proj"));
  click("document.querySelector('.drawer .rdeny')");
  EXPECT_EQ(result(other)["out"], hook_deny_output());

  // The settings window lists the rule under "Scripts and approvals"; removing it there makes the
  // same prompt ask again.
  ASSERT_EQ(e2e::call(*page, "open_settings", {{"tab", "connections"}})["ok"], true);
  e2e::DevTools settings(e2e::kSettingsRigPort);
  ASSERT_TRUE(settings.attach("https://velmoth.localhost/settings.html#connections"));
  const char* const entries =
      "[...document.querySelectorAll('#scripts [aria-label=\"Always allowed\"] li')]"
      ".map((li) => [li.textContent, li.title])";
  ASSERT_TRUE(e2e::within([&] { return settings.evaluate(entries).value_or(Json()).size() == 1; }))
      << settings.evaluate(entries).value_or(Json());
  EXPECT_EQ(settings.evaluate(entries),
            Json::parse(R"([["Claude · Bash in projgit pushRemove", "C:\\code\\proj"]])"));
  const std::string remove =
      "[...document.querySelectorAll('#scripts button')].find((b) => b.ariaLabel === " +
      dump_json("Remove Always rule: Bash git push in C:\\code\\proj") + ")";
  ASSERT_EQ(settings.evaluate("(() => { " + remove +
                              ".scrollIntoView({ block: 'center' });"
                              " return new Promise((r) => requestAnimationFrame(() => r(true))); })()"),
            Json(true));
  EXPECT_EQ(run->picture("settings-scripts-always.png")["ok"], true);
  const Json settings_window = run->desk_window("Larkspan settings");
  const auto at = e2e::aim(settings, settings_window, remove);
  ASSERT_TRUE(at) << settings_window;
  EXPECT_EQ(e2e::Hand(*run).click(at->first, at->second)["ok"], true);
  EXPECT_TRUE(e2e::within([&] {
    return Json::parse(test::read_host(run->machine.velmoth("approve-always.json")), nullptr, false) ==
           Json::array();
  })) << test::read_host(run->machine.velmoth("approve-always.json"));
  // Read again after the removal: no rule and no approvals installed, so the row goes.
  EXPECT_TRUE(e2e::within([&] {
    return settings.evaluate("!!document.querySelector('#scripts [aria-label=\"Always allowed\"]')") ==
           Json(false);
  }));

  const std::string asks_again = hook(node, "permission", bash_request("git push"));
  ASSERT_TRUE(card_shows("Bash in proj"));
  click("document.querySelector('.drawer .rdeny')");
  EXPECT_EQ(result(asks_again)["out"], hook_deny_output());
}

TEST_F(RequestsPage, ACodexPromptIsCodexsOnTheCardAndInTheQueue) {
  test::AgentProcess codex(run->machine.host("bin"), "codex", {});
  // codex → powershell → velmoth hook codex
  const std::string shell = run->machine.host("bin/powershell");
  std::filesystem::copy_file(CODING_AGENT, shell, std::filesystem::copy_options::overwrite_existing);
  const std::string inner = run->machine.host("inner.json");
  const std::string out = run->machine.host("inner-out.json");
  Json input = bash_request("Get-ChildItem");
  test::write_host(inner, dump_json(json_object_of({{"program", VELMOTH_EXE},
                                                    {"args", {"hook", "codex"}},
                                                    {"input", dump_json(input)},
                                                    {"out", out}})));
  const std::string outer = run->machine.host("outer.json");
  test::write_host(outer, dump_json(json_object_of({{"program", shell},
                                                    {"args", {"--run", inner}},
                                                    {"input", ""},
                                                    {"out", run->machine.host("outer-out.json")}})));
  codex.run(outer);
  ASSERT_TRUE(card_shows("Bash in proj"));
  EXPECT_EQ(eval("!!document.querySelector('.drawer .rhead .m-codex')"), Json(true));
  EXPECT_EQ(eval("document.querySelector('.drawer .rcard')?.getAttribute('aria-label')"),
            Json("codex.exe asks: Bash in proj"));
  const auto asks = e2e::events(*page, "signals");
  ASSERT_FALSE(asks.empty());
  const Json& ask = asks.back()["payload"]["asks"][0];
  EXPECT_EQ(ask["title"], "Codex: Bash");
  EXPECT_EQ(ask["claude"]["agent"], "codex");
  // The card opens without taking the keyboard from the terminal: the user clicks into it first.
  click("document.querySelector('.drawer .rdetail')");
  EXPECT_EQ(eval("document.hasFocus() && document.activeElement?.className"), Json("rdetail"));
  EXPECT_EQ(e2e::Hand(*run).key("escape")["hwnd"], window["hwnd"]);
  EXPECT_TRUE(e2e::within([&] { return eval("document.querySelector('.drawer').hidden") == Json(true); }));
}

TEST_F(RequestsPage, SignalsShowAsStatusItemsAndCountOnTheChip) {
  const auto signal = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "signal");
    auto p = platform::start_process({.program = platform::to_windows_path(VELMOTH_EXE), .args = args});
    ASSERT_TRUE(p);
    p->wait();
    EXPECT_EQ(p->exit_code(), 0u);
  };
  signal({"--id", "ci", "--title", "Build", "--value", "green", "--state", "done", "--link",
          "https://example.test/run"});
  ASSERT_TRUE(e2e::within([&] {
    return eval("document.querySelector('.sbtn[data-key=\"sig|ci\"]')?.textContent ?? null") ==
           Json("Build: greenOpen");
  }));
  signal({"--id", "rv", "--title", "Review", "--state", "needs-you"});
  test::AgentProcess node(run->machine.host("bin"), "node", {});
  (void)hook(node, "permission", bash_request("ls"));
  (void)hook(node, "permission", bash_request("pwd"));
  ASSERT_TRUE(e2e::within(
      [&] { return eval("document.querySelector('.tneeds .ncount')?.textContent") == Json("3"); }));
  EXPECT_EQ(eval("document.querySelector('.tneeds').getAttribute('aria-label')"),
            Json("2 requests waiting for you"));
  EXPECT_EQ(eval("document.querySelector('.sbtn[data-key=\"sig|rv\"]')?.classList.contains('urgent')"),
            Json(true));
  click("document.querySelector('.sbtn[data-key=\"sig|ci\"]')");
  EXPECT_TRUE(e2e::within([&] {
    const Json urls = run->desk({{"action", "shell"}})["urls"];
    return urls.dump().find("https://example.test/run") != std::string::npos;
  }));
  EXPECT_EQ(eval("!!document.querySelector('.sbtn[data-key=\"sig|ci\"]')"), Json(true));
  EXPECT_EQ(run->picture("vask-signals.png")["ok"], true);
}

// The time from starting `hook permission` to the card's deny button holding the focus, over 20
// prompts (each denied before the next); the median is printed (goal: under 300 ms).
// Each new prompt holds the panel open its full time again: on the time of the first one alone, the
// panel closed under a later card (one run in ten under load).
TEST_F(RequestsPage, TwentyPromptsReachTheDenyButtonQuickly) {
  // What happened to the focus, the island and the drawer, shown when a focus is missed.
  ASSERT_EQ(eval(R"JS((() => {
    window.trace = [];
    const t = (what) => window.trace.push(Math.round(performance.now()) + " " + what);
    const name = (n) => (n instanceof Element ? n.className || n.tagName : String(n));
    document.addEventListener("focusin", (e) => t("focus " + name(e.target)), true);
    document.addEventListener("focusout", (e) => t("blur " + name(e.target)), true);
    const island = document.getElementById("island");
    new MutationObserver(() => t("island " + island.className))
      .observe(island, { attributes: true, attributeFilter: ["class"] });
    const drawer = document.querySelector(".drawer");
    new MutationObserver(() => t("drawer " + (drawer.hidden ? "hidden" : drawer.querySelector(".rdetail")?.textContent)))
      .observe(drawer, { attributes: true, attributeFilter: ["hidden"], childList: true });
    return true;
  })())JS"),
            Json(true));
  // Four agents (each its own copy, in its own folder) take turns: the channel takes at most five
  // asks a second from one caller, and a quick machine answers more than that from one.
  std::vector<std::unique_ptr<test::AgentProcess>> agents;
  for (int a = 0; a < 4; ++a)
    agents.push_back(std::make_unique<test::AgentProcess>(run->machine.host("bin") + "/" + std::to_string(a),
                                                          "node", std::vector<std::string>{}));
  std::vector<double> ms;
  for (int i = 0; i < 20; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const std::string out = hook(*agents[i % 4], "permission", bash_request("echo " + std::to_string(i)));
    // Resolves in the page as soon as the deny button of a card for this command has the focus.
    const Json focused = eval(
        "new Promise((done) => { const t0 = performance.now(); const look = () => {"
        " const a = document.activeElement; const d = document.querySelector('.drawer .rdetail');"
        " if (a?.className === 'rdeny' && d?.textContent === " +
        dump_json("echo " + std::to_string(i)) +
        ") return done(true);"
        " if (performance.now() - t0 > 10000) return done(false); requestAnimationFrame(look); }; look(); "
        "})");
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    ASSERT_EQ(focused, Json(true)) << i << "\n"
                                   << eval("window.trace.join('\\n')").dump() << "\n"
                                   << eval("document.activeElement?.className + ' ' + document.hasFocus()");
    eval("document.querySelector('.drawer .rdeny').click()");
    EXPECT_EQ(result(out)["out"], hook_deny_output());
  }
  std::sort(ms.begin(), ms.end());
  const double median = (ms[9] + ms[10]) / 2;
  std::printf("hook permission to a focused deny button: median %.1f ms, slowest %.1f ms over 20\n", median,
              ms.back());
  RecordProperty("median_ms", std::to_string(median));
}

}  // namespace
}  // namespace velmoth
