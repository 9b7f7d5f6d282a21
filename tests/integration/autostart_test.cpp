// `velmoth --heal-entries` as the installer runs it: an installed copy of the built executable
// (an "uninstall.exe" beside it) makes the sign-in task point at itself; a copy that was not
// installed leaves every entry as it found it.
#include "app/autostart.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "../support/standin_fixture.hpp"
#include "app/run_key.hpp"
#include "platform/env.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "platform/standin/system32.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using platform::standin::scheduled_tasks;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class HealEntriesExe : public test::StandinTest {
 protected:
  struct Outcome {
    std::optional<std::uint32_t> code;
    std::string err;
  };

  // Runs `exe` (host path) with --heal-entries and waits for it to end.
  Outcome heal(const std::string& exe) {
    platform::StartInfo info;
    info.program = platform::to_windows_path(exe);
    info.args = {"--heal-entries"};
    info.std_err = platform::StdHandle::Pipe;
    auto p = platform::start_process(info);
    EXPECT_TRUE(p.has_value()) << p.error();
    if (!p) return {};
    Outcome out;
    out.err = p->stderr_pipe().read_all().value_or("");
    if (p->wait(30s) != platform::WaitResult::Exited) {
      p->terminate();
      p->wait();
      ADD_FAILURE() << "--heal-entries did not end";
    }
    out.code = p->exit_code();
    return out;
  }

  // A copy of the built executable in `folder` (under the test's folder), as an installer
  // leaves it: with "uninstall.exe" beside it when `installed`. Answers its host path.
  std::string copy_exe(const std::string& folder, bool installed) {
    const std::filesystem::path dir = machine.host(folder);
    std::filesystem::create_directories(dir);
    const auto exe = dir / "velmoth.exe";
    std::filesystem::copy_file(VELMOTH_EXE, exe);  // keeps the executable bits
    if (installed) test::write_host((dir / "uninstall.exe").string(), "");
    return exe.string();
  }

  static std::string task_xml(std::string_view name) {
    for (const auto& task : scheduled_tasks())
      if (task.name == name) return task.xml;
    return "<no task>";
  }
  static std::vector<std::string> task_names() {
    std::vector<std::string> names;
    for (const auto& task : scheduled_tasks()) names.push_back(task.name);
    return names;
  }
  static std::optional<std::string> stored_exe() {
    std::uint32_t type = 0, size = 0;
    if (platform::reg_get_value(platform::kHKEY_CURRENT_USER, kAppRegKey, kAutostartExeValue,
                                platform::kRRF_RT_REG_BINARY, &type, nullptr, &size) != 0)
      return std::nullopt;
    std::string bytes(size, '\0');
    if (size > 0) {
      platform::reg_get_value(platform::kHKEY_CURRENT_USER, kAppRegKey, kAutostartExeValue,
                              platform::kRRF_RT_REG_BINARY, &type,
                              reinterpret_cast<std::uint8_t*>(bytes.data()), &size);
    }
    return bytes;
  }
  std::string log() const { return test::read_host(machine.velmoth("velmoth.log")); }
};

TEST_F(HealEntriesExe, AnInstalledCopyMakesTheTaskPointAtItself) {
  const std::string copy = copy_exe("Programs/Larkspan", true);
  const std::string copy_win = platform::to_windows_path(copy);
  autostart_set(true, "C:\\Programs\\Larkspan-before-the-move\\velmoth.exe");
  std::filesystem::create_directories(machine.velmoth());  // the earlier install ran: its log is there

  const auto first = heal(copy);
  EXPECT_EQ(first.code, 0u) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_THAT(task_names(), ElementsAre("Larkspan"));
  EXPECT_THAT(task_xml("Larkspan"), HasSubstr("<Command>" + copy_win + "</Command><WorkingDirectory>" +
                                              platform::to_windows_path(machine.host("Programs/Larkspan")) +
                                              "</WorkingDirectory>"));
  EXPECT_EQ(stored_exe(), copy_win);
  const std::string line = "installer: start at sign-in: the scheduled task points at this exe";
  EXPECT_THAT(log(), HasSubstr(line));

  // Repaired once: the next run finds the task made for it.
  const auto second = heal(copy);
  EXPECT_EQ(second.code, 0u) << second.err;
  const std::string after = log();
  EXPECT_EQ(after.find(line), after.rfind(line)) << after;
}

TEST_F(HealEntriesExe, ACopyThatWasNotInstalledLeavesEveryEntry) {
  const std::string copy = copy_exe("Portable", false);
  const std::string old_exe = "C:\\Programs\\Larkspan\\velmoth.exe";
  autostart_set(true, old_exe);
  ASSERT_TRUE(write_run_value("Larkspan", old_exe));
  const std::string before = task_xml("Larkspan");
  std::filesystem::create_directories(machine.velmoth());

  const auto out = heal(copy);
  EXPECT_EQ(out.code, 0u) << out.err;
  EXPECT_EQ(task_xml("Larkspan"), before);
  EXPECT_EQ(read_run_value("Larkspan"), "\"" + old_exe + "\"");
  EXPECT_EQ(stored_exe(), old_exe);
  EXPECT_THAT(log(), Not(HasSubstr("installer:")));
}

}  // namespace
}  // namespace velmoth
