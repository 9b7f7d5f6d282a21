// The apps service in the running program with the embedded default desktop: the dock's page
// (attached over the test rig's debugging port) reads the scenario's pinned apps in folder
// order, the catalogue sorted and classified, the virtual desktops with their names, the
// recent documents (all apps' and one app's), and the icons of a pinned program and of a
// simulated program's window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "../e2e/devtools_page.hpp"
#include "../support/standin_fixture.hpp"
#include "apps/taskbar_pins.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "helpers/program_rig.hpp"
#include "platform/com.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/shell_link.hpp"
#include "platform/standin/desk/remote_control.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using e2e::kWait;
using test::write_host;

class AppsPageTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    machine = std::make_unique<test::FreshMachine>();
    write_host(machine->host("machine/session-user"), "WDAGUtilityAccount\n");
    platform::set_env("VELMOTH_RIG_CDP", "1");
    platform::unset_env("LARKSPAN_HEADFUL");
    platform::unset_env("LARKSPAN_SCENARIO");
    write_host(machine->velmoth(".migrated"), "");
    auto started = platform::start_process({.program = platform::to_windows_path(VELMOTH_EXE)});
    ASSERT_TRUE(started) << started.error();
    program = std::make_unique<platform::Process>(std::move(*started));
    page = std::make_unique<e2e::DevTools>();
    ASSERT_TRUE(page->attach("https://velmoth.localhost/index.html")) << "the dock's page never came up";
    ASSERT_TRUE(rig::wait_until(
        [] {
          return page->evaluate("document.readyState === 'complete' && !!window.__velmoth") == Json(true);
        },
        kWait, 100ms));
    ASSERT_EQ(page->evaluate(e2e::kPageClient), Json(true));
  }
  static void TearDownTestSuite() {
    if (program && program->is_alive()) {
      auto quit =
          platform::start_process({.program = platform::to_windows_path(VELMOTH_EXE), .args = {"quit"}});
      if (quit) (void)quit->wait(kWait);
      if (program->wait(30s) != platform::WaitResult::Exited) program->terminate();
    }
    platform::unset_env("VELMOTH_RIG_CDP");
    page.reset();
    program.reset();
    machine.reset();
  }
  void SetUp() override { ASSERT_TRUE(program && program->is_alive() && page); }

  static Json call(const std::string& cmd, const Json& args = Json::object()) {
    const Json message = {{"cmd", cmd}, {"args", args}};
    auto answer = page->evaluate("window.__rig.post((id) => JSON.stringify(Object.assign({id}, " +
                                 dump_json(message) + ")))");
    return answer.value_or(Json("the page did not answer"));
  }
  static inline std::unique_ptr<test::FreshMachine> machine;
  static inline std::unique_ptr<platform::Process> program;
  static inline std::unique_ptr<e2e::DevTools> page;
};

TEST_F(AppsPageTest, PinsCatalogueAndDesktopsOfTheDefaultDesktop) {
  const Json pins = call("taskbar_pins");
  ASSERT_EQ(pins["ok"], true) << pins.dump();
  std::vector<std::string> names;
  for (const auto& p : pins["payload"]) names.push_back(p["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"File Explorer", "Firefox", "Visual Studio Code"}));
  EXPECT_EQ(pins["payload"][0]["aumid"], "Microsoft.Windows.Explorer");

  const Json apps = call("start_apps");
  ASSERT_EQ(apps["ok"], true) << apps.dump();
  std::vector<std::string> listed;
  for (const auto& a : apps["payload"])
    listed.push_back(a["name"].get<std::string>() + "=" + a["kind"].get<std::string>());
  EXPECT_EQ(listed, (std::vector<std::string>{"Calculator=app", "Command Prompt=tool", "File Explorer=app",
                                              "Firefox=app", "Microsoft Store=app", "Notepad=app",
                                              "Paint=app", "Registry Editor=tool", "Terminal=app",
                                              "Visual Studio Code=app", "Windows PowerShell=tool"}));
  EXPECT_EQ(call("start_apps"), apps);  // stable from one scan to the next

  EXPECT_EQ(call("vdesk_state")["payload"],
            Json::parse(R"({"count": 2, "current": 0, "names": ["Work", "Personal"]})"));
}

TEST_F(AppsPageTest, RecentDocumentsOfTheDefaultDesktop) {
  auto names = [](const Json& reply) {
    std::vector<std::string> out;
    for (const auto& item : reply["payload"])
      out.push_back((item["winPin"] == true ? "pin " : "") + item["name"].get<std::string>());
    return out;
  };
  const Json recent = call("recent_files", {{"limit", 30}});
  ASSERT_EQ(recent["ok"], true) << recent.dump();
  EXPECT_EQ(names(recent),
            (std::vector<std::string>{"Quarterly report.docx", "todo.txt", "Trip notes.md", "budget.xlsx"}));

  const std::string code = "C:\\Users\\user\\AppData\\Local\\Programs\\Microsoft VS Code\\Code.exe";
  const std::string pinned = platform::to_windows_path(machine->host(
      "AppData/Roaming/Microsoft/Internet Explorer/Quick Launch/User Pinned/TaskBar/Visual Studio Code.lnk"));
  struct Case {
    Json args;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // The jump list's pin, then the editor's own history (folders first).
      {{{"exe", code}, {"lnk", pinned}, {"aumid", "Microsoft.VisualStudioCode"}},
       {"pin roadmap.md", "site", "Trip notes.md"}},
      // Windows' document list under the program's path.
      {{{"exe", "C:\\Program Files\\Mozilla Firefox\\firefox.exe"}, {"lnk", nullptr}}, {"handbook.pdf"}},
      // The Recent folder's documents whose type opens with the program.
      {{{"exe", "C:\\Windows\\System32\\notepad.exe"}}, {"todo.txt"}},
  };
  for (const auto& c : cases) {
    const Json reply = call("recent_for_app", c.args);
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(names(reply), c.expected) << c.args.dump();
  }
}

// A shortcut whose file name is not UTF-8 (bytes from the system): the catalogue answers, and
// the page reads the name with U+FFFD where the bytes were not text.
TEST_F(AppsPageTest, AShortcutNamedWithBytesThatAreNotTextIsListedWithReplacementCharacters) {
  ASSERT_EQ(platform::co_initialize_ex(platform::kCOINIT_APARTMENTTHREADED), platform::kS_OK);
  const std::string menu = platform::get_env("APPDATA").value_or("") + "\\" + std::string(kStartMenuPrograms);
  const std::string path = menu + "\\Odd\xFF\xFE\xC3.lnk";
  (void)platform::create_directories(menu);
  {
    auto link = platform::ShellLink::create();
    ASSERT_TRUE(link.has_value());
    link->set_path(to_utf16("C:\\Windows\\System32\\notepad.exe"));
    ASSERT_EQ(link->save(path), platform::kS_OK);
  }
  platform::co_uninitialize();

  const Json apps = call("start_apps");
  ASSERT_EQ(apps["ok"], true) << apps.dump();
  std::vector<std::string> names;
  for (const auto& a : apps["payload"]) names.push_back(a["name"].get<std::string>());
  EXPECT_THAT(names, testing::Contains("Odd\uFFFD\uFFFD\uFFFD"));
  (void)platform::delete_file(path);
}

}  // namespace
}  // namespace velmoth
