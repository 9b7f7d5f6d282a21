// Start at sign-in against the stand-in machine: schtasks.exe runs as a real child process and
// keeps its tasks in the machine folder; the Run values and autostart_exe live in its registry.
#include "app/autostart.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "app/run_key.hpp"
#include "core/command_args.hpp"
#include "platform/env.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "platform/standin/machine.hpp"
#include "platform/standin/machine_file_control.hpp"
#include "platform/standin/system32.hpp"
#include "support/command_fixture.hpp"
#include "support/env_var.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using platform::standin::scheduled_tasks;
using test::EnvVar;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Exercises turning start at sign-in on, off and repairing it, first through the functions and
// then through the set_autostart and autostart commands. The preferred entry is a scheduled task
// called Larkspan with the exe's path recorded in the registry; a Run value takes over when the
// task cannot be made. The other names in this list are former ones, whose tasks and Run values
// have to go once the new task exists. SignInMachine prepares the user, the temporary folder and
// the installed copy, and its helpers read back tasks, values and leftover files.
const std::vector<std::string> kAllRunValues{"Larkspan", "Tovik", "Velmoth", "Brisleaf"};

// What a test sets up on top of a fresh machine: the user DOMAIN\user, a temporary folder of the
// machine's own, and an installed copy's path (with "uninstall.exe" beside it).
struct SignInMachine {
  // Only a reference, so the machine must outlive this object. Tests that build both themselves
  // declare the machine first, which destroys it last.
  const test::FreshMachine& machine;
  EnvVar domain{"USERDOMAIN"};
  EnvVar user{"USERNAME"};
  EnvVar temp{"TEMP"};
  std::string exe;

  explicit SignInMachine(const test::FreshMachine& m) : machine(m) {
    domain.set("DOMAIN");
    user.set("user");
    std::filesystem::create_directories(machine.host("Temp"));
    // The task definition is written to a file in this folder before schtasks reads it, so the
    // folder has to exist. One fall-back case points TEMP at a missing folder to make that step
    // fail.
    temp.set(machine.win("Temp"));
    // An empty file is enough: its presence beside the exe is what marks the copy as installed,
    // and autostart_heal does nothing without it. The exe itself is never created.
    test::write_host(machine.host("Programs/Larkspan/uninstall.exe"), "");
    exe = machine.win("Programs/Larkspan/velmoth.exe");
  }
  // Drops a write fault that is still armed, so a test that stops early does not leave it for the
  // next one.
  ~SignInMachine() { platform::standin::clear_machine_file_faults(); }

  // The Run values that are there, by name.
  static std::vector<std::string> run_values() {
    // Filled in the order of kAllRunValues, so ElementsAre can list the names without depending on
    // how the registry orders them.
    std::vector<std::string> present;
    for (const auto& name : kAllRunValues)
      if (run_value_exists(name)) present.push_back(name);
    return present;
  }
  static std::vector<std::string> task_names() {
    std::vector<std::string> names;
    for (const auto& task : scheduled_tasks()) names.push_back(task.name);
    return names;
  }
  static std::string task_xml(std::string_view name) {
    for (const auto& task : scheduled_tasks())
      if (task.name == name) return task.xml;
    // Text that no expected fragment matches, so a missing task fails the check and shows the
    // reason in the message.
    return "<no task>";
  }
  // autostart_exe's bytes as text; nothing when missing.
  static std::optional<std::string> stored_exe() {
    std::uint32_t type = 0, size = 0;
    // The first call has no buffer and only asks for the size. The type flag admits binary data
    // alone, so a value stored as a string would come back as missing.
    if (platform::reg_get_value(platform::kHKEY_CURRENT_USER, kAppRegKey, kAutostartExeValue,
                                platform::kRRF_RT_REG_BINARY, &type, nullptr, &size) != 0)
      return std::nullopt;
    std::string bytes(size, '\0');
    // A value of zero bytes is returned as an empty string, which is different from no value at
    // all.
    if (size > 0) {
      platform::reg_get_value(platform::kHKEY_CURRENT_USER, kAppRegKey, kAutostartExeValue,
                              platform::kRRF_RT_REG_BINARY, &type,
                              reinterpret_cast<std::uint8_t*>(bytes.data()), &size);
    }
    return bytes;
  }
  // A task registered by someone else (a former install), straight through the stand-in.
  void make_task(const std::string& name) const {
    // Goes through schtasks_main directly and not through autostart_set, so no exe path is
    // recorded for the task. One heal case depends on that.
    const std::string file = machine.host("Temp/other-task.xml");
    test::write_host(file, "<Task><Actions/></Task>");
    std::string out, err;
    // ASSERT_EQ can only be used in a function that returns void, and it leaves this helper alone,
    // not the calling test.
    ASSERT_EQ(platform::standin::schtasks_main(
                  {"/Create", "/TN", name, "/XML", platform::to_windows_path(file)}, out, err),
              0)
        << err;
    // Removed so that temp_files() reports only what the code under test leaves behind.
    std::filesystem::remove(file);
  }
  // Writes the current name as well as the former ones. It has to run after any
  // autostart_set(true), which clears these values when the task is made.
  static void seed_run_values() {
    for (const auto& name : kAllRunValues) ASSERT_TRUE(write_run_value(name, "C:\\Old\\" + name + ".exe"));
  }
  std::vector<std::string> temp_files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(machine.host("Temp")))
      names.push_back(entry.path().filename().string());
    return names;
  }
  // The file behind the registry, named here so that a test can make its next write fail.
  std::string registry_file() const { return platform::machine_folder() + "/registry.json"; }
};

class Autostart : public test::StandinTest {
 protected:
  // The machine is a member of the base class and so is built before this member that refers to
  // it.
  SignInMachine sign_in{machine};
};

TEST_F(Autostart, OnMakesTheTaskForThisUserAndExeAndClearsTheRunValues) {
  sign_in.seed_run_values();
  sign_in.make_task("Velmoth");
  sign_in.make_task("Brisleaf");

  autostart_set(true, sign_in.exe);

  const std::string folder = machine.win("Programs/Larkspan");
  // The whole definition is compared, so a changed setting, space or line break fails the test.
  // The user appears twice, once to say whose sign-in starts the task and once to say whom it runs
  // as. The exe's path is inserted as it is, which works only while the machine folder's path has
  // no character that XML escapes.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
      "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
      "  <RegistrationInfo><Description>Starts Larkspan when you sign in. Turn it off in Larkspan Settings, "
      "General.</Description></RegistrationInfo>\n"
      "  <Triggers><LogonTrigger><Enabled>true</Enabled>"
      "<UserId>DOMAIN\\user</UserId></LogonTrigger></Triggers>\n"
      "  <Principals><Principal id=\"Author\"><UserId>DOMAIN\\user</UserId>"
      "<LogonType>InteractiveToken</LogonType><RunLevel>LeastPrivilege</RunLevel></Principal></Principals>\n"
      "  <Settings>\n"
      "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
      "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
      "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
      "    <AllowHardTerminate>true</AllowHardTerminate>\n"
      "    <StartWhenAvailable>false</StartWhenAvailable>\n"
      "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\n"
      "    <Priority>4</Priority>\n"
      "  </Settings>\n"
      "  <Actions Context=\"Author\"><Exec><Command>" +
      sign_in.exe + "</Command><WorkingDirectory>" + folder +
      "</WorkingDirectory></Exec></Actions>\n"
      "</Task>\n";
  EXPECT_THAT(sign_in.task_names(), ElementsAre("Larkspan"));  // the former tasks are gone
  EXPECT_EQ(sign_in.task_xml("Larkspan"), expected);
  EXPECT_THAT(sign_in.run_values(), IsEmpty());
  // The recorded path is what a later heal compares with the running exe to notice that the
  // program has moved.
  EXPECT_EQ(sign_in.stored_exe(), sign_in.exe);
  EXPECT_THAT(sign_in.temp_files(), IsEmpty());  // the definition file was deleted
  EXPECT_TRUE(autostart_registered());
}

// The expected bytes contain zeros, so the length is given explicitly: 2 bytes for the mark and 14
// for seven units, namely three ASCII characters, é, two surrogates and the newline.
TEST(TaskDefinition, FileBytesAreUtf16LittleEndianAfterTheByteOrderMark) {
  // é is one unit; U+1F600 is the surrogate pair D83D DE00.
  EXPECT_EQ(utf16le_with_bom("<a>\xC3\xA9\xF0\x9F\x98\x80\n"),
            std::string("\xFF\xFE<\0a\0>\0\xE9\0\x3D\xD8\x00\xDE\n\0", 16));
  EXPECT_EQ(utf16le_with_bom(""), "\xFF\xFE");
}

// Were the ampersand replaced last, the "&lt;" made from "<" would turn into "&amp;lt;". Input
// that already reads "&lt;" does become "&amp;lt;", so the task stores exactly the characters it
// was given.
TEST(TaskDefinition, EscapesAmpersandsFirstAndLeavesApostrophes) {
  EXPECT_EQ(escape_task_xml("R&D <x> \"q\" it's &lt;"), "R&amp;D &lt;x&gt; &quot;q&quot; it's &amp;lt;");
}

TEST_F(Autostart, UserAndPathAreEscapedIntoTheDefinition) {
  // An absent domain removes the variable and an empty one sets it to nothing; both must give the
  // plain user name without a backslash. The last three fields are the escaped forms expected in
  // the definition.
  struct Case {
    std::optional<std::string> domain;
    std::string exe;
    std::string user;
    std::string command;
    std::string folder;
  };
  // The second row has its exe in the drive's root, where the working folder must keep its
  // backslash: "C:\", not "C:". Elsewhere the folder has no trailing one.
  const Case cases[] = {
      {"", "C:\\Apps\\R&D\\velmoth.exe", "user", "C:\\Apps\\R&amp;D\\velmoth.exe", "C:\\Apps\\R&amp;D"},
      {std::nullopt, "C:\\velmoth.exe", "user", "C:\\velmoth.exe", "C:\\"},
      {"CORP&CO", "C:\\A<B>\\v.exe", "CORP&amp;CO\\user", "C:\\A&lt;B&gt;\\v.exe", "C:\\A&lt;B&gt;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exe);
    if (c.domain)
      sign_in.domain.set(*c.domain);
    else
      sign_in.domain.unset();
    // The rows share one machine, so each call also has to replace the task left by the row
    // before.
    autostart_set(true, c.exe);
    const std::string xml = sign_in.task_xml("Larkspan");
    EXPECT_THAT(xml, HasSubstr("<LogonTrigger><Enabled>true</Enabled><UserId>" + c.user + "</UserId>"));
    EXPECT_THAT(xml, HasSubstr("<Principal id=\"Author\"><UserId>" + c.user + "</UserId>"));
    EXPECT_THAT(xml, HasSubstr("<Command>" + c.command + "</Command><WorkingDirectory>" + c.folder +
                               "</WorkingDirectory>"));
    EXPECT_EQ(sign_in.stored_exe(), c.exe);  // the path itself, not its escaped form
  }
}

// Each case on a machine of its own.
TEST(AutostartFallBack, WithoutTheTaskTheRunValueStandsIn) {
  struct Case {
    const char* what;
    // Breaks one step on the way to the task: either schtasks turns the definition down, or its
    // file cannot be created.
    std::function<void(SignInMachine&)> arrange;
  };
  const Case cases[] = {
      {"schtasks refuses the definition",
       [](SignInMachine&) { platform::standin::schtasks_refuse_create(true); }},
      {"the definition cannot be written",
       [](SignInMachine& m) { m.temp.set(m.machine.win("Temp/missing")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::FreshMachine machine;
    SignInMachine sign_in{machine};
    // A former value that must survive. Old entries are removed only once the task exists, so a
    // failed task does not cost the user a working entry.
    ASSERT_TRUE(write_run_value("Tovik", "C:\\Old\\tovik.exe"));
    // Must come after SignInMachine is built, because its constructor sets the TEMP that the
    // second case replaces.
    c.arrange(sign_in);

    autostart_set(true, sign_in.exe);

    EXPECT_THAT(sign_in.task_names(), IsEmpty());
    // The Run value holds a command line, so the path is wrapped in quotes to survive spaces.
    EXPECT_EQ(read_run_value("Larkspan"), "\"" + sign_in.exe + "\"");
    EXPECT_THAT(sign_in.run_values(), ElementsAre("Larkspan", "Tovik"));  // the former value stays
    // The recorded path belongs to the task, so without a task there must be none.
    EXPECT_EQ(sign_in.stored_exe(), std::nullopt);
    EXPECT_TRUE(autostart_registered());
  }
}

TEST_F(Autostart, OffRemovesTheTasksAndEveryRunValue) {
  autostart_set(true, sign_in.exe);
  sign_in.make_task("Velmoth");
  // Done after turning on, since that would have cleared the values again. Off then faces the
  // current task, a former task and all four Run values together.
  sign_in.seed_run_values();
  ASSERT_TRUE(autostart_registered());

  autostart_set(false, sign_in.exe);

  EXPECT_THAT(sign_in.task_names(), IsEmpty());
  EXPECT_THAT(sign_in.run_values(), IsEmpty());
  EXPECT_FALSE(autostart_registered());
}

TEST_F(Autostart, HasUninstallerLooksForAFileBesideTheExe) {
  // A folder with the uninstaller's name must not pass for the file.
  std::filesystem::create_directories(machine.host("Folder/uninstall.exe"));
  EXPECT_TRUE(has_uninstaller(sign_in.exe));
  EXPECT_FALSE(has_uninstaller(machine.win("Elsewhere/velmoth.exe")));
  EXPECT_FALSE(has_uninstaller(machine.win("Folder/velmoth.exe")));  // a folder of that name
}

// Each case on a machine of its own.
TEST(AutostartHeal, MovesOldEntriesAndFollowsTheExe) {
  struct Case {
    const char* what;
    std::function<void(SignInMachine&)> arrange;
    // What heal returns for the case: the message for the repair it made.
    std::optional<std::string_view> message;
  };
  // In the second row both a former task and the Run value are present, and the Run value's
  // message is the one expected. A task without a recorded exe is treated like one that points
  // elsewhere, because nothing shows that it starts this exe.
  const Case cases[] = {
      {"a task from before the rename", [](SignInMachine& m) { m.make_task("Velmoth"); },
       kRenamedTaskMovedMessage},
      {"an older former task and the Run value",
       [](SignInMachine& m) {
         m.make_task("Brisleaf");
         write_run_value("Larkspan", m.exe);
       },
       kRunValueMovedMessage},
      {"the Run value alone", [](SignInMachine& m) { write_run_value("Larkspan", m.exe); },
       kRunValueMovedMessage},
      {"a task made for an exe since moved",
       [](SignInMachine&) { autostart_set(true, "C:\\Moved\\velmoth.exe"); }, kTaskRepointedMessage},
      {"a task without a recorded exe", [](SignInMachine& m) { m.make_task("Larkspan"); },
       kTaskRepointedMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::FreshMachine machine;
    SignInMachine sign_in{machine};
    c.arrange(sign_in);

    EXPECT_EQ(autostart_heal(sign_in.exe), c.message);

    EXPECT_THAT(sign_in.task_names(), ElementsAre("Larkspan"));
    EXPECT_THAT(sign_in.task_xml("Larkspan"), HasSubstr("<Command>" + sign_in.exe + "</Command>"));
    EXPECT_EQ(sign_in.stored_exe(), sign_in.exe);
    EXPECT_THAT(sign_in.run_values(), IsEmpty());
    // The repair must settle in one go; otherwise every start would rewrite the task and report it
    // again.
    EXPECT_EQ(autostart_heal(sign_in.exe), std::nullopt) << "a second start finds nothing to repair";
  }
}

// The copy counts as installed here, so the only reason to do nothing is that no entry exists.
// Heal must not turn on what the user has off.
TEST_F(Autostart, HealLeavesOffAsOff) {
  EXPECT_EQ(autostart_heal(sign_in.exe), std::nullopt);
  EXPECT_THAT(sign_in.task_names(), IsEmpty());
  EXPECT_THAT(sign_in.run_values(), IsEmpty());
}

TEST_F(Autostart, ACopyThatWasNotInstalledRepairsNothing) {
  // No uninstaller is created beside this path, so the copy counts as portable and must not take
  // over the entries of an installed one.
  const std::string portable = machine.win("Portable/velmoth.exe");
  // Comes before the two old entries below, because turning on would remove them.
  autostart_set(true, "C:\\Old\\velmoth.exe");
  sign_in.make_task("Velmoth");
  ASSERT_TRUE(write_run_value("Larkspan", "C:\\Old\\velmoth.exe"));
  const std::string before = sign_in.task_xml("Larkspan");

  EXPECT_EQ(autostart_heal(portable), std::nullopt);
  EXPECT_EQ(autostart_heal(""), std::nullopt);  // a path that could not be read

  EXPECT_THAT(sign_in.task_names(), ElementsAre("Larkspan", "Velmoth"));
  EXPECT_EQ(sign_in.task_xml("Larkspan"), before);
  EXPECT_EQ(read_run_value("Larkspan"), "\"C:\\Old\\velmoth.exe\"");
  EXPECT_EQ(sign_in.stored_exe(), "C:\\Old\\velmoth.exe");
}

// The commands, through the dispatcher, for the running executable (this test program).
class AutostartCommands : public test::CommandTest {
 protected:
  SignInMachine sign_in{machine};

  // Looks only for the notice's code, so its text and any other notices make no difference.
  bool notice_raised() {
    for (const auto& entry : services->status.snapshot())
      if (entry.notice.code == kAutostartNotice) return true;
    return false;
  }
};

TEST_F(AutostartCommands, OnAndOffRoundTrip) {
  // Raised beforehand so that its absence after the call proves that success clears it, and not
  // merely that nothing raised it. The same is done again before turning off.
  services->status.raise(kAutostartNotice, "");

  // The command answers with the resulting state, which is why turning off below returns false.
  EXPECT_EQ(test::json_of(call("set_autostart", {{"on", true}})), Json(true));
  EXPECT_FALSE(notice_raised());
  EXPECT_THAT(sign_in.task_xml("Larkspan"), HasSubstr("<Command>" + platform::own_exe_path() + "</Command>"));
  EXPECT_EQ(test::json_of(call("autostart")), Json(true));

  services->status.raise(kAutostartNotice, "");
  EXPECT_EQ(test::json_of(call("set_autostart", {{"on", false}})), Json(false));
  EXPECT_FALSE(notice_raised());
  EXPECT_THAT(sign_in.task_names(), IsEmpty());
  EXPECT_EQ(test::json_of(call("autostart")), Json(false));
}

TEST_F(AutostartCommands, OnFallsBackToTheRunValueWhenSchtasksRefuses) {
  // Stays in force for the whole test, so turning off has only the Run value to remove.
  platform::standin::schtasks_refuse_create(true);
  EXPECT_EQ(test::json_of(call("set_autostart", {{"on", true}})), Json(true));
  EXPECT_EQ(read_run_value("Larkspan"), "\"" + platform::own_exe_path() + "\"");
  EXPECT_EQ(test::json_of(call("autostart")), Json(true));
  // Falling back still reaches the state that was asked for, so it is no failure to report.
  EXPECT_FALSE(notice_raised());

  EXPECT_EQ(test::json_of(call("set_autostart", {{"on", false}})), Json(false));
  EXPECT_THAT(sign_in.run_values(), IsEmpty());
}

TEST_F(AutostartCommands, AStateThatCannotBeReachedRaisesTheNotice) {
  struct Case {
    const char* what;
    bool on;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"on: schtasks refuses and the Run value cannot be written", true,
       [this] {
         platform::standin::schtasks_refuse_create(true);
         // The fault hits the final rename of the registry file's write, so the fall-back fails as
         // well and neither entry is made.
         platform::standin::fail_next_machine_write(sign_in.registry_file(), "rename", EIO);
       }},
      {"off: the Run value cannot be deleted", false,
       [this] {
         // Written before the fault is armed; the other way round, this write would use up the
         // fault and the deletion would succeed.
         ASSERT_TRUE(write_run_value("Larkspan", "C:\\Old\\velmoth.exe"));
         platform::standin::fail_next_machine_write(sign_in.registry_file(), "rename", EIO);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(write_run_value("Tovik", "C:\\Old\\tovik.exe"));  // the registry file exists
    c.arrange();
    EXPECT_EQ(test::error_of(call("set_autostart", {{"on", c.on}})), kAutostartFailedText);
    EXPECT_TRUE(notice_raised());
    // After a failure the reported state must be the one that really holds: still off in the first
    // row, still on in the second.
    EXPECT_EQ(test::json_of(call("autostart")), Json(!c.on));
    // Otherwise the next row would find this row's notice and pass without raising its own.
    services->status.clear(kAutostartNotice);
    platform::standin::clear_machine_file_faults();
  }
}

TEST_F(AutostartCommands, OnMustBeABoolean) {
  EXPECT_EQ(test::error_of(call("set_autostart", Json::object())), missing_key_text("set_autostart", "on"));
  // The text "yes" must be refused and not read as true.
  EXPECT_THAT(test::error_of(call("set_autostart", {{"on", "yes"}})),
              HasSubstr(invalid_args_text("on", "set_autostart", "")));
  // Bad arguments have to be rejected before anything is changed, so neither a task nor a Run
  // value may exist.
  EXPECT_THAT(sign_in.task_names(), IsEmpty());
  EXPECT_FALSE(run_value_exists("Larkspan"));
}

}  // namespace
}  // namespace velmoth
