// What must hold for any bytes found as a jump-list file: they give a list (often empty) and
// never a read past their end; every answered path has drive or network form; and the same
// bytes read as a bare DestList stream give pinned entries in pin order, none longer than the
// data could hold. Used by the libFuzzer target and replayed over the committed seeds.
#pragma once

#include <cctype>
#include <cstdint>
#include <span>
#include <string>

#include "apps/jump_list_reader.hpp"

namespace velmoth::fuzz {

// Empty when the property holds, else what went wrong.
inline std::string jump_list_property_failure(std::span<const std::uint8_t> bytes) {
  for (const auto& path : pinned_paths_from_file(bytes))
    if (path.size() < 2 ||
        !(path.starts_with("\\\\") || (std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')))
      return "a path of another form: " + path;
  const auto entries = parse_dest_list(bytes);
  std::size_t total = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].pin < 0) return "an unpinned entry was kept";
    if (i > 0 && entries[i - 1].pin > entries[i].pin) return "entries out of pin order";
    total += entries[i].path.size();
  }
  // A UTF-16 unit becomes at most 3 bytes of UTF-8.
  if (total > bytes.size() * 3 / 2) return "more path text than the data holds";
  return {};
}

}  // namespace velmoth::fuzz
