#include "platform/locale_info.hpp"

#include "platform/standin/locale_control.hpp"
#include "platform/standin/machine.hpp"
#include "platform/standin/machine_file.hpp"

namespace velmoth::platform {

namespace {

std::string locale_path() { return machine_folder() + "/user-locale"; }

// The two words of the locale file, or none for "fail" (or a file that cannot be read).
std::optional<std::pair<std::string, std::string>> user_locale() {
  auto read = standin::read_machine_file(locale_path(), 256);
  if (!read) return std::nullopt;
  if (!*read) return std::pair<std::string, std::string>{"0", "US"};
  std::string text = **read;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  const std::size_t blank = text.find(' ');
  if (text == "fail" || blank == std::string::npos) return std::nullopt;
  return std::pair{text.substr(0, blank), text.substr(blank + 1)};
}

std::u16string widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace

std::optional<std::u16string> get_locale_first_day_of_week() {
  const auto locale = user_locale();
  if (!locale || locale->first.empty()) return std::nullopt;
  return widen(locale->first.substr(0, 3));  // a buffer of four characters, the null included
}

std::optional<std::u16string> get_locale_country() {
  const auto locale = user_locale();
  if (!locale || locale->second.empty()) return std::nullopt;
  return widen(locale->second);
}

namespace standin {

void set_user_locale(std::string_view first_day, std::string_view country) {
  (void)write_machine_file(locale_path(), std::string(first_day) + " " + std::string(country) + "\n");
}

void set_user_locale_failing() { (void)write_machine_file(locale_path(), "fail\n"); }

}  // namespace standin

}  // namespace velmoth::platform
