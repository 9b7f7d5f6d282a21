// Control of the stand-in search index, for tests: the index stopped (as when the Windows
// Search service is not running), a gate that holds every reader before its next row, and the
// SQL texts the index was asked to run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/search_index.hpp"

namespace velmoth::platform::standin {

// Every data source fails to initialise with `code` until the index is started again.
void stop_search_index(HResult code);
void start_search_index();

// While held, each GetNextRows waits at the gate until it is released.
void hold_search_rows();
void release_search_rows();
// Waits until `count` readers wait at the held gate; false when that has not happened within
// 10 s.
bool wait_for_held_search_readers(std::size_t count);

// The command texts executed since the last clear, oldest first.
std::vector<std::string> executed_search_commands();
void clear_executed_search_commands();

}  // namespace velmoth::platform::standin
