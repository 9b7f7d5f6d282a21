// The graphics reader of the statistics thread: the hardware adapters (listed once per make)
// and the performance counters of their engines and dedicated memory; of several adapters it
// reports the busiest. It owns no thread: the statistics thread makes, samples and drops it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "platform/perf_counters.hpp"

namespace velmoth {

// One reading: the chosen adapter's busiest engine in percent, its dedicated video memory in use
// and in all (bytes), and its description.
struct GpuStat {
  std::uint32_t pct = 0;
  std::uint64_t mem_used = 0;
  std::uint64_t mem_total = 0;
  std::string name;
  bool operator==(const GpuStat&) const = default;
};
// {pct, memUsed, memTotal, name}, in that order.
Json gpu_stat_json(const GpuStat& g);

struct GpuAdapter {
  std::string name;
  std::uint64_t luid = 0;  // high part * 2^32 + low part
  std::uint64_t mem_total = 0;
};

// The LUID in a counter instance name ("pid_1234_luid_0x00000000_0x0000C9E3_phys_0_eng_0_engtype_3D")
// and the rest after it ("phys_0_eng_0_engtype_3D"); nothing when the name has none, it has no
// rest, or a part is not "0x" and hexadecimal digits.
std::optional<std::pair<std::uint64_t, std::string>> instance_luid(std::string_view name);

// The busiest adapter of those that have readings: engine loads summed per engine over the
// processes (negative values count as 0), the adapter's load its largest engine total rounded
// and held within 0 to 100; ties go to more dedicated memory, then to the later adapter. Nothing
// when no adapter has a reading.
std::optional<GpuStat> choose_adapter(const std::vector<GpuAdapter>& adapters,
                                      const std::vector<platform::PdhItem>& engines,
                                      const std::vector<platform::PdhItem>& memory);

class GpuReader {
 public:
  enum class State { not_made, unavailable, ready };
  struct Unavailable {};
  struct NoResult {};
  using Sample = std::variant<Unavailable, NoResult, GpuStat>;

  GpuReader() = default;
  ~GpuReader() { drop(); }
  GpuReader(const GpuReader&) = delete;
  GpuReader& operator=(const GpuReader&) = delete;

  State state() const { return state_; }
  // Lists the adapters and opens the counters: ready, or unavailable when there is no hardware
  // adapter or the counters cannot be had. Only from not made.
  void make();
  // The reading at `now_ms`: collected at most once every 3.5 s (a younger result is answered
  // again); the first collection gives no result, since utilisation is a rate.
  Sample sample(std::uint64_t now_ms);
  // Forgets the last collection and result (a pause), keeping the query.
  void forget();
  // Closes the query and returns to not made.
  void drop();

 private:
  State state_ = State::not_made;
  std::vector<GpuAdapter> adapters_;
  platform::PdhQuery query_ = 0;
  platform::PdhCounter engines_ = 0;
  platform::PdhCounter memory_ = 0;
  std::optional<std::uint64_t> last_collection_;
  std::optional<GpuStat> last_result_;
};

}  // namespace velmoth
