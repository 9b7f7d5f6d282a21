// The Recycle Bin tile's summary ("Empty", "1 item, 512 B", "3 items, 1.0 GB") and emptying
// every bin. The totals of all bins are cached and asked of Windows again only when the
// listing of some fixed drive's "$Recycle.Bin" folder changed (entries' last-write times, in
// order; an empty listing never counts as unchanged). Run on the STA worker.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmoth {

struct BinTotals {
  std::int64_t items = 0;
  std::int64_t bytes = 0;
};

// The totals, from the cache when no bin folder changed; none when Windows cannot tell.
std::optional<BinTotals> recycle_bin_query();
// "Empty" for no items, else "1 item, " or "N items, " and the size text.
std::string recycle_bin_text(const BinTotals& totals);
// Powers of 1000: "999 B", "2 KB", "1000 KB", "1 MB", "1.2 GB"; halves go to the even neighbour.
std::string byte_size_text(std::int64_t bytes);
// The summary, or none when the totals cannot be read.
std::optional<std::string> quick_bin();
// Empties every bin without confirmation, progress or sound, then the summary; none when
// emptying or the reading after it fails.
std::optional<std::string> quick_bin_empty();
// Forgets the cached totals (tests).
void reset_recycle_bin_cache();

}  // namespace velmoth
