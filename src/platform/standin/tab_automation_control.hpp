// Test and desk control of the stand-in's UI Automation of tab items (platform/tab_automation.hpp):
// the tab items a window shows, the selections made through Select, and the faults.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win_types.hpp"

namespace velmoth::platform::standin {

struct TabItemsView {
  std::vector<std::string> names;  // in tree order
  std::optional<std::size_t> selected;
  std::vector<std::size_t> selects;  // every Select, oldest first
};
// Gives the window these tab items (replacing earlier ones and their record); an empty list
// takes them away.
void set_tab_items(Hwnd hwnd, const std::vector<std::string>& names, std::optional<std::size_t> selected);
// The window's tab items; none when it has none.
std::optional<TabItemsView> tab_items(Hwnd hwnd);

// CoCreateInstance of the automation class fails with REGDB_E_CLASSNOTREG.
void fail_automation_class(bool fails);
// The object answers IUIAutomation only.
void drop_automation2(bool dropped);
// Every call after the object's creation takes this long (0: at once).
void set_automation_delay(std::chrono::milliseconds delay);
// Forgets every window's tab items and ends the faults.
void reset_tab_automation();

}  // namespace velmoth::platform::standin
