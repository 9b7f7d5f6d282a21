// Simulated WMI, as far as the brightness of a built-in screen goes: the namespace root\WMI
// with the classes WmiMonitorBrightness (CurrentBrightness) and WmiMonitorBrightnessEvent
// (Brightness). Other namespaces and queries fail.
#include <condition_variable>
#include <deque>
#include <mutex>

#include "base/text.hpp"
#include "platform/standin/desk/media_control.hpp"
#include "platform/wmi.hpp"

namespace velmoth::platform {
namespace {

constexpr HResult WBEM_E_INVALID_NAMESPACE = static_cast<HResult>(0x8004100E);
constexpr HResult WBEM_E_INVALID_CLASS = static_cast<HResult>(0x80041010);

struct BrightnessDesk {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<int> level;
  bool hang = false;
  bool ended = false;
  std::uint64_t generation = 0;  // reset count: streams of an earlier reset end
  std::deque<int> events;
  std::uint64_t events_taken = 0;
};

BrightnessDesk& bd() {
  static auto* k = new BrightnessDesk;
  return *k;
}

class LevelObject final : public WmiObject {
 public:
  LevelObject(std::string name, std::int64_t v) : name_(std::move(name)), v_(v) {}
  std::optional<std::int64_t> get_integer(std::string_view name) override {
    if (name == name_) return v_;
    return std::nullopt;
  }

 private:
  std::string name_;
  std::int64_t v_;
};

class QueryResult final : public WmiEnumerator {
 public:
  std::expected<std::shared_ptr<WmiObject>, HResult> next(std::chrono::milliseconds timeout) override {
    std::unique_lock l(bd().mu);
    if (bd().hang) {
      bd().cv.wait_for(l, timeout, [] { return !bd().hang; });
      if (bd().hang) return std::unexpected(WBEM_S_TIMEDOUT);
    }
    if (done_ || !bd().level) return std::shared_ptr<WmiObject>();
    done_ = true;
    return std::shared_ptr<WmiObject>(std::make_shared<LevelObject>("CurrentBrightness", *bd().level));
  }

 private:
  bool done_ = false;
};

class EventStream final : public WmiEnumerator {
 public:
  EventStream() {
    std::lock_guard l(bd().mu);
    generation_ = bd().generation;
  }
  std::expected<std::shared_ptr<WmiObject>, HResult> next(std::chrono::milliseconds timeout) override {
    std::unique_lock l(bd().mu);
    const auto ready = [&] { return !bd().events.empty() || bd().ended || bd().generation != generation_; };
    if (!bd().cv.wait_for(l, timeout, ready)) return std::unexpected(WBEM_S_TIMEDOUT);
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
  std::expected<std::shared_ptr<WmiEnumerator>, HResult> exec_query(std::string_view wql) override {
    if (ascii_lower(wql) != "select currentbrightness from wmimonitorbrightness")
      return std::unexpected(WBEM_E_INVALID_CLASS);
    return std::shared_ptr<WmiEnumerator>(std::make_shared<QueryResult>());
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

std::expected<std::unique_ptr<WmiServices>, HResult> wmi_connect_server(std::string_view name_space) {
  if (!com_apartment()) return std::unexpected(CO_E_NOTINITIALIZED);
  if (ascii_lower(name_space) != "root\\wmi") return std::unexpected(WBEM_E_INVALID_NAMESPACE);
  return std::unique_ptr<WmiServices>(std::make_unique<Services>());
}

namespace desk::brightness {

void set_builtin_screen(std::optional<int> level) {
  std::lock_guard l(bd().mu);
  bd().level = level;
}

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

void reset_brightness() {
  {
    std::lock_guard l(bd().mu);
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
