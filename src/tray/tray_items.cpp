/*
 * Turns the tray entry table into the JSON list that is sent out, and tells how two such lists
 * differ. For each entry it shows, tray_items takes the owner from the cache in TrayState. On a
 * miss it goes from the window to its process id, then to the image path and a display name, which
 * comes from the version resource or, failing that, from the file name. The caller holds the table
 * lock for the whole walk, while the cache's own lock is taken afresh for each item.
 */
#include "tray/tray_items.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "core/process_identity.hpp"
#include "platform/version_info.hpp"
#include "platform/window.hpp"

namespace velmoth {
namespace {

// Joins byte pairs, low byte first, into UTF-16 and stops at the first NUL; an odd last byte is
// ignored. A blank value counts as none, so that the caller goes on to the next language.
std::optional<std::string> description_in(std::span<const std::uint8_t> block, const std::string& lang) {
  const auto value = platform::ver_query_value(block, "\\StringFileInfo\\" + lang + "\\FileDescription");
  if (!value) return std::nullopt;
  std::u16string text;
  for (std::size_t i = 0; i + 1 < value->size(); i += 2) {
    const auto c = static_cast<char16_t>((*value)[i] | ((*value)[i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  const std::string utf8 = from_utf16_lossy(text);
  const std::string trimmed(trim_white_space(std::string_view(utf8)));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// With no process id or no image path both fields stay empty, and tray_items caches that empty
// owner like any other.
TrayOwner owner_of(std::uint32_t hwnd) {
  const auto ids = platform::get_window_thread_process_id(tray_hwnd(hwnd));
  TrayOwner o;
  if (ids.process_id != 0) o.exe = process_image_path_of(ids.process_id);
  if (!o.exe.empty()) {
    auto description = exe_file_description(o.exe);
    o.name = description ? *description : name_from_exe_path(o.exe);
  }
  return o;
}

}  // namespace

std::optional<std::string> exe_file_description(const std::string& path) {
  const std::uint32_t size = platform::get_file_version_info_size(path);
  if (size == 0) return std::nullopt;
  const auto block = platform::get_file_version_info(path, size);
  if (!block) return std::nullopt;
  std::vector<std::string> langs;
  if (auto pairs = platform::ver_query_value(*block, "\\VarFileInfo\\Translation")) {
    // Each translation takes four bytes, language then code page, low byte first: 09 04 B0 04
    // gives "040904b0". An incomplete group at the end is skipped.
    for (std::size_t i = 0; i + 4 <= pairs->size(); i += 4) {
      const unsigned lang = (*pairs)[i] | ((*pairs)[i + 1] << 8);
      const unsigned cp = (*pairs)[i + 2] | ((*pairs)[i + 3] << 8);
      langs.push_back(fmt::format("{:04x}{:04x}", lang, cp));
    }
  }
  langs.push_back("040904b0");
  langs.push_back("040904e4");
  for (const auto& lang : langs)
    if (auto d = description_in(*block, lang)) return d;
  return std::nullopt;
}

std::string name_from_exe_path(std::string_view path) {
  const auto slash = path.find_last_of("\\/");
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Only these two spellings are dropped: "App.Exe" keeps its ending, which is then split off as a
  // word, giving "App Exe".
  if (file.size() > 3 && (file.ends_with(".exe") || file.ends_with(".EXE"))) file.remove_suffix(4);
  std::string out;
  std::size_t start = 0;
  // The index runs one past the last character so that the final word is closed too. Separators in
  // a row make no empty words: "a--b" gives "A B".
  for (std::size_t i = 0; i <= file.size(); ++i) {
    if (i < file.size() && file[i] != '_' && file[i] != '-' && file[i] != '.' && file[i] != ' ') continue;
    if (i > start) {
      std::u32string word = to_utf32(file.substr(start, i - start));
      if (!word.empty()) word[0] = upper_case(word[0]);
      if (!out.empty()) out += ' ';
      out += from_utf32(word);
    }
    start = i + 1;
  }
  return out;
}

Json tray_items(TrayState& s) {
  Json list = Json::array();
  for (const auto& e : s.table) {
    if (e.icon_handle == 0 || (e.state & kNIS_HIDDEN)) continue;
    TrayOwner owner;
    {
      std::lock_guard lock(s.owner_mutex);
      auto it = s.owners.find(e.hwnd);
      if (it == s.owners.end()) it = s.owners.emplace(e.hwnd, owner_of(e.hwnd)).first;
      owner = it->second;
    }
    Json item = Json::object();
    item["key"] = tray_key(e);
    item["tip"] = e.tip;
    item["icon"] = tray_icon_value(e);
    item["attn"] = e.attn;
    item["exe"] = owner.exe;
    item["name"] = owner.name;
    list.push_back(std::move(item));
  }
  return list;
}

TrayListChange compare_tray_lists(const std::optional<Json>& last, const Json& now) {
  // Items are compared by position, so a changed order counts as shown, as does having no earlier
  // list.
  if (!last || last->size() != now.size()) return TrayListChange::shown;
  bool tips = false;
  for (std::size_t i = 0; i < now.size(); ++i) {
    const Json& a = (*last)[i];
    const Json& b = now[i];
    for (const char* k : {"key", "icon", "attn", "exe", "name"})
      if (a[k] != b[k]) return TrayListChange::shown;
    tips = tips || a["tip"] != b["tip"];
  }
  return tips ? TrayListChange::tips_only : TrayListChange::none;
}

}  // namespace velmoth
