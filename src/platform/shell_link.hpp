// Shell links (.lnk shortcuts) and their property store, in the shape of the shell link object
// (IShellLinkW with IPersistFile and IPropertyStore). Paths are Windows form; texts are UTF-16
// as the object hands them out, so callers see Windows' buffer rules.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/com.hpp"

namespace velmoth::platform {

struct PropertyKey {
  std::uint8_t fmtid[16] = {};  // the format GUID in its stored byte order
  std::uint32_t pid = 0;
  bool operator==(const PropertyKey&) const = default;
};

// System.AppUserModel.ID: {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, 5.
extern const PropertyKey PKEY_AppUserModel_ID;

inline constexpr std::uint16_t kVT_EMPTY = 0;
inline constexpr std::uint16_t kVT_UI4 = 19;
inline constexpr std::uint16_t kVT_LPWSTR = 31;

// A property value of the types the program reads; PropVariantClear is the destructor.
struct PropVariant {
  std::uint16_t vt = kVT_EMPTY;
  std::u16string text;      // VT_LPWSTR
  std::uint32_t ulong = 0;  // VT_UI4
};

inline constexpr std::uint32_t kSTGM_READ = 0x0;

class ShellLink {
 public:
  // CoCreateInstance(CLSID_ShellLink, CLSCTX_INPROC_SERVER): CO_E_NOTINITIALIZED on a thread
  // that has not initialised COM.
  static std::expected<ShellLink, HResult> create();

  ShellLink(ShellLink&&) noexcept;
  ShellLink& operator=(ShellLink&&) noexcept;
  ~ShellLink();

  // IPersistFile::Load / Save of a Windows-form path. A file that is not a well-formed
  // shortcut fails to load and leaves the object as it was.
  HResult load(std::string_view path, std::uint32_t mode);
  HResult save(std::string_view path);

  // Getters copy into the caller's buffer, truncated to its size with a terminating NUL.
  // get_path answers S_FALSE (and an empty text) when the link has no target path.
  HResult get_path(std::span<char16_t> buffer, std::uint32_t flags) const;
  HResult get_arguments(std::span<char16_t> buffer) const;
  HResult get_working_directory(std::span<char16_t> buffer) const;
  HResult get_description(std::span<char16_t> buffer) const;
  HResult get_icon_location(std::span<char16_t> buffer, int* index) const;

  HResult set_path(std::u16string_view path);
  HResult set_arguments(std::u16string_view args);
  HResult set_working_directory(std::u16string_view dir);
  HResult set_description(std::u16string_view text);
  HResult set_icon_location(std::u16string_view path, int index);

  // IPropertyStore::GetValue / SetValue: a missing property is VT_EMPTY with S_OK.
  HResult get_value(const PropertyKey& key, PropVariant* value) const;
  HResult set_value(const PropertyKey& key, const PropVariant& value);

 private:
  struct Impl;
  explicit ShellLink(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmoth::platform
