// The brightness slider: reading the built-in or primary display's brightness (WMI's
// WmiMonitorBrightness, else DDC/CI on the primary display's physical monitors), and applying
// slider values. The method that worked is kept for the process (brightness_method: 0 undecided,
// 1 WMI, 2 DDC/CI, 3 none). Values arrive on every slider movement; the applier thread
// velmoth-brightness applies only the newest one once none has come for 100 ms, then ends when
// nothing waits.
//
// Lock order: the applier flag's mutex before the request's mutex; quick_set_brightness never
// holds both. A WMI setting that times out (or whose job the MTA worker refuses) puts the method
// back to undecided, drops the waiting value and ends the applier.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "media/sysstat_clock.hpp"

namespace velmoth {

inline constexpr std::uint8_t kBrightUndecided = 0;
inline constexpr std::uint8_t kBrightWmi = 1;
inline constexpr std::uint8_t kBrightDdc = 2;
inline constexpr std::uint8_t kBrightNoMethod = 3;

std::atomic<std::uint8_t>& brightness_method();

// The percent of a physical monitor's reading: (clamped current - minimum) * 100 / range, to the
// nearest whole number, halves away from zero; 100 when minimum is not below maximum.
std::uint32_t ddc_percent(std::uint32_t minimum, std::uint32_t current, std::uint32_t maximum);
// The level for a percent (above 100 acts as 100), rounded the same way.
std::uint32_t ddc_level(std::uint32_t minimum, std::uint32_t maximum, std::uint32_t percent);

// The job of quick_brightness (on the MTA worker): the percent, or none; updates the method.
std::optional<std::uint32_t> brightness_read();
// WmiSetBrightness with min(value, 100): 2 done, 1 the query timed out, 0 failed.
std::uint8_t wmi_brightness_task(std::uint32_t value);
// SetMonitorBrightness on the first physical monitor of the primary display that takes it.
void ddc_brightness_set(std::uint32_t value);

// What quick_set_brightness does: stores the value and starts the applier when none runs.
// `spawn` starts the thread and lets it go (a detached velmoth-brightness unless a test gives
// another); when it fails the flag goes back to false and the value is dropped with a log line.
using BrightnessSpawner = std::function<std::expected<void, std::string>(std::function<void()>)>;
void brightness_store(std::uint32_t value);
void set_brightness_seams(ServiceClock* clock, BrightnessSpawner spawn);
// Whether an applier thread exists now.
bool brightness_applier_running();

}  // namespace velmoth
