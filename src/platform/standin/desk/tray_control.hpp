// Control of the desk's notification area: tests act as the programs that put icons there
// (they speak the tray protocol to the first top-level window of class "Shell_TrayWnd", as
// programs do, and add their icons again when they hear "TaskbarCreated"), read what Explorer's
// own notification area holds, and switch the screen reader.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/shell_image.hpp"
#include "platform/win_types.hpp"

namespace velmoth::platform::desk::control {

using TrayGuid = std::array<std::uint8_t, 16>;

// One icon as its program keeps it.
struct TrayIcon {
  std::uint32_t uid = 1;
  std::uint32_t callback = 0x0401;  // WM_USER + 1; 0: the program asks for no callback
  std::string tip;
  std::uint32_t version = 0;  // 0: no NIM_SETVERSION; else sent after each add
  std::optional<TrayGuid> guid;
  bool hidden = false;       // NIS_HIDDEN
  std::uint32_t colour = 0;  // BGR of its picture; 0: a colour of the program's path
  Hicon icon = 0;            // 0: a 16 x 16 picture is made in `colour`
};

// The fields of a tray record (the notify-icon data of the WM_COPYDATA block, dwData 1).
struct TrayRecordFields {
  std::uint32_t message = 0;  // NIM_ADD 0, NIM_MODIFY 1, NIM_DELETE 2, NIM_SETFOCUS 3, NIM_SETVERSION 4
  std::uint32_t hwnd = 0;
  std::uint32_t uid = 0;
  std::uint32_t flags = 0;  // NIF_*
  std::uint32_t callback = 0;
  std::uint32_t icon = 0;
  std::u16string tip;
  std::uint32_t state = 0;
  std::uint32_t state_mask = 0;
  std::u16string info;
  std::uint32_t version = 0;
  TrayGuid guid{};
  std::uint32_t signature = 0x34753423;
  std::uint32_t cb_size = 956;  // the icon data's own size field
};
// The whole 964-byte block a program sends.
std::vector<std::uint8_t> tray_record(const TrayRecordFields& f);

// A simulated program that keeps tray icons: its hidden window (class "TrayOwner") is the
// icons' owner window. The program is started when it does not run.
Hwnd open_tray_program(const std::string& exe);
// The program of `owner` adds the icon (NIM_ADD, then NIM_SETVERSION when it has a version) and
// keeps it to add again on "TaskbarCreated". Answers the answer to NIM_ADD (none when nobody
// took it: no "Shell_TrayWnd" or a send that failed).
std::optional<std::int64_t> tray_add(Hwnd owner, const TrayIcon& icon);
// NIM_MODIFY of a kept icon with its tip, picture (a new one in `colour` when not 0) and state.
std::optional<std::int64_t> tray_modify(Hwnd owner, std::uint32_t uid, const std::string& tip,
                                        std::uint32_t colour = 0, std::optional<bool> hidden = {},
                                        const std::string& balloon = "");
// NIM_DELETE; the program forgets the icon.
std::optional<std::int64_t> tray_delete(Hwnd owner, std::uint32_t uid);
// Sends any block to the first "Shell_TrayWnd" as the window `from` would (WM_COPYDATA, wParam
// `from`); answers the send's result.
std::optional<std::int64_t> tray_send(Hwnd from, std::uint64_t dw_data, std::span<const std::uint8_t> bytes);
// Waits until every program that heard "TaskbarCreated" has added its icons again.
void tray_settle();
// The program of `owner` adds `count` icons (uids first_uid, first_uid + 1, ...; one picture
// shared by all) and keeps them; answers how many NIM_ADDs were answered non-zero.
std::size_t tray_flood(Hwnd owner, std::uint32_t first_uid, std::uint32_t count);
// The program of `owner` deletes every icon it keeps (NIM_DELETE each); answers how many.
std::size_t tray_delete_all(Hwnd owner);
// The program of `window` flashes it (FlashWindowEx from its own process): its taskbar button
// flashes and the shell-hook windows hear HSHELL_FLASH. False when there is no such window.
bool flash_window(Hwnd window);

// What Explorer's own notification area holds, in the order the icons came.
struct ExplorerTrayIcon {
  std::uint32_t hwnd = 0;
  std::uint32_t uid = 0;
  std::optional<TrayGuid> guid;
  std::string tip;
  std::uint32_t icon = 0;
  std::uint32_t callback = 0;
  std::uint32_t version = 0;
};
std::vector<ExplorerTrayIcon> explorer_tray_icons();
// Explorer outlives the program: after each tray record its taskbar took (a burst taken
// together, on the notification area's thread), Explorer's model is written to this file,
// `<machine>/desk/explorer-tray.json`, as {"icons": [{hwnd, uid, guid, tip, icon, callback,
// version}], "records"}, while the control endpoint is served (remote_control.hpp); a look
// after the process ended reads it there.
std::string explorer_tray_file();
// How many tray records Explorer's taskbar window took since it was made.
std::size_t explorer_tray_records();
// An app-bar block Explorer's taskbar took: its app-bar message, and the shared block's first
// bytes as Explorer read them (empty when the handle did not open in Explorer's process).
struct ExplorerAppBarCall {
  std::uint32_t message = 0;
  std::vector<std::uint8_t> block;
};
std::vector<ExplorerAppBarCall> explorer_app_bar_calls();

// A device of the interface class arrives (or goes): WM_DEVICECHANGE to the windows registered
// for that class.
void device_change(const std::string& interface_class, bool arrival);
// RegisterDeviceNotificationW fails for the interface class (until switched off again).
void refuse_device_notifications(const std::string& interface_class, bool refused);
// The power source or battery changed: WM_POWERBROADCAST with PBT_APMPOWERSTATUSCHANGE to every
// top-level window.
void power_status_change();

// SPI_GETSCREENREADER answers `on`; a change is told to every top-level window
// (WM_SETTINGCHANGE with SPI_SETSCREENREADER).
void set_screen_reader(bool on);

}  // namespace velmoth::platform::desk::control
