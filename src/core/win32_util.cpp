/*
 * Reads shortcuts, process images and identities, and current-user registry values through the
 * platform layer; the readers turn a failed call into an empty, absent or fallback result. Text
 * comes back in fixed UTF-16 buffers, which are cut at the NUL or at the returned size before
 * conversion. app_from_shortcut builds on read_shortcut, and is_app_image on exe_file_name, and
 * both pairs compare names through the one lower-casing table here. No state is kept between
 * calls.
 */
#include "core/win32_util.hpp"

#include <array>
#include <filesystem>

#include "platform/paths.hpp"
#include "platform/registry.hpp"
#include "platform/shell.hpp"
#include "platform/shell_link.hpp"
#include "platform/wide_text.hpp"

namespace velmoth {
namespace {

constexpr std::size_t kShortcutUnits = 1024;
constexpr std::size_t kImageUnits = 1024;
constexpr std::size_t kAumidUnits = 256;
constexpr std::uint32_t kMaxValueBytes = 512;

// The buffer's text up to its NUL, lossy; empty when it holds no NUL.
std::string buffer_text(std::u16string_view buffer) {
  const auto text = platform::until_nul(buffer);
  return text ? platform::from_utf16_lossy(*text) : std::string();
}

// Lower-cases one code point by arithmetic on its range, so the result does not depend on the
// locale. Each result fits one UTF-16 unit, which the cast in lower_text relies on. Anything
// outside the ranges comes back unchanged.
char32_t lower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  // 0xD7 (the multiplication sign) and 0x3A2 (unassigned) lie inside these runs but are no
  // capitals, hence the exclusions. Example: 0x410 gives 0x430.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
    return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  // Pairs sit side by side with the even code point first: 0x100 gives 0x101, and 0x101 stays.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177) || (c >= 0x460 && c <= 0x4BF) ||
      (c >= 0x4D0 && c <= 0x52F))
    return c % 2 == 0 ? c + 1 : c;
  // Here the pairs start on the odd code point: 0x139 gives 0x13A.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 1 ? c + 1 : c;
  if (c == 0x178) return 0xFF;
  if (c == 0x130) return 'i';
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;  // full-width Latin
  return c;
}

std::string lower_text(std::string_view text) {
  std::u16string wide = platform::to_utf16(text);
  std::u16string out;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    // The check of i + 1 comes before the read, so a high surrogate at the very end is not read
    // past; it goes through lower() unchanged.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      out.push_back(wide[i]), out.push_back(wide[++i]);  // outside the BMP: kept as is
      continue;
    }
    out.push_back(static_cast<char16_t>(lower(c)));
  }
  return platform::from_utf16_lossy(out);
}

}  // namespace

// The fields are read independently, so a failed call for one leaves the others filled. When the
// link cannot be created or loaded, all stay empty.
ShortcutInfo read_shortcut(const std::string& path) {
  ShortcutInfo info;
  auto link = platform::ShellLink::create();
  if (!link || !platform::succeeded(link->load(path, platform::STGM_READ))) return info;
  std::array<char16_t, kShortcutUnits> buffer{};
  if (platform::succeeded(link->get_path(buffer, 0))) info.target = buffer_text({buffer.data(), buffer.size()});
  // The buffer is reused: without the fill, the rest of the target could be taken for arguments.
  buffer.fill(u'\0');
  if (platform::succeeded(link->get_arguments(buffer))) info.arguments = buffer_text({buffer.data(), buffer.size()});
  platform::PropVariant value;
  if (platform::succeeded(link->get_value(platform::PKEY_AppUserModel_ID, &value)) &&
      value.vt == platform::VT_LPWSTR) {
    // Strict: an identity with an unpaired surrogate is no identity.
    const std::u16string_view all(value.text);
    // Text without a NUL is taken whole here, unlike in buffer_text, where a missing NUL gives an
    // empty string.
    const auto text = platform::until_nul(all).value_or(all);
    if (auto id = platform::from_utf16_strict(text); id && !id->empty()) info.aumid = *id;
  }
  return info;
}

// `kind` stays empty, and `args` is set even when the shortcut has no arguments or could not be
// read; it then holds an empty string.
AppEntry app_from_shortcut(const std::string& path) {
  AppEntry entry;
  const std::string name = platform::file_name(path);
  const auto dot = name.rfind('.');
  // Only the last extension goes: "a.b.lnk" gives "a.b", while ".lnk" keeps its whole name.
  entry.name = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  entry.path = path;
  const ShortcutInfo info = read_shortcut(path);
  const std::string lower_target = lower_text(info.target);
  // The test uses the lower-cased copy; the record keeps the target's own spelling.
  if (lower_target.size() >= 4 && lower_target.ends_with(".exe")) entry.exe = info.target;
  entry.aumid = info.aumid;
  entry.args = info.arguments;
  return entry;
}

std::string process_image_path(const platform::ProcessQueryHandle& process) {
  std::array<char16_t, kImageUnits> buffer{};
  std::uint32_t size = kImageUnits;
  if (!platform::query_full_process_image_name(process, 0, buffer, &size)) return {};
  // `size` went in as the capacity and comes back as the length without the NUL; the clamp keeps
  // the view inside the buffer.
  return platform::from_utf16_lossy(std::u16string_view(buffer.data(), std::min<std::size_t>(size, kImageUnits)));
}

std::string process_image_path_of(std::uint32_t pid) {
  const auto process = platform::open_process_query(platform::PROCESS_QUERY_LIMITED_INFORMATION, false, pid);
  return process ? process_image_path(*process) : std::string();
}

std::optional<std::string> process_aumid(std::uint32_t pid) {
  const auto process = platform::open_process_query(platform::PROCESS_QUERY_LIMITED_INFORMATION, false, pid);
  if (!process) return std::nullopt;
  std::array<char16_t, kAumidUnits> buffer{};
  std::uint32_t length = kAumidUnits;
  // Non-zero is also the usual answer for a process that has no app identity, so absent does not
  // mean that the process is gone.
  if (platform::get_application_user_model_id(*process, &length, buffer.data()) != 0) return std::nullopt;
  const std::u16string_view all(buffer.data(), buffer.size());
  const auto text = platform::until_nul(all).value_or(all);
  if (text.empty()) return std::nullopt;
  return platform::from_utf16_lossy(text);
}

std::string exe_file_name(std::string_view path) {
  const auto cut = path.find_last_of("\\/");
  return lower_text(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Exact match against lower-case names, so a new entry must be written in lower case. An empty
// path, as process_image_path_of gives for a process it cannot open, is refused.
bool is_app_image(std::string_view path) {
  static constexpr std::string_view kNotApps[] = {
      "explorer.exe", "csrss.exe", "winlogon.exe", "wininit.exe", "smss.exe", "services.exe", "lsass.exe",
      "svchost.exe", "dwm.exe", "sihost.exe", "fontdrvhost.exe", "ctfmon.exe", "applicationframehost.exe",
      "shellexperiencehost.exe", "startmenuexperiencehost.exe", "searchhost.exe", "searchapp.exe",
      "textinputhost.exe", "lockapp.exe", "shellhost.exe", "widgets.exe", "systemsettings.exe",
      "runtimebroker.exe", "taskhostw.exe", "dllhost.exe", "system", "registry", "velmoth.exe"};
  const std::string name = exe_file_name(path);
  if (name.empty()) return false;
  for (auto not_app : kNotApps)
    if (name == not_app) return false;
  return true;
}

std::vector<std::uint8_t> read_hkcu_value_bytes(std::string_view subkey, std::string_view name) {
  platform::Hkey key = 0;
  if (platform::reg_open_key(platform::HKEY_CURRENT_USER, subkey, platform::KEY_READ, &key) != 0) return {};
  std::vector<std::uint8_t> buffer(kMaxValueBytes, 0);
  std::uint32_t size = kMaxValueBytes;
  std::uint32_t type = 0;
  const auto status = platform::reg_query_value(key, name, &type, buffer.data(), &size);
  // Closed before the status is looked at, so the failing path releases the key too.
  platform::reg_close_key(key);
  if (status != 0) return {};
  buffer.resize(std::min(size, kMaxValueBytes));
  return buffer;
}

int personalize_flag(std::string_view name) {
  std::uint8_t data[4] = {};
  std::uint32_t size = sizeof data;
  const auto status = platform::reg_get_value(
      platform::HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", name,
      platform::RRF_RT_REG_DWORD, nullptr, data, &size);
  if (status != 0) return 2;
  // Little-endian bytes: 01 00 00 00 gives 1. The top byte is widened first because shifting it by
  // 24 as an int could reach the sign bit.
  const std::uint32_t value = data[0] | data[1] << 8 | data[2] << 16 | std::uint32_t{data[3]} << 24;
  return value != 0 ? 1 : 0;
}

std::expected<void, std::string> shell_open(std::string_view target) { return platform::shell_open(target); }

}  // namespace velmoth
