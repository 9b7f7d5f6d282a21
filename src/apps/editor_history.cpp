/*
 * Reads the recent folders and files of an editor from its own storage file. `editor_history`
 * picks the editor by exe name, parses its JSON and lets `collect_history` flatten several
 * differently shaped lists into one sequence of kind and path. Every location in them passes
 * through `file_uri_to_path`, which drops what is not a Windows path. Two passes over the sequence
 * then put folders before files, without repeats and up to a cap. An unknown editor, an unreadable
 * file or invalid JSON gives an empty list.
 */
#include "apps/editor_history.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "base/json.hpp"
#include "base/text.hpp"
#include "core/process_names.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace velmoth {
namespace {

// `exe` must be written in lower case, because it is compared exactly with the lower-cased file
// name; `folder` is the editor's directory below APPDATA.
struct Editor {
  std::string_view exe;
  std::string_view folder;
};
constexpr std::array<Editor, 3> kEditors{{
    {"code.exe", "Code"},
    {"cursor.exe", "Cursor"},
    {"code - insiders.exe", "Code - Insiders"},
}};

// Workspaces count as `folder`, so they are listed in the first pass.
enum class Kind { folder, file };
struct Collected {
  Kind kind;
  std::string path;
};

constexpr std::array<std::pair<std::string_view, Kind>, 3> kMenuIds{{
    {"openRecentFolder", Kind::folder},
    {"openRecentWorkspace", Kind::folder},
    {"openRecentFile", Kind::file},
}};

// Gives -1 for anything but a hex digit; callers test for that before using the value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A location value: a URI text, or an object {scheme?: "file", path: text}.
std::optional<std::string> location_path(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) return file_uri_to_path(value->get_ref<const std::string&>());
  if (!value->is_object()) return std::nullopt;
  const auto scheme = value->find("scheme");
  // Only a scheme that is text other than "file" rejects the object; a missing one is accepted.
  if (scheme != value->end() && scheme->is_string() && scheme->get_ref<const std::string&>() != "file")
    return std::nullopt;
  const auto path = value->find("path");
  if (path == value->end() || !path->is_string()) return std::nullopt;
  return file_uri_to_path(path->get_ref<const std::string&>());
}

// The result points into `object`, so it is valid only as long as the parsed document. Null stands
// for both a missing key and a value that is no object.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Takes null and unusable locations silently, which lets callers pass a `member` result unchecked.
void collect(std::vector<Collected>& out, Kind kind, const Json* value) {
  if (auto path = location_path(value)) out.push_back({kind, std::move(*path)});
}

// Repeats stay in; the order of the sources matters, since `editor_history` keeps the first of
// equal paths.
std::vector<Collected> collect_history(const Json& root) {
  std::vector<Collected> out;
  const Json* opened = member(root, "openedPathsList");
  if (const Json* entries = opened ? member(*opened, "entries") : nullptr; entries && entries->is_array()) {
    for (const auto& e : *entries) {
      if (!e.is_object()) continue;
      // The first key present decides, even when its location turns out unusable.
      if (const Json* folder = member(e, "folderUri")) {
        collect(out, Kind::folder, folder);
      } else if (const Json* file = member(e, "fileUri")) {
        collect(out, Kind::file, file);
      } else if (const Json* workspace = member(e, "workspace")) {
        collect(out, Kind::folder, member(*workspace, "configPath"));
      }
    }
  }
  if (const Json* spaces = opened ? member(*opened, "workspaces3") : nullptr; spaces && spaces->is_array()) {
    for (const auto& w : *spaces) {
      // An entry is either the location itself, as text, or an object naming a folder or a
      // workspace file.
      if (!w.is_object()) {
        collect(out, Kind::folder, &w);
      } else if (const Json* folder = member(w, "folderUri")) {
        collect(out, Kind::folder, folder);
      } else {
        collect(out, Kind::folder, member(w, "configURIPath"));
      }
    }
  }
  if (const Json* files = opened ? member(*opened, "files2") : nullptr; files && files->is_array())
    for (const auto& f : *files) collect(out, Kind::file, &f);

  // The menu bar's "Open Recent" items, wherever they are nested. A menu item without a `uri`
  // adds nothing and is not searched further.
  const Json* menu = member(root, "lastKnownMenubarData");
  std::vector<const Json*> stack;
  if (menu != nullptr) stack.push_back(menu);
  while (!stack.empty()) {
    const Json* value = stack.back();
    stack.pop_back();
    if (value->is_array()) {
      // Pushed in reverse so that the items pop in document order: for [A, B, C] the stack gets C,
      // B, A and A is visited first.
      for (auto it = value->rbegin(); it != value->rend(); ++it) stack.push_back(&*it);
    } else if (value->is_object()) {
      const Json* id = member(*value, "id");
      const auto known =
          id && id->is_string()
              ? std::find_if(kMenuIds.begin(), kMenuIds.end(),
                             [id](const auto& m) { return m.first == id->get_ref<const std::string&>(); })
              : kMenuIds.end();
      if (known != kMenuIds.end()) {
        collect(out, known->second, member(*value, "uri"));
        continue;
      }
      for (const auto& v : *value) stack.push_back(&v);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> file_uri_to_path(std::string_view text) {
  std::string_view used;
  if (text.size() >= 5 && equals_ignoring_ascii_case(text.substr(0, 5), "file:")) {
    if (text.substr(5, 2) != "//") return std::nullopt;
    used = text.substr(7);
  } else if (text.starts_with('/')) {
    used = text;
  } else {
    return std::nullopt;
  }
  const auto slash = used.find('/');
  const std::string_view host = used.substr(0, slash);
  const std::string_view raw = slash == std::string_view::npos ? std::string_view() : used.substr(slash);
  std::string path;
  path.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // "%3A" gives 3 * 16 + 10 = 58, a colon. A "%" without two hex digits after it is kept as it
    // is. The host was split off before, so a decoded slash cannot shift that boundary.
    if (raw[i] == '%' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 && hex_value(raw[i + 2]) >= 0) {
      path.push_back(static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2])));
      i += 2;
    } else {
      path.push_back(raw[i]);
    }
  }
  // Decoded bytes can be anything, for example a lone 0xFF from "%FF".
  if (!is_valid_utf8(path)) return std::nullopt;
  std::replace(path.begin(), path.end(), '/', '\\');
  if (!host.empty()) return "\\\\" + std::string(host) + path;
  if (path.starts_with('\\')) path.erase(0, 1);
  // Without a host a drive is required, so "/home/x" gives nothing.
  if (path.size() < 2 || !is_ascii_letter(path[0]) || path[1] != ':') return std::nullopt;
  path[0] = ascii_upper(path[0]);
  return path;
}

std::vector<RecentItem> editor_history(std::string_view exe) {
  const std::string name = file_name_lower(exe);
  const auto editor =
      std::find_if(kEditors.begin(), kEditors.end(), [&name](const Editor& e) { return e.exe == name; });
  if (editor == kEditors.end()) return {};
  const std::string file =
      platform::join_path(platform::join_path(platform::get_env("APPDATA").value_or(""), editor->folder),
                          "User\\globalStorage\\storage.json");
  // The editor's own file: a link is followed, but only a regular file within the bound is read.
  const auto text = platform::read_text_file(file, kMaxEditorStorageBytes, platform::Links::Follow);
  if (!text) return {};
  const auto root = parse_json(*text);
  if (!root) return {};

  const auto collected = collect_history(*root);
  std::vector<RecentItem> items;
  for (const Kind pass : {Kind::folder, Kind::file}) {
    for (const auto& entry : collected) {
      // Folders fill the list first, so files get only the places left over.
      if (items.size() >= kMaxEditorItems) return items;
      // Compared with items of both kinds, so a path listed as folder and as file appears once, as
      // the folder.
      if (entry.kind != pass || std::any_of(items.begin(), items.end(), [&entry](const RecentItem& i) {
            return same_path_text(i.path, entry.path);
          }))
        continue;
      // An entry that yields no item takes no place under the cap.
      if (auto item = make_item(entry.path, true)) items.push_back(std::move(*item));
    }
  }
  return items;
}

}  // namespace velmoth
