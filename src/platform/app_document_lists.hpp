// The shell's per-app document lists (IApplicationDocumentLists): the recent and frequent
// items Windows keeps under an app id. GetList answers an object array whose elements are
// shell items (a file-system path or another shell namespace item) or shell links; a caller
// asks each element for the interface it can read.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com.hpp"

namespace velmoth::platform {

inline constexpr std::uint32_t kADLT_RECENT = 0;
inline constexpr std::uint32_t kADLT_FREQUENT = 1;
inline constexpr std::uint32_t kSIGDN_FILESYSPATH = 0x80058000;
inline constexpr HResult kE_NOINTERFACE = static_cast<HResult>(0x80004002);
inline constexpr HResult kE_UNEXPECTED = static_cast<HResult>(0x8000FFFF);

// One element of the answered object array.
class DocumentListElement {
 public:
  // QueryInterface for IShellItem, then GetDisplayName: E_NOINTERFACE when the element is not
  // a shell item; E_INVALIDARG for SIGDN_FILESYSPATH of an item without a file-system path.
  std::expected<std::u16string, HResult> shell_item_display_name(std::uint32_t sigdn) const;
  // QueryInterface for IShellLinkW, then GetPath into the buffer (NUL-terminated, truncated):
  // E_NOINTERFACE when the element is not a shell link.
  HResult shell_link_get_path(std::span<char16_t> buffer, std::uint32_t flags) const;

  struct Impl;
  explicit DocumentListElement(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<const Impl> impl_;
};

class ApplicationDocumentLists {
 public:
  // CoCreateInstance(CLSID_ApplicationDocumentLists, in-process): CO_E_NOTINITIALIZED on a
  // thread without COM.
  static std::expected<ApplicationDocumentLists, HResult> create();

  HResult set_app_id(std::u16string_view app_id);
  // GetList for IObjectArray, at most `wanted` elements (0: all), most recent or most frequent
  // first. E_UNEXPECTED before set_app_id.
  std::expected<std::vector<DocumentListElement>, HResult> get_list(std::uint32_t type,
                                                                    std::uint32_t wanted) const;

 private:
  ApplicationDocumentLists() = default;
  std::u16string app_id_;
  bool app_id_set_ = false;
};

}  // namespace velmoth::platform
