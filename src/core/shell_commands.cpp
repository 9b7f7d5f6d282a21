/*
 * Carries out small page commands through the platform layer or the shell's hooks, and works out a
 * first name for a greeting. That name starts as Windows' display name, is filtered by
 * first_name_of and is kept by the cache for display_name_command. Results of shell calls are
 * discarded, and an empty hook skips its step.
 */
#include "core/shell_commands.hpp"

#include "base/text.hpp"
#include "core/core_services.hpp"
#include "core/data_folder.hpp"
#include "platform/shell.hpp"
#include "platform/user_display.hpp"
#include "platform/wide_text.hpp"

namespace velmoth {
namespace {

constexpr std::u32string_view kPlaceholders[] = {U"user",  U"users",   U"admin",   U"administrator", U"guest",
                                                 U"owner", U"default", U"student", U"test"};

}  // namespace

std::optional<std::string> first_name_of(std::string_view display_name) {
  const std::u32string all = to_utf32(display_name);
  std::u32string_view name = trim_white_space(all);
  if (name.empty()) return std::nullopt;
  // An e-mail address, a domain account or a path is not a name.
  if (name.find_first_of(U"@\\/") != std::u32string_view::npos) return std::nullopt;
  if (name.back() == U'$') return std::nullopt;  // a machine account
  // "Surname, Given": the given name follows the first comma.
  if (auto comma = name.find(U','); comma != std::u32string_view::npos) {
    // "Smith, Anna Maria" goes on as "Anna Maria" and gives "Anna"; "Smith," has nothing after the
    // comma, so it stays and loses the comma below.
    const std::u32string_view after = trim_white_space(name.substr(comma + 1));
    if (!after.empty()) name = after;
  }
  std::size_t end = 0;
  while (end < name.size() && !is_white_space(name[end])) ++end;
  std::u32string_view word = name.substr(0, end);
  while (!word.empty() && word.front() == U',') word.remove_prefix(1);
  while (!word.empty() && word.back() == U',') word.remove_suffix(1);
  if (word.empty() || word.size() > 24 || !is_alphabetic(word.front())) return std::nullopt;
  for (char32_t c : word)
    if (!is_alphabetic(c) && c != U'\'' && c != U'-' && c != U'.' && c != U'\u2019') return std::nullopt;
  // Compared lower-cased and as a whole word: "Admin" is refused, "Admina" is not.
  std::u32string lower(word);
  for (auto& c : lower) c = lower_case(c);
  for (auto p : kPlaceholders)
    if (lower == p) return std::nullopt;
  std::u32string out(word);
  bool has_upper = false;
  for (char32_t c : out) has_upper = has_upper || is_upper_case(c);
  // Only a word without capitals is changed: "anna" becomes "Anna", "deShawn" stays.
  if (!has_upper) out[0] = upper_case(out[0]);
  return from_utf32(out);
}

std::optional<std::string> DisplayNameCache::get() {
  std::lock_guard lock(mutex_);
  if (!name_) {
    constexpr std::size_t kBufferUnits = 256;
    auto raw = platform::user_display_name_ex(kBufferUnits);
    // The conditional yields the inner optional, so even "no name" fills the outer one and Windows
    // is not asked again. The lock is held meanwhile, so other callers wait for the one answer.
    name_ = raw ? first_name_of(platform::from_utf16_lossy(*raw)) : std::nullopt;
  }
  return *name_;
}

void open_url_command(const std::string& url) {
  // The prefixes are matched case-sensitively. Other text, such as a file path, is ignored,
  // because the shell would open that too.
  if (url.starts_with("https://") || url.starts_with("http://")) (void)platform::shell_open(url);
}

void focus_top_command(CoreServices& services, const std::string& label) {
  if (auto& f = services.hooks.shell.focus_webview) f(label);
}

void quit_command(CoreServices& services) {
  services.quit_requested.store(true);
  // Without an exit hook only the flag is set.
  if (auto& f = services.hooks.shell.exit) f(0);
}

void lock_pc_command() { (void)platform::lock_work_station(); }

Json display_name_command(CoreServices& services) {
  auto name = services.display_name.get();
  return name ? Json(*name) : Json(nullptr);
}

void open_data_folder_command() { (void)platform::shell_open(data_folder()); }

void show_in_folder(std::string_view path) {
  if (auto item = platform::il_create_from_path(path)) (void)platform::sh_open_folder_and_select_items(*item);
}

}  // namespace velmoth
