// The registry, in the shape of the Reg* calls: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE,
// keys opened and created by path (case-insensitive, '\'-separated), values of type REG_SZ
// (UTF-16LE with its NUL, as Windows stores it), REG_DWORD, REG_BINARY and others kept as
// bytes, enumeration, deletion and change notification. Every call answers a status code.
//
// On the stand-in the registry lives in the machine folder and is shared by every process of
// the user under a file lock; HKEY_LOCAL_MACHINE is read-only for the program (it runs without
// elevation) and filled by the scenario.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.hpp"

namespace velmoth::platform {

using Hkey = std::uint64_t;
using LStatus = std::int32_t;

inline constexpr Hkey kHKEY_CURRENT_USER = 0x80000001;
inline constexpr Hkey kHKEY_LOCAL_MACHINE = 0x80000002;

// Value types.
inline constexpr std::uint32_t kREG_NONE = 0;
inline constexpr std::uint32_t kREG_SZ = 1;
inline constexpr std::uint32_t kREG_EXPAND_SZ = 2;
inline constexpr std::uint32_t kREG_BINARY = 3;
inline constexpr std::uint32_t kREG_DWORD = 4;
inline constexpr std::uint32_t kREG_MULTI_SZ = 7;
inline constexpr std::uint32_t kREG_QWORD = 11;

// Access rights.
inline constexpr std::uint32_t kKEY_QUERY_VALUE = 0x0001;
inline constexpr std::uint32_t kKEY_SET_VALUE = 0x0002;
inline constexpr std::uint32_t kKEY_CREATE_SUB_KEY = 0x0004;
inline constexpr std::uint32_t kKEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr std::uint32_t kKEY_NOTIFY = 0x0010;
inline constexpr std::uint32_t kKEY_READ = 0x20019;
inline constexpr std::uint32_t kKEY_WRITE = 0x20006;
inline constexpr std::uint32_t kKEY_ALL_ACCESS = 0xF003F;

// RegGetValueW type restrictions.
inline constexpr std::uint32_t kRRF_RT_REG_NONE = 0x01;
inline constexpr std::uint32_t kRRF_RT_REG_SZ = 0x02;
inline constexpr std::uint32_t kRRF_RT_REG_EXPAND_SZ = 0x04;
inline constexpr std::uint32_t kRRF_RT_REG_BINARY = 0x08;
inline constexpr std::uint32_t kRRF_RT_REG_DWORD = 0x10;
inline constexpr std::uint32_t kRRF_RT_REG_MULTI_SZ = 0x20;
inline constexpr std::uint32_t kRRF_RT_REG_QWORD = 0x40;
inline constexpr std::uint32_t kRRF_RT_ANY = 0xFFFF;

// RegNotifyChangeKeyValue filters.
inline constexpr std::uint32_t kREG_NOTIFY_CHANGE_NAME = 0x1;      // subkeys added or deleted
inline constexpr std::uint32_t kREG_NOTIFY_CHANGE_LAST_SET = 0x4;  // values added, changed, deleted

// Status codes are the Win32 error numbers (win_types.hpp): ERROR_SUCCESS, ERROR_FILE_NOT_FOUND,
// ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER, ERROR_MORE_DATA,
// ERROR_NO_MORE_ITEMS, ERROR_KEY_DELETED, ERROR_UNSUPPORTED_TYPE, and ERROR_REGISTRY_IO_FAILED when
// the registry's store could not be locked, read or saved (nothing was changed).

// RegOpenKeyExW: the key must exist.
LStatus reg_open_key(Hkey root, std::string_view subkey, std::uint32_t access, Hkey* out);
// RegCreateKeyExW: opens the key, creating it and its missing parents; `created` tells which.
LStatus reg_create_key(Hkey root, std::string_view subkey, std::uint32_t access, Hkey* out,
                       bool* created = nullptr);
LStatus reg_close_key(Hkey key);

// RegQueryValueExW: with `data` null only the size is answered; a buffer too small answers
// ERROR_MORE_DATA with the needed size. An empty name is the key's default value.
LStatus reg_query_value(Hkey key, std::string_view name, std::uint32_t* type, std::uint8_t* data,
                        std::uint32_t* size);
// RegGetValueW: opens `subkey` of `key` (empty: the key itself), restricted to the RRF_RT_
// types in `flags` (ERROR_UNSUPPORTED_TYPE otherwise); strings are answered with a NUL.
LStatus reg_get_value(Hkey key, std::string_view subkey, std::string_view name, std::uint32_t flags,
                      std::uint32_t* type, std::uint8_t* data, std::uint32_t* size);
LStatus reg_set_value(Hkey key, std::string_view name, std::uint32_t type, const std::uint8_t* data,
                      std::uint32_t size);
LStatus reg_delete_value(Hkey key, std::string_view name);
// RegDeleteTreeW: the subkey (empty: everything below the key itself) with all it holds.
LStatus reg_delete_tree(Hkey key, std::string_view subkey);
// RegEnumKeyExW / RegEnumValueW by index; ERROR_NO_MORE_ITEMS past the end.
LStatus reg_enum_key(Hkey key, std::uint32_t index, std::string* name);
LStatus reg_enum_value(Hkey key, std::uint32_t index, std::string* name, std::uint32_t* type,
                       std::vector<std::uint8_t>* data);

// RegNotifyChangeKeyValue with an event: armed on a key, it is signalled once by the first
// change of the kinds in `filter` (in this or another process) to the key, or below it with
// `watch_subtree`, and by the key's deletion. Like the Windows notification it is one-shot:
// arm a new one to go on watching.
class RegChangeNotification {
 public:
  static std::expected<RegChangeNotification, LStatus> arm(Hkey key, bool watch_subtree,
                                                           std::uint32_t filter);
  RegChangeNotification(RegChangeNotification&&) noexcept;
  RegChangeNotification& operator=(RegChangeNotification&&) noexcept;
  ~RegChangeNotification();
  // True once signalled; waits up to `timeout` for it. The wait costs nothing while nothing
  // changes the registry.
  bool wait(std::chrono::milliseconds timeout);
  // WaitForMultipleObjects over the notices' events: the index of a signalled one (the first
  // when several are), nothing when `timeout` passed first.
  static std::optional<std::size_t> wait_any(std::span<RegChangeNotification* const> notices,
                                             std::chrono::milliseconds timeout);

  struct State;

 private:
  explicit RegChangeNotification(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// REG_SZ data for a text: UTF-16LE with a terminating NUL.
std::vector<std::uint8_t> reg_sz_bytes(std::string_view text);
// REG_DWORD data.
std::vector<std::uint8_t> reg_dword_bytes(std::uint32_t value);

}  // namespace velmoth::platform
