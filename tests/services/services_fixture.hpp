// A fresh stand-in machine with a home folder of its own (USERPROFILE) and no CODEX_HOME, and
// helpers that write the files other programs leave there: JSON written through a temporary
// file and a rename (as the status line writes), files with a chosen modification time.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/env.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth::test {

class ServicesTest : public StandinTest {
 protected:
  ServicesTest() {
    std::filesystem::create_directories(machine.host("home"));
    platform::set_env("USERPROFILE", machine.host("home"));
    platform::unset_env("CODEX_HOME");
    platform::init_environment();
  }

  // Writes `text` at `relative` (under the test folder), through a temporary file and a rename.
  std::string put(const std::string& relative, const std::string& text) {
    const std::filesystem::path path = machine.host(relative);
    std::filesystem::create_directories(path.parent_path());
    const auto tmp = path.string() + ".writing";
    {
      std::ofstream out(tmp, std::ios::binary);
      out << text;
    }
    std::filesystem::rename(tmp, path);
    return path.string();
  }
  // The same, last written `age` ago.
  std::string put_aged(const std::string& relative, const std::string& text, std::chrono::seconds age) {
    auto path = put(relative, text);
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - age);
    return path;
  }
  std::string read(const std::string& relative) const {
    std::ifstream in(machine.host(relative), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  bool exists(const std::string& relative) const { return std::filesystem::exists(machine.host(relative)); }
  std::string data_rel(const std::string& name) const { return "AppData/Roaming/VelMoth/" + name; }
};

inline std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}
inline std::int64_t wall_secs() { return wall_ms() / 1000; }

}  // namespace velmoth::test
