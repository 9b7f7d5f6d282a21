// Coding-agent sessions on the running program. A stand-in claude writes a transcript that ends
// in a pending tool use, and the vask receives `agents`, answers agents_state the same and shows
// the session in its capsule and its list. An agent started in a tab of the program's own
// terminal waits for the user: its vask row brings that tab and the terminal window forward, the
// dock's terminal button carries the mark, and the chime keeps quiet while the tab is in front.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "agents/agent_process.hpp"
#include "e2e/running_program.hpp"
#include "e2e/user_hand.hpp"
#include "platform/env.hpp"

namespace velmoth {
namespace {

// The program on a machine whose profile has a Claude Code folder, with the vask's agents widget.
e2e::RunningProgram::Options agents_machine(std::string& home) {
  return {.prepare = [&home](test::FreshMachine& m) {
    home = m.host("home");
    std::filesystem::create_directories(home + "/.claude/projects");
    platform::set_env("USERPROFILE", home);
    platform::init_environment();
    std::filesystem::create_directories(m.velmoth());
    test::write_host(m.velmoth("config.json"),
                     R"({"topShape": "capsule", "topWidgets": [{"id": "clock", "size": "compact"},)"
                     R"( {"id": "agents", "size": "compact"}]})");
  }};
}

// Opens the vask by resting the pointer on its capsule once its window stands placed.
bool open_vask(e2e::RunningProgram& run, e2e::DevTools& page) {
  Json window;
  return e2e::within([&] {
           window = run.desk_window("Velmoth top");
           return window.is_object() && window.value("visible", false) && window["rect"]["y"] == 0;
         }) &&
         e2e::open_vask_at(run, page, window["rect"]);
}

TEST(AgentsPageTest, AWorkingSessionReachesTheVask) {
  std::string home;
  e2e::RunningProgram run(agents_machine(home));
  struct Unset {
    ~Unset() { platform::unset_env("USERPROFILE"); }
  } unset;
  auto page = run.attach("https://velmoth.localhost/top.html", "!!document.querySelector('.xlist')",
                         {e2e::kEventRecorder});
  ASSERT_TRUE(page) << run.failure;
  ASSERT_EQ(e2e::call(*page, "agents_state")["payload"], Json::array());

  test::AgentProcess claude(run.machine.host("bin"), "claude", {"--profile", home, "--session", "s1"});
  claude.append(".claude/projects/C--work-shop/s1.jsonl",
                R"({"type":"user","message":{"content":"Make the tests pass"}})");
  claude.append(".claude/projects/C--work-shop/s1.jsonl",
                R"({"type":"assistant","cwd":"C:\\work\\shop","message":{"id":"m1","stop_reason":"tool_use",)"
                R"("content":[{"type":"tool_use","name":"Bash","input":{"command":"npm test"}}]}})");

  std::vector<Json> sent;
  EXPECT_TRUE(e2e::within([&] {
    sent = e2e::events(*page, "agents");
    return !sent.empty();
  }));
  ASSERT_FALSE(sent.empty());
  const Json& list = sent.back()["payload"];
  ASSERT_EQ(list.size(), 1u) << list;
  EXPECT_EQ(list[0]["doing"], "Running npm test");
  EXPECT_EQ(list[0]["state"], "working");
  EXPECT_EQ(list[0]["title"], "Make the tests pass");
  EXPECT_EQ(list[0]["place"], "shop");
  EXPECT_EQ(e2e::call(*page, "agents_state")["payload"], list);

  EXPECT_EQ(page->evaluate("document.querySelector('[data-item=agents]')?.textContent").value_or(Json()),
            Json("1 working"));
  EXPECT_EQ(page->evaluate("document.querySelector('[data-item=agents]')?.title").value_or(Json()),
            Json("AI sessions: 1 working"));
  EXPECT_EQ(page->evaluate("document.querySelector('.session .sstatus')?.textContent").value_or(Json()),
            Json("Running npm test · <1 min"));
  EXPECT_EQ(run.picture("vask-agents.png")["ok"], true);

  // The pointer on the capsule opens the vask, with the session in its list.
  EXPECT_TRUE(open_vask(run, *page));
  EXPECT_EQ(run.picture("vask-agents-open.png")["ok"], true);
}

TEST(AgentsPageTest, ARowClickBringsTheAgentsTabOfTheTerminalForward) {
  std::string home;
  e2e::RunningProgram run(agents_machine(home));
  struct Unset {
    ~Unset() { platform::unset_env("USERPROFILE"); }
  } unset;
  auto top = run.attach("https://velmoth.localhost/top.html", "!!document.querySelector('.xlist')",
                        {e2e::kEventRecorder});
  ASSERT_TRUE(top) << run.failure;
  auto dock = run.attach("https://velmoth.localhost/index.html",
                         "document.querySelectorAll('.row button.app').length > 1 && "
                         "!document.documentElement.classList.contains('li')");
  ASSERT_TRUE(dock) << run.failure;

  // The terminal with two tabs; the first runs the agent as a user would start it.
  e2e::OpenedTerminal opened = e2e::open_terminal_tab(run, *top);
  auto& term = opened.page;
  Json& tabs = opened.tabs;
  ASSERT_TRUE(term) << run.failure;
  ASSERT_EQ(tabs.size(), 1u) << tabs;
  const std::uint32_t agent_tab = tabs[0]["id"].get<std::uint32_t>();
  const std::string bin = run.machine.host("bin"), repo = home + "/work/repo";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(repo);
  std::filesystem::copy_file(CODING_AGENT, bin + "/claude");
  const std::string line = "cd '" + repo + "' && PATH='" + bin + "':$PATH sh -c 'claude --profile \"" + home +
                           "\" --session cs1; :'\r";
  ASSERT_EQ(e2e::call(*term, "term_write", {{"id", agent_tab}, {"data", line}})["ok"], true);
  std::filesystem::path session_file;
  ASSERT_TRUE(e2e::within([&] {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(home + "/.claude/sessions", ec))
      session_file = e.path();
    return !session_file.empty();
  })) << "the agent never wrote its session file";

  // The agent asks for the user's permission.
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  std::filesystem::create_directories(home + "/.claude/projects/C--work-repo");
  test::write_host(home + "/.claude/projects/C--work-repo/cs1.jsonl",
                   Json{{"type", "user"}, {"message", {{"content", "Fix the login form"}}}}.dump() + "\n" +
                       Json{{"type", "assistant"},
                            {"cwd", run.machine.win("home/work/repo")},
                            {"message", {{"id", "m1"}, {"stop_reason", "tool_use"}}}}
                           .dump() +
                       "\n");
  test::write_host(run.machine.velmoth("events.jsonl"), Json{{"event", "Notification"},
                                                             {"session_id", "cs1"},
                                                             {"notification_type", "permission_prompt"},
                                                             {"time", now_ms}}
                                                                .dump() +
                                                            "\n");
  Json list;
  ASSERT_TRUE(e2e::within([&] {
    const auto sent = e2e::events(*top, "agents");
    if (sent.empty()) return false;
    list = sent.back()["payload"];
    return list.size() == 1 && list[0]["doing"] == "Needs you";
  })) << list;
  const std::string id = list[0]["id"].get<std::string>();

  // The terminal's window, and the dock's terminal button with the mark.
  Json terminal_window = run.desk_window("Larkspan Terminal");
  ASSERT_TRUE(terminal_window.is_object());
  const std::int64_t terminal_hwnd = terminal_window["hwnd"].get<std::int64_t>();
  const auto answer = e2e::call(*top, "agent_windows");
  EXPECT_EQ(answer["payload"], (Json{{id, terminal_hwnd}})) << answer;
  const std::string terminal_mark =
      "(() => { const b = [...document.querySelectorAll('.row button.app')].find((b) =>"
      " (b.getAttribute('aria-label') || '').startsWith('Larkspan Terminal'));"
      " const m = b?.querySelector('.aimark'); return m ? [m.className, m.textContent] : null; })()";
  Json mark;
  EXPECT_TRUE(e2e::within([&] {
    mark = dock->evaluate(terminal_mark).value_or(Json());
    return mark == Json{"aimark m-need a-claude", "1"};
  })) << mark;
  EXPECT_EQ(run.picture("dock-terminal-needs-you.png")["ok"], true);

  // A second tab in front, then the row's click brings the agent's tab back.
  ASSERT_EQ(term->evaluate("document.querySelector('.new-tab').click(); "
                           "document.querySelector('.menu-item.shell').click(); true")
                .value_or(Json()),
            Json(true));
  ASSERT_TRUE(e2e::within([&] {
    tabs = e2e::call(*term, "term_tabs")["payload"];
    return tabs.is_array() && tabs.size() == 2;
  })) << tabs;
  const std::string active_tab =
      "(() => { const b = [...document.querySelectorAll('.tab-button')];"
      " return b.findIndex((x) => x.getAttribute('aria-selected') === 'true'); })()";
  ASSERT_TRUE(e2e::within([&] { return term->evaluate(active_tab).value_or(Json()) == Json(1); }));
  const auto chime = [&] {
    const std::size_t before = run.desk({{"action", "sounds"}})["calls"].size();
    EXPECT_EQ(e2e::call(*top, "chime", {{"id", id}})["ok"], true);
    return run.desk({{"action", "sounds"}})["calls"].size() - before;
  };
  EXPECT_EQ(chime(), 1u) << "another tab is active: the chime plays";

  ASSERT_TRUE(open_vask(run, *top));
  const Json top_window = run.desk_window("Velmoth top");
  const auto row = e2e::aim(*top, top_window, "document.querySelector('.session')");
  ASSERT_TRUE(row);
  EXPECT_EQ(run.picture("vask-agent-row.png")["ok"], true);
  const std::size_t from = e2e::mark(*top);
  EXPECT_EQ(e2e::Hand(run).click(row->first, row->second)["ok"], true);
  EXPECT_TRUE(e2e::within([&] {
    const auto sent = e2e::events(*top, "term-focus", from);
    return !sent.empty() && sent.back()["payload"] == agent_tab;
  }));
  EXPECT_TRUE(e2e::within([&] { return term->evaluate(active_tab).value_or(Json()) == Json(0); }));
  EXPECT_TRUE(e2e::within([&] {
    return run.desk({{"action", "windows"}}).value("foreground", std::int64_t{0}) == terminal_hwnd;
  })) << run.desk({{"action", "windows"}})["foreground"];
  // The pointer leaves the vask for the terminal, and the vask closes over it.
  const auto terminal_middle = e2e::aim(*term, run.desk_window("Larkspan Terminal"), "document.body");
  ASSERT_TRUE(terminal_middle);
  ASSERT_EQ(
      run.desk({{"action", "cursor"}, {"x", terminal_middle->first}, {"y", terminal_middle->second}})["ok"],
      true);
  EXPECT_TRUE(e2e::within([&] {
    return top->evaluate("!document.getElementById('island').classList.contains('open')").value_or(Json()) ==
           Json(true);
  }));
  EXPECT_EQ(run.picture("terminal-agent-tab.png")["ok"], true);
  EXPECT_EQ(chime(), 0u) << "the agent's tab is active and in front: silence";
}

}  // namespace
}  // namespace velmoth
