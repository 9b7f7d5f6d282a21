/*
 * Reduces per-process performance counter instances to one load figure per adapter and joins them
 * to the DXGI adapter list by LUID. A reader becomes ready only once hardware adapters, a query
 * and both counters exist; each sample then either repeats a recent result or collects, reads both
 * counter arrays and picks an adapter. State, handles and last result are plain members without a
 * lock, so calls on one reader must not overlap.
 */
#include "media/gpu.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "platform/dxgi.hpp"

namespace velmoth {
namespace {

constexpr std::uint64_t kCollectEveryMs = 3'500;

// Needs "0x" and at least one digit. The limit is on the value, not the length, so extra leading
// zeros pass; checking after each digit keeps v below 2^36, far from overflowing 64 bits.
std::optional<std::uint32_t> parse_hex32(std::string_view s) {
  if (s.size() < 3 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s.substr(2)) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return std::nullopt;
    v = v * 16 + static_cast<std::uint64_t>(d);
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

bool usable(const platform::PdhItem& item) {
  return item.status == platform::kPDH_CSTATUS_VALID_DATA || item.status == platform::kPDH_CSTATUS_NEW_DATA;
}

// A failed read becomes an empty list, which choose_adapter treats as no readings.
std::vector<platform::PdhItem> read_counter(platform::PdhCounter counter) {
  auto items = platform::pdh_get_formatted_counter_array(counter);
  if (!items) return {};
  return std::move(*items);
}

}  // namespace

Json gpu_stat_json(const GpuStat& g) {
  Json j = Json::object();
  j["pct"] = g.pct;
  j["memUsed"] = g.mem_used;
  j["memTotal"] = g.mem_total;
  j["name"] = g.name;
  return j;
}

std::optional<std::pair<std::uint64_t, std::string>> instance_luid(std::string_view name) {
  const auto at = name.find("luid_0x");
  if (at == std::string_view::npos) return std::nullopt;
  // Skips "luid_" but keeps the "0x" that parse_hex32 demands. From
  // "luid_0x00000000_0x0000C9E3_phys_0" come high 0, low 0xC9E3 and the rest "phys_0", so the LUID
  // is 51683.
  std::string_view rest = name.substr(at + 5);
  const auto first = rest.find('_');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = rest.find('_', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto high = parse_hex32(rest.substr(0, first));
  const auto low = parse_hex32(rest.substr(first + 1, second - first - 1));
  if (!high || !low) return std::nullopt;
  return std::pair{(static_cast<std::uint64_t>(*high) << 32) | *low, std::string(rest.substr(second + 1))};
}

std::optional<GpuStat> choose_adapter(const std::vector<GpuAdapter>& adapters,
                                      const std::vector<platform::PdhItem>& engines,
                                      const std::vector<platform::PdhItem>& memory) {
  std::map<std::pair<std::uint64_t, std::string>, double> engine_totals;
  for (const auto& item : engines) {
    const auto luid = instance_luid(item.name);
    if (!luid) continue;
    const auto cut = luid->second.find("_engtype_");
    // The process id stood before the LUID and is already gone, so the processes using one engine
    // share a key: 30 and 25 on "phys_0_eng_0" add up to 55.
    std::string engine = cut == std::string::npos ? luid->second : luid->second.substr(0, cut);
    engine_totals[{luid->first, std::move(engine)}] += std::max(item.value, 0.0);
  }
  std::map<std::uint64_t, double> memory_totals;
  for (const auto& item : memory)
    if (const auto luid = instance_luid(item.name)) memory_totals[luid->first] += std::max(item.value, 0.0);

  const GpuAdapter* chosen = nullptr;
  std::uint32_t chosen_load = 0;
  for (const auto& a : adapters) {
    // An adapter with a memory reading but no engine instance still takes part, with load 0.
    bool takes_part = memory_totals.contains(a.luid);
    double busiest = 0;
    for (const auto& [key, total] : engine_totals)
      if (key.first == a.luid) takes_part = true, busiest = std::max(busiest, total);
    if (!takes_part) continue;
    // Sums over processes can pass 100, so 130.4 becomes 100. Loads are compared after rounding:
    // 41.6 and 42.3 tie at 42, and memory decides.
    const auto load = static_cast<std::uint32_t>(std::clamp(std::round(busiest), 0.0, 100.0));
    if (!chosen || load > chosen_load || (load == chosen_load && a.mem_total >= chosen->mem_total)) {
      chosen = &a;
      chosen_load = load;
    }
  }
  if (!chosen) return std::nullopt;
  GpuStat g;
  g.pct = chosen_load;
  const auto mem = memory_totals.find(chosen->luid);
  if (mem != memory_totals.end()) {
    // As a double this bound is 2^64; converting a value that large to 64 bits would be undefined.
    g.mem_used = mem->second >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                                       : static_cast<std::uint64_t>(mem->second);
  }
  g.mem_total = chosen->mem_total;
  g.name = chosen->name;
  return g;
}

void GpuReader::make() {
  if (state_ != State::not_made) return;
  // Set first, so each early return below leaves the reader unavailable, and later calls do
  // nothing until drop().
  state_ = State::unavailable;
  const auto factory = platform::create_dxgi_factory1();
  if (!factory) return;
  std::vector<GpuAdapter> found;
  for (std::uint32_t i = 0;; ++i) {
    const auto desc = platform::enum_adapter_desc1(*factory, i);
    // The end of the list, or a failure that would answer the same for every later index.
    if (!desc) break;
    if (desc->flags & platform::kDXGI_ADAPTER_FLAG_SOFTWARE) continue;
    // Packs the LUID in the form instance_luid builds, so adapters and counter names match by
    // plain equality.
    found.push_back(
        {desc->description,
         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(desc->luid_high)) << 32) | desc->luid_low,
         desc->dedicated_video_memory});
  }
  platform::release_dxgi_factory(*factory);
  if (found.empty()) return;
  const auto query = platform::pdh_open_query();
  if (!query) return;
  const auto engines = platform::pdh_add_english_counter(*query, "\\GPU Engine(*)\\Utilization Percentage");
  const auto memory =
      engines ? platform::pdh_add_english_counter(*query, "\\GPU Adapter Memory(*)\\Dedicated Usage")
              : engines;
  if (!engines || !memory) {
    platform::pdh_close_query(*query);
    return;
  }
  // Members are filled only after everything succeeded; ready therefore implies an open query,
  // which is what drop() relies on.
  adapters_ = std::move(found);
  query_ = *query;
  engines_ = *engines;
  memory_ = *memory;
  last_collection_.reset();
  last_result_.reset();
  state_ = State::ready;
}

GpuReader::Sample GpuReader::sample(std::uint64_t now_ms) {
  if (state_ == State::unavailable) return Unavailable{};
  if (state_ != State::ready) return NoResult{};
  // Repeating needs a stored result: with one from 10,000 ms, 13,499 answers it again and 13,500
  // collects. After a call that gave no result, the next one collects whatever its age.
  if (last_result_ && last_collection_ && now_ms - *last_collection_ < kCollectEveryMs) return *last_result_;
  (void)platform::pdh_collect_query_data(query_);
  const bool first = !last_collection_;
  last_collection_ = now_ms;
  if (first) return NoResult{};
  auto engines = read_counter(engines_);
  auto memory = read_counter(memory_);
  std::erase_if(engines, [](const auto& i) { return !usable(i); });
  std::erase_if(memory, [](const auto& i) { return !usable(i); });
  last_result_ = choose_adapter(adapters_, engines, memory);
  if (!last_result_) return NoResult{};
  return *last_result_;
}

// The next sample only sets a new baseline, so no rate is averaged over the pause.
void GpuReader::forget() {
  last_collection_.reset();
  last_result_.reset();
}

void GpuReader::drop() {
  // Closing a PDH query also frees its counters, so their handles are just zeroed.
  if (state_ == State::ready) platform::pdh_close_query(query_);
  state_ = State::not_made;
  adapters_.clear();
  query_ = engines_ = memory_ = 0;
  forget();
}

}  // namespace velmoth
