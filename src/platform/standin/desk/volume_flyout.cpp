// Windows' volume and brightness flyout: Explorer's XAML island window with the two children
// the program recognises it by.
#include "platform/standin/desk/control.hpp"
#include "platform/standin/desk/media_control.hpp"
#include "platform/standin/desk/state.hpp"

namespace velmoth::platform::desk::flyout {

// Builds a chain of three windows in which each handle becomes the parent of the next, so they
// have to be opened from the outside in. All three share one rectangle and one program path, and
// the caller gets the outermost handle.
Hwnd open_volume_flyout() {
  // These bounds stay in use when no primary monitor exists. The desk's lock is held only while
  // the monitor is read.
  Rect screen{0, 0, 1920, 1080};
  {
    auto l = lock();
    if (const Monitor* m = primary_monitor(d())) screen = m->rect;
  }
  const std::int32_t w = 360, h = 96;
  // Centred across the screen: on 1920x1080, x is (1920 - 360) / 2 = 780 and y is 1080 - 48 - 96 -
  // 24 = 912.
  const std::int32_t x = screen.left + (screen.right - screen.left - w) / 2;
  const std::int32_t y = screen.bottom - 48 - h - 24;
  control::FakeWindow island;
  island.exe = "C:\\Windows\\explorer.exe";
  island.class_name = "XamlExplorerHostIslandWindow";
  island.title = "";
  island.rect = {x, y, x + w, y + h};
  island.style = kWS_POPUP;
  island.ex_style = kWS_EX_TOOLWINDOW | 0x00200000;  // WS_EX_NOREDIRECTIONBITMAP
  island.topmost = true;
  const Hwnd top = control::open_window(island);
  control::FakeWindow bridge;
  bridge.exe = island.exe;
  bridge.class_name = "Windows.UI.Composition.DesktopWindowContentBridge";
  bridge.title = "DesktopWindowXamlSource";
  bridge.rect = island.rect;
  bridge.style = kWS_CHILD;
  bridge.parent = top;
  const Hwnd middle = control::open_window(bridge);
  control::FakeWindow input;
  input.exe = island.exe;
  input.class_name = "Windows.UI.Input.InputSite.WindowClass";
  input.rect = island.rect;
  input.style = kWS_CHILD;
  input.parent = middle;
  control::open_window(input);
  return top;
}

}  // namespace velmoth::platform::desk::flyout
