// Installing at exit: the verified installer is written privately, read back, compared and
// started from the held file with exactly "/P" "/UPDATE"; nothing runs when the exit is not a
// quit, while Windows shuts down, during a relaunch, or when the file changed.
#include "maint/install_at_exit.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "maint/release_check.hpp"
#include "maint/update_state.hpp"
#include "platform/paths.hpp"
#include "support/minisign_tool.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

namespace fs = std::filesystem;

// The fixture plays a whole exit without the real program: make_pending puts an update into the
// shared update state, quit describes the exit, and each test passes that to
// launch_pending_installer. The pending "installer" is a shell script, so what was started, and
// with which arguments, can be read from the file it leaves. The update state outlives a single
// test, which is why it is reset both before and after.
class InstallAtExitTest : public test::StandinTest {
 protected:
  void SetUp() override {
    reset_update_state();
    fs::create_directories(machine.velmoth());
    fs::create_directories(machine.host("temp"));
    // The script holds this path, so it must be set first. printf repeats its format for each
    // argument, so "/P" "/UPDATE" gives "/P|/UPDATE|", and the hash of the script's own file
    // follows on the same line.
    record_ = machine.host("ran.txt");
    // An installer that records its arguments and its own hash.
    installer_ = "#!/bin/sh\nprintf '%s|' \"$@\" > '" + record_ +
                 ".part'\nsha256sum < \"$0\" | cut -c1-64 >> '" + record_ + ".part'\nmv '" + record_ +
                 ".part' '" + record_ + "'\n";
  }
  void TearDown() override { reset_update_state(); }
  // No download or signature check runs here: the update goes straight into the state, with the
  // script as the installer's bytes.
  void make_pending(const std::string& version = "0.2.0") {
    auto state = lock_update_state();
    state->pending =
        PendingUpdate{FeedRelease{version, "0.1.0", std::nullopt, "", "", Json::object()}, installer_};
  }
  // Describes a plain quit; tests then change single fields. The callback captures the fixture, so
  // the result must not outlive it.
  InstallerExit quit() {
    InstallerExit e;
    e.user_quit = true;
    e.temp = machine.win("temp");
    e.stop_guard = [this] { ++guard_stops_; };
    return e;
  }
  // The installer's record once it has run (it writes the file whole, by a rename).
  std::string wait_for_record() {
    // The installer is a separate process, so its record may come after the launch returns. The
    // deadline keeps an installer that never starts from hanging the test.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(record_) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    return test::read_whole(record_);
  }
  std::vector<std::string> temp_entries() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(machine.host("temp")))
      out.push_back(e.path().filename().string());
    return out;
  }

  std::string record_;
  std::string installer_;
  int guard_stops_ = 0;
};

TEST_F(InstallAtExitTest, QuittingStartsTheVerifiedInstallerOnce) {
  make_pending();
  launch_pending_installer(quit());
  // Equal hashes show that the file that ran held exactly the pending bytes.
  EXPECT_EQ(wait_for_record(), "/P|/UPDATE|" + sha256_hex(installer_) + "\n");
  EXPECT_EQ(test::read_whole(machine.velmoth("update-attempt")), "0.2.0");
  EXPECT_EQ(guard_stops_, 1);
  const auto entries = temp_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(std::regex_match(entries[0], std::regex("VelMoth-update-[0-9a-f]{16}"))) << entries[0];
  struct stat folder {
  }, file{};
  ASSERT_EQ(::stat(machine.host("temp/" + entries[0]).c_str(), &folder), 0);
  ASSERT_EQ(::stat(machine.host("temp/" + entries[0] + "/VelMoth-setup.exe").c_str(), &file), 0);
  // The mask drops the file type bits. Only the owner may enter the folder or touch the file,
  // which needs its execute bit to start.
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(file.st_mode & 0777, 0700u);
  EXPECT_EQ(lock_update_state()->status, "");
}

TEST_F(InstallAtExitTest, RestartToUpdateStartsItToo) {
  make_pending();
  install_on_exit().store(true);
  InstallerExit e = quit();
  // With user_quit off, the install_on_exit flag alone must be enough.
  e.user_quit = false;
  launch_pending_installer(e);
  EXPECT_EQ(wait_for_record(), "/P|/UPDATE|" + sha256_hex(installer_) + "\n");
}

TEST_F(InstallAtExitTest, ExitsThatInstallNothing) {
  struct Case {
    const char* what;
    bool pending, shutting_down, relaunching, user_quit;
  };
  // The first two rows keep user_quit set, so only the named flag can stop the install.
  const Case cases[] = {
      {"Windows shuts down", true, true, false, true},
      {"the program restarts itself", true, false, true, true},
      {"an exit that is not a quit", true, false, false, false},
      {"nothing pending", false, false, false, true},
  };
  for (const auto& c : cases) {
    reset_update_state();
    if (c.pending) make_pending();
    InstallerExit e = quit();
    e.shutting_down = c.shutting_down;
    e.relaunching = c.relaunching;
    e.user_quit = c.user_quit;
    launch_pending_installer(e);
    EXPECT_FALSE(fs::exists(machine.velmoth("update-attempt"))) << c.what;
    EXPECT_TRUE(temp_entries().empty()) << c.what;
    EXPECT_EQ(guard_stops_, 0) << c.what;
  }
}

TEST_F(InstallAtExitTest, AnInstallerChangedOnDiskNeverRuns) {
  make_pending();
  InstallerExit e = quit();
  e.before_start = [](const std::string& path) {
    // Opening with in and out together keeps the old content: 18 bytes are overwritten at the
    // front and the length stays the same, so only a comparison of content can notice.
    std::ofstream(platform::to_host_path(path), std::ios::binary | std::ios::in | std::ios::out)
        << "#!/bin/sh\nexit 0 #";
  };
  launch_pending_installer(e);
  EXPECT_EQ(lock_update_state()->status, "error");
  EXPECT_EQ(lock_update_state()->error, "install failed");
  EXPECT_NE(test::read_whole(machine.velmoth("velmoth.log"))
                .find("update: installer not started: installer changed on disk"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(record_));
  // The record stays, so the next start tells the user.
  EXPECT_EQ(test::read_whole(machine.velmoth("update-attempt")), "0.2.0");
}

TEST_F(InstallAtExitTest, ForgettingAnAttemptEmptiesItsVersion) {
  std::ofstream(machine.velmoth("update-attempt")) << "0.2.0\nshown";
  {
    // The inner block gives the lock back before forget_install_attempt, which changes the same
    // state.
    auto state = lock_update_state();
    state->status = "error";
    state->error = "install failed";
    state->new_version = "0.2.0";
  }
  forget_install_attempt();
  EXPECT_FALSE(fs::exists(machine.velmoth("update-attempt")));
  auto state = lock_update_state();
  EXPECT_EQ(state->status, "");
  EXPECT_EQ(state->new_version, "");
}

TEST(InstallerFolder, NamesDiffer) {
  const std::string a = installer_folder_name(), b = installer_folder_name();
  EXPECT_TRUE(std::regex_match(a, std::regex("VelMoth-update-[0-9a-f]{16}"))) << a;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace velmoth
