/*
 * Reports how much the bins hold, using the folders' listing as a fingerprint to decide whether
 * the shell must be asked again. A query takes the fingerprint, compares it with the stored one
 * under the lock, and on a mismatch asks the shell and stores fingerprint and totals together.
 * Emptying ends in the same query, so both commands answer with the same kind of summary.
 */
#include "quick/recycle_bin.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "platform/files.hpp"
#include "platform/recycle_bin.hpp"
#include "platform/volumes.hpp"

namespace velmoth {
namespace {

struct RecycleBinCache {
  std::mutex mutex;
  std::optional<std::vector<std::uint64_t>> signature;
  BinTotals totals;
};

// Allocated once and never freed, so it stays usable while other statics are destroyed at exit.
RecycleBinCache& cache() {
  static auto* c = new RecycleBinCache;
  return *c;
}

// One number per readable entry, by drive letter and then listing order. Names are left out, and
// an unreadable time counts as 0.
std::vector<std::uint64_t> bin_signature() {
  std::vector<std::uint64_t> out;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string root = std::string(1, letter) + ":\\";
    if (platform::get_drive_type(root) != platform::kDRIVE_FIXED) continue;
    const std::string folder = root + "$Recycle.Bin";
    auto entries = platform::list_folder(folder);
    if (!entries) continue;
    for (const auto& entry : *entries) {
      auto info = platform::file_info(folder + "\\" + entry.name);
      if (!info) continue;
      out.push_back(info->last_write_ms.value_or(0));
    }
  }
  return out;
}

// The quotient with `decimals` places, halves to the even neighbour.
std::string rounded(double value, int decimals) {
  const double scale = decimals == 0 ? 1.0 : 10.0;
  const double v = std::nearbyint(value * scale);  // the default rounding mode: to nearest, ties to even
  return decimals == 0 ? fmt::format("{:.0f}", v) : fmt::format("{:.1f}", v / scale);
}

}  // namespace

std::optional<BinTotals> recycle_bin_query() {
  // Taken before the shell is asked: if a bin changes in between, the stored fingerprint is the
  // older one, so the next query sees a difference and asks again. Taken afterwards, it could
  // vouch for outdated totals.
  auto signature = bin_signature();
  auto& c = cache();
  {
    std::lock_guard lock(c.mutex);
    // Two listings that both failed would be equal too, which is why empty ones are not trusted as
    // a match.
    if (c.signature && !c.signature->empty() && *c.signature == signature) return c.totals;
  }
  platform::ShQueryRbInfo info;
  if (!platform::succeeded(platform::sh_query_recycle_bin("", &info))) return std::nullopt;
  // Negative counts from the shell are raised to 0.
  BinTotals totals{std::max<std::int64_t>(info.num_items, 0), std::max<std::int64_t>(info.size_bytes, 0)};
  // The lock is not held during the shell call, so two callers may both ask; the later one to
  // finish sets the cache.
  std::lock_guard lock(c.mutex);
  c.signature = std::move(signature);
  c.totals = totals;
  return totals;
}

std::string byte_size_text(std::int64_t bytes) {
  const double b = static_cast<double>(bytes);
  if (bytes < 1000) return fmt::format("{} B", bytes);
  if (bytes < 1'000'000) return rounded(b / 1e3, 0) + " KB";
  if (bytes < 1'000'000'000) return rounded(b / 1e6, 0) + " MB";
  return rounded(b / 1e9, 1) + " GB";
}

std::string recycle_bin_text(const BinTotals& t) {
  if (t.items == 0) return "Empty";
  if (t.items == 1) return "1 item, " + byte_size_text(t.bytes);
  return fmt::format("{} items, {}", t.items, byte_size_text(t.bytes));
}

std::optional<std::string> quick_bin() {
  const auto totals = recycle_bin_query();
  if (!totals) return std::nullopt;
  return recycle_bin_text(*totals);
}

std::optional<std::string> quick_bin_empty() {
  constexpr std::uint32_t kFlags =
      platform::kSHERB_NOCONFIRMATION | platform::kSHERB_NOPROGRESSUI | platform::kSHERB_NOSOUND;
  if (!platform::succeeded(platform::sh_empty_recycle_bin(0, "", kFlags))) return std::nullopt;
  return quick_bin();
}

void reset_recycle_bin_cache() {
  std::lock_guard lock(cache().mutex);
  cache().signature.reset();
  cache().totals = {};
}

}  // namespace velmoth
