// Keyboard layouts on the simulated desktop: the installed list, each thread's layout, the
// locale names of a few languages, and a program switching to its next layout when asked.
#include "platform/keyboard_layout.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "base/text.hpp"
#include "platform/standin/desk/keyboard_control.hpp"
#include "platform/standin/desk/state.hpp"

namespace velmoth::platform {
namespace {

using desk::Desk;

// Models keyboard layouts with two pieces of desk state: the ordered list of installed languages,
// and a map from thread to language for threads that were switched. A thread missing from the map
// follows the front of the list, so its layout can change without an entry being written. Switches
// of a single thread go through one helper that updates the map and notifies the shell-hook
// windows. Helpers that take a Desk expect its lock to be held, while the public calls and
// controls lock for themselves. Language 0 stands for no layout.
struct LocaleNames {
  std::uint16_t id;
  std::string_view tag;
  std::string_view english;
  std::string_view abbreviation;
};
// The languages the desk knows by name; any other id has no names.
constexpr std::array<LocaleNames, 8> kLocales = {{
    {0x0409, "en-US", "English (United States)", "ENU"},
    {0x0809, "en-GB", "English (United Kingdom)", "ENG"},
    {0x0407, "de-DE", "German (Germany)", "DEU"},
    {0x040C, "fr-FR", "French (France)", "FRA"},
    {0x0410, "it-IT", "Italian (Italy)", "ITA"},
    {0x0C0A, "es-ES", "Spanish (Spain, International Sort)", "ESN"},
    {0x0419, "ru-RU", "Russian (Russia)", "RUS"},
    {0x0411, "ja-JP", "Japanese (Japan)", "JPN"},
}};

// An entry in the map wins even when its language is no longer in the installed list.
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
  // The calling thread is accepted even when it has neither a queue nor a window; any other
  // unknown thread gets 0.
  if (!known && thread_id != desk::calling_thread_id()) return 0;
  const std::uint16_t language = layout_of(k, thread_id);
  // For example, German 0x0407 gives 0x04070407.
  return language == 0 ? 0 : hkl_of(language);
}

std::optional<std::string> get_locale_info(std::uint16_t language_id, std::uint32_t lc_type) {
  const auto* names = std::ranges::find(kLocales, language_id, &LocaleNames::id);
  // Both an unknown language and an unsupported kind of information give an empty result.
  if (names == kLocales.end()) return std::nullopt;
  if (lc_type == kLOCALE_SENGLISHDISPLAYNAME) return std::string(names->english);
  if (lc_type == kLOCALE_SABBREVLANGNAME) return std::string(names->abbreviation);
  return std::nullopt;
}

namespace {
bool installed(const desk::Desk& k, std::uint16_t language) {
  return std::ranges::find(k.keyboard_layouts, language) != k.keyboard_layouts.end();
}

// The thread types with `language` from now on; the shell-hook windows hear it.
void switch_thread(desk::Desk& k, std::uint32_t tid, std::uint16_t language) {
  k.thread_layouts[tid] = language;
  desk::shell_notice(k, kHSHELL_LANGUAGE, language);
}
}  // namespace

namespace desk {

void program_switches_layout(Desk& k, Hwnd h) {
  const WindowRec* w = find(k, h);
  // The check for an empty list also guards the modulo and the indexing below.
  if (w == nullptr || k.keyboard_layouts.empty()) return;
  const std::uint16_t now = layout_of(k, w->tid);
  auto it = std::ranges::find(k.keyboard_layouts, now);
  // Steps to the next layout and wraps at the end: with 0409 and 0407 installed, a thread on 0407
  // (index 1) gets (1 + 1) % 2 = 0, so 0409. A thread whose language is not installed starts at
  // the first.
  const std::size_t next =
      it == k.keyboard_layouts.end()
          ? 0
          : (static_cast<std::size_t>(it - k.keyboard_layouts.begin()) + 1) % k.keyboard_layouts.size();
  switch_thread(k, w->tid, k.keyboard_layouts[next]);
}

namespace control {

void set_keyboard_layouts(const std::vector<std::uint16_t>& language_ids) {
  auto l = lock();
  d().keyboard_layouts = language_ids;
  // With the map emptied, every thread follows the new first layout. No notice is sent for this.
  d().thread_layouts.clear();
}

std::vector<std::uint16_t> keyboard_layouts() {
  auto l = lock();
  return d().keyboard_layouts;
}

bool add_keyboard_layout(std::uint16_t language_id) {
  auto l = lock();
  Desk& k = d();
  if (installed(k, language_id)) return false;
  // Threads that never switched type with the first layout; adding one last leaves them there.
  k.keyboard_layouts.push_back(language_id);
  return true;
}

bool remove_keyboard_layout(std::uint16_t language_id) {
  auto l = lock();
  Desk& k = d();
  if (!installed(k, language_id)) return false;
  // Must be read before the erase, which may put another language in front.
  const bool was_first = k.keyboard_layouts.front() == language_id;
  std::erase(k.keyboard_layouts, language_id);
  // Taken after the erase, so it is the replacement: removing 0409 from 0409, 0407 gives 0407, and
  // removing the only layout gives 0.
  const std::uint16_t first = k.keyboard_layouts.empty() ? 0 : k.keyboard_layouts.front();
  // switch_thread assigns to a key that is already in the map, so nothing is inserted and the
  // iteration stays valid. Each switched thread causes a notice of its own, while threads without
  // an entry share the single one below.
  for (auto& [tid, language] : k.thread_layouts)
    if (language == language_id) switch_thread(k, tid, first);
  // Threads that never switched type with whichever layout is first.
  if (was_first &&
      std::ranges::any_of(k.windows, [&](const auto& w) { return !k.thread_layouts.contains(w.second.tid); }))
    shell_notice(k, kHSHELL_LANGUAGE, first);
  return true;
}

void set_window_layout(Hwnd h, std::uint16_t language_id) {
  auto l = lock();
  // The language is not checked against the installed list, and an unknown window is ignored.
  if (const WindowRec* w = find(d(), h)) switch_thread(d(), w->tid, language_id);
}

std::uint16_t window_layout(Hwnd h) {
  auto l = lock();
  const WindowRec* w = find(d(), h);
  return w == nullptr ? 0 : layout_of(d(), w->tid);
}

std::optional<std::uint16_t> language_of(std::string_view name) {
  for (const auto& l : kLocales)
    if (equals_ignoring_ascii_case(l.tag, name)) return l.id;
  std::uint16_t id = 0;
  // Known names are tried first, then exactly four characters as hexadecimal, which keeps the
  // value within 16 bits.
  if (name.size() != 4) return std::nullopt;
  // All four characters must be digits: "0407" gives 0x0407, while "04G7" stops after two and is
  // refused. A "0x" prefix is not accepted either.
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), id, 16);
  if (ec != std::errc() || end != name.data() + name.size() || id == 0) return std::nullopt;
  return id;
}

std::string language_name(std::uint16_t language_id) {
  const auto* names = std::ranges::find(kLocales, language_id, &LocaleNames::id);
  if (names != kLocales.end()) return std::string(names->tag);
  // Four digits and the terminator. An id without a name, such as 0x0415, becomes "0415", which
  // language_of reads back.
  char hex[5];
  std::snprintf(hex, sizeof hex, "%04X", language_id);
  return hex;
}

// The request must be a JSON object, because value() throws on any other type. A change is carried
// out first, so the answer already shows the new list.
nlohmann::ordered_json layout_remote_action(const nlohmann::ordered_json& request) {
  using J = nlohmann::ordered_json;
  // A missing "op" and an explicit null are treated alike: nothing is changed and the state is
  // only read.
  const J op = request.value("op", J());
  if (!op.is_null()) {
    if (op != "add" && op != "remove") return J{{"ok", false}, {"error", "op is not add or remove"}};
    const J name = request.value("language", J());
    // The type is tested first because get<std::string>() throws on a value that is not a string.
    const auto language = name.is_string() ? language_of(name.get<std::string>()) : std::nullopt;
    if (!language)
      return J{{"ok", false}, {"error", "language is not a known locale name (de-DE) or four hex digits"}};
    const bool add = op == "add";
    if (!(add ? add_keyboard_layout(*language) : remove_keyboard_layout(*language)))
      return J{{"ok", false},
               {"error", language_name(*language) + (add ? " is installed already" : " is not installed")}};
  }
  const J hwnd = request.value("hwnd", J());
  // Only unsigned numbers pass, so a negative number or a string is refused before it is converted
  // to a handle.
  if (!hwnd.is_null() && !hwnd.is_number_unsigned())
    return J{{"ok", false}, {"error", "hwnd is not a window handle"}};
  J answer{{"ok", true}, {"layouts", J::array()}, {"foreground", nullptr}};
  // Taken only now, since adding and removing lock for themselves. Holding it to the end makes the
  // list and both window entries describe one moment.
  auto l = lock();
  Desk& k = d();
  for (std::uint16_t id : k.keyboard_layouts) answer["layouts"].push_back(language_name(id));
  const auto typing = [&](Hwnd h) {
    const WindowRec* w = find(k, h);
    // A missing window is reported as null, not as an error; this also covers a desk with no
    // foreground window.
    if (w == nullptr) return J(nullptr);
    const std::uint16_t language = layout_of(k, w->tid);
    return J{{"hwnd", h},
             {"title", w->title},
             {"layout", language == 0 ? J(nullptr) : J(language_name(language))}};
  };
  answer["foreground"] = typing(k.foreground);
  // The "window" member appears only when a handle was given.
  if (!hwnd.is_null()) answer["window"] = typing(hwnd.get<Hwnd>());
  return answer;
}

}  // namespace control
}  // namespace desk
}  // namespace velmoth::platform
