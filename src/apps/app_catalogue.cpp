/*
 * Builds the list of programs a user can start and labels each as "app" or "tool". scan_start_apps
 * gathers Start menu shortcuts and the entries of the shell's Apps folder; build_catalogue merges
 * them by name, has classify label them, drops what comes out as "junk" and turns superseded
 * variants of an app into tools. The rules work on lower-cased text, so the lists below have to
 * stay in lower case. The command handlers at the end run this work as jobs and turn the entries
 * into JSON.
 */
#include "apps/app_catalogue.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "apps/sta_job.hpp"
#include "apps/taskbar_pins.hpp"
#include "base/text.hpp"
#include "platform/apps_folder.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/shell_image.hpp"

namespace velmoth {
namespace {

using namespace std::string_view_literals;

// Matched against the whole name before any other rule. These names are also exempt from the
// variant check in build_catalogue.
constexpr std::array kAlwaysApps{
    "windows terminal"sv,          "terminal"sv,    "paint"sv, "notepad"sv, "calculator"sv, "snipping tool"sv,
    "remote desktop connection"sv, "task manager"sv};
constexpr std::array kJunkExtensions{"url"sv, "chm"sv,  "hlp"sv, "txt"sv, "rtf"sv,
                                     "htm"sv, "html"sv, "pdf"sv, "md"sv};
// Word lists match whole words, phrase lists any part of the name: "help" catches "Git Help" but
// not "Helper".
constexpr std::array kJunkWords{"uninstall"sv, "uninstaller"sv, "help"sv,    "readme"sv, "documentation"sv,
                                "website"sv,   "manual"sv,      "manuals"sv, "docs"sv,   "license"sv,
                                "licence"sv,   "samples"sv,     "sample"sv};
constexpr std::array kJunkPhrases{"read me"sv, "release notes"sv, "module docs"sv, "report a problem"sv};
constexpr std::array kToolFolders{"windows tools"sv,      "administrative tools"sv,  "system tools"sv,
                                  "accessibility"sv,      "windows kits"sv,          "visual studio tools"sv,
                                  "windows powershell"sv, "microsoft office tools"sv};
constexpr std::array kToolExtensions{"msc"sv, "cpl"sv, "bat"sv, "cmd"sv, "ps1"sv};
constexpr std::array kToolWords{"installer"sv, "verifier"sv, "commandline"sv, "powershell"sv, "cmd"sv};
// The space at the end of "tools for " is part of the match; without it "tools forum" would be
// caught too.
constexpr std::array kToolPhrases{
    "command prompt"sv,    "git bash"sv,           "git cmd"sv,       "git gui"sv,
    "team render"sv,       "install additional"sv, "tools for "sv,    "event viewer"sv,
    "disk cleanup"sv,      "odbc data sources"sv,  "windows kits"sv,  "app cert"sv,
    "app certification"sv, "registry editor"sv,    "control panel"sv, "character map"sv};
// These three also stand in the list below, which is used to cut markers out of a name; this list
// tells which of them mean 32-bit.
constexpr std::array k32BitMarkers{"(x86)"sv, "(32-bit)"sv, "(wow)"sv};
constexpr std::array kArchMarkers{"(x86)"sv, "(x64)"sv, "(64-bit)"sv, "(32-bit)"sv, "(wow)"sv, "(arm64)"sv};
// File names without extension, because classify cuts it off before looking here.
constexpr std::array kToolPrograms{"eventvwr"sv,       "cleanmgr"sv,     "odbcad32"sv,
                                   "perfmon"sv,        "resmon"sv,       "msinfo32"sv,
                                   "regedit"sv,        "cmd"sv,          "powershell"sv,
                                   "powershell_ise"sv, "pwsh"sv,         "wsl"sv,
                                   "bash"sv,           "mmc"sv,          "control"sv,
                                   "rundll32"sv,       "dfrgui"sv,       "taskschd"sv,
                                   "services"sv,       "compmgmt"sv,     "mdsched"sv,
                                   "msconfig"sv,       "iscsicpl"sv,     "printmanagement"sv,
                                   "recoverydrive"sv,  "secpol"sv,       "wf"sv,
                                   "appverif"sv,       "git-bash"sv,     "git-cmd"sv,
                                   "git-gui"sv,        "vs_installer"sv, "python"sv,
                                   "pythonw"sv,        "node"sv,         "conhost"sv,
                                   "magnify"sv,        "narrator"sv,     "osk"sv,
                                   "charmap"sv,        "psr"sv,          "dxdiag"sv};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::ranges::find(list, value) != list.end();
}
template <std::size_t N>
bool contains_any(const std::array<std::string_view, N>& list, std::string_view text) {
  return std::ranges::any_of(list,
                             [&](std::string_view p) { return text.find(p) != std::string_view::npos; });
}
template <std::size_t N>
bool any_word_listed(const std::array<std::string_view, N>& list, const std::vector<std::string>& words) {
  return std::ranges::any_of(words, [&](const std::string& w) { return listed(list, w); });
}

std::string_view file_name_of(std::string_view path) {
  const auto cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The name as the word lists read it: trimmed and lower-cased.
std::string plain_name(std::string_view name) { return lower_case(trim_white_space(name)); }

// A packaged app's id has the form "Some.App_1a2b!App". An id with a backslash is a path to a
// program, even if a "!" occurs in it.
bool packaged_app_id(std::string_view aumid) {
  return aumid.find('!') != std::string_view::npos && aumid.find('\\') == std::string_view::npos;
}

// "3.12" and "2024" count; "v2", "7-zip" and ".5" do not.
bool is_version_word(std::string_view w) {
  return !w.empty() && w.front() >= '0' && w.front() <= '9' &&
         std::ranges::all_of(w, [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

std::vector<std::string> split_white(std::string_view text) {
  std::vector<std::string> out;
  std::u32string word;
  for (char32_t c : to_utf32(text)) {
    if (is_white_space(c)) {
      if (!word.empty()) out.push_back(from_utf32(word));
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) out.push_back(from_utf32(word));
  return out;
}

std::string from_wide(const std::u16string& text) { return from_utf16_lossy(text); }

}  // namespace

// The dot is looked for in the file name alone, so "C:\a.b\tool" has no extension. "tool." gives
// an empty one as well.
std::string file_extension_lower(std::string_view path) {
  const std::string_view name = file_name_of(path);
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : lower_case(name.substr(dot + 1));
}

// Anything that is not a letter or digit separates words: "Git-Bash (x64)" gives "Git", "Bash" and
// "x64". Case is left as it is, so callers lower it first.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> out;
  std::u32string word;
  for (char32_t c : to_utf32(text)) {
    if (is_alphanumeric(c)) {
      word.push_back(c);
    } else if (!word.empty()) {
      out.push_back(from_utf32(word));
      word.clear();
    }
  }
  if (!word.empty()) out.push_back(from_utf32(word));
  return out;
}

// The folders between "Programs" and the link, in lower case: "...\Start Menu\Programs\Windows
// Kits\Debug\x.lnk" gives "windows kits\debug". A link lying directly in Programs gives an empty
// text, as does a path without that folder.
std::string start_menu_folder(std::string_view path) {
  std::string p(path);
  std::ranges::replace(p, '/', '\\');
  p = lower_case(p);
  constexpr std::string_view kPrograms = "\\programs\\";
  const auto at = p.find(kPrograms);
  if (at == std::string::npos) return {};
  const std::string rest = p.substr(at + kPrograms.size());
  const auto last = rest.rfind('\\');
  return last == std::string::npos ? std::string() : rest.substr(0, last);
}

Variant variant_of(std::string_view name) {
  Variant v;
  std::string lower = lower_case(name);
  // Has to be read before the loop below blanks the markers.
  v.is_32_bit = contains_any(k32BitMarkers, lower);
  for (std::string_view marker : kArchMarkers) {
    // A space takes the marker's place so that its neighbours do not run together: "app(x86)2"
    // becomes "app 2", where 2 is still a word of its own.
    for (auto at = lower.find(marker); at != std::string::npos; at = lower.find(marker, at + 1))
      lower.replace(at, marker.size(), " ");
  }
  auto words = split_white(lower);
  // Only the first version word is taken out. A later one stays in the key, so "tool 2 for app 3"
  // is compared just with names that also end in "for app 3".
  if (auto it = std::ranges::find_if(words, is_version_word); it != words.end()) {
    std::string_view rest = *it;
    while (!rest.empty()) {
      const auto dot = rest.find('.');
      const std::string_view part = rest.substr(0, dot);
      if (!part.empty()) v.version.emplace_back(part);
      if (dot == std::string_view::npos) break;
      rest.remove_prefix(dot + 1);
    }
    // Erased only now, because `rest` and `part` look into this word; the version parts were
    // copied out of it.
    words.erase(it);
  }
  // Joined with single spaces, so different spacing in two names does not give different keys.
  for (const auto& w : words) {
    if (!v.key.empty()) v.key += ' ';
    v.key += w;
  }
  return v;
}

bool version_greater(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // Decimal texts of any length: without leading zeros, the longer is the greater.
  auto number = [](std::string_view t) {
    while (t.size() > 1 && t.front() == '0') t.remove_prefix(1);
    return t;
  };
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const auto x = number(a[i]), y = number(b[i]);
    if (x == y) continue;
    // At equal length the order of digit texts is that of their numbers. "12" beats "9" by length,
    // and "007" is compared as "7".
    return x.size() != y.size() ? x.size() > y.size() : x > y;
  }
  // With all shared parts equal the longer version is greater: 3.12.1 beats 3.12. Equal versions
  // give false, so neither supersedes the other.
  return a.size() > b.size();
}

// The first rule that matches decides, so the order counts: the fixed apps, then junk, then the
// signs of a tool from the folder to the missing icon, and "app" for what is left.
std::string classify(const CatalogueItem& item) {
  const std::string name = plain_name(item.entry.name);
  if (listed(kAlwaysApps, name)) return "app";
  const auto words = words_of(name);
  const std::string ext = file_extension_lower(item.target);
  // A packaged app skips the junk rules: "Get Help" would be junk as a shortcut because of its
  // word "help", but stays in the list as a package. The tool rules still apply to it.
  if (!packaged_app_id(item.entry.aumid)) {
    if (listed(kJunkExtensions, ext) || any_word_listed(kJunkWords, words) ||
        contains_any(kJunkPhrases, name))
      return "junk";
  }
  const std::string folder = start_menu_folder(item.entry.path);
  // Each folder level is tested on its own: "windows kits\debug" is tried as "windows kits" and
  // then "debug". An empty folder skips the loop.
  for (std::string_view rest = folder; !folder.empty();) {
    const auto cut = rest.find('\\');
    if (listed(kToolFolders, rest.substr(0, cut))) return "tool";
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  if (listed(kToolFolders, name) || listed(kToolExtensions, ext)) return "tool";
  std::string program = lower_case(file_name_of(item.target));
  // "regedit.exe" becomes "regedit". An empty target stays empty and matches nothing.
  if (const auto dot = program.rfind('.'); dot != std::string::npos) program.resize(dot);
  if (listed(kToolPrograms, program)) return "tool";
  if (any_word_listed(kToolWords, words) || contains_any(kToolPhrases, name)) return "tool";
  if (item.no_icon && item.entry.aumid.empty()) return "tool";
  return "app";
}

std::vector<AppEntry> build_catalogue(std::vector<CatalogueItem> shortcuts,
                                      std::vector<CatalogueItem> folder_items) {
  // Shortcuts go in front. The sort below is stable, so of two entries with the same name the
  // shortcut comes first and is the one kept.
  std::vector<CatalogueItem> all = std::move(shortcuts);
  all.insert(all.end(), std::make_move_iterator(folder_items.begin()),
             std::make_move_iterator(folder_items.end()));
  // Lower-cased once per item rather than in each comparison; the sort then moves indexes and
  // leaves the items where they are.
  std::vector<std::string> keys;
  keys.reserve(all.size());
  for (const auto& item : all) keys.push_back(lower_case(item.entry.name));
  std::vector<std::size_t> order(all.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<std::size_t> kept;
  // Equal names are neighbours after the sort, so comparing with the last one kept finds every
  // duplicate.
  for (std::size_t i : order)
    if (kept.empty() || keys[kept.back()] != keys[i]) kept.push_back(i);

  // All variants are worked out before the loop below starts, since that loop moves entries out of
  // `all` and their names can no longer be read afterwards.
  std::vector<Variant> variants;
  std::map<std::string, std::vector<std::size_t>> by_key;  // variant key -> positions in `kept`
  for (std::size_t k = 0; k < kept.size(); ++k) {
    variants.push_back(variant_of(all[kept[k]].entry.name));
    by_key[variants.back().key].push_back(k);
  }
  std::vector<AppEntry> out;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    CatalogueItem& item = all[kept[k]];
    std::string kind = classify(item);
    if (kind == "junk") continue;
    if (kind == "app" && !listed(kAlwaysApps, plain_name(item.entry.name))) {
      const Variant& me = variants[k];
      // "Python 3.9" beside "Python 3.12" becomes a tool, and so does "Foo (x86)" beside "Foo".
      // The entry is still listed, just no longer as an app.
      const bool superseded = std::ranges::any_of(by_key[me.key], [&](std::size_t other) {
        if (other == k) return false;
        const Variant& o = variants[other];
        // The test for an empty version matters: any version is greater than an empty one, so
        // without it a plain "Foo" would be demoted by "Foo 2".
        return (me.is_32_bit && !o.is_32_bit) ||
               (!me.version.empty() && version_greater(o.version, me.version));
      });
      if (superseded) kind = "tool";
    }
    item.entry.kind = std::move(kind);
    out.push_back(std::move(item.entry));
  }
  return out;
}

std::vector<AppEntry> scan_start_apps() {
  std::vector<std::string> links;
  // The Start menu shared by all users, then the user's own. A variable that yields no folder is
  // skipped.
  for (const char* variable : {"ProgramData", "APPDATA"})
    if (auto folder = env_folder_join(variable, kStartMenuPrograms)) collect_shortcuts(*folder, true, links);

  std::vector<CatalogueItem> shortcuts;
  // Lower-cased names and ids of the shortcuts, used below to pass over Apps folder entries that
  // are already covered.
  std::set<std::string> names, ids;
  for (const auto& link : links) {
    const ShortcutInfo info = read_shortcut(link);
    CatalogueItem item{app_from_shortcut(link, info), true, info.target, false};
    // Set only when all signs agree: the program is known, the shortcut brings no icon of its own,
    // the file exists and holds no icons. A missing file therefore does not count as one without
    // an icon. The file is opened for counting last, after the cheaper tests.
    item.no_icon = !item.entry.exe.empty() && info.icon_location.empty() &&
                   platform::path_exists(item.entry.exe) && platform::extract_icon_count(item.entry.exe) == 0;
    names.insert(lower_case(item.entry.name));
    if (!item.entry.aumid.empty()) ids.insert(lower_case(item.entry.aumid));
    shortcuts.push_back(std::move(item));
  }

  std::vector<CatalogueItem> folder_items;
  // When the Apps folder cannot be read, the catalogue is built from the shortcuts alone.
  if (auto items = platform::apps_folder_items()) {
    for (const auto& it : *items) {
      std::string id = from_wide(it.parsing_name);
      if (id.empty()) id = from_wide(it.aumid);
      const std::string display = from_wide(it.display_name);
      if (id.empty() || display.empty()) continue;
      // The id catches a program whose shortcut has another name than its Apps folder entry, which
      // the merging by name in build_catalogue would list twice.
      if (names.contains(lower_case(display)) || ids.contains(lower_case(id))) continue;
      CatalogueItem item;
      item.entry.name = display;
      item.entry.path = "shell:AppsFolder\\" + id;
      item.entry.aumid = id;
      // An id with a backslash is a path, so it serves as the target and the extension and program
      // rules can read it: one ending in "\cmd.exe" becomes a tool. For other ids the target stays
      // empty.
      if (id.find('\\') != std::string::npos) item.target = id;
      folder_items.push_back(std::move(item));
    }
  }
  return build_catalogue(std::move(shortcuts), std::move(folder_items));
}

AppEntry app_entry_job(const std::string& path) {
  if (ends_with_ignoring_ascii_case(platform::file_name(path), ".lnk")) return app_from_shortcut(path);
  AppEntry entry;
  const std::string name = platform::file_name(path);
  const auto dot = name.rfind('.');
  // Only the last extension goes: "tool.v2.exe" gives "tool.v2". A name whose only dot comes
  // first, such as ".profile", is kept whole.
  entry.name = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  entry.path = path;
  entry.exe = path;
  return entry;
}

// Both handlers pass the call to answer_on_sta with the job and a second outcome beside it: an
// error text for the list, null for a single entry.
void install_catalogue_commands(CommandHandlers& h) {
  h.start_apps = [](Call& call, StartAppsArgs&) -> Outcome {
    answer_on_sta(
        call,
        []() -> Outcome {
          Json list = Json::array();
          for (const auto& e : scan_start_apps()) list.push_back(app_entry_json(e));
          return Answer(std::move(list));
        },
        std::unexpected(std::string("apps could not be read")));
    return Answer(Json(nullptr));
  };
  h.app_entry = [](Call& call, AppEntryArgs& a) -> Outcome {
    // The path is copied into the job, which therefore does not depend on the handler's arguments
    // still existing when it runs.
    answer_on_sta(
        call, [path = a.path]() -> Outcome { return Answer(app_entry_json(app_entry_job(path))); },
        Answer(Json(nullptr)));
    return Answer(Json(nullptr));
  };
}

}  // namespace velmoth
