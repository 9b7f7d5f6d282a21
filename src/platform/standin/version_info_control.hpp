// Control of the stand-in's version resources: which executables carry one and what it says.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velmoth::platform::standin {

struct VersionResource {
  // "\VarFileInfo\Translation": (language, code page) pairs in the file's order.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> translations;
  // FileDescription per language block ("040904b0" -> "Notes"), as UTF-8.
  std::map<std::string, std::string> descriptions;
};

// The executable at this Windows-form path carries `resource` (case of the path ignored).
void set_version_resource(const std::string& path, VersionResource resource);
void clear_version_resources();

}  // namespace velmoth::platform::standin
