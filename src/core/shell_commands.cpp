#include "core/shell_commands.hpp"

#include <locale>

#include "core/core_services.hpp"
#include "core/data_folder.hpp"
#include "core/win32_util.hpp"
#include "platform/shell.hpp"
#include "platform/user_display.hpp"
#include "platform/wide_text.hpp"

namespace velmoth {
namespace {

const std::ctype<wchar_t>& unicode_ctype() {
  static const std::locale loc = [] {
    try {
      return std::locale("C.UTF-8");
    } catch (const std::exception&) {
      return std::locale::classic();
    }
  }();
  return std::use_facet<std::ctype<wchar_t>>(loc);
}

bool is_letter(char32_t c) {
  if (c < 128) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (c < 170) return false;
  return unicode_ctype().is(std::ctype_base::alpha, static_cast<wchar_t>(c));
}

bool is_upper(char32_t c) { return unicode_ctype().is(std::ctype_base::upper, static_cast<wchar_t>(c)); }
char32_t to_upper(char32_t c) { return static_cast<char32_t>(unicode_ctype().toupper(static_cast<wchar_t>(c))); }
char32_t to_lower(char32_t c) { return static_cast<char32_t>(unicode_ctype().tolower(static_cast<wchar_t>(c))); }

// Unicode's White_Space property.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::u32string decode(std::string_view utf8) {
  const std::u16string w = platform::to_utf16(utf8);
  std::u32string out;
  for (std::size_t i = 0; i < w.size(); ++i) {
    char32_t c = w[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(c);
  }
  return out;
}

std::string encode(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::u32string_view trim(std::u32string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

constexpr std::u32string_view kPlaceholders[] = {U"user", U"users", U"admin", U"administrator", U"guest",
                                                 U"owner", U"default", U"student", U"test"};

}  // namespace

std::optional<std::string> first_name_of(std::string_view display_name) {
  const std::u32string all = decode(display_name);
  std::u32string_view name = trim(all);
  if (name.empty()) return std::nullopt;
  // An e-mail address, a domain account or a path is not a name.
  if (name.find_first_of(U"@\\/") != std::u32string_view::npos) return std::nullopt;
  if (name.back() == U'$') return std::nullopt;  // a machine account
  // "Surname, Given": the given name follows the first comma.
  if (auto comma = name.find(U','); comma != std::u32string_view::npos) {
    const std::u32string_view after = trim(name.substr(comma + 1));
    if (!after.empty()) name = after;
  }
  std::size_t end = 0;
  while (end < name.size() && !is_space(name[end])) ++end;
  std::u32string_view word = name.substr(0, end);
  while (!word.empty() && word.front() == U',') word.remove_prefix(1);
  while (!word.empty() && word.back() == U',') word.remove_suffix(1);
  if (word.empty() || word.size() > 24 || !is_letter(word.front())) return std::nullopt;
  for (char32_t c : word)
    if (!is_letter(c) && c != U'\'' && c != U'-' && c != U'.' && c != U'\u2019') return std::nullopt;
  std::u32string lower(word);
  for (auto& c : lower) c = to_lower(c);
  for (auto p : kPlaceholders)
    if (lower == p) return std::nullopt;
  std::u32string out(word);
  bool has_upper = false;
  for (char32_t c : out) has_upper = has_upper || is_upper(c);
  if (!has_upper) out[0] = to_upper(out[0]);
  return encode(out);
}

std::optional<std::string> DisplayNameCache::get() {
  std::lock_guard lock(mutex_);
  if (!name_) {
    constexpr std::size_t kBufferUnits = 256;
    auto raw = platform::user_display_name_ex(kBufferUnits);
    name_ = raw ? first_name_of(platform::from_utf16_lossy(*raw)) : std::nullopt;
  }
  return *name_;
}

void open_url_command(const std::string& url) {
  if (url.starts_with("https://") || url.starts_with("http://")) (void)shell_open(url);
}

void focus_top_command(CoreServices& services, const std::string& label) {
  if (auto& f = services.hooks.shell.focus_webview) f(label);
}

void quit_command(CoreServices& services) {
  services.quit_requested.store(true);
  if (auto& f = services.hooks.shell.exit) f(0);
}

void lock_pc_command() { (void)platform::lock_work_station(); }

Json display_name_command(CoreServices& services) {
  auto name = services.display_name.get();
  return name ? Json(*name) : Json(nullptr);
}

void open_data_folder_command() { (void)shell_open(data_folder()); }

}  // namespace velmoth
