// The shell's stand-in facilities: schtasks.exe, message boxes, known folders, the web-view
// runtime's version and the shell's "open".
#include "platform/shell.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "platform/known_folders.hpp"
#include "platform/message_box.hpp"
#include "platform/process.hpp"
#include "platform/standin/browser_install.hpp"
#include "platform/standin/browser_install_control.hpp"
#include "platform/standin/machine_file.hpp"
#include "platform/standin/machine_file_control.hpp"
#include "platform/standin/message_box_control.hpp"
#include "platform/standin/shell_control.hpp"
#include "platform/standin/system32.hpp"
#include "platform/webview_runtime.hpp"
#include "platform/wide_text.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using namespace platform;
using namespace platform::standin;

std::pair<int, std::string> run(const std::string& program, std::vector<std::string> args) {
  StartInfo info;
  info.program = program;
  info.args = std::move(args);
  info.std_out = StdHandle::Pipe;
  auto process = start_process(info);
  if (!process) return {-1, process.error()};
  auto out = process->stdout_pipe().read_all();
  process->wait();
  return {static_cast<int>(process->exit_code().value_or(255)), out.value_or("")};
}

// A definition as the sign-in task writes it: UTF-16LE with a byte-order mark.
std::string utf16_file(const std::string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t u : to_utf16(text)) bytes += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
  return bytes;
}

class ShellTest : public test::StandinTest {};

TEST_F(ShellTest, SchtasksKeepsTasksInTheMachineFolder) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Task version=\"1.2\">\n"
      "  <Actions Context=\"Author\"><Exec><Command>C:\\A &amp; "
      "B\\velmoth.exe</Command></Exec></Actions>\n</Task>\n";
  test::write_host(machine.host("task.xml"), utf16_file(xml));
  const std::string definition = machine.win("task.xml");

  // Found by its bare name, as the program starts it.
  EXPECT_EQ(run("schtasks.exe", {"/Query", "/TN", "Larkspan"}).first, 1);
  EXPECT_EQ(run("schtasks.exe", {"/Create", "/TN", "Larkspan", "/XML", definition, "/F"}).first, 0);
  EXPECT_TRUE(test::host_exists(machine.host("machine/Windows/System32/schtasks.exe")));
  EXPECT_EQ(run("schtasks.exe", {"/Query", "/TN", "larkspan"}).first, 0) << "names without case";
  const auto tasks = standin::scheduled_tasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].name, "Larkspan");
  EXPECT_EQ(tasks[0].xml, xml);

  EXPECT_EQ(run("schtasks.exe", {"/Create", "/TN", "Larkspan", "/XML", definition}).first, 1)
      << "exists, no /F";
  EXPECT_EQ(run("schtasks.exe", {"/Delete", "/TN", "Larkspan"}).first, 1) << "no /F: not confirmed";
  EXPECT_EQ(run("schtasks.exe", {"/Delete", "/TN", "Larkspan", "/F"}).first, 0);
  EXPECT_EQ(run("schtasks.exe", {"/Delete", "/TN", "Larkspan", "/F"}).first, 1);
  EXPECT_EQ(run("schtasks.exe", {"/Query", "/TN", "Larkspan"}).first, 1);

  standin::schtasks_refuse_create(true);
  EXPECT_EQ(run("schtasks.exe", {"/Create", "/TN", "Larkspan", "/XML", definition, "/F"}).first, 1);
  standin::schtasks_refuse_create(false);
  test::write_host(machine.host("bad.xml"), utf16_file("<Tas"));
  EXPECT_EQ(run("schtasks.exe", {"/Create", "/TN", "Larkspan", "/XML", machine.win("bad.xml"), "/F"}).first,
            1);
  EXPECT_EQ(run("schtasks.exe", {"/Create", "/TN", "Larkspan", "/XML", machine.win("none.xml"), "/F"}).first,
            1);
  EXPECT_TRUE(standin::scheduled_tasks().empty());
}

// A stored task that does not read as one is set aside and logged: it is not found, and a new
// task of that name is made beside the kept copy.
TEST_F(ShellTest, SchtasksSetsADamagedTaskAside) {
  std::filesystem::create_directories(machine.velmoth());  // where the log goes
  test::write_host(machine.host("task.xml"), "<Task version=\"1.2\"></Task>");
  const std::string stored = machine.host("machine/Windows/System32/Tasks/larkspan.xml");
  const char* damaged[] = {
      "",                      // empty
      "<Task></Task>",         // no name line
      "\n<Task></Task>",       // an empty name
      "Tovik\n<Task></Task>",  // another task's name
      "Larkspan\n<Tas",        // no Task element
  };
  for (std::size_t i = 0; i < std::size(damaged); ++i) {
    SCOPED_TRACE(damaged[i]);
    test::write_host(stored, damaged[i]);
    StartInfo query;
    query.program = "schtasks.exe";
    query.args = {"/Query", "/TN", "Larkspan"};
    query.std_err = StdHandle::Pipe;  // schtasks.exe logs to standard error: it has no log of its own
    auto process = start_process(query);
    ASSERT_TRUE(process) << process.error();
    const std::string err = process->stderr_pipe().read_all().value_or("");
    process->wait();
    EXPECT_EQ(process->exit_code(), 1u) << "not found";
    EXPECT_NE(err.find("larkspan.xml is damaged"), std::string::npos) << err;
    const std::string kept = stored + (i == 0 ? ".bad" : ".bad." + std::to_string(i));
    EXPECT_TRUE(test::host_exists(kept));
    EXPECT_EQ(test::read_host(kept), damaged[i]);

    EXPECT_EQ(run("schtasks.exe", {"/Create", "/TN", "Larkspan", "/XML", machine.win("task.xml")}).first, 0);
    ASSERT_EQ(standin::scheduled_tasks().size(), 1u);
    EXPECT_EQ(test::read_host(kept), damaged[i]) << "the new task keeps the damaged copy";
    ASSERT_EQ(run("schtasks.exe", {"/Delete", "/TN", "Larkspan", "/F"}).first, 0);
  }
  // Read by the program's side too, which logs to its own log.
  test::write_host(stored, "Tovik\n<Task></Task>");
  EXPECT_TRUE(standin::scheduled_tasks().empty());
  EXPECT_FALSE(test::host_exists(stored));
  EXPECT_NE(test::read_host(machine.velmoth("velmoth.log")).find("larkspan.xml is damaged"),
            std::string::npos);
}

// schtasks.exe without the store's lock changes nothing and says why.
TEST_F(ShellTest, SchtasksWithoutTheStoreLockFails) {
  test::write_host(machine.host("task.xml"), "<Task version=\"1.2\"></Task>");
  standin::set_machine_lock_wait(std::chrono::milliseconds(50));
  std::string out, err;
  {
    auto held = standin::MachineFileLock::take(machine.host("machine/Windows/System32/Tasks/.lock"),
                                               standin::MachineFileLock::Mode::Exclusive);
    ASSERT_TRUE(held);
    EXPECT_EQ(
        standin::schtasks_main({"/Create", "/TN", "Larkspan", "/XML", machine.win("task.xml")}, out, err), 1);
    EXPECT_NE(err.find("in use"), std::string::npos) << err;
  }
  standin::clear_machine_file_faults();
  EXPECT_TRUE(standin::scheduled_tasks().empty());
  EXPECT_EQ(standin::schtasks_main({"/Create", "/TN", "Larkspan", "/XML", machine.win("task.xml")}, out, err),
            0);
}

TEST_F(ShellTest, MessageBoxTakesScriptedOrDefaultAnswers) {
  standin::clear_message_boxes();
  EXPECT_EQ(message_box(0, "a", "Larkspan", kMB_OK | kMB_ICONWARNING), kIDOK);
  EXPECT_EQ(message_box(0, "b", "Larkspan", kMB_YESNO), kIDYES);
  EXPECT_EQ(message_box(0, "c", "Larkspan", kMB_YESNO | kMB_DEFBUTTON2), kIDNO);
  standin::script_message_box_answers({kIDNO});
  EXPECT_EQ(message_box(0, "d", "Larkspan", kMB_YESNO), kIDNO);
  EXPECT_EQ(message_box(0, "e", "Larkspan", kMB_YESNO), kIDYES) << "script used up";
  const auto shown = standin::shown_message_boxes();
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[3].text, "d");
  EXPECT_EQ(shown[3].answer, kIDNO);
  standin::clear_message_boxes();
}

TEST_F(ShellTest, AnotherProcessesBoxIsScriptedAndRecordedThroughTheMachineFolder) {
  standin::clear_message_boxes();
  standin::script_machine_message_box_answers({kIDNO});
  EXPECT_EQ(run(to_windows_path(WIN32_HELPER), {"msgbox", "Open the page now?"}),
            std::make_pair(0, std::string("7\n")));
  EXPECT_EQ(run(to_windows_path(WIN32_HELPER), {"msgbox", "Again?"}), std::make_pair(0, std::string("6\n")));
  const auto boxes = standin::machine_message_boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Open the page now?");
  EXPECT_EQ(boxes[0].caption, "Larkspan");
  EXPECT_EQ(boxes[0].type, kMB_YESNO | kMB_ICONWARNING);
  standin::clear_message_boxes();
}

// Scripted answers that are not button ids are set aside; the box gets its default button, and
// a log line of another form is skipped when the boxes are read back.
TEST_F(ShellTest, DamagedMachineAnswersAreSetAsideAndTheDefaultTaken) {
  standin::clear_message_boxes();
  test::write_host(machine.host("machine/message-box-answers"), "7\nno\n");
  EXPECT_EQ(message_box(0, "a", "Larkspan", kMB_YESNO), kIDYES);
  EXPECT_EQ(test::read_host(machine.host("machine/message-box-answers.bad")), "7\nno\n");
  std::ofstream(machine.host("machine/message-boxes.log"), std::ios::app)
      << R"({"text": 5, "caption": "x", "type": 4, "answer": 6})"
      << "\n";
  const auto boxes = standin::machine_message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "a");
  standin::clear_message_boxes();
}

TEST_F(ShellTest, KnownFoldersFollowTheEnvironment) {
  EXPECT_EQ(known_folder_path(KnownFolder::RoamingAppData), machine.win("AppData/Roaming"));
  EXPECT_EQ(known_folder_path(KnownFolder::Programs),
            machine.win("AppData/Roaming") + "\\Microsoft\\Windows\\Start Menu\\Programs");
  EXPECT_EQ(known_folder_path(KnownFolder::System), *get_env("SystemRoot") + "\\System32");
  EXPECT_TRUE(known_folder_path(KnownFolder::CommonPrograms)
                  .value_or("")
                  .ends_with("\\Microsoft\\Windows\\Start Menu\\Programs"));
  EXPECT_EQ(known_folder_path(KnownFolder::AppsFolder), std::unexpected(kE_FAIL));
}

// The version is read from the browser's binary once and then answered from the machine
// folder, until the binary changes; the binary is the browser's own, never a launcher script.
TEST_F(ShellTest, WebViewRuntimeVersionIsReadOnceFromTheBrowserBinary) {
  const std::string binary = machine.host("bin/chromium");
  const std::string runs = machine.host("runs.txt");
  const auto install = [&](const std::string& version) {
    test::write_host(binary, "#!/bin/sh\necho run >> '" + runs + "'\necho 'Chromium " + version + " '\n");
    std::filesystem::permissions(binary, std::filesystem::perms::owner_all);
  };
  const auto runs_so_far = [&] {
    const std::string text = std::filesystem::exists(runs) ? test::read_host(runs) : "";
    return std::count(text.begin(), text.end(), '\n');
  };
  install("111.0.1660.99");
  set_browser_binary(binary);
  EXPECT_EQ(webview_runtime_version(), "111.0.1660.99");
  EXPECT_EQ(webview_runtime_version(), "111.0.1660.99");
  EXPECT_EQ(runs_so_far(), 1) << "the second answer comes from the machine folder";

  // A damaged record, or a folder in its place, is passed over: the binary is asked again.
  test::write_host(machine.host("machine/webview-runtime.json"), "{not json");
  EXPECT_EQ(webview_runtime_version(), "111.0.1660.99");
  EXPECT_EQ(runs_so_far(), 2);
  EXPECT_EQ(webview_runtime_version(), "111.0.1660.99");
  EXPECT_EQ(runs_so_far(), 2);

  std::filesystem::remove(machine.host("machine/webview-runtime.json"));
  std::filesystem::create_directories(machine.host("machine/webview-runtime.json"));
  EXPECT_EQ(webview_runtime_version(), "111.0.1660.99");
  EXPECT_EQ(runs_so_far(), 3);
  std::filesystem::remove(machine.host("machine/webview-runtime.json"));

  install("120.0.6099.224");  // an update: another size and time
  EXPECT_EQ(webview_runtime_version(), "120.0.6099.224");
  EXPECT_EQ(runs_so_far(), 4);

  set_browser_binary(machine.host("bin/missing"));
  EXPECT_FALSE(webview_runtime_version().has_value()) << "no browser: the loader's error";
  set_browser_binary(std::nullopt);

  if (std::filesystem::exists("/usr/lib/chromium/chromium")) {
    EXPECT_EQ(browser_binary(), "/usr/lib/chromium/chromium") << "the binary, not /usr/bin's launcher script";
    const auto real = webview_runtime_version();
    ASSERT_TRUE(real.has_value()) << real.error();
    EXPECT_NE(real->find('.'), std::string::npos) << *real;
  }
}

TEST_F(ShellTest, ShellOpenOfAMissingPathNamesTheCode) {
  const std::string missing = machine.win("no such file.txt");
  EXPECT_EQ(platform::shell_open(missing), std::unexpected("ShellExecute " + missing + ": 2"));
  test::write_host(machine.host("there.txt"), "x");
  EXPECT_TRUE(platform::shell_open(machine.win("there.txt")).has_value());
}

}  // namespace
}  // namespace velmoth

namespace velmoth {
namespace {

// What one writer puts into the FIFO at `path` until it closes it; empty when no writer
// comes within half a minute.
std::string read_fifo(const std::string& path) {
  auto text = std::async(std::launch::async, [path] { return test::read_host(path); });
  if (text.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);  // ends the reader's wait
    if (fd >= 0) ::close(fd);
  }
  return text.get();
}

TEST_F(ShellTest, ShellExecuteStartsHostProgramsWithTheirParameters) {
  // A host program (seen as C:\...\record.exe): it writes its arguments, one a line, into a
  // FIFO, so the test reads exactly what it wrote by the time it ends.
  test::write_host(machine.host("bin/record"),
                   "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$0.out\"\n");
  std::filesystem::permissions(machine.host("bin/record"), std::filesystem::perms::owner_all);
  ASSERT_EQ(::mkfifo(machine.host("bin/record.out").c_str(), 0600), 0);
  const std::string program = machine.win("bin/record.exe");
  EXPECT_GT(shell_execute("open", program, R"(one "two words" three\"quoted "C:\dir\\")", 1), 32);
  EXPECT_EQ(read_fifo(machine.host("bin/record.out")), "one\ntwo words\nthree\"quoted\nC:\\dir\\\n");

  EXPECT_EQ(shell_execute("print", program, "", 1), kSE_ERR_NOASSOC);
  set_runas_refused(true);
  EXPECT_EQ(shell_execute("runas", program, "", 1), kERROR_ACCESS_DENIED);
  set_runas_refused(false);
  EXPECT_GT(shell_execute("runas", machine.win("bin"), "", 1), 32) << "a folder";
  const auto record = shell_executed();
  ASSERT_GE(record.size(), 4u);
  EXPECT_EQ(record[record.size() - 4].parameters, R"(one "two words" three\"quoted "C:\dir\\")");
  EXPECT_EQ(record[record.size() - 2].result, kERROR_ACCESS_DENIED);
}

}  // namespace
}  // namespace velmoth
