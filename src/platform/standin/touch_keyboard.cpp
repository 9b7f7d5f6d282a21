// The touch keyboard's host on the stand-in machine: up once TabTip.exe has run here, keeping
// whether the keyboard shows.
#include "platform/touch_keyboard.hpp"

#include <mutex>

#include "platform/standin/system32.hpp"
#include "platform/standin/touch_keyboard_control.hpp"

namespace velmoth::platform {
namespace {

constexpr HResult kClassNotRegistered = static_cast<HResult>(0x80040154);  // REGDB_E_CLASSNOTREG

std::mutex g_mutex;
standin::TouchKeyboardRecord g_record;
bool g_fail = false;

class Host final : public TipInvocation {
 public:
  HResult toggle(Hwnd window) override {
    std::lock_guard lock(g_mutex);
    if (g_fail) return kE_FAIL;
    g_record.shown = !g_record.shown;
    g_record.toggled_with.push_back(window);
    return kS_OK;
  }
};

}  // namespace

std::expected<std::unique_ptr<TipInvocation>, HResult> create_tip_invocation() {
  if (!com_apartment()) return std::unexpected(kCO_E_NOTINITIALIZED);
  // Up once the program's start is on record: the record's file exists from the moment the program
  // opens it, before its line is written.
  if (standin::tabtip_starts().empty()) return std::unexpected(kClassNotRegistered);
  return std::make_unique<Host>();
}

namespace standin {

TouchKeyboardRecord touch_keyboard_record() {
  std::lock_guard lock(g_mutex);
  return g_record;
}

void reset_touch_keyboard() {
  std::lock_guard lock(g_mutex);
  g_record = {};
  g_fail = false;
}

void fail_touch_keyboard_toggle(bool fail) {
  std::lock_guard lock(g_mutex);
  g_fail = fail;
}

}  // namespace standin
}  // namespace velmoth::platform
