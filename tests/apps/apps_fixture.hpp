// What the apps tests share: a fresh machine whose ProgramData and APPDATA folders are the
// test's own, the apps commands served, and a writer of real shortcut files.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "apps/apps_commands.hpp"
#include "apps/taskbar_pins.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "core/log.hpp"
#include "platform/com.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/shell_link.hpp"
#include "platform/standin/apps_folder_control.hpp"
#include "support/command_fixture.hpp"

namespace velmoth::test {

// Gives the apps tests a machine of their own and the means to fill it. The constructor points
// ProgramData at the test's folder, empties the simulated Applications folder, installs the apps
// commands and redirects the log into memory; the destructor undoes this. Tests then place files
// with make_link and make_file under the menu and pin folders, call a command, and may search the
// captured lines with logged.
struct LinkSpec {
  // The tests fill these four by position, and all are strings, so a change of order would still
  // compile and silently swap their meaning.
  std::string target;
  std::string args;
  std::string aumid;
  std::string icon;
};

class AppsTest : public CommandTest {
 protected:
  AppsTest() {
    // The shell link objects made below are COM objects and need COM started on this thread.
    platform::co_initialize_ex(platform::kCOINIT_APARTMENTTHREADED);
    platform::set_env("ProgramData", machine.win("ProgramData"));
    platform::standin::set_apps_folder_items({});
    change_handlers([](CommandHandlers& h) { install_apps_commands(h); });
    // The sink holds a pointer to this fixture, so it must be replaced before the fixture goes
    // away.
    set_log_sink([this](std::string_view line) {
      std::lock_guard lock(log_mutex_);
      log_.emplace_back(line);
    });
  }
  ~AppsTest() override {
    // Comes first so that no later line is written into log_ once the members are destroyed.
    install_program_log();
    platform::unset_env("ProgramData");
    platform::standin::set_apps_folder_items({});
  }

  std::string common_menu() const {
    return machine.win("ProgramData") + "\\" + std::string(kStartMenuPrograms);
  }
  std::string user_menu() const { return env("APPDATA") + "\\" + std::string(kStartMenuPrograms); }
  std::string pinned() const { return env("APPDATA") + "\\" + std::string(kPinnedTaskbar); }
  static std::string env(const char* name) { return platform::get_env(name).value_or(""); }

  // A real shortcut file at `path` (Windows form; folders made as needed).
  static std::string make_link(const std::string& path, const LinkSpec& spec) {
    (void)platform::create_directories(platform::parent_path(path));
    auto link = platform::ShellLink::create();
    EXPECT_TRUE(link.has_value());
    link->set_path(to_utf16(spec.target));
    link->set_arguments(to_utf16(spec.args));
    if (!spec.icon.empty()) link->set_icon_location(to_utf16(spec.icon), 0);
    // Without an id the property is left unset, which is how a plain shortcut looks, and not
    // stored as an empty string.
    if (!spec.aumid.empty())
      link->set_value(platform::PKEY_AppUserModel_ID,
                      platform::PropVariant{platform::kVT_LPWSTR, to_utf16(spec.aumid), 0});
    EXPECT_EQ(link->save(path), platform::kS_OK);
    // Handed back so that a test can pass the same path on to a command.
    return path;
  }
  // The log lines so far that contain `part`.
  std::vector<std::string> logged(std::string_view part) {
    std::lock_guard lock(log_mutex_);
    std::vector<std::string> out;
    for (const auto& line : log_)
      if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
  }

  static void make_file(const std::string& path, const std::string& bytes = "") {
    (void)platform::create_directories(platform::parent_path(path));
    EXPECT_TRUE(platform::write_file(path, bytes).has_value());
  }

 private:
  // Guards log_, since a line may be logged from another thread while a test is reading.
  std::mutex log_mutex_;
  std::vector<std::string> log_;
};

}  // namespace velmoth::test
