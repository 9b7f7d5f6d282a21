// What a broken or hostile program can leave where a file is expected: a pipe nobody writes
// to, a link to an endless device, a 200 MB file (sparse: no disk is spent) and a folder.
// A reader must answer each at once, with a bounded amount of memory.
//
//   for (const auto& kind : test::kPlantedKinds) { test::plant(path, kind.what); ... }
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace velmoth::test {

enum class Planted { Fifo, LinkToDevZero, Huge, Folder };

struct PlantedKind {
  const char* name;
  Planted what;
};

inline constexpr PlantedKind kPlantedKinds[] = {
    {"a FIFO", Planted::Fifo},
    {"a link to /dev/zero", Planted::LinkToDevZero},
    {"a 200 MB file", Planted::Huge},
    {"a folder", Planted::Folder},
};

inline constexpr std::uintmax_t kHugeFileBytes = 200ull << 20;

// Replaces whatever is at `path` (a host path) with `what`; its folder is made when missing.
inline void plant(const std::string& path, Planted what) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::remove_all(path, ec);
  fs::create_directories(fs::path(path).parent_path(), ec);
  switch (what) {
    case Planted::Fifo: ::mkfifo(path.c_str(), 0600); break;
    case Planted::LinkToDevZero: fs::create_symlink("/dev/zero", path, ec); break;
    case Planted::Huge:
      std::ofstream(path, std::ios::binary) << '{';
      fs::resize_file(path, kHugeFileBytes, ec);
      break;
    case Planted::Folder:
      fs::create_directories(path, ec);
      std::ofstream(path + "/inside.txt") << "kept";
      break;
  }
}

}  // namespace velmoth::test
