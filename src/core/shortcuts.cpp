#include "core/shortcuts.hpp"

#include <array>

#include "base/text.hpp"
#include "platform/paths.hpp"
#include "platform/shell_link.hpp"
#include "platform/wide_text.hpp"

namespace velmoth {
namespace {

constexpr std::size_t kShortcutUnits = 1024;

// The buffer's text up to its NUL, lossy; empty when it holds no NUL.
std::string buffer_text(std::u16string_view buffer) {
  const auto text = platform::until_nul(buffer);
  return text ? from_utf16_lossy(*text) : std::string();
}

}  // namespace

ShortcutInfo read_shortcut(const std::string& path) {
  ShortcutInfo info;
  auto link = platform::ShellLink::create();
  if (!link || !platform::succeeded(link->load(path, platform::kSTGM_READ))) return info;
  std::array<char16_t, kShortcutUnits> buffer{};
  if (platform::succeeded(link->get_path(buffer, 0)))
    info.target = buffer_text({buffer.data(), buffer.size()});
  buffer.fill(u'\0');
  if (platform::succeeded(link->get_arguments(buffer)))
    info.arguments = buffer_text({buffer.data(), buffer.size()});
  buffer.fill(u'\0');
  int icon_index = 0;
  if (platform::succeeded(link->get_icon_location(buffer, &icon_index)))
    info.icon_location = buffer_text({buffer.data(), buffer.size()});
  platform::PropVariant value;
  if (platform::succeeded(link->get_value(platform::PKEY_AppUserModel_ID, &value)) &&
      value.vt == platform::kVT_LPWSTR) {
    // Strict: an identity with an unpaired surrogate is no identity.
    const std::u16string_view all(value.text);
    const auto text = platform::until_nul(all).value_or(all);
    if (auto id = from_utf16_strict(text); id && !id->empty()) info.aumid = *id;
  }
  return info;
}

AppEntry app_from_shortcut(const std::string& path) { return app_from_shortcut(path, read_shortcut(path)); }

AppEntry app_from_shortcut(const std::string& path, const ShortcutInfo& info) {
  AppEntry entry;
  const std::string name = platform::file_name(path);
  const auto dot = name.rfind('.');
  entry.name = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  entry.path = path;
  // ".exe" is ASCII, and no other letter folds to its letters: the ASCII test is the whole one.
  if (ends_with_ignoring_ascii_case(info.target, ".exe")) entry.exe = info.target;
  entry.aumid = info.aumid;
  entry.args = info.arguments;
  return entry;
}

}  // namespace velmoth
