// Test control of the stand-in's alternate data streams: what a stream of a file holds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmoth::platform::standin {

// The alternate data stream `stream` of the file at `path` as written with write_file_stream;
// none when there is none.
std::optional<std::string> read_file_stream(std::string_view path, std::string_view stream);

}  // namespace velmoth::platform::standin
