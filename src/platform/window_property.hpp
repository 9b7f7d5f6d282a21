// A window's own property store (SHGetPropertyStoreForWindow), read-only: the properties a
// program gave one of its windows, such as System.AppUserModel.ID, by which the shell groups
// that window apart from the other windows of its process.
#pragma once

#include <expected>

#include "platform/com.hpp"
#include "platform/shell_link.hpp"
#include "platform/win_types.hpp"

namespace velmoth::platform {

class WindowPropertyStore {
 public:
  // SHGetPropertyStoreForWindow with IID_IPropertyStore: E_INVALIDARG for a handle that is not
  // a window.
  static std::expected<WindowPropertyStore, HResult> for_window(Hwnd hwnd);

  // IPropertyStore::GetValue: a property the window does not have is VT_EMPTY with S_OK; a
  // window that has gone since answers E_FAIL.
  HResult get_value(const PropertyKey& key, PropVariant* value) const;

 private:
  explicit WindowPropertyStore(Hwnd hwnd) : hwnd_(hwnd) {}
  Hwnd hwnd_ = 0;
};

}  // namespace velmoth::platform
