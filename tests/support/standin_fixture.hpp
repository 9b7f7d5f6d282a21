// A fresh stand-in machine for each test: its own machine folder (LARKSPAN_STANDIN) and its own
// APPDATA and LOCALAPPDATA under one temporary folder, removed again at the end. Injected file
// faults, the data-folder choice and the damaged-files list are reset on both ends.
//
//   class StoreTest : public velmoth::test::StandinTest {};
//   TEST_F(StoreTest, X) { save_json(data_file("a.json"), "{}"); ... machine.host("...") }
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "core/data_folder.hpp"
#include "core/log.hpp"
#include "core/store.hpp"
#include "platform/env.hpp"
#include "platform/paths.hpp"
#include "platform/standin/files_control.hpp"
#include "platform/thread.hpp"

namespace velmoth::test {

class FreshMachine {
 public:
  FreshMachine() {
    std::random_device rd;
    std::ostringstream name;
    name << "larkspan-test-" << std::hex << rd() << rd();
    // Not temp_directory_path(): it reads TEMP, which holds a Windows-form path here.
    auto tmpdir = platform::get_env("TMPDIR");
    root_ = std::filesystem::path(tmpdir && tmpdir->starts_with('/') ? *tmpdir : "/tmp") / name.str();
    std::filesystem::create_directories(root_ / "machine");
    std::filesystem::create_directories(root_ / "AppData" / "Roaming");
    std::filesystem::create_directories(root_ / "AppData" / "Local");
    platform::set_env("LARKSPAN_STANDIN", (root_ / "machine").string());
    platform::set_env("APPDATA", (root_ / "AppData" / "Roaming").string());
    platform::set_env("LOCALAPPDATA", (root_ / "AppData" / "Local").string());
    for (const char* var : {"ProgramFiles", "ProgramData", "SystemRoot", "ComSpec", "CommonProgramFiles"})
      platform::unset_env(var);
    platform::install_thread_naming();  // as the program's start does
    platform::init_environment();       // turns the host paths above into C:\... form
    install_program_log();              // log lines go to the data folder's velmoth.log
    reset_process_state();
  }
  ~FreshMachine() {
    reset_process_state();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  FreshMachine(const FreshMachine&) = delete;
  FreshMachine& operator=(const FreshMachine&) = delete;

  // Host path of `relative` under the test's temporary folder.
  std::string host(const std::string& relative = "") const { return (root_ / relative).string(); }
  // Windows form of the same.
  std::string win(const std::string& relative = "") const {
    return platform::to_windows_path(host(relative));
  }
  // APPDATA's VelMoth folder (host path), which is the data folder unless a test says otherwise.
  std::string velmoth(const std::string& relative = "") const {
    return host("AppData/Roaming/VelMoth" + (relative.empty() ? "" : "/" + relative));
  }

 private:
  // Process-wide state that would leak from one test into the next.
  static void reset_process_state() {
    platform::standin::clear_file_faults();
    forget_data_folder_choice();
    for (const auto& path : damaged_files()) forget_damaged(path);
  }

  std::filesystem::path root_;
};

class StandinTest : public ::testing::Test {
 protected:
  FreshMachine machine;
};

// Small host-file helpers for checking what a test left on disk.
inline void write_host(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
inline std::string read_host(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline bool host_exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace velmoth::test
