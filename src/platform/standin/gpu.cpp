// The graphics adapters and their performance counters: the host's DRM cards where the kernel
// lists them, else a simulated adapter (gpu_control.hpp).
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>

#include "platform/dxgi.hpp"
#include "platform/perf_counters.hpp"
#include "platform/standin/gpu_control.hpp"

namespace velmoth::platform {
namespace {

// Both paths are matched exactly, including case and the (*) wildcard. Each is a view of a
// literal, so a counter can keep it for as long as the process runs.
constexpr std::string_view kEnginePath = "\\GPU Engine(*)\\Utilization Percentage";
constexpr std::string_view kMemoryPath = "\\GPU Adapter Memory(*)\\Dedicated Usage";

// The high half is cast to unsigned so that a negative value prints as eight hex digits without a
// minus sign. For example, (0, 0xC9E3) gives "luid_0x00000000_0x0000C9E3".
std::string luid_text(std::int32_t high, std::uint32_t low) {
  return fmt::format("luid_0x{:08X}_0x{:08X}", static_cast<std::uint32_t>(high), low);
}

// One reading of the machine. Counter items are tied to an adapter only by the LUID text inside
// their names, not by position, and an adapter may have no items at all.
struct Source {
  std::vector<DxgiAdapterDesc> adapters;
  std::vector<PdhItem> engines;
  std::vector<PdhItem> memory;
};

Source default_simulation() {
  Source s;
  DxgiAdapterDesc a;
  a.description = "Larkspan Simulated Graphics";
  a.luid_low = 0x0000C9E3;
  // The ull suffix makes the shift 64-bit: 4 << 30 is 4294967296 bytes (4 GiB), which does not fit
  // in 32 bits.
  a.dedicated_video_memory = 4ull << 30;
  s.adapters.push_back(a);
  const std::string luid = luid_text(0, a.luid_low);
  s.engines.push_back({fmt::format("pid_4_{}_phys_0_eng_0_engtype_3D", luid), kPDH_CSTATUS_VALID_DATA, 12.0});
  s.engines.push_back(
      {fmt::format("pid_4_{}_phys_0_eng_1_engtype_Copy", luid), kPDH_CSTATUS_VALID_DATA, 1.0});
  s.memory.push_back({luid + "_phys_0", kPDH_CSTATUS_VALID_DATA, 512.0 * 1024 * 1024});
  return s;
}

// The mutex guards every member. Factories, queries and counters draw handles from the single
// next_id sequence, so 0 is not handed out and a query and a counter do not share a number.
struct GpuState {
  std::mutex mutex;
  bool simulated_forced = false;
  Source simulation = default_simulation();
  bool fail_factory = false;
  // Empty means no fault; a stored 0 makes even the first adapter fail.
  std::optional<std::uint32_t> fail_adapters_from;
  std::uint64_t next_id = 1;
  // Each factory keeps the adapter list as it was at creation, so an enumeration under way does
  // not shift when the source changes.
  std::map<std::uint64_t, std::vector<DxgiAdapterDesc>> factories;
  struct Query {
    std::map<PdhCounter, std::string_view> counters;  // counter -> its path
    int collections = 0;
    std::vector<PdhItem> engines, memory;
  };
  std::map<PdhQuery, Query> queries;
  // Reverse index of Query::counters. Both maps must gain and lose a counter together, because
  // reading a counter looks it up with at(), which throws on a missing key.
  std::map<PdhCounter, PdhQuery> counter_query;
};
GpuState& state() {
  static GpuState s;
  return s;
}

// Gives none for a file that is missing or has no content, but an empty string when the first line
// is blank.
std::optional<std::string> read_line(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  return line;
}
std::optional<double> read_number(const std::filesystem::path& p) {
  auto line = read_line(p);
  if (!line) return std::nullopt;
  try {
    // std::stod throws on text that does not start with a number and on values out of range; both
    // become "no reading".
    return std::stod(*line);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The host's DRM cards (card0, card1, ...; not their connectors), in number order.
std::vector<std::filesystem::path> host_cards() {
  std::vector<std::pair<int, std::filesystem::path>> found;
  std::error_code ec;
  static const std::regex card(R"(card(\d+))");
  // With the error code, a missing directory gives an empty range instead of an exception, and the
  // empty result leads current_source to the simulation.
  for (const auto& e : std::filesystem::directory_iterator("/sys/class/drm", ec)) {
    std::smatch m;
    const std::string name = e.path().filename().string();
    if (std::regex_match(name, m, card) && std::filesystem::exists(e.path() / "device", ec))
      found.emplace_back(std::stoi(m[1].str()), e.path());
  }
  // Pairs sort by the parsed number first, so card2 comes before card10, which text order would
  // reverse.
  std::sort(found.begin(), found.end());
  std::vector<std::filesystem::path> cards;
  for (auto& f : found) cards.push_back(f.second);
  return cards;
}

// Host LUIDs count up from here by position in the sorted list, not by card number: card0 and
// card2 get 0x1000 and 0x1001.
constexpr std::uint32_t kHostLuidBase = 0x1000;

// What the host's cards say now: description from the product name, else the driver and ids;
// load from gpu_busy_percent and memory from mem_info_vram_* where the driver has them.
Source host_source(const std::vector<std::filesystem::path>& cards) {
  Source s;
  for (std::size_t i = 0; i < cards.size(); ++i) {
    const auto dev = cards[i] / "device";
    DxgiAdapterDesc a;
    a.luid_low = kHostLuidBase + static_cast<std::uint32_t>(i);
    if (auto product = read_line(dev / "product_name"); product && !product->empty()) {
      a.description = *product;
    } else {
      std::error_code ec;
      // The link's target ends in the driver's name. A failed read gives an empty name, so a card
      // with none of these files is described as "drm ?:?".
      const auto driver = std::filesystem::read_symlink(dev / "driver", ec).filename().string();
      a.description =
          fmt::format("{} {}:{}", driver.empty() ? "drm" : driver, read_line(dev / "vendor").value_or("?"),
                      read_line(dev / "device").value_or("?"));
    }
    if (auto total = read_number(dev / "mem_info_vram_total"))
      a.dedicated_video_memory = static_cast<std::uint64_t>(*total);
    const std::string luid = luid_text(0, a.luid_low);
    // A card without this file adds no engine item, rather than one that claims zero load.
    if (auto busy = read_number(dev / "gpu_busy_percent"))
      s.engines.push_back(
          {fmt::format("pid_0_{}_phys_0_eng_0_engtype_3D", luid), kPDH_CSTATUS_VALID_DATA, *busy});
    if (auto used = read_number(dev / "mem_info_vram_used"))
      s.memory.push_back({luid + "_phys_0", kPDH_CSTATUS_VALID_DATA, *used});
    s.adapters.push_back(std::move(a));
  }
  return s;
}

// Called with the state's lock held.
Source current_source(GpuState& st) {
  if (!st.simulated_forced)
    if (auto cards = host_cards(); !cards.empty()) return host_source(cards);
  return st.simulation;
}

}  // namespace

std::expected<DxgiFactory, HResult> create_dxgi_factory1() {
  auto& st = state();
  std::lock_guard lock(st.mutex);
  if (st.fail_factory) return std::unexpected(kE_FAIL);
  const std::uint64_t id = st.next_id++;
  // Later changes to the simulated adapters reach only factories created after them.
  st.factories[id] = current_source(st).adapters;
  return DxgiFactory{id};
}

std::expected<DxgiAdapterDesc, HResult> enum_adapter_desc1(const DxgiFactory& factory, std::uint32_t index) {
  auto& st = state();
  std::lock_guard lock(st.mutex);
  const auto it = st.factories.find(factory.id);
  if (it == st.factories.end()) return std::unexpected(kE_INVALIDARG);
  // Checked before the end of the list, so the fault also hides the normal "not found" ending.
  // With two adapters and a fault from 1, index 0 succeeds while 1 and 2 both give kE_FAIL.
  if (st.fail_adapters_from && index >= *st.fail_adapters_from) return std::unexpected(kE_FAIL);
  if (index >= it->second.size()) return std::unexpected(kDXGI_ERROR_NOT_FOUND);
  return it->second[index];
}

void release_dxgi_factory(const DxgiFactory& factory) {
  auto& st = state();
  std::lock_guard lock(st.mutex);
  st.factories.erase(factory.id);
}

std::expected<PdhQuery, PdhStatus> pdh_open_query() {
  auto& st = state();
  std::lock_guard lock(st.mutex);
  const PdhQuery id = st.next_id++;
  st.queries[id];
  return id;
}

// Stores the matching constant instead of the caller's view, whose text may be gone by the time
// the counter is read.
std::expected<PdhCounter, PdhStatus> pdh_add_english_counter(PdhQuery query, std::string_view path) {
  auto& st = state();
  std::lock_guard lock(st.mutex);
  const auto q = st.queries.find(query);
  if (q == st.queries.end()) return std::unexpected(kPDH_INVALID_HANDLE);
  std::string_view known;
  if (path == kEnginePath)
    known = kEnginePath;
  else if (path == kMemoryPath)
    known = kMemoryPath;
  else
    return std::unexpected(kPDH_CSTATUS_NO_OBJECT);
  const PdhCounter id = st.next_id++;
  q->second.counters[id] = known;
  st.counter_query[id] = query;
  return id;
}

// One collection refreshes both item lists from the same source reading, whichever counters were
// added, and replaces the previous items.
PdhStatus pdh_collect_query_data(PdhQuery query) {
  auto& st = state();
  std::lock_guard lock(st.mutex);
  const auto q = st.queries.find(query);
  if (q == st.queries.end()) return kPDH_INVALID_HANDLE;
  Source now = current_source(st);
  q->second.collections++;
  q->second.engines = std::move(now.engines);
  q->second.memory = std::move(now.memory);
  return kPDH_CSTATUS_VALID_DATA;
}

// Returns the items of the latest collection without averaging. Memory is a plain level and is
// readable after one collection; after that same collection an engine counter still gives
// kPDH_CSTATUS_INVALID_DATA.
std::expected<std::vector<PdhItem>, PdhStatus> pdh_get_formatted_counter_array(PdhCounter counter) {
  auto& st = state();
  std::lock_guard lock(st.mutex);
  const auto owner = st.counter_query.find(counter);
  if (owner == st.counter_query.end()) return std::unexpected(kPDH_INVALID_HANDLE);
  const auto& q = st.queries.at(owner->second);
  if (q.counters.at(counter) == kMemoryPath) {
    if (q.collections < 1) return std::unexpected(kPDH_CSTATUS_INVALID_DATA);
    return q.memory;
  }
  // Utilisation is a rate: it needs two collections.
  if (q.collections < 2) return std::unexpected(kPDH_CSTATUS_INVALID_DATA);
  return q.engines;
}

PdhStatus pdh_close_query(PdhQuery query) {
  auto& st = state();
  std::lock_guard lock(st.mutex);
  const auto q = st.queries.find(query);
  if (q == st.queries.end()) return kPDH_INVALID_HANDLE;
  // The reverse entries go first, while the query still lists its counters. A counter used after
  // the close is then reported as an invalid handle.
  for (const auto& [c, path] : q->second.counters) st.counter_query.erase(c);
  st.queries.erase(q);
  return kPDH_CSTATUS_VALID_DATA;
}

namespace standin {

// The simulated counter items stay as they were. Adapters with a LUID other than the default one
// match no items until set_simulated_gpu_counters supplies some.
void set_simulated_adapters(std::vector<DxgiAdapterDesc> adapters) {
  auto& st = state();
  std::lock_guard lock(st.mutex);
  st.simulated_forced = true;
  st.simulation.adapters = std::move(adapters);
}

void set_simulated_gpu_counters(std::vector<PdhItem> engines, std::vector<PdhItem> memory) {
  auto& st = state();
  std::lock_guard lock(st.mutex);
  st.simulated_forced = true;
  st.simulation.engines = std::move(engines);
  st.simulation.memory = std::move(memory);
}

// Factories that already exist keep enumerating.
void fail_dxgi_factory(bool fail) {
  auto& st = state();
  std::lock_guard lock(st.mutex);
  st.fail_factory = fail;
}

void fail_adapters_from(std::optional<std::uint32_t> index) {
  auto& st = state();
  std::lock_guard lock(st.mutex);
  st.fail_adapters_from = index;
}

// Open factories and queries survive, and next_id is not rewound, so old handles are not issued
// again.
void reset_gpu_simulation() {
  auto& st = state();
  std::lock_guard lock(st.mutex);
  st.simulated_forced = false;
  st.simulation = default_simulation();
  st.fail_factory = false;
  st.fail_adapters_from.reset();
}

bool gpu_from_host() {
  auto& st = state();
  std::lock_guard lock(st.mutex);
  return !st.simulated_forced && !host_cards().empty();
}

}  // namespace standin
}  // namespace velmoth::platform
