// The blocks other programs send to the taskbar window: tray records (WM_COPYDATA with dwData
// 1, a notify-icon record whose handles are 32 bits wide) and app-bar records (dwData 0). This
// module only reads bytes: every field is read when it lies wholly within the block, a field
// that does not counts as 0, and nothing is ever read past the block's end.
//
// Tray record layout (little-endian): signature 0x34753423 at 0, message at 4, cbSize at 8, then
// the icon data: hWnd 12, uID 16, uFlags 20, uCallbackMessage 24, hIcon 28, szTip 32 (128 UTF-16
// units), dwState 288, dwStateMask 292, szInfo 296 (256 units), uVersion 808, szInfoTitle 812,
// dwInfoFlags 940, guidItem 944, hBalloonIcon 960; 964 bytes in all. The usable length after the
// header is min(cbData - 8, cbSize).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace velmoth {

inline constexpr std::uint32_t kTraySignature = 0x34753423;
inline constexpr std::size_t kTrayRecordSize = 964;

inline constexpr std::uint32_t kNIM_ADD = 0;
inline constexpr std::uint32_t kNIM_MODIFY = 1;
inline constexpr std::uint32_t kNIM_DELETE = 2;
inline constexpr std::uint32_t kNIM_SETFOCUS = 3;
inline constexpr std::uint32_t kNIM_SETVERSION = 4;

inline constexpr std::uint32_t kNIF_MESSAGE = 0x01;
inline constexpr std::uint32_t kNIF_ICON = 0x02;
inline constexpr std::uint32_t kNIF_TIP = 0x04;
inline constexpr std::uint32_t kNIF_STATE = 0x08;
inline constexpr std::uint32_t kNIF_INFO = 0x10;
inline constexpr std::uint32_t kNIF_GUID = 0x20;

inline constexpr std::uint32_t kNIS_HIDDEN = 0x01;

using TrayGuid = std::array<std::uint8_t, 16>;

struct TrayRecord {
  std::uint32_t message = 0;
  std::uint32_t hwnd = 0;
  std::uint32_t uid = 0;
  std::uint32_t flags = 0;
  std::uint32_t callback = 0;
  std::uint32_t icon = 0;
  std::string tip;  // UTF-8; unpaired surrogates read as U+FFFD
  std::uint32_t state = 0;
  std::uint32_t state_mask = 0;
  bool info = false;  // NIF_INFO with a non-empty szInfo: the icon asks for attention
  std::uint32_t version = 0;
  std::optional<TrayGuid> guid;  // only with NIF_GUID and a block long enough to hold it
};

// Why a block was not read. `logged`: the layout is not the one this Windows build uses (the
// once-only log line is due); otherwise a block too short or without the signature on a build
// whose layout varies, which is passed on without a word.
struct TrayRecordRefusal {
  bool logged = false;
};

// The layout check by Windows build, then the fields. Builds 1 to 21,999 need the full 964
// bytes and the signature; build 0 and 22,000 on need 12 bytes and the signature.
std::expected<TrayRecord, TrayRecordRefusal> read_tray_record(std::span<const std::uint8_t> data,
                                                              std::uint32_t build);

// The parts of an app-bar record (64 bytes on Windows 10) that are read and rewritten: the size
// of its app-bar data at 0, the shared block's handle at 48 (valid in the sender) and the
// sender's process id at 56.
inline constexpr std::size_t kAppBarRecordSize = 64;
inline constexpr std::size_t kAppBarDataSize = 40;
struct AppBarRecordView {
  std::uint32_t data_size = 0;
  std::uint64_t shared = 0;
  std::uint32_t process_id = 0;
};
// None when the block is shorter than 64 bytes.
std::optional<AppBarRecordView> read_app_bar_record(std::span<const std::uint8_t> data);
// Writes the handle and process id into a copy of the record (at least 64 bytes).
void rewrite_app_bar_record(std::span<std::uint8_t> record, std::uint64_t shared, std::uint32_t process_id);

}  // namespace velmoth
