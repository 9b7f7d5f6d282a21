// Keyboard layouts on the simulated desktop: the installed list, each thread's layout, the
// locale names of a few languages, and a program switching to its next layout when asked.
#include "platform/keyboard_layout.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/standin/desk/keyboard_control.hpp"
#include "platform/standin/desk/state.hpp"

namespace velmoth::platform {
namespace {

using desk::Desk;

struct LocaleNames {
  std::uint16_t id;
  std::string_view english;
  std::string_view abbreviation;
};
// The languages the desk knows by name; any other id has no names.
constexpr std::array<LocaleNames, 8> kLocales = {{
    {0x0409, "English (United States)", "ENU"},
    {0x0809, "English (United Kingdom)", "ENG"},
    {0x0407, "German (Germany)", "DEU"},
    {0x040C, "French (France)", "FRA"},
    {0x0410, "Italian (Italy)", "ITA"},
    {0x0C0A, "Spanish (Spain, International Sort)", "ESN"},
    {0x0419, "Russian (Russia)", "RUS"},
    {0x0411, "Japanese (Japan)", "JPN"},
}};

std::uint16_t layout_of(const Desk& k, std::uint32_t tid) {
  auto it = k.thread_layouts.find(tid);
  if (it != k.thread_layouts.end()) return it->second;
  return k.keyboard_layouts.empty() ? 0 : k.keyboard_layouts.front();
}

// Windows' default HKL for a language: the language id in both halves.
Hkl hkl_of(std::uint16_t language) { return (static_cast<Hkl>(language) << 16) | language; }

}  // namespace

int get_keyboard_layout_count() {
  auto l = desk::lock();
  return static_cast<int>(desk::d().keyboard_layouts.size());
}

Hkl get_keyboard_layout(std::uint32_t thread_id) {
  auto l = desk::lock();
  Desk& k = desk::d();
  if (thread_id == 0) thread_id = desk::calling_thread_id();
  const bool known = k.queues.contains(thread_id) ||
                     std::ranges::any_of(k.windows, [&](const auto& w) { return w.second.tid == thread_id; });
  if (!known && thread_id != desk::calling_thread_id()) return 0;
  const std::uint16_t language = layout_of(k, thread_id);
  return language == 0 ? 0 : hkl_of(language);
}

std::optional<std::string> get_locale_info(std::uint16_t language_id, std::uint32_t lc_type) {
  const auto* names = std::ranges::find(kLocales, language_id, &LocaleNames::id);
  if (names == kLocales.end()) return std::nullopt;
  if (lc_type == LOCALE_SENGLISHDISPLAYNAME) return std::string(names->english);
  if (lc_type == LOCALE_SABBREVLANGNAME) return std::string(names->abbreviation);
  return std::nullopt;
}

namespace desk {

void program_switches_layout(Desk& k, Hwnd h) {
  const WindowRec* w = find(k, h);
  if (w == nullptr || k.keyboard_layouts.empty()) return;
  const std::uint16_t now = layout_of(k, w->tid);
  auto it = std::ranges::find(k.keyboard_layouts, now);
  const std::size_t next =
      it == k.keyboard_layouts.end()
          ? 0
          : (static_cast<std::size_t>(it - k.keyboard_layouts.begin()) + 1) % k.keyboard_layouts.size();
  k.thread_layouts[w->tid] = k.keyboard_layouts[next];
  shell_notice(k, HSHELL_LANGUAGE, k.keyboard_layouts[next]);
}

namespace control {

void set_keyboard_layouts(const std::vector<std::uint16_t>& language_ids) {
  auto l = lock();
  d().keyboard_layouts = language_ids;
  d().thread_layouts.clear();
}

void set_window_layout(Hwnd h, std::uint16_t language_id) {
  auto l = lock();
  if (const WindowRec* w = find(d(), h)) {
    d().thread_layouts[w->tid] = language_id;
    shell_notice(d(), HSHELL_LANGUAGE, language_id);
  }
}

}  // namespace control
}  // namespace desk
}  // namespace velmoth::platform
