// The desk's notification area, as the rest of the desk calls it: Explorer's taskbar window
// taking WM_COPYDATA blocks, and the tray programs hearing "TaskbarCreated". Caller holds the
// desk lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/json.hpp"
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

// Explorer's model of the notification area as the control endpoint and the exit record show
// it: {"icons": [{hwnd, uid, guid (32 hex digits or null), tip, icon, callback, version}],
// "records": how many tray records its taskbar took}. Takes the desk lock: the caller must not
// hold it.
Json explorer_tray_json();

// While on, Explorer's model is written to the machine folder after each record its taskbar
// took (control::explorer_tray_file), so that it can be read after this process ended. On while
// the control endpoint is served: only the running program's desk is seen from outside.
void keep_explorer_tray_record(bool on);

// The control endpoint's actions for the notification area and the notification listener
// (remote_control.hpp gives the envelope; hwnd, owner and from name top-level desk windows):
//   {"action": "tray_program", "exe"}            -> {"ok", "hwnd", "pid"}: a program that keeps
//                                                tray icons (its hidden owner window)
//   {"action": "tray_add", "owner", "uid", "tip", "version", "callback", "colour", "hidden",
//    "guid"}                                     -> {"ok", "answer"}: NIM_ADD (and NIM_SETVERSION)
//                                                as the program sends it; answer null when nobody
//                                                took it
//   {"action": "tray_modify", "owner", "uid", "tip", "colour", "hidden", "balloon"}
//   {"action": "tray_delete", "owner", "uid"}
//   {"action": "tray_record", "from", "data", "size", "record": {message, hwnd, uid, flags,
//    callback, icon, tip, version, signature, cb_size}}
//                                                any block, cut or padded to `size` bytes
//   {"action": "tray_flood", "owner", "count", "first_uid"} -> {"ok", "taken"}
//   {"action": "tray_delete_all", "owner"}       -> {"ok", "deleted"}
//   {"action": "tray_settle"}                    the re-adds after "TaskbarCreated" are done
//   {"action": "tray_explorer"}                  -> {"ok", "icons", "records"}: Explorer's model
//   {"action": "tray_messages", "hwnd"}          -> {"ok", "messages": [{msg, wparam, lparam}]}:
//                                                what the program's window was posted or sent
//                                                (WM_COPYDATA left out), oldest first
//   {"action": "tray_flash", "hwnd"}             the window's program flashes it
//   {"action": "tray_screen_reader", "on"}
//   {"action": "notify_toast", "id", "app_id", "display_name", "texts", "app_readable"}
//   {"action": "notify_dismiss", "id"}
//   {"action": "notify_buttons", "buttons": [{app_id, badge, overlay, progress, help}]}
//                                                Explorer's taskbar buttons as UI Automation
//                                                reads them
//   {"action": "notify_app_name", "app_id", "name"}
Json tray_remote_action(const std::string& action, const Json& request);

}  // namespace velmoth::platform::desk
