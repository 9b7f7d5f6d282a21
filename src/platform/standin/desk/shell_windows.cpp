// The shell's views of top-level windows that the desk answers: a window's property store
// (its System.AppUserModel.ID) and the virtual desktop manager.
#include "base/text.hpp"
#include "platform/standin/desk/state.hpp"
#include "platform/virtual_desktop.hpp"
#include "platform/window_property.hpp"

namespace velmoth::platform {

// The store keeps just the handle, not the record, so the window may be gone by the time a value
// is read; get_value() looks it up again.
std::expected<WindowPropertyStore, HResult> WindowPropertyStore::for_window(Hwnd hwnd) {
  auto l = desk::lock();
  if (desk::find(desk::d(), hwnd) == nullptr) return std::unexpected(kE_INVALIDARG);
  return WindowPropertyStore(hwnd);
}

HResult WindowPropertyStore::get_value(const PropertyKey& key, PropVariant* value) const {
  if (value == nullptr) return kE_INVALIDARG;
  std::string app_id;
  {
    // The id is copied in this scope because the record may go once the lock is released.
    auto l = desk::lock();
    const desk::WindowRec* w = desk::find(desk::d(), hwnd_);
    if (w == nullptr) return kE_FAIL;
    app_id = w->app_id;
  }
  *value = PropVariant{};
  // Another key, or a window without an id, still succeeds with the default value, so callers must
  // look at `vt`, not just the result.
  if (key == PKEY_AppUserModel_ID && !app_id.empty()) {
    value->vt = kVT_LPWSTR;
    value->text = to_utf16(app_id);
  }
  return kS_OK;
}

std::expected<VirtualDesktopManager, HResult> VirtualDesktopManager::create() {
  if (!com_apartment()) return std::unexpected(kCO_E_NOTINITIALIZED);
  return VirtualDesktopManager();
}

HResult VirtualDesktopManager::is_window_on_current_virtual_desktop(Hwnd hwnd, bool* on_current) const {
  if (on_current == nullptr) return kE_INVALIDARG;
  auto l = desk::lock();
  desk::Desk& k = desk::d();
  const desk::WindowRec* w = desk::find(k, hwnd);
  // Child windows are refused like unknown ones, and `desktop_query_fails` forces the same error
  // for a chosen window. `on_current` is not written then.
  if (w == nullptr || !w->top_level() || w->desktop_query_fails) return kE_INVALIDARG;
  *on_current = w->desktop == k.current_desktop;
  return kS_OK;
}

}  // namespace velmoth::platform
