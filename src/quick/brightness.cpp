/*
 * Reads and sets screen brightness as a percentage, through WMI or through the monitor calls on
 * the primary display. brightness_read picks the method and records it in a shared atomic, which
 * the applier thread consults when it writes. brightness_store only notes the value and makes sure
 * an applier runs; that thread waits until values stop arriving, applies the newest and ends when
 * nothing waits. Where both mutexes are held, the applier's is taken before the request's.
 */
#include "quick/brightness.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "base/log.hpp"
#include "base/panic.hpp"
#include "core/com_workers.hpp"
#include "media/wmi_steps.hpp"
#include "platform/display.hpp"
#include "platform/monitor_config.hpp"

namespace velmoth {
namespace {

constexpr std::uint64_t kSettleMs = 100;

struct BrightnessRequest {
  std::mutex mutex;
  std::uint32_t value = 0;
  std::optional<std::uint64_t> last;  // ms on the clock; empty: nothing waits
};

struct Applier {
  std::mutex mutex;
  bool running = false;
};

// Never freed: the applier thread is detached and may still use this state while the process's
// static objects are being destroyed.
BrightnessRequest& request() {
  static auto* r = new BrightnessRequest;
  return *r;
}

Applier& applier() {
  static auto* a = new Applier;
  return *a;
}

ServiceClock* g_clock = nullptr;
BrightnessSpawner g_spawn;

ServiceClock& clock() { return g_clock ? *g_clock : steady_service_clock(); }

// Doubling keeps the halves in whole numbers: 100 over 8 is 12.5, and (200 + 8) / 16 gives 13. The
// denominator must not be zero.
std::uint32_t rounded_share(std::uint64_t numerator, std::uint64_t denominator) {
  // Non-negative: to the nearest whole number, halves away from zero.
  return static_cast<std::uint32_t>((numerator * 2 + denominator) / (denominator * 2));
}

// The physical monitors of the primary display, destroyed again when done.
struct PrimaryMonitors {
  std::vector<platform::PhysicalMonitor> list;
  PrimaryMonitors() {
    const auto monitor = platform::monitor_from_point({0, 0}, platform::kMONITOR_DEFAULTTOPRIMARY);
    const auto count = platform::get_number_of_physical_monitors(monitor);
    if (!count || *count == 0) return;
    if (auto got = platform::get_physical_monitors(monitor, *count)) list = std::move(*got);
  }
  ~PrimaryMonitors() {
    if (!list.empty()) platform::destroy_physical_monitors(list);
  }
  // A copy would destroy the same physical monitors a second time.
  PrimaryMonitors(const PrimaryMonitors&) = delete;
  PrimaryMonitors& operator=(const PrimaryMonitors&) = delete;
};

std::optional<std::uint32_t> ddc_read() {
  PrimaryMonitors monitors;
  for (const auto& m : monitors.list)
    if (auto b = platform::get_monitor_brightness(m)) return ddc_percent(b->minimum, b->current, b->maximum);
  return std::nullopt;
}

enum class WmiRead { value, timed_out, failed };

std::pair<WmiRead, std::uint32_t> wmi_read() {
  const auto services = wmi_connect();
  if (!services) return {WmiRead::failed, 0};
  const auto found = wmi_query(*services, "SELECT CurrentBrightness FROM WmiMonitorBrightness");
  if (found.end == WmiQueryEnd::timed_out) return {WmiRead::timed_out, 0};
  if (found.end != WmiQueryEnd::object) return {WmiRead::failed, 0};
  const auto v = found.object->get_integer("CurrentBrightness");
  if (!v || *v < 0 || *v > 0xFFFFFFFF) return {WmiRead::failed, 0};
  return {WmiRead::value, static_cast<std::uint32_t>(*v)};
}

// The mutex and condition variable are local, so nothing notifies them and only the clock ends the
// wait. A new store does not cut it short; the applier's loop checks the time again afterwards.
void sleep_on_clock(std::uint64_t ms) {
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock lock(m);
  clock().wait_for(lock, cv, ms, [] { return false; });
}

void brightness_set_thread() {
  platform::co_initialize_ex(platform::kCOINIT_MULTITHREADED);
  auto& r = request();
  for (;;) {
    std::unique_lock lock(r.mutex);
    if (!r.last) {
      // The applier's mutex must be taken first, so the request lock is given up and last is
      // checked again below. brightness_store writes its value before it looks at running: either
      // this thread sees the value, or the store finds running false and starts a new thread.
      lock.unlock();
      // Idle: end unless a value came in meanwhile.
      std::lock_guard flag(applier().mutex);
      std::lock_guard again(r.mutex);
      if (!r.last) {
        applier().running = false;
        return;
      }
      continue;
    }
    const std::uint64_t now = clock().now_ms();
    // Each store restarts the wait: with stores at 0, 40 and 90 ms, a wake-up at 100 finds 10
    // elapsed, sleeps 90 more and applies the last value at 190. A clock reading earlier than last
    // counts as 0 elapsed instead of wrapping.
    const std::uint64_t elapsed = now > *r.last ? now - *r.last : 0;
    if (elapsed < kSettleMs) {
      lock.unlock();
      sleep_on_clock(kSettleMs - elapsed);
      continue;
    }
    const std::uint32_t value = r.value;
    // Cleared before the slow write, so a store made during it sets last anew and gets its own
    // round.
    r.last.reset();
    lock.unlock();
    if (brightness_method().load() == kBrightWmi) {
      const auto answer = com_mta_wait([value] { return wmi_brightness_task(value); });
      // No answer or a time-out (1) returns the method to undecided, drops any waiting value and
      // ends this thread; the next store starts another. A plain failure (0) keeps the method.
      if (!answer || *answer == 1) {
        brightness_method().store(kBrightUndecided);
        std::lock_guard flag(applier().mutex);
        std::lock_guard again(r.mutex);
        r.last.reset();
        applier().running = false;
        return;
      }
    } else {
      ddc_brightness_set(value);
    }
  }
}

}  // namespace

std::atomic<std::uint8_t>& brightness_method() {
  static std::atomic<std::uint8_t> method{kBrightUndecided};
  return method;
}

std::uint32_t ddc_percent(std::uint32_t minimum, std::uint32_t current, std::uint32_t maximum) {
  // An empty range would divide by zero, and a reversed one would break clamp's precondition.
  if (minimum >= maximum) return 100;
  const std::uint32_t c = std::clamp(current, minimum, maximum);
  return rounded_share(std::uint64_t{c - minimum} * 100, maximum - minimum);
}

// The way back from ddc_percent: 50 percent of 20..80 is 20 + 30 = 50, and of 0..255 it is 127.5,
// rounded to 128.
std::uint32_t ddc_level(std::uint32_t minimum, std::uint32_t maximum, std::uint32_t percent) {
  if (minimum >= maximum) return minimum;
  return minimum +
         rounded_share(std::uint64_t{maximum - minimum} * std::min<std::uint32_t>(percent, 100), 100);
}

std::optional<std::uint32_t> brightness_read() {
  auto& method = brightness_method();
  const auto ddc = [&]() -> std::optional<std::uint32_t> {
    const auto v = ddc_read();
    method.store(v ? kBrightDdc : kBrightNoMethod);
    return v;
  };
  switch (method.load()) {
    case kBrightDdc: return ddc();
    case kBrightNoMethod: return std::nullopt;
    default: break;
  }
  const bool decided = method.load() == kBrightWmi;
  const auto [end, value] = wmi_read();
  if (end == WmiRead::value) {
    method.store(kBrightWmi);
    return value;
  }
  if (end == WmiRead::timed_out) {
    method.store(kBrightUndecided);
    return std::nullopt;
  }
  // Once WMI has been chosen, its failure does not fall back to DDC; from the undecided state it
  // does.
  if (decided) {
    method.store(kBrightNoMethod);
    return std::nullopt;
  }
  return ddc();
}

// Answers 2 when the method call succeeded, 1 when the query timed out and 0 for other failures.
std::uint8_t wmi_brightness_task(std::uint32_t value) {
  const auto services = wmi_connect();
  if (!services) return 0;
  const auto found = wmi_query(*services, "SELECT * FROM WmiMonitorBrightnessMethods");
  if (found.end == WmiQueryEnd::timed_out) return 1;
  if (found.end != WmiQueryEnd::object) return 0;
  const auto path = found.object->get_text("__PATH");
  if (!path) return 0;
  auto cls = services->get_object("WmiMonitorBrightnessMethods");
  if (!cls || !*cls) return 0;
  auto in_class = (*cls)->get_method_in("WmiSetBrightness");
  if (!in_class || !*in_class) return 0;
  auto params = (*in_class)->spawn_instance();
  if (!params || !*params) return 0;
  if (!platform::succeeded((*params)->put_unsigned("Timeout", 32, 0))) return 0;
  if (!platform::succeeded((*params)->put_unsigned("Brightness", 8, std::min<std::uint32_t>(value, 100))))
    return 0;
  return platform::succeeded(services->exec_method(*path, "WmiSetBrightness", **params)) ? 2 : 0;
}

// Stops at the first monitor that can be read and accepts the level, which is worked out from that
// monitor's own range.
void ddc_brightness_set(std::uint32_t value) {
  PrimaryMonitors monitors;
  for (const auto& m : monitors.list) {
    const auto b = platform::get_monitor_brightness(m);
    if (!b) continue;
    if (platform::set_monitor_brightness(m, ddc_level(b->minimum, b->maximum, value))) return;
  }
}

void brightness_store(std::uint32_t value) {
  {
    auto& r = request();
    std::lock_guard lock(r.mutex);
    r.value = value;
    r.last = clock().now_ms();
  }
  std::lock_guard flag(applier().mutex);
  if (applier().running) return;
  applier().running = true;
  const auto made = g_spawn ? g_spawn(brightness_set_thread) : [] -> std::expected<void, std::string> {
    auto thread = spawn_thread("velmoth-brightness", brightness_set_thread);
    if (!thread) return std::unexpected(thread.error());
    thread->detach();
    return {};
  }();
  if (made) return;
  // No thread: nothing will apply the value, so it is dropped rather than left waiting.
  applier().running = false;
  {
    std::lock_guard lock(request().mutex);
    request().last.reset();
  }
  log_line("brightness: the applier thread could not be started: " + made.error());
}

// No lock guards these two, so set them while no applier runs. The clock is not owned and must
// outlive its use. The spawner is called with the applier's mutex held, and the job locks that
// mutex before ending, so the spawner must not run it inline.
void set_brightness_seams(ServiceClock* clock_to_use, BrightnessSpawner spawn) {
  g_clock = clock_to_use;
  g_spawn = std::move(spawn);
}

bool brightness_applier_running() {
  std::lock_guard flag(applier().mutex);
  return applier().running;
}

}  // namespace velmoth
