/*
 * Answers UI Automation calls about tab items from one process-wide table instead of a real
 * automation service. The control functions at the end fill that table and set the faults; the
 * UiAutomation methods read it, and select_item writes selections back. Each call that reaches for
 * an element first passes State::wait_call, which plays out the set delay and the time-out, and
 * only then looks at the windows. One mutex guards the whole table, and wait_call has released it
 * by the time a method locks it again.
 */
#include "platform/tab_automation.hpp"

#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/standin/tab_automation_control.hpp"
#include "platform/window.hpp"

namespace velmoth::platform {
namespace {

struct Automation {
  std::mutex mutex;
  std::condition_variable reset;  // ends every delayed call at once
  // Counts resets. A waiting call compares it with the value it started from, so a spurious
  // wake-up does not end the wait early.
  std::uint64_t generation = 0;
  std::map<Hwnd, standin::TabItemsView> windows;
  bool class_fails = false;
  bool no_automation2 = false;
  std::chrono::milliseconds delay{0};
};

Automation& automation() {
  static Automation a;
  return a;
}

}  // namespace

// What one automation object keeps for itself. A default-made or moved-from object has none, and
// the methods answer that with kE_FAIL or kE_NOINTERFACE.
struct UiAutomation::State {
  bool automation2 = true;
  std::optional<std::chrono::milliseconds> timeout;  // the shorter of the two once set
  // A call takes the set delay; past the time-out it fails once the time-out has passed.
  HResult wait_call() const {
    Automation& a = automation();
    std::unique_lock lock(a.mutex);
    // Copied under the lock, so a delay changed during the wait affects later calls only.
    const auto delay = a.delay;
    if (delay.count() == 0) return kS_OK;
    // Decided before the wait: with a delay of 500 ms and a time-out of 200 ms the call waits 200
    // ms and fails, while equal values succeed. A reset cuts the wait short but does not change
    // this result.
    const bool times_out = timeout && *timeout < delay;
    const auto wait = times_out ? *timeout : delay;
    const auto generation = a.generation;
    a.reset.wait_for(lock, wait, [&] { return a.generation != generation; });
    return times_out ? kUIA_E_TIMEOUT : kS_OK;
  }
};

// Defined here, where State is complete, because destroying a held State needs its full
// definition.
UiAutomation::UiAutomation() = default;
UiAutomation::UiAutomation(UiAutomation&&) noexcept = default;
UiAutomation& UiAutomation::operator=(UiAutomation&&) noexcept = default;
UiAutomation::~UiAutomation() = default;

bool UiAutomation::has_automation2() const { return state_ && state_->automation2; }

HResult UiAutomation::set_connection_timeout(std::uint32_t ms) {
  if (!has_automation2()) return kE_NOINTERFACE;
  const std::chrono::milliseconds t(ms);
  // Both time-outs share this one field, and it can only shrink: 2000 followed by 5000 stays 2000.
  state_->timeout = state_->timeout ? std::min(*state_->timeout, t) : t;
  return kS_OK;
}

HResult UiAutomation::set_transaction_timeout(std::uint32_t ms) { return set_connection_timeout(ms); }

std::expected<UiElement, HResult> UiAutomation::element_from_handle(Hwnd hwnd) {
  if (!state_) return std::unexpected(kE_FAIL);
  if (HResult hr = state_->wait_call(); !succeeded(hr)) return std::unexpected(hr);
  if (!is_window(hwnd)) return std::unexpected(kUIA_E_ELEMENTNOTAVAILABLE);
  // Index -1 stands for the window itself; tab items count from 0.
  return UiElement{hwnd, -1};
}

std::expected<std::vector<UiElement>, HResult> UiAutomation::find_all_descendants(const UiElement& root,
                                                                                  std::int32_t property,
                                                                                  std::int32_t value) {
  if (!state_) return std::unexpected(kE_FAIL);
  if (HResult hr = state_->wait_call(); !succeeded(hr)) return std::unexpected(hr);
  // A tab item has nothing below it, so the search gives an empty list, not an error.
  if (root.index != -1) return std::vector<UiElement>{};
  if (!is_window(root.window)) return std::unexpected(kUIA_E_ELEMENTNOTAVAILABLE);
  std::vector<UiElement> out;
  // The one condition answered is "control type is tab item"; another property or value finds
  // nothing.
  if (property != kUIA_ControlTypePropertyId || value != kUIA_TabItemControlTypeId) return out;
  Automation& a = automation();
  std::lock_guard lock(a.mutex);
  auto it = a.windows.find(root.window);
  if (it == a.windows.end()) return out;
  for (std::size_t i = 0; i < it->second.names.size(); ++i)
    out.push_back(UiElement{root.window, static_cast<std::int32_t>(i)});
  return out;
}

std::expected<std::string, HResult> UiAutomation::current_name(const UiElement& element) {
  if (!state_) return std::unexpected(kE_FAIL);
  if (HResult hr = state_->wait_call(); !succeeded(hr)) return std::unexpected(hr);
  Automation& a = automation();
  std::lock_guard lock(a.mutex);
  auto it = a.windows.find(element.window);
  // Checked at each use, since the window's items may have been replaced or removed after the
  // element was found. An element is only a window and a position, so if its index still fits it
  // reads the new list.
  if (it == a.windows.end() || element.index < 0 ||
      static_cast<std::size_t>(element.index) >= it->second.names.size())
    return std::unexpected(kUIA_E_ELEMENTNOTAVAILABLE);
  return it->second.names[static_cast<std::size_t>(element.index)];
}

HResult UiAutomation::select_item(const UiElement& element) {
  if (!state_) return kE_FAIL;
  if (HResult hr = state_->wait_call(); !succeeded(hr)) return hr;
  Automation& a = automation();
  std::lock_guard lock(a.mutex);
  auto it = a.windows.find(element.window);
  if (it == a.windows.end() || element.index < 0 ||
      static_cast<std::size_t>(element.index) >= it->second.names.size())
    return kUIA_E_ELEMENTNOTAVAILABLE;
  it->second.selected = static_cast<std::size_t>(element.index);
  it->second.selects.push_back(static_cast<std::size_t>(element.index));
  return kS_OK;
}

std::expected<UiAutomation, HResult> create_ui_automation8() {
  if (!com_apartment()) return std::unexpected(kCO_E_NOTINITIALIZED);
  Automation& a = automation();
  std::lock_guard lock(a.mutex);
  if (a.class_fails) return std::unexpected(kREGDB_E_CLASSNOTREG);
  UiAutomation out;
  out.state_ = std::make_unique<UiAutomation::State>();
  // Fixed at creation: a later drop_automation2 leaves existing objects as they are.
  out.state_->automation2 = !a.no_automation2;
  return out;
}

namespace standin {

void set_tab_items(Hwnd hwnd, const std::vector<std::string>& names, std::optional<std::size_t> selected) {
  Automation& a = automation();
  std::lock_guard lock(a.mutex);
  if (names.empty()) {
    a.windows.erase(hwnd);
    return;
  }
  a.windows[hwnd] = TabItemsView{names, selected, {}};
}

std::optional<TabItemsView> tab_items(Hwnd hwnd) {
  Automation& a = automation();
  std::lock_guard lock(a.mutex);
  auto it = a.windows.find(hwnd);
  if (it == a.windows.end()) return std::nullopt;
  return it->second;
}

void fail_automation_class(bool fails) {
  std::lock_guard lock(automation().mutex);
  automation().class_fails = fails;
}

void drop_automation2(bool dropped) {
  std::lock_guard lock(automation().mutex);
  automation().no_automation2 = dropped;
}

void set_automation_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(automation().mutex);
  automation().delay = delay;
}

void reset_tab_automation() {
  Automation& a = automation();
  {
    std::lock_guard lock(a.mutex);
    a.windows.clear();
    a.class_fails = false;
    a.no_automation2 = false;
    a.delay = std::chrono::milliseconds(0);
    // Changed under the lock, together with the zeroed delay, so a call either sees the new
    // generation in its wait or starts after the reset and does not wait.
    ++a.generation;
  }
  a.reset.notify_all();
}

}  // namespace standin
}  // namespace velmoth::platform
