// A benchmark's own user: a folder under /tmp holding the stand-in machine, the roaming and
// local data folders, the home folder and CODEX_HOME, named in the environment before the
// program reads its paths. The folder is removed when the home ends.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "platform/env.hpp"

namespace velmoth::bench {

struct BenchHome {
  std::filesystem::path root;

  // `name` tells whose folder it is ("larkspan-bench-<name>-<random>").
  explicit BenchHome(const std::string& name) {
    root = std::filesystem::path("/tmp") /
           ("larkspan-bench-" + name + "-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(root / "machine");
    std::filesystem::create_directories(root / "home");
    platform::set_env("LARKSPAN_STANDIN", (root / "machine").string());
    platform::set_env("APPDATA", (root / "roaming").string());
    platform::set_env("LOCALAPPDATA", (root / "local").string());
    platform::set_env("USERPROFILE", (root / "home").string());
    platform::set_env("CODEX_HOME", (root / "codex").string());
    platform::init_environment();
  }
  ~BenchHome() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  BenchHome(const BenchHome&) = delete;
  BenchHome& operator=(const BenchHome&) = delete;
};

}  // namespace velmoth::bench
