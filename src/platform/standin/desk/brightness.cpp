// Simulated WMI, as far as the brightness of a built-in screen goes: the namespace root\WMI
// with the classes WmiMonitorBrightness (CurrentBrightness) and WmiMonitorBrightnessEvent
// (Brightness). Other namespaces and queries fail.
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "base/text.hpp"
#include "platform/monitor_config.hpp"
#include "platform/standin/desk/media_control.hpp"
#include "platform/wmi.hpp"

namespace velmoth::platform {
namespace {

constexpr HResult WBEM_E_INVALID_NAMESPACE = static_cast<HResult>(0x8004100E);
constexpr HResult WBEM_E_INVALID_CLASS = static_cast<HResult>(0x80041010);

// One mutex guards all of this state, and one condition variable serves every wait on it: hung
// queries, event streams and brightness_writes. Code that changes something a waiter tests must
// call notify_all, or the waiter sleeps until its timeout.
struct BrightnessDesk {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<int> level;
  bool hang = false;
  bool ended = false;
  std::uint64_t generation = 0;  // reset count: streams of an earlier reset end
  std::deque<int> events;
  std::uint64_t events_taken = 0;
  std::vector<int> writes;
  std::map<std::string, std::vector<desk::brightness::SimPhysicalMonitor>> physical;
  // The value is a lower-case device name and an index rather than a pointer, so replacing a
  // device's list cannot leave a handle dangling.
  std::map<std::uint64_t, std::pair<std::string, std::size_t>> handles;  // physical handle -> monitor
  std::uint64_t next_handle = 1;
};

// The desk is allocated once and never deleted, so a thread still waiting on it at process exit
// does not meet a destroyed mutex.
BrightnessDesk& bd() {
  static auto* k = new BrightnessDesk;
  return *k;
}

constexpr HResult WBEM_E_NOT_FOUND = static_cast<HResult>(0x80041002);
constexpr HResult WBEM_E_INVALID_PARAMETER = static_cast<HResult>(0x80041008);
// exec_method compares this path exactly, case included, so a caller should pass back the __PATH
// text it got from the methods query.
constexpr std::string_view kMethodsPath =
    "\\\\.\\root\\wmi:WmiMonitorBrightnessMethods.InstanceName=\"DISPLAY\\\\BUILTIN\\\\0_0\"";

// A result object or a spawned parameter instance: named integers and texts.
class SimObject final : public WmiObject {
 public:
  SimObject() = default;
  SimObject(std::string name, std::int64_t v) { ints_[std::move(name)] = v; }
  std::optional<std::int64_t> get_integer(std::string_view name) override {
    const auto it = ints_.find(std::string(name));
    if (it == ints_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> get_text(std::string_view name) override {
    const auto it = texts_.find(std::string(name));
    if (it == texts_.end()) return std::nullopt;
    return it->second;
  }
  // A value too wide for its type is refused rather than truncated: 255 fits in 8 bits, 256 does
  // not. Putting the same name twice keeps the later value.
  HResult put_unsigned(std::string_view name, unsigned bits, std::uint32_t value) override {
    if (bits != 8 && bits != 32) return WBEM_E_INVALID_PARAMETER;
    if (bits == 8 && value > 255) return WBEM_E_INVALID_PARAMETER;
    ints_[std::string(name)] = value;
    return kS_OK;
  }
  void set_text(std::string name, std::string v) { texts_[std::move(name)] = std::move(v); }

 private:
  std::map<std::string, std::int64_t> ints_;
  std::map<std::string, std::string> texts_;
};

using LevelObject = SimObject;

class SimClass final : public WmiClass {
 public:
  explicit SimClass(std::string name) : name_(std::move(name)) {}
  // The name is compared with a lower-case literal, which works because get_object passes it in
  // lower case. The parameter class returned here has no methods of its own; it serves for
  // spawn_instance, which starts with no values.
  std::expected<std::shared_ptr<WmiClass>, HResult> get_method_in(std::string_view method) override {
    if (name_ != "wmimonitorbrightnessmethods" || ascii_lower(method) != "wmisetbrightness")
      return std::unexpected(WBEM_E_NOT_FOUND);
    return std::shared_ptr<WmiClass>(std::make_shared<SimClass>("__parameters"));
  }
  std::expected<std::shared_ptr<WmiObject>, HResult> spawn_instance() override {
    return std::shared_ptr<WmiObject>(std::make_shared<SimObject>());
  }

 private:
  std::string name_;
};

class QueryResult final : public WmiEnumerator {
 public:
  // Yields at most one row, then a null object as the end marker. The level is read here rather
  // than when the query ran, so a change in between is seen.
  std::expected<std::shared_ptr<WmiObject>, HResult> next(std::chrono::milliseconds timeout) override {
    std::unique_lock l(bd().mu);
    if (bd().hang) {
      bd().cv.wait_for(l, timeout, [] { return !bd().hang; });
      // done_ is still false at this point, so a later call can still fetch the row.
      if (bd().hang) return std::unexpected(kWBEM_S_TIMEDOUT);
    }
    // Without a built-in screen the result is empty, not an error.
    if (done_ || !bd().level) return std::shared_ptr<WmiObject>();
    done_ = true;
    if (methods_) {
      auto o = std::make_shared<SimObject>();
      o->set_text("__PATH", std::string(kMethodsPath));
      return std::shared_ptr<WmiObject>(o);
    }
    return std::shared_ptr<WmiObject>(std::make_shared<LevelObject>("CurrentBrightness", *bd().level));
  }
  bool methods_ = false;

 private:
  bool done_ = false;
};

class EventStream final : public WmiEnumerator {
 public:
  // Remembering the current generation lets next() tell that a reset has happened since this
  // stream was opened.
  EventStream() {
    std::lock_guard l(bd().mu);
    generation_ = bd().generation;
  }
  // Waits for an event, an end or a reset. The queue is shared, so each event reaches only one
  // stream, and one queued before the stream opened is still delivered.
  std::expected<std::shared_ptr<WmiObject>, HResult> next(std::chrono::milliseconds timeout) override {
    std::unique_lock l(bd().mu);
    const auto ready = [&] { return !bd().events.empty() || bd().ended || bd().generation != generation_; };
    if (!bd().cv.wait_for(l, timeout, ready)) return std::unexpected(kWBEM_S_TIMEDOUT);
    // An end takes effect only once the queue is drained: with 40 and 70 queued and ended set, the
    // calls give 40, 70, then null. A reset ends the stream at once, even if newer events are
    // queued.
    if (bd().generation != generation_ || bd().events.empty()) return std::shared_ptr<WmiObject>();
    const int level = bd().events.front();
    bd().events.pop_front();
    ++bd().events_taken;
    bd().cv.notify_all();
    return std::shared_ptr<WmiObject>(std::make_shared<LevelObject>("Brightness", level));
  }

 private:
  std::uint64_t generation_ = 0;
};

class Services final : public WmiServices {
 public:
  // Apart from letter case the query text must match exactly; there is no WQL parsing, so even an
  // extra space gives an invalid class.
  std::expected<std::shared_ptr<WmiEnumerator>, HResult> exec_query(std::string_view wql) override {
    const std::string q = ascii_lower(wql);
    auto result = std::make_shared<QueryResult>();
    if (q == "select * from wmimonitorbrightnessmethods")
      result->methods_ = true;
    else if (q != "select currentbrightness from wmimonitorbrightness")
      return std::unexpected(WBEM_E_INVALID_CLASS);
    return std::shared_ptr<WmiEnumerator>(result);
  }
  std::expected<std::shared_ptr<WmiClass>, HResult> get_object(std::string_view class_name) override {
    if (ascii_lower(class_name) != "wmimonitorbrightnessmethods") return std::unexpected(WBEM_E_NOT_FOUND);
    return std::shared_ptr<WmiClass>(std::make_shared<SimClass>("wmimonitorbrightnessmethods"));
  }
  // WmiSetBrightness moves the built-in screen and raises its event, as a brightness key does.
  HResult exec_method(std::string_view object_path, std::string_view method, WmiObject& in_params) override {
    if (object_path != kMethodsPath || ascii_lower(method) != "wmisetbrightness") return WBEM_E_NOT_FOUND;
    const auto level = in_params.get_integer("Brightness");
    // Timeout must be present, but its value is not used.
    if (!level || !in_params.get_integer("Timeout")) return WBEM_E_INVALID_PARAMETER;
    {
      std::lock_guard l(bd().mu);
      if (!bd().level) return WBEM_E_NOT_FOUND;
      // Levels above 100 are capped, so 250 is stored, recorded and announced as 100.
      bd().level = static_cast<int>(std::min<std::int64_t>(*level, 100));
      bd().writes.push_back(*bd().level);
      bd().events.push_back(*bd().level);
    }
    bd().cv.notify_all();
    return kS_OK;
  }
  std::expected<std::shared_ptr<WmiEnumerator>, HResult> exec_notification_query(
      std::string_view wql) override {
    if (ascii_lower(wql) != "select * from wmimonitorbrightnessevent")
      return std::unexpected(WBEM_E_INVALID_CLASS);
    {
      std::lock_guard l(bd().mu);
      if (!bd().level) return std::unexpected(WBEM_E_INVALID_CLASS);
    }
    return std::shared_ptr<WmiEnumerator>(std::make_shared<EventStream>());
  }
};

}  // namespace

// The apartment is checked before the namespace, so a thread without COM gets that error even for
// a wrong name.
std::expected<std::unique_ptr<WmiServices>, HResult> wmi_connect_server(std::string_view name_space) {
  if (!com_apartment()) return std::unexpected(kCO_E_NOTINITIALIZED);
  if (ascii_lower(name_space) != "root\\wmi") return std::unexpected(WBEM_E_INVALID_NAMESPACE);
  return std::unique_ptr<WmiServices>(std::make_unique<Services>());
}

namespace {

std::optional<std::string> device_of(Hmonitor monitor) {
  auto info = get_monitor_info(monitor);
  if (!info) return std::nullopt;
  return ascii_lower(info->device);
}

// The caller must hold the mutex, and use the pointer only while holding it. An index past the end
// of a list that has since shrunk gives null.
desk::brightness::SimPhysicalMonitor* physical_of(std::uint64_t handle) {
  const auto it = bd().handles.find(handle);
  if (it == bd().handles.end()) return nullptr;
  auto& list = bd().physical[it->second.first];
  return it->second.second < list.size() ? &list[it->second.second] : nullptr;
}

}  // namespace

// A monitor whose device has no configured list counts as 0; nullopt means that its monitor info
// could not be read.
std::optional<std::uint32_t> get_number_of_physical_monitors(Hmonitor monitor) {
  const auto device = device_of(monitor);
  if (!device) return std::nullopt;
  std::lock_guard l(bd().mu);
  return static_cast<std::uint32_t>(bd().physical[*device].size());
}

// The count must equal the current list size. Every call issues new handles, even for the same
// screens: with two monitors the first call gives 1 and 2, the next 3 and 4.
std::optional<std::vector<PhysicalMonitor>> get_physical_monitors(Hmonitor monitor, std::uint32_t count) {
  const auto device = device_of(monitor);
  if (!device) return std::nullopt;
  std::lock_guard l(bd().mu);
  if (count != bd().physical[*device].size()) return std::nullopt;
  std::vector<PhysicalMonitor> out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t h = bd().next_handle++;
    bd().handles[h] = {*device, i};
    out.push_back({h});
  }
  return out;
}

std::optional<MonitorBrightness> get_monitor_brightness(const PhysicalMonitor& monitor) {
  std::lock_guard l(bd().mu);
  auto* m = physical_of(monitor.handle);
  if (!m || !m->answers) return std::nullopt;
  return MonitorBrightness{m->minimum, m->current, m->maximum};
}

// Unlike WmiSetBrightness, this raises no event and adds nothing to the recorded writes.
bool set_monitor_brightness(const PhysicalMonitor& monitor, std::uint32_t level) {
  std::lock_guard l(bd().mu);
  auto* m = physical_of(monitor.handle);
  if (!m || !m->answers) return false;
  m->current = level;
  return true;
}

// Unknown handles are ignored, and the result is true regardless.
bool destroy_physical_monitors(const std::vector<PhysicalMonitor>& monitors) {
  std::lock_guard l(bd().mu);
  for (const auto& m : monitors) bd().handles.erase(m.handle);
  return true;
}

namespace desk::brightness {

void set_builtin_screen(std::optional<int> level) {
  std::lock_guard l(bd().mu);
  bd().level = level;
}

// Only queues the event; the stored level stays, so a query still reports the old one unless
// set_builtin_screen is called too.
void brightness_event(int level) {
  {
    std::lock_guard l(bd().mu);
    bd().events.push_back(level);
  }
  bd().cv.notify_all();
}

void hang_brightness_query(bool hangs) {
  {
    std::lock_guard l(bd().mu);
    bd().hang = hangs;
  }
  bd().cv.notify_all();
}

void end_brightness_events() {
  {
    std::lock_guard l(bd().mu);
    bd().ended = true;
  }
  bd().cv.notify_all();
}

// Waits up to ten seconds for at least that many writes, then returns whatever has been recorded
// since the last reset, which may be fewer or more.
std::vector<int> brightness_writes(std::size_t count) {
  std::unique_lock l(bd().mu);
  bd().cv.wait_for(l, std::chrono::seconds(10), [&] { return bd().writes.size() >= count; });
  return bd().writes;
}

// Handles already issued for this device now refer to the new list by position.
void set_physical_monitors(const std::string& device, std::vector<SimPhysicalMonitor> monitors) {
  std::lock_guard l(bd().mu);
  bd().physical[ascii_lower(device)] = std::move(monitors);
}

std::vector<SimPhysicalMonitor> physical_monitors(const std::string& device) {
  std::lock_guard l(bd().mu);
  return bd().physical[ascii_lower(device)];
}

// next_handle keeps counting, so a handle from before the reset never matches a later one. Raising
// the generation and notifying makes waiting streams return their end marker.
void reset_brightness() {
  {
    std::lock_guard l(bd().mu);
    bd().writes.clear();
    bd().physical.clear();
    bd().handles.clear();
    bd().level.reset();
    bd().hang = false;
    bd().ended = false;
    bd().events.clear();
    ++bd().generation;
  }
  bd().cv.notify_all();
}

}  // namespace desk::brightness
}  // namespace velmoth::platform
