// The program's own windows in the running program: the settings window opened from the dock's
// page (once, at its tab, later tabs handed over by event), in a browser process of its own with
// the short arguments, its placement remembered per monitor, its browser dying alone, the memory
// of the whole stack with and without it; the terminal opened twice; and which windows end the
// program when closed. The dock's page is driven over the test rig's debugging port, the desk is
// watched and driven through its control endpoint. The program starts once for all of these, and
// the last test ends it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>

#include "../e2e/devtools_page.hpp"
#include "../support/standin_fixture.hpp"
#include "base/json.hpp"
#include "helpers/program_rig.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/standin/desk/remote_control.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using e2e::kWait;
using test::read_host;
using test::write_host;

// The settings window's own browser answers on the rig's second port.
constexpr int kSettingsRigPort = 9223;

// The addresses of the settings pages the browser on `port` lists (empty when it does not
// answer); its hidden root page is left out.
std::vector<std::string> settings_pages(int port) {
  std::vector<std::string> out;
  e2e::Socket s = e2e::Socket::tcp(port);
  if (!s.ok() || !s.send_all("GET /json/list HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"))
    return out;
  const auto deadline = e2e::Clock::now() + 10s;
  std::string text;
  std::size_t body = std::string::npos;
  std::optional<std::size_t> length;
  while (true) {
    if (body == std::string::npos && (body = text.find("\r\n\r\n")) != std::string::npos) {
      std::string head = text.substr(0, body);
      for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (auto at = head.find("content-length:"); at != std::string::npos)
        length = std::stoul(head.substr(at + 15));
    }
    if (body != std::string::npos && length && text.size() >= body + 4 + *length) break;
    auto piece = s.read_some(1 << 16, deadline);
    if (!piece || piece->empty()) return out;
    text += *piece;
  }
  auto targets = parse_json(text.substr(body + 4, *length));
  if (targets && targets->is_array())
    for (const auto& t : *targets)
      if (t.value("type", "") == "page" &&
          t.value("url", "").starts_with("https://velmoth.localhost/settings.html"))
        out.push_back(t.value("url", ""));
  return out;
}

// Proportional set size of a process in KiB (0 when it cannot be read).
std::uint64_t pss_kib(int pid) {
  std::istringstream in(rig::read_text("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("Pss:")) return std::stoull(line.substr(4));
  return 0;
}

class ProgramWindowsTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    machine = std::make_unique<test::FreshMachine>();
    write_host(machine->host("machine/session-user"), "WDAGUtilityAccount\n");
    platform::set_env("VELMOTH_RIG_CDP", "1");
    platform::unset_env("LARKSPAN_HEADFUL");
    platform::unset_env("LARKSPAN_SCENARIO");
    write_host(machine->velmoth(".migrated"), "");  // an earlier run: the bars start
    auto started = platform::start_process({.program = platform::to_windows_path(VELMOTH_EXE)});
    ASSERT_TRUE(started) << started.error();
    program = std::make_unique<platform::Process>(std::move(*started));
    page = std::make_unique<e2e::DevTools>();
    ASSERT_TRUE(page->attach("https://velmoth.localhost/index.html")) << "the dock's page never came up";
    ASSERT_TRUE(within([] {
      return page->evaluate("document.readyState === 'complete' && !!window.__velmoth") == Json(true);
    })) << "the dock's page never loaded";
    ASSERT_EQ(page->evaluate(e2e::kPageClient), Json(true));
    // Both bars hold their strips: the work area the windows are placed in is settled.
    ASSERT_TRUE(within([] {
      const std::string text = log();
      return text.find("start: dock shown") != std::string::npos &&
             text.find("start: island shown") != std::string::npos;
    })) << log();
    // The dock's page keeps every event the program sends, whether it listens for it or not.
    ASSERT_EQ(page->evaluate(e2e::kEventRecorder), Json(true));
  }
  static void TearDownTestSuite() {
    if (program && program->is_alive()) {
      auto quit =
          platform::start_process({.program = platform::to_windows_path(VELMOTH_EXE), .args = {"quit"}});
      if (quit) (void)quit->wait(kWait);
      if (program->wait(30s) != platform::WaitResult::Exited) program->terminate();
    }
    if (machine)
      for (const auto& p : rig::processes_with_environment(machine->host())) ::kill(p.pid, SIGKILL);
    platform::unset_env("VELMOTH_RIG_CDP");
    page.reset();
    program.reset();
    machine.reset();
  }
  void SetUp() override { ASSERT_TRUE(program && program->is_alive() && page) << "the program went away"; }

  static Json call(const std::string& cmd, const Json& args = Json::object()) {
    const Json message = {{"cmd", cmd}, {"args", args}};
    auto answer = page->evaluate("window.__rig.post((id) => JSON.stringify(Object.assign({id}, " +
                                 dump_json(message) + ")))");
    return answer.value_or(Json("the page did not answer"));
  }
  static Json answered_null() { return {{"ok", true}, {"payload", nullptr}}; }
  // The events named `name` the dock's page received, their payloads in order.
  static std::vector<Json> seen(const std::string& name) {
    std::vector<Json> out;
    for (const auto& e : page->evaluate("window.__rigEvents").value_or(Json::array()))
      if (e.is_object() && e.value("name", "") == name) out.push_back(e["payload"]);
    return out;
  }

  static Json desk(const Json& request) {
    auto answer = platform::desk::ask_remote_control(
        platform::desk::remote_control_socket(machine->host("machine")), request, 10s);
    return answer ? *answer : Json(nullptr);
  }
  // The program's desk windows titled `title`.
  static std::vector<Json> windows_titled(const std::string& title) {
    std::vector<Json> out;
    const Json listing = desk({{"action", "windows"}});
    if (listing.is_object())
      for (const auto& w : listing.value("windows", Json::array()))
        if (w.value("pid", std::int64_t{0}) == static_cast<std::int64_t>(program->pid()) &&
            w.value("title", "") == title)
          out.push_back(w);
    return out;
  }
  static Json settings_window() {
    auto found = windows_titled("Larkspan settings");
    return found.size() == 1 ? found.front() : Json(nullptr);
  }
  static bool settings_shown() {
    const Json w = settings_window();
    return w.is_object() && w.value("visible", false);
  }
  static Json primary_monitor() {
    const Json answer = desk({{"action", "monitors"}});
    if (answer.is_object())
      for (const auto& m : answer.value("monitors", Json::array()))
        if (m.value("primary", false)) return m;
    return nullptr;
  }

  // The browser processes (not their helpers) of the machine: the settings window's and the
  // shared one.
  static std::string settings_profile() {
    return machine->host("AppData/Local/studio.quorl.velmoth/settings");
  }
  static std::vector<rig::HostProcess> browsers(bool settings) {
    std::vector<rig::HostProcess> out;
    for (auto& p : rig::processes_with_environment(machine->host())) {
      bool pipe = false, own = false;
      for (const auto& a : p.args) {
        pipe |= a == "--remote-debugging-pipe";
        own |= a == "--user-data-dir=" + settings_profile();
      }
      if (pipe && own == settings) out.push_back(std::move(p));
    }
    return out;
  }
  static bool has_arg(const rig::HostProcess& p, const std::string& arg) {
    return std::find(p.args.begin(), p.args.end(), arg) != p.args.end();
  }
  static std::uint64_t stack_pss_kib() {
    std::uint64_t sum = 0;
    for (const auto& p : rig::processes_with_environment(machine->host())) sum += pss_kib(p.pid);
    return sum;
  }
  static void close_settings() {
    const Json w = settings_window();
    ASSERT_TRUE(w.is_object()) << "no settings window";
    ASSERT_EQ(desk({{"action", "close"}, {"hwnd", w["hwnd"]}}).value("ok", false), true);
    ASSERT_TRUE(within([] { return settings_window().is_null(); })) << "the settings window stayed";
    // The desk lets go of it at once; a call served on the main thread after the program has
    // taken the close in.
    ASSERT_EQ(call("settings_ready"), answered_null());
  }
  static std::string log() { return read_host(machine->velmoth("velmoth.log")); }
  static bool within(const std::function<bool()>& done) { return rig::wait_until(done, kWait, 50ms); }

  static inline std::unique_ptr<test::FreshMachine> machine;
  static inline std::unique_ptr<platform::Process> program;
  static inline std::unique_ptr<e2e::DevTools> page;
};

TEST_F(ProgramWindowsTest, OpenSettingsOpensOneWindowAtItsTabAndHandsLaterTabsOver) {
  ASSERT_EQ(call("open_settings", {{"tab", "about"}}), answered_null());
  ASSERT_TRUE(within([] { return settings_pages(kSettingsRigPort).size() == 1; })) << log();
  EXPECT_EQ(settings_pages(kSettingsRigPort).front(), "https://velmoth.localhost/settings.html#about");
  // Shown once its page says it has drawn.
  EXPECT_TRUE(within(settings_shown)) << dump_json(desk({{"action", "windows"}}));

  ASSERT_EQ(call("open_settings", {{"tab", "connections:places"}}), answered_null());
  ASSERT_TRUE(within([] { return seen("settings-tab").size() == 1; }));
  EXPECT_EQ(seen("settings-tab").front(), "connections:places");
  ASSERT_EQ(call("open_settings"), answered_null());  // no tab: no event
  EXPECT_EQ(windows_titled("Larkspan settings").size(), 1u);
  EXPECT_EQ(settings_pages(kSettingsRigPort).size(), 1u);
  EXPECT_EQ(seen("settings-tab").size(), 1u);
}

TEST_F(ProgramWindowsTest, TheSettingsWindowRunsInABrowserOfItsOwnWithTheShortArguments) {
  ASSERT_EQ(call("open_settings"), answered_null());
  ASSERT_TRUE(within([] { return browsers(true).size() == 1; }));
  const auto own = browsers(true).front();
  const auto shared = browsers(false);
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_NE(own.pid, shared.front().pid);
  EXPECT_FALSE(has_arg(own, "--disable-gpu"));
  EXPECT_FALSE(has_arg(own, "--in-process-gpu"));
  EXPECT_TRUE(has_arg(own, "--remote-debugging-port=9223"));
  EXPECT_TRUE(has_arg(shared.front(), "--disable-gpu"));
  EXPECT_TRUE(has_arg(shared.front(), "--remote-debugging-port=9222"));
}

TEST_F(ProgramWindowsTest, ItsPlacementIsRememberedForTheMonitorAndUsedOnlyWhenItFits) {
  const Json monitor = primary_monitor();
  ASSERT_TRUE(monitor.is_object());
  const std::string key = monitor.value("device", "") + "|" + std::to_string(monitor["rect"].value("w", 0)) +
                          "x" + std::to_string(monitor["rect"].value("h", 0));
  const Json work = monitor["work"];
  // Opened and closed without being moved: nothing is remembered.
  ASSERT_EQ(call("open_settings"), answered_null());
  ASSERT_TRUE(within(settings_shown)) << log();
  close_settings();
  EXPECT_FALSE(std::filesystem::exists(machine->velmoth("settings-window.json")));
  ASSERT_EQ(call("open_settings"), answered_null());
  ASSERT_TRUE(within(settings_shown)) << log();

  const Json placed = {
      {"x", work.value("x", 0) + 200}, {"y", work.value("y", 0) + 100}, {"w", 1000}, {"h", 700}};
  ASSERT_EQ(
      desk({{"action", "move"}, {"hwnd", settings_window()["hwnd"]}, {"rect", placed}}).value("ok", false),
      true);
  // A call served on the main thread after the move has reached the program.
  ASSERT_EQ(call("settings_ready"), answered_null());
  close_settings();
  EXPECT_TRUE(program->is_alive());  // the settings window closes alone
  const Json file = parse_json(read_host(machine->velmoth("settings-window.json"))).value_or(Json());
  EXPECT_EQ(file, Json({{key, placed}})) << read_host(machine->velmoth("settings-window.json"));

  ASSERT_EQ(call("open_settings"), answered_null());
  ASSERT_TRUE(within(settings_shown)) << log();
  EXPECT_EQ(settings_window()["rect"], placed);
  close_settings();

  // One pixel past the work area's right edge: the default place instead, the file untouched.
  const Json beyond = {{"x", work.value("x", 0) + work.value("w", 0) - 999},
                       {"y", work.value("y", 0)},
                       {"w", 1000},
                       {"h", 700}};
  write_host(machine->velmoth("settings-window.json"), dump_json(Json({{key, beyond}})));
  ASSERT_EQ(call("open_settings"), answered_null());
  ASSERT_TRUE(within(settings_shown)) << log();
  const Json rect = settings_window()["rect"];
  EXPECT_NE(rect, beyond);
  EXPECT_GE(rect.value("x", -1), work.value("x", 0));
  EXPECT_LE(rect.value("x", 0) + rect.value("w", 0), work.value("x", 0) + work.value("w", 0));
  EXPECT_GE(rect.value("y", -1), work.value("y", 0));
  EXPECT_LE(rect.value("y", 0) + rect.value("h", 0), work.value("y", 0) + work.value("h", 0));
  EXPECT_EQ(parse_json(read_host(machine->velmoth("settings-window.json"))).value_or(Json()),
            Json({{key, beyond}}));
}

TEST_F(ProgramWindowsTest, TheWholeStacksMemoryCountsTheSettingsBrowserOnlyWhileItsWindowIsOpen) {
  ASSERT_EQ(call("open_settings"), answered_null());
  ASSERT_TRUE(within(settings_shown)) << log();
  ASSERT_TRUE(within([] { return browsers(true).size() == 1; }));
  const std::uint64_t with_settings = stack_pss_kib();
  close_settings();
  EXPECT_TRUE(within([] { return browsers(true).empty(); })) << "the settings window's browser kept running";
  EXPECT_TRUE(within([] {
    for (const auto& p : rig::processes_with_environment(machine->host()))
      for (const auto& a : p.args)
        if (a.find(settings_profile()) != std::string::npos) return false;
    return true;
  })) << "a helper of the settings browser kept running";
  const std::uint64_t without_settings = stack_pss_kib();
  std::printf("whole stack PSS: %llu KiB with bar, top and settings; %llu KiB with bar and top\n",
              static_cast<unsigned long long>(with_settings),
              static_cast<unsigned long long>(without_settings));
  RecordProperty("pss_kib_with_settings", std::to_string(with_settings));
  RecordProperty("pss_kib_without_settings", std::to_string(without_settings));
  EXPECT_GT(with_settings, without_settings);
}

TEST_F(ProgramWindowsTest, ItsBrowserDyingTakesOnlyTheSettingsWindowAndTheNextOpenMakesItAfresh) {
  ASSERT_EQ(call("open_settings"), answered_null());
  ASSERT_TRUE(within(settings_shown)) << log();
  ASSERT_TRUE(within([] { return browsers(true).size() == 1; }));
  const int dead = browsers(true).front().pid;
  ASSERT_EQ(::kill(dead, SIGKILL), 0);
  ASSERT_TRUE(within([] { return settings_window().is_null(); })) << log();
  EXPECT_TRUE(within([] {
    return read_host(machine->velmoth("crash.log")).find("kind=0 window=settings action=Log") !=
           std::string::npos;
  })) << read_host(machine->velmoth("crash.log"));
  EXPECT_EQ(windows_titled("Velmoth").size(), 1u);  // the dock stays
  EXPECT_TRUE(program->is_alive());

  ASSERT_EQ(call("open_settings", {{"tab", "general"}}), answered_null());
  ASSERT_TRUE(within(settings_shown)) << log();
  ASSERT_TRUE(within([] { return browsers(true).size() == 1; }));
  EXPECT_NE(browsers(true).front().pid, dead);
  EXPECT_TRUE(within([] {
    const auto urls = settings_pages(kSettingsRigPort);
    return urls.size() == 1 && urls.front() == "https://velmoth.localhost/settings.html#general";
  }));
  close_settings();
}

TEST_F(ProgramWindowsTest, OpenWorkshopOpensTheDesignerTabEnlargedAndCentred) {
  const Json work = primary_monitor().value("work", Json());
  ASSERT_TRUE(work.is_object());
  ASSERT_EQ(call("open_workshop"), answered_null());
  ASSERT_TRUE(within(settings_shown)) << log();
  EXPECT_TRUE(within([] {
    const auto urls = settings_pages(kSettingsRigPort);
    return urls.size() == 1 && urls.front() == "https://velmoth.localhost/settings.html#workshop";
  }));
  // 80 % of the work area, at most 1440 x 900 (scale 1), centred on it.
  const int w = std::min(static_cast<int>(std::lround(work.value("w", 0) * 0.8)), 1440);
  const int h = std::min(static_cast<int>(std::lround(work.value("h", 0) * 0.8)), 900);
  const Json expected = {{"x", work.value("x", 0) + (work.value("w", 0) - w) / 2},
                         {"y", work.value("y", 0) + (work.value("h", 0) - h) / 2},
                         {"w", w},
                         {"h", h}};
  EXPECT_EQ(settings_window()["rect"], expected);
  // Asked again it keeps its size, and the open page is told the tab.
  const std::size_t told = seen("settings-tab").size();
  ASSERT_EQ(call("open_workshop"), answered_null());
  ASSERT_TRUE(within([&] { return seen("settings-tab").size() == told + 1; }));
  EXPECT_EQ(seen("settings-tab").back(), "workshop");
  EXPECT_EQ(settings_window()["rect"], expected);
  close_settings();
}

TEST_F(ProgramWindowsTest, OpenTerminalTwiceKeepsOneWindowAndAsksTheOpenOneForANewTab) {
  ASSERT_EQ(call("open_terminal"), answered_null());
  ASSERT_TRUE(within([] { return windows_titled("Larkspan Terminal").size() == 1; }));
  EXPECT_TRUE(within([] { return !seen("term-win").empty(); }));  // the dock hears how it stands
  ASSERT_EQ(call("open_terminal", {{"claude", true}}), answered_null());
  ASSERT_TRUE(within([] { return seen("term-new").size() == 1; }));
  EXPECT_EQ(seen("term-new").front(), true);
  EXPECT_EQ(windows_titled("Larkspan Terminal").size(), 1u);

  const Json terminal = windows_titled("Larkspan Terminal").front();
  ASSERT_EQ(desk({{"action", "close"}, {"hwnd", terminal["hwnd"]}}).value("ok", false), true);
  ASSERT_TRUE(within([] { return seen("term-tabs").size() == 1; }));
  EXPECT_EQ(seen("term-tabs").front(), Json::array());
  EXPECT_TRUE(within([] { return !seen("term-win").empty() && seen("term-win").back() == "closed"; }));
  EXPECT_TRUE(program->is_alive());

  // The dock's own launch target opens it again.
  ASSERT_EQ(call("launch", {{"path", "velmoth:terminal"}}), answered_null());
  EXPECT_TRUE(within([] { return windows_titled("Larkspan Terminal").size() == 1; }));
}

// The dock hears the terminal come to the front, and leave it when another program takes the
// foreground (here by activating its own window, no click involved).
TEST_F(ProgramWindowsTest, TheDockHearsTheTerminalLeaveTheFrontWhenAnotherProgramTakesIt) {
  ASSERT_EQ(call("open_terminal"), answered_null());
  ASSERT_TRUE(within([] { return !seen("term-win").empty() && seen("term-win").back() == "front"; }));
  Json notepad;
  for (const auto& w : desk({{"action", "windows"}}).value("windows", Json::array()))
    if (w.value("title", "") == "todo.txt - Notepad") notepad = w;
  ASSERT_TRUE(notepad.is_object()) << "the default desktop has no Notepad";
  ASSERT_EQ(desk({{"action", "focus"}, {"hwnd", notepad["hwnd"]}}).value("ok", false), true);
  EXPECT_TRUE(within([] { return seen("term-win").back() == "open"; })) << dump_json(Json(seen("term-win")));
}

TEST_F(ProgramWindowsTest, ClosingTheDockEndsTheProgramWithZeroThroughTheExitSequence) {
  const auto dock = windows_titled("Velmoth");
  ASSERT_EQ(dock.size(), 1u);
  ASSERT_EQ(desk({{"action", "close"}, {"hwnd", dock.front()["hwnd"]}}).value("ok", false), true);
  ASSERT_EQ(program->wait(kWait), platform::WaitResult::Exited);
  EXPECT_EQ(program->exit_code(), 0u);
  // The exit sequence gave the taskbar back.
  EXPECT_FALSE(std::filesystem::exists(machine->velmoth("taskbar-before.txt")));
}

}  // namespace
}  // namespace velmoth

namespace velmoth {
namespace {

// The shared browser killed as soon as it is there, before the dock's page can have loaded: the
// failure is acted on like any later one (a reload, which starts the browser again) and the
// bars come up, instead of the program staying without its windows.
TEST(EarlyBrowserDeath, TheBarsComeUpAfterTheSharedBrowserDiesBeforeItsFirstPage) {
  test::FreshMachine machine;
  platform::unset_env("LARKSPAN_HEADFUL");
  platform::unset_env("LARKSPAN_SCENARIO");
  write_host(machine.velmoth(".migrated"), "");
  auto started = platform::start_process({.program = platform::to_windows_path(VELMOTH_EXE)});
  ASSERT_TRUE(started) << started.error();
  platform::Process program = std::move(*started);
  auto shared_browser = [&]() -> int {
    for (const auto& p : rig::processes_with_environment(machine.host()))
      if (std::find(p.args.begin(), p.args.end(), "--remote-debugging-pipe") != p.args.end()) return p.pid;
    return 0;
  };
  int first = 0;
  ASSERT_TRUE(rig::wait_until([&] { return (first = shared_browser()) != 0; }, kWait, 1ms));
  ::kill(first, SIGKILL);
  const std::string log = machine.velmoth("velmoth.log");
  EXPECT_TRUE(rig::wait_until(
      [&] {
        return read_host(machine.velmoth("crash.log")).find("kind=0 window=bar action=Reload") !=
               std::string::npos;
      },
      kWait, 50ms))
      << read_host(log);
  EXPECT_TRUE(rig::wait_until([&] { return read_host(log).find("start: dock shown") != std::string::npos; },
                              kWait, 50ms))
      << read_host(log);
  EXPECT_NE(shared_browser(), first);

  auto quit = platform::start_process({.program = platform::to_windows_path(VELMOTH_EXE), .args = {"quit"}});
  ASSERT_TRUE(quit);
  (void)quit->wait(kWait);
  EXPECT_EQ(program.wait(kWait), platform::WaitResult::Exited);
  for (const auto& p : rig::processes_with_environment(machine.host())) ::kill(p.pid, SIGKILL);
}

}  // namespace
}  // namespace velmoth
