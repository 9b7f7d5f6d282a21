// Test controls of the stand-in recycle bins: how often the totals were asked for, and faults.
#pragma once

#include <cstddef>

namespace velmoth::platform::standin {

// SHQueryRecycleBinW calls so far (successful or not).
std::size_t recycle_bin_queries();
// The next SHQueryRecycleBinW / SHEmptyRecycleBinW calls fail with E_FAIL while set.
void fail_recycle_bin_query(bool fails);
void fail_recycle_bin_empty(bool fails);

}  // namespace velmoth::platform::standin
