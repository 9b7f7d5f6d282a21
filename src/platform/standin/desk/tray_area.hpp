// The desk's notification area, as the rest of the desk calls it: Explorer's taskbar window
// taking WM_COPYDATA blocks, and the tray programs hearing "TaskbarCreated". Caller holds the
// desk lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/standin/desk/scenario.hpp"
#include "platform/standin/desk/state.hpp"

namespace velmoth::platform::desk {

// A WM_COPYDATA block sent to a window of a simulated program: Explorer's taskbar window reads
// tray and app-bar blocks and answers them; none for every other window.
std::optional<std::int64_t> foreign_copy_data(Desk& k, Hwnd to, std::uint64_t dw_data,
                                              std::span<const std::uint8_t> bytes);
// A message posted to a window of a simulated program: a tray program that hears
// "TaskbarCreated" adds its icons again (on the notification area's own thread).
void foreign_posted(Desk& k, Hwnd to, std::uint32_t msg);
// A scenario's start: the notification area forgets every program and Explorer's model, then
// each scenario icon's program gets its hidden owner window and its icon, which Explorer holds.
void apply_tray_scenario(Desk& k, const std::vector<ScenarioTrayIcon>& icons);
// SPI_GETSCREENREADER.
bool screen_reader_on_locked();

}  // namespace velmoth::platform::desk
