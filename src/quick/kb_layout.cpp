/*
 * Finds the window being typed into, reads its thread's keyboard layout, and reports changes once
 * a page has asked. input_target_window serves both commands; it falls back on the active window
 * that note_foreground_window stores. kb_layout_changed stays silent until the kb_layout command
 * sets the armed flag, and the layout it returns is what emit_kblayout sends to the bar.
 */
#include "quick/kb_layout.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "core/command_call.hpp"
#include "core/core_services.hpp"
#include "core/window_state.hpp"
#include "platform/keyboard_layout.hpp"
#include "platform/message.hpp"
#include "platform/process.hpp"
#include "platform/window.hpp"

namespace velmoth {
namespace {

using platform::Hwnd;

// A process id of 0 means the window could not be looked up, for instance because it has closed;
// it then counts as not foreign.
bool foreign(Hwnd window) {
  if (window == 0) return false;
  const std::uint32_t pid = platform::get_window_thread_process_id(window).process_id;
  return pid != 0 && pid != platform::current_process_id();
}

std::string locale_text(std::uint16_t language, std::uint32_t type) {
  auto text = platform::get_locale_info(language, type);
  return text ? to_valid_utf8(*text) : std::string();
}

// The abbreviation's first three letters or digits, upper-cased.
std::string short_code(std::string_view abbreviation) {
  // Works on whole code points, so the cut after three never splits a UTF-8 sequence.
  std::u32string kept;
  for (char32_t c : to_utf32(trim_white_space(abbreviation))) {
    if (!is_alphanumeric(c)) continue;
    kept.push_back(upper_case(c));
    if (kept.size() == 3) break;
  }
  return from_utf32(kept);
}

}  // namespace

Json kb_layout_json(const KbLayout& layout) {
  Json j = Json::object();
  j["short"] = layout.short_code;
  j["name"] = layout.name;
  j["count"] = layout.count;
  return j;
}

std::atomic<bool>& kb_layout_armed() {
  static std::atomic<bool> armed{false};
  return armed;
}

void note_foreground_window(Hwnd window) {
  if (foreign(window)) active_window().store(window);
}

Hwnd input_target_window() {
  // While this program's own window is in front, the last foreign window is still the one the user
  // means.
  const Hwnd fg = platform::get_foreground_window();
  if (foreign(fg)) return fg;
  return active_window().load();
}

KbLayout kb_layout_read(Hwnd window) {
  KbLayout out;
  const int count = platform::get_keyboard_layout_count();
  out.count = count > 0 ? static_cast<std::uint32_t>(count) : 0;
  const std::uint32_t thread = window != 0 ? platform::get_window_thread_process_id(window).thread_id : 0;
  // The low 16 bits of a layout handle are its language id: 0x04070409 gives 0x0409, whose hex
  // fallback below is "0409".
  const auto language = static_cast<std::uint16_t>(platform::get_keyboard_layout(thread) & 0xFFFF);
  out.name = locale_text(language, platform::kLOCALE_SENGLISHDISPLAYNAME);
  out.short_code = short_code(locale_text(language, platform::kLOCALE_SABBREVLANGNAME));
  if (out.short_code.empty()) out.short_code = fmt::format("{:04X}", language);
  return out;
}

std::optional<KbLayout> kb_layout_changed(std::optional<KbLayout>& last_sent, Hwnd window) {
  if (!kb_layout_armed().load()) return std::nullopt;
  KbLayout now = kb_layout_read(window);
  // The count is compared as well, so adding a layout is reported even when the language stays the
  // same.
  if (last_sent && *last_sent == now) return std::nullopt;
  last_sent = now;
  return now;
}

void emit_kblayout(CoreServices& services, const KbLayout& layout) {
  services.events.emit_to("bar", "kblayout", kb_layout_json(layout));
}

void install_kb_layout_commands(CommandHandlers& h) {
  h.kb_layout = [](Call&, KbLayoutArgs&) -> Outcome {
    // Armed before the read, so a change that comes during it can already be reported.
    kb_layout_armed().store(true);
    return Answer(kb_layout_json(kb_layout_read(input_target_window())));
  };
  h.kb_next = [](Call&, KbNextArgs&) -> Outcome {
    const Hwnd target = input_target_window();
    if (target == 0) return Answer(Json(false));
    // True means the request was queued; the window handles it later and may ignore it.
    return Answer(Json(platform::post_message(target, platform::kWM_INPUTLANGCHANGEREQUEST,
                                              platform::kINPUTLANGCHANGE_FORWARD, platform::kHKL_NEXT)));
  };
}

}  // namespace velmoth
