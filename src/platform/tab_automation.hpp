// UI Automation of another program's tab items, in the shape of the calls a client makes:
// CoCreateInstance(CLSID_CUIAutomation8, CLSCTX_INPROC_SERVER) asking for IUIAutomation,
// QueryInterface for IUIAutomation2 and its connection and transaction time-outs,
// ElementFromHandle, CreatePropertyCondition with a 32-bit integer value, FindAll over the
// element's descendants, get_CurrentName, and GetCurrentPatternAs(SelectionItem)->Select.
// Every call answers the HRESULT of its failure; nothing throws or logs.
//
// Stand-in: each window may carry tab items (their names in order and the selected one); each
// Select is recorded. Faults: the class is not registered, there is no IUIAutomation2, and
// every call takes a set time; a call slower than the time-out set through IUIAutomation2 fails
// with UIA_E_TIMEOUT once the time-out has passed (standin/tab_automation_control.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/com.hpp"
#include "platform/win_types.hpp"

namespace velmoth::platform {

inline constexpr HResult kREGDB_E_CLASSNOTREG = static_cast<HResult>(0x80040154);
inline constexpr HResult kE_NOINTERFACE = static_cast<HResult>(0x80004002);
inline constexpr HResult kUIA_E_TIMEOUT = static_cast<HResult>(0x80131505);
inline constexpr HResult kUIA_E_ELEMENTNOTAVAILABLE = static_cast<HResult>(0x80040201);

inline constexpr std::int32_t kUIA_ControlTypePropertyId = 30003;
inline constexpr std::int32_t kUIA_TabItemControlTypeId = 50019;

// One IUIAutomationElement found by the calls below; meaningful only to the object that gave it.
struct UiElement {
  Hwnd window = 0;
  std::int32_t index = -1;  // -1: the window's own element
};

// One IUIAutomation object; released with it. One thread at a time.
class UiAutomation {
 public:
  UiAutomation();
  UiAutomation(UiAutomation&&) noexcept;
  UiAutomation& operator=(UiAutomation&&) noexcept;
  ~UiAutomation();

  // QueryInterface(IID_IUIAutomation2) succeeds.
  bool has_automation2() const;
  // IUIAutomation2::put_ConnectionTimeout / put_TransactionTimeout, in milliseconds;
  // E_NOINTERFACE without IUIAutomation2.
  HResult set_connection_timeout(std::uint32_t ms);
  HResult set_transaction_timeout(std::uint32_t ms);
  // ElementFromHandle: UIA_E_ELEMENTNOTAVAILABLE when the window is gone.
  std::expected<UiElement, HResult> element_from_handle(Hwnd hwnd);
  // CreatePropertyCondition(property, VT_I4 value) and FindAll(TreeScope_Descendants): the
  // matching elements in tree order (empty when none match).
  std::expected<std::vector<UiElement>, HResult> find_all_descendants(const UiElement& root,
                                                                      std::int32_t property,
                                                                      std::int32_t value);
  // get_CurrentName, as UTF-8.
  std::expected<std::string, HResult> current_name(const UiElement& element);
  // GetCurrentPatternAs(UIA_SelectionItemPatternId) and Select.
  HResult select_item(const UiElement& element);

  struct State;

 private:
  friend std::expected<UiAutomation, HResult> create_ui_automation8();
  std::unique_ptr<State> state_;
};

// CoCreateInstance of CUIAutomation8: CO_E_NOTINITIALIZED on a thread without COM,
// REGDB_E_CLASSNOTREG when the class is not registered.
std::expected<UiAutomation, HResult> create_ui_automation8();

}  // namespace velmoth::platform
