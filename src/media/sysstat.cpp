/*
 * Samples processor, memory, network, disks and graphics on one background thread and sends the
 * result to windows as an event. `watch` registers a window and starts the thread for the first
 * one; the thread removes windows that have closed and ends with the last watcher. Processor and
 * network figures are differences between two samples, so a first sample only serves as a
 * baseline. The registry, the notice counter and the last payload are shared under `mutex_`, while
 * sampling and sending run without it.
 */
#include "media/sysstat.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include "base/panic.hpp"
#include "core/core_services.hpp"
#include "core/events.hpp"
#include "core/runtime.hpp"
#include "media/idle.hpp"
#include "platform/env.hpp"
#include "platform/net_interfaces.hpp"
#include "platform/volumes.hpp"

namespace velmoth {
namespace {

// A tenth of 2^30 bytes, rounded down.
constexpr std::uint64_t kTenthGib = 107'374'182;
// Longer than the 300 ms minimum in `judge_sample`, so the sample after a baseline is normally old
// enough to send.
constexpr std::uint64_t kShortWaitMs = 400;
constexpr std::uint64_t kPauseWaitMs = 15'000;
constexpr std::uint64_t kDiskEveryMs = 60'000;
// Used only to ask the routing table which interface leads to the internet; nothing is sent there.
// Its four equal bytes read the same in either byte order.
constexpr std::uint32_t kBestInterfaceTarget = 0x08080808;  // 8.8.8.8

std::string upper(std::string s) {
  // `toupper` is undefined for negative values, hence the step through unsigned char.
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string system_drive() {
  auto drive = platform::get_env("SystemDrive");
  return drive ? *drive : "C:";
}

std::optional<NetReading> read_network() {
  const auto index = platform::get_best_interface(kBestInterfaceTarget);
  if (!index) return std::nullopt;
  const auto row = platform::get_if_entry2(*index);
  if (!row) return std::nullopt;
  return NetReading{row->index, row->in_octets, row->out_octets};
}

// The counter's growth; nothing when it fell further than a 32-bit wrap explains.
std::optional<std::uint64_t> counter_delta(std::uint64_t before, std::uint64_t now) {
  if (now >= before) return now - before;
  // A value above 32 bits cannot come from a 32-bit counter, so its fall is a reset and not a
  // wrap.
  if (before > 0xFFFFFFFFull) return std::nullopt;
  // From 4,294,967,000 to 500 the growth is 796. A result above 1 GiB is taken for a reset
  // instead.
  const std::uint64_t wrapped = now + (1ull << 32) - before;
  if (wrapped > 0x40000000ull) return std::nullopt;
  return wrapped;
}

// The differences in `cpu_percent` are unsigned, so a counter that went backwards would turn into
// a huge number there.
bool all_grew(const platform::SystemTimes& a, const platform::SystemTimes& b) {
  return b.idle >= a.idle && b.kernel >= a.kernel && b.user >= a.user;
}

}  // namespace

Json disk_space_json(const DiskSpace& d) {
  Json j = Json::object();
  j["path"] = d.path;
  j["free"] = d.free;
  j["total"] = d.total;
  return j;
}

Json sysstat_json(const SysStat& s) {
  Json j = Json::object();
  j["cpu"] = s.cpu;
  j["memPct"] = s.mem_pct;
  j["memUsed"] = s.mem_used;
  j["memTotal"] = s.mem_total;
  j["down"] = s.down;
  j["up"] = s.up;
  Json disks = Json::array();
  for (const auto& d : s.disks) disks.push_back(disk_space_json(d));
  j["disks"] = std::move(disks);
  // Null covers several cases: graphics not asked for, no result yet, or unavailable. `gpuNone`
  // marks the last one.
  j["gpu"] = s.gpu ? gpu_stat_json(*s.gpu) : Json(nullptr);
  j["gpuNone"] = s.gpu_none;
  return j;
}

// Rounds to the nearest step, so 161,061,273 bytes become 214,748,364 and one byte less becomes
// 107,374,182. Small movements vanish, which lets `thread_main` skip sending an equal payload.
std::uint64_t round_tenth_gib(std::uint64_t bytes) { return (bytes + kTenthGib / 2) / kTenthGib * kTenthGib; }

// Keeps two leading digits: 12,345 becomes 12,000, and 996 rounds up to 1,000. Values below 100
// stay exact.
std::uint64_t round_two_digits(std::uint64_t value) {
  if (value < 100) return value;
  std::uint64_t p = 1;
  while (value / p >= 100) p *= 10;
  return (value + p / 2) / p * p;
}

// Windows counts idle time within kernel time, so kernel plus user is already the whole. With
// growth of 800 kernel, 200 user and 600 idle, 400 of 1,000 were busy, which gives 40. No counter
// may be lower in `now` than in `before`; `judge_sample` checks this first.
std::uint32_t cpu_percent(const platform::SystemTimes& before, const platform::SystemTimes& now) {
  const std::uint64_t total = (now.kernel - before.kernel) + (now.user - before.user);
  if (total == 0) return 0;
  const std::uint64_t idle = now.idle - before.idle;
  const std::uint64_t busy = total > idle ? total - idle : 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>((busy * 100 + total / 2) / total, 100));
}

std::uint32_t memory_percent(std::uint64_t used, std::uint64_t total) {
  if (total == 0) return 0;
  // Adding half the total rounds to the nearest percent: 2 of 3 gives 67.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>((used * 100 + total / 2) / total, 100));
}

NetRates net_rates(const std::optional<NetReading>& before, const std::optional<NetReading>& now,
                   std::uint64_t elapsed_ms) {
  // Counters of two different interfaces cannot be compared, so a switch of network gives zero
  // rates for one round. The test on the time also prevents a division by zero.
  if (!before || !now || before->index != now->index || elapsed_ms == 0) return {};
  const auto in = counter_delta(before->in_octets, now->in_octets);
  const auto out = counter_delta(before->out_octets, now->out_octets);
  if (!in || !out) return {};
  // 2,469 bytes in 2,000 ms are 1,234 per second, shown as 1,200.
  return {round_two_digits(*in * 1000 / elapsed_ms), round_two_digits(*out * 1000 / elapsed_ms)};
}

// Decides what a sample is good for. `too_soon` leaves the earlier sample in place so that the gap
// can grow, while `baseline` makes this one the new starting point.
SampleUse judge_sample(const std::optional<std::pair<std::uint64_t, platform::SystemTimes>>& previous,
                       std::uint64_t now_ms, const platform::SystemTimes& now, std::uint64_t interval_ms) {
  if (!previous) return SampleUse::baseline;
  const auto& [then_ms, then] = *previous;
  const std::uint64_t elapsed = now_ms - then_ms;
  if (elapsed < 300) return SampleUse::too_soon;
  // With an interval of 2,000 ms, a gap above 6,000 ms starts over, since an average across it
  // would say little about now. Counters that did not advance at all would leave nothing to divide
  // by.
  if (elapsed > 3 * interval_ms || !all_grew(then, now) || now.kernel + now.user <= then.kernel + then.user)
    return SampleUse::baseline;
  return SampleUse::send;
}

// The low two bits hold a level of 1 or 2 and bit 4 asks for graphics, as `wishes_of` reads them.
// So 4 becomes 5, 7 becomes 6, and higher bits are dropped.
std::uint8_t watcher_entry(std::uint8_t mode) {
  std::uint8_t level = mode & 3;
  if (level == 0) level = 1;
  if (level == 3) level = 2;
  return static_cast<std::uint8_t>(level + (mode & 4));
}

std::vector<DiskSpace> read_disks(const std::string& system_drive) {
  std::vector<DiskSpace> disks;
  const std::uint32_t drives = platform::get_logical_drives();
  for (int i = 0; i < 26; ++i) {
    if (!(drives & (1u << i))) continue;
    const std::string root = std::string(1, static_cast<char>('A' + i)) + ":\\";
    // Removable and network drives are left out.
    if (platform::get_drive_type(root) != platform::kDRIVE_FIXED) continue;
    const auto space = platform::get_disk_free_space(root);
    if (!space || space->total == 0) continue;
    disks.push_back({root.substr(0, 2), space->free_to_caller, space->total});
  }
  const std::string first = upper(system_drive);
  // The system drive moves to the front and the others keep their letter order.
  std::stable_partition(disks.begin(), disks.end(),
                        [&](const DiskSpace& d) { return upper(d.path) == first; });
  return disks;
}

std::optional<DiskSpace> system_disk_free() {
  const std::string drive = system_drive();
  const auto space = platform::get_disk_free_space(drive + "\\");
  if (!space || space->total == 0) return std::nullopt;
  return DiskSpace{upper(drive), space->free_to_caller, space->total};
}

// ---- the registry and its thread ----

Sysstat::Sysstat(SysstatNeighbours neighbours, ServiceClock& clock)
    : neighbours_(std::move(neighbours)), clock_(clock) {}

Sysstat::~Sysstat() { stop(); }

// The thread copies the neighbours once per round under the same lock, so a replacement takes
// effect in the next round.
void Sysstat::set_neighbours(SysstatNeighbours neighbours) {
  std::lock_guard lock(mutex_);
  neighbours_ = std::move(neighbours);
}

namespace {

struct Wishes {
  std::optional<std::uint64_t> interval;  // none for an empty registry
  bool gpu = false;
  bool operator==(const Wishes&) const = default;
};
Wishes wishes_of(const std::map<std::string, std::uint8_t>& watchers) {
  Wishes w;
  if (watchers.empty()) return w;
  bool open_panel = false;
  for (const auto& [label, entry] : watchers) {
    open_panel = open_panel || (entry & 3) == 2;
    w.gpu = w.gpu || (entry & 4) != 0;
  }
  // One open panel is enough to set the faster pace for all watchers.
  w.interval = open_panel ? 2'000 : 5'000;
  return w;
}

}  // namespace

// Registers, changes or, with mode 0, removes one window, and answers with the last payload so
// that a new window need not wait for the next one. The thread keeps a pointer to `events`, which
// therefore must outlive it.
Json Sysstat::watch(const std::string& label, std::uint8_t mode, EventOutlet& events) {
  std::unique_lock lock(mutex_);
  const Wishes before = wishes_of(watchers_);
  if (mode != 0)
    watchers_[label] = watcher_entry(mode);
  else
    watchers_.erase(label);
  bool fresh_thread = false;
  if (!watchers_.empty() && !running_) {
    if (thread_.joinable()) thread_.join();  // an ended thread: it no longer takes the lock
    running_ = true;
    fresh_thread = true;
    // May still be set from an earlier `stop`.
    stop_ = false;
    auto started = spawn_thread("velmoth-sysstat", [this, out = &events] { thread_main(out); });
    if (started) {
      thread_ = std::move(*started);
    } else {
      running_ = false;
      // Taking the label out again leaves the registry empty, so the next `watch` tries to start
      // the thread once more.
      watchers_.erase(label);
    }
  }
  // A thread started here reads the wishes before its first wait; a notice would only wake it
  // early into a second baseline.
  const bool changed = !fresh_thread && !(wishes_of(watchers_) == before);
  lock.unlock();
  // A further window with the same needs does not cut the current wait short.
  if (changed) {
    std::lock_guard again(mutex_);
    ++notices_;
    cv_.notify_all();
  }
  std::lock_guard again(mutex_);
  return last_ ? *last_ : Json(nullptr);
}

void Sysstat::kick() {
  // The flag makes a thread that is busy sampling skip its next wait; the notice below wakes one
  // that is already waiting.
  kick_.store(true);
  std::lock_guard lock(mutex_);
  ++notices_;
  cv_.notify_all();
}

bool Sysstat::running() {
  std::lock_guard lock(mutex_);
  return running_;
}

bool Sysstat::await_no_thread(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return !running_; });
}

void Sysstat::stop() {
  std::thread ending;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    watchers_.clear();
    ++notices_;
    cv_.notify_all();
    // Moved out so that the join happens without the lock, which the thread itself needs in order
    // to see `stop_` and leave.
    ending = std::move(thread_);
  }
  if (ending.joinable()) ending.join();
  std::lock_guard lock(mutex_);
  running_ = false;
  // Cleared after the join, because a `send` still under way could otherwise store a payload
  // again.
  last_.reset();
}

void Sysstat::send(EventOutlet* events, const SysStat& payload) {
  const Json json = sysstat_json(payload);
  events->emit_to("top", "sysstat", json);
  for (const auto& label : events->labels())
    if (label.starts_with("top-")) events->emit_to(label, "sysstat", json);
  // Taken only after the events have gone out, so emitting does not hold up `watch`.
  std::lock_guard lock(mutex_);
  last_ = json;
}

// The locals declared here carry over from round to round and belong to this thread alone, so they
// need no lock. Since `last_sent` starts empty, a new thread always sends its first payload.
void Sysstat::thread_main(EventOutlet* events) {
  const std::uint64_t started = clock_.now_ms();
  std::uint64_t wait_ms = kShortWaitMs;
  std::optional<std::pair<std::uint64_t, platform::SystemTimes>> previous;
  std::optional<NetReading> previous_net;
  std::optional<std::uint64_t> disks_read_at;
  std::vector<DiskSpace> disks;
  GpuReader gpu;
  std::optional<SysStat> last_sent;

  for (;;) {
    std::unique_lock lock(mutex_);
    // 1. Wait, unless kicked.
    if (!watchers_.empty() && !stop_ && !kick_.exchange(false)) {
      // Comparing with the count taken under the lock tells a real notice from a spurious wakeup.
      const std::uint64_t seen = notices_;
      clock_.wait_for(lock, cv_, wait_ms, [&] { return notices_ != seen || stop_; });
    }
    kick_.store(false);
    if (stop_) return;
    // 2. Prune the windows that are gone.
    std::vector<std::string> labels;
    for (const auto& [label, entry] : watchers_) labels.push_back(label);
    const SysstatNeighbours neighbours = neighbours_;
    lock.unlock();
    const auto open_list = events->labels();
    const std::set<std::string> open(open_list.begin(), open_list.end());
    lock.lock();
    // Only labels copied before the unlock are checked, so a window that registered in the
    // meantime is not dropped for missing from the older list.
    for (const auto& label : labels)
      if (!open.contains(label)) watchers_.erase(label);
    const Wishes wish = wishes_of(watchers_);
    if (!wish.gpu) gpu.drop();
    // 3. End with the last watcher.
    if (watchers_.empty()) {
      // Set under the same lock as the test for an empty registry, so a `watch` that comes next
      // sees that it must start a new thread.
      running_ = false;
      last_.reset();
      cv_.notify_all();
      return;
    }
    lock.unlock();
    // 4. Pause while nobody could look.
    const bool away = (neighbours.display_off && neighbours.display_off()) ||
                      (neighbours.session_locked && neighbours.session_locked()) ||
                      (neighbours.vask_hidden && neighbours.vask_hidden()) ||
                      (neighbours.idle_ms && neighbours.idle_ms() >= kUserActiveBelowMs);
    if (away) {
      // The old sample is dropped, so the first round after the pause takes a new baseline instead
      // of averaging over the absence.
      previous.reset();
      gpu.forget();
      wait_ms = kPauseWaitMs;
      continue;
    }
    // 5.
    const std::uint64_t interval = *wish.interval;
    wait_ms = std::max<std::uint64_t>(interval, 2'000);
    samples_.fetch_add(1);
    // 6. Memory and processor.
    const auto memory = platform::global_memory_status();
    const auto times = platform::get_system_times();
    // The previous sample stays, and the next try comes after the normal wait.
    if (!memory || !times) continue;
    const std::uint64_t mem_total = memory->total_phys;
    const std::uint64_t mem_used = mem_total > memory->avail_phys ? mem_total - memory->avail_phys : 0;
    // 7. Network.
    const auto net = read_network();
    // 8. Graphics.
    GpuReader::Sample graphics = GpuReader::NoResult{};
    if (wish.gpu) {
      if (gpu.state() == GpuReader::State::not_made) gpu.make();
      graphics = gpu.sample(clock_.now_ms());
    }
    // 9. Disks, at most once a minute.
    const std::uint64_t now_clock = clock_.now_ms();
    // Runs before the baseline decision, so the list is already filled when the first payload is
    // built.
    if (!disks_read_at || now_clock - *disks_read_at >= kDiskEveryMs) {
      disks = read_disks(system_drive());
      disks_read_at = now_clock;
    }
    // 10. Baseline rules.
    const std::uint64_t now = now_clock - started;
    const SampleUse use = judge_sample(previous, now, *times, interval);
    if (use == SampleUse::too_soon) {
      wait_ms = kShortWaitMs;
      continue;
    }
    if (use == SampleUse::baseline) {
      previous = {now, *times};
      // Stored together with the processor times because `net_rates` uses the same elapsed time.
      previous_net = net;
      // Brings the first real payload after about 400 ms instead of a full interval.
      wait_ms = kShortWaitMs;
      continue;
    }
    // 11 to 14. The payload.
    SysStat s;
    s.cpu = cpu_percent(previous->second, *times);
    const NetRates rates = net_rates(previous_net, net, now - previous->first);
    s.mem_pct = memory_percent(mem_used, mem_total);
    s.mem_used = round_tenth_gib(mem_used);
    s.mem_total = round_tenth_gib(mem_total);
    s.down = rates.down;
    s.up = rates.up;
    s.disks = disks;
    if (wish.gpu) {
      if (const auto* g = std::get_if<GpuStat>(&graphics)) {
        GpuStat rounded = *g;
        rounded.mem_used = round_tenth_gib(rounded.mem_used);
        rounded.mem_total = round_tenth_gib(rounded.mem_total);
        s.gpu = std::move(rounded);
      }
      s.gpu_none = std::holds_alternative<GpuReader::Unavailable>(graphics);
    }
    // 15. Send when something changed.
    if (!last_sent || !(*last_sent == s)) {
      // The comparison works on rounded figures, so a quiet system causes few events.
      send(events, s);
      last_sent = std::move(s);
    }
    // 16.
    previous = {now, *times};
    // Moves on even when nothing was sent, so the next figures cover just the latest interval.
    previous_net = net;
  }
}

Sysstat& program_sysstat() {
  // Never deleted, so the destructor and its join do not run at program exit. The three empty
  // functions are skipped by the checks in `thread_main`.
  static Sysstat* stats = new Sysstat(SysstatNeighbours{[] { return idle_ms(); }, {}, {}, {}});
  return *stats;
}

void install_sysstat_commands(CommandHandlers& h, Sysstat& stats) {
  // The handler holds a reference, so `stats` must live as long as the handlers do.
  h.sysstat_watch = [&stats](Call& call, SysstatWatchArgs& a) -> Outcome {
    auto label = calling_window(call);
    if (!label) return std::unexpected(std::move(label.error()));
    return Answer(stats.watch(*label, a.mode, call.services().events));
  };
  h.disk_free = [](Call& call, DiskFreeArgs&) -> Outcome {
    // The disk query may block, so the reply handle moves to a worker that answers it when done,
    // and the handler returns at once.
    spawn_blocking([reply = std::make_shared<ReplyHandle>(call.take_reply())] {
      const auto disk = system_disk_free();
      reply->answer_json(disk ? disk_space_json(*disk) : Json(nullptr));
    });
    return Answer(Json(nullptr));
  };
}

}  // namespace velmoth
