/*
 * Gathers one app's documents in stages: the request becomes an ordered list of candidate app ids,
 * the ids are tried against the Windows document lists and jump lists, and the paths found become
 * items with the pinned ones in front. If the document lists leave no item, the editor's history
 * and then the file type associations are asked. Two maps, under separate mutexes, outlive a call:
 * answers, which expire and can be emptied, and the program of a file type, which is kept for the
 * life of the process. The command passes the work to the STA worker.
 */
#include "apps/recent_for_app.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "apps/editor_history.hpp"
#include "apps/jump_lists.hpp"
#include "apps/shortcut_app_ids.hpp"
#include "apps/sta_job.hpp"
#include "apps/window_list.hpp"
#include "base/text.hpp"
#include "core/process_identity.hpp"
#include "core/process_names.hpp"
#include "core/shortcuts.hpp"
#include "platform/app_document_lists.hpp"
#include "platform/file_associations.hpp"
#include "platform/known_folders.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/window_property.hpp"

namespace velmoth {
namespace {

// For these programs the exe does not tell two apps apart, so recent_candidates also derives an
// argument key. The names must be lower case, as they are compared with the result of
// file_name_lower.
constexpr std::array<std::string_view, 12> kHostPrograms{
    "chrome_proxy.exe", "chrome.exe", "msedge_proxy.exe", "msedge.exe", "brave.exe", "pythonw.exe",
    "python.exe",       "pyw.exe",    "py.exe",           "javaw.exe",  "java.exe",  "node.exe"};

struct KnownFolderId {
  platform::KnownFolder folder;
  std::string_view id;
};
// The ids stand without braces, which known_folder_forms adds. The order of the rows matters only
// between folders of equal path length, because the forms are stable-sorted by that length.
constexpr std::array<KnownFolderId, 12> kKnownFolders{{
    {platform::KnownFolder::System, "1AC14E77-02E7-4E5D-B744-2EB1AE5198B7"},
    {platform::KnownFolder::SystemX86, "D65231B0-B2F1-4857-A4CE-A8E7C6EA7D27"},
    {platform::KnownFolder::Windows, "F38BF404-1D43-42F2-9305-67DE0B28FC23"},
    {platform::KnownFolder::ProgramFilesX64, "6D809377-6AF0-444B-8957-A3773F02200E"},
    {platform::KnownFolder::ProgramFilesX86, "7C5A40EF-A0FB-4BFC-874A-C0F2E0B9FA8E"},
    {platform::KnownFolder::ProgramFilesCommonX64, "6365D5A7-0F0D-45E5-87F6-0DA56B6A4F7D"},
    {platform::KnownFolder::ProgramFilesCommonX86, "DE974D24-D9C6-4D3E-BF91-F4455120B917"},
    {platform::KnownFolder::UserProgramFiles, "5CD7AEE2-2219-4A67-B85D-6C9CE15660CB"},
    {platform::KnownFolder::LocalAppData, "F1B32785-6FBA-4FCF-9D55-7B8E7F157091"},
    {platform::KnownFolder::RoamingAppData, "3EB685DB-65F9-4CF6-A03A-E3EF65729F3D"},
    {platform::KnownFolder::ProgramData, "62AB5D82-FDC1-4DC3-A9DD-070D1D495D97"},
    {platform::KnownFolder::Profile, "5E6C858F-0E22-4760-9AFE-EA3317B67173"},
}};

// With NOTRUNCATE a text too long for the buffer is an error, so assoc_text gives an empty text
// rather than half a command.
constexpr std::uint32_t kAssocFlags = platform::kASSOCF_INIT_IGNOREUNKNOWN | platform::kASSOCF_NOTRUNCATE;
constexpr std::size_t kPathUnits = 1024;

// The age is measured on the steady clock, so a change of the system time neither ends an answer
// early nor prolongs it.
struct CachedAnswer {
  std::chrono::steady_clock::time_point stored;
  std::vector<RecentItem> items;
};
std::mutex g_cache_mutex;
std::unordered_map<std::string, CachedAnswer> g_cache;

struct DefaultApp {
  std::string exe;      // lower-cased file name
  std::string command;  // lower-cased open command
};
std::mutex g_default_apps_mutex;
// Keyed by the lower-cased type with its dot, such as .txt. A type without a program is stored
// too, with empty fields, so it is not queried again.
std::unordered_map<std::string, DefaultApp> g_default_apps;

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

// The first argument of a host program's argument text, lower-cased.
std::string argument_key_of(std::string_view arguments) {
  std::u32string text = to_utf32(arguments);
  std::u32string_view rest = text;
  while (!rest.empty() && is_white_space(rest.front())) rest.remove_prefix(1);
  std::u32string_view key;
  // A quoted argument may hold spaces: "C:\My App\run.py" -v gives c:\my app\run.py. If the
  // closing quote is missing, find answers npos and the rest of the text is taken. Empty arguments
  // give an empty key, which the callers treat as no key.
  if (!rest.empty() && rest.front() == U'"') {
    rest.remove_prefix(1);
    key = rest.substr(0, rest.find(U'"'));
  } else {
    const auto end = std::find_if(rest.begin(), rest.end(), [](char32_t c) { return is_white_space(c); });
    key = rest.substr(0, static_cast<std::size_t>(end - rest.begin()));
  }
  return lower_case(from_utf32(key));
}

// The app ids of the app's running windows: each listed window whose process runs `exe` gives
// its process's id, then the window's own.
void window_app_ids(const std::string& exe, std::vector<std::string>& out) {
  for (const auto& record : window_list().list_top_windows(platform::current_process_id())) {
    if (!same_path_text(record.exe, exe)) continue;
    if (auto id = process_aumid(record.pid); id && !id->empty()) out.push_back(std::move(*id));
    const auto store = platform::WindowPropertyStore::for_window(record.hwnd);
    if (!store) continue;
    platform::PropVariant value;
    // The text may be read only once the type is known to be a wide string; an unset property has
    // another type and is skipped.
    if (!platform::succeeded(store->get_value(platform::PKEY_AppUserModel_ID, &value)) ||
        value.vt != platform::kVT_LPWSTR)
      continue;
    const auto text = std::u16string_view(value.text).substr(0, value.text.find(u'\0'));
    if (!text.empty()) out.push_back(from_utf16_lossy(text));
  }
}

// "{FOLDER-ID}\rest" for each known folder that holds `exe`, the deepest folder first.
void known_folder_forms(const std::string& exe, std::vector<std::string>& out) {
  std::vector<std::pair<std::size_t, std::string>> forms;  // folder path length, form
  for (const auto& known : kKnownFolders) {
    const auto folder = platform::known_folder_path(known.folder);
    if (!folder || folder->empty()) continue;
    const std::size_t n = folder->size();
    // The size test keeps exe[n] in range and asks for something after the separator. The
    // separator test keeps C:\Program Files from matching C:\Program Files (x86)\a.exe. For
    // C:\Windows, n is 10, and C:\Windows\notepad.exe becomes the braced id followed by
    // \notepad.exe.
    if (exe.size() < n + 2 || !starts_with_ignoring_ascii_case(exe, *folder) || exe[n] != '\\') continue;
    forms.emplace_back(n, fmt::format("{{{}}}{}", known.id, exe.substr(n)));
  }
  // Known folders can nest: a program in C:\Windows\System32 also lies in C:\Windows and gets two
  // forms, of which the more specific one is to be tried first.
  std::stable_sort(forms.begin(), forms.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (auto& form : forms) out.push_back(std::move(form.second));
}

// The paths of one document list of `app_id`, at most 16.
std::vector<std::string> document_list(const std::string& app_id, std::uint32_t type) {
  std::vector<std::string> paths;
  auto lists = platform::ApplicationDocumentLists::create();
  // The app id has to be set before get_list, as it selects whose lists are read. A failure looks
  // like an app without documents, so the caller goes on to its next id.
  if (!lists || !platform::succeeded(lists->set_app_id(to_utf16(app_id)))) return paths;
  const auto elements = lists->get_list(type, kMaxDocumentListPaths);
  if (!elements) return paths;
  for (const auto& element : *elements) {
    std::string path;
    // An element is a shell item or a shell link. E_NOINTERFACE says it is not an item, so the
    // link is asked for its path; another error, such as an item without a file system path,
    // leaves the path empty and the element is dropped.
    if (auto name = element.shell_item_display_name(platform::kSIGDN_FILESYSPATH)) {
      path = from_utf16_lossy(*name);
    } else if (name.error() == platform::kE_NOINTERFACE) {
      std::array<char16_t, kPathUnits> buffer{};
      if (platform::succeeded(element.shell_link_get_path(buffer, 0))) {
        const std::u16string_view text(buffer.data(), buffer.size());
        path = from_utf16_lossy(text.substr(0, text.find(u'\0')));
      }
    }
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

std::string assoc_text(std::uint32_t what, const std::string& type) {
  std::array<char16_t, kPathUnits> buffer{};
  auto units = static_cast<std::uint32_t>(buffer.size());
  if (!platform::succeeded(platform::assoc_query_string(kAssocFlags, what, to_utf16(type), buffer, &units)))
    return {};
  const std::u16string_view text(buffer.data(), buffer.size());
  return from_utf16_lossy(text.substr(0, text.find(u'\0')));
}

// Answers a copy, so the caller keeps no reference into the map after the lock is released. An
// answer exactly 30 seconds old already counts as expired.
std::optional<std::vector<RecentItem>> cached(const std::string& key) {
  std::lock_guard lock(g_cache_mutex);
  const auto it = g_cache.find(key);
  if (it == g_cache.end() || std::chrono::steady_clock::now() - it->second.stored >= kRecentCacheLife)
    return std::nullopt;
  return it->second.items;
}

bool has_path(const std::vector<RecentItem>& items, std::string_view path) {
  return std::any_of(items.begin(), items.end(),
                     [path](const RecentItem& i) { return same_path_text(i.path, path); });
}

}  // namespace

// The order of the ids decides the answer, since recent_for_window stops at the first one that
// yields documents.
RecentCandidates recent_candidates(const RecentRequest& request) {
  RecentCandidates c;
  ShortcutInfo link;
  // A launch path that is not a shortcut leaves link empty, and the choices below then rest on the
  // request's own values.
  if (ends_with_ignoring_ascii_case(request.lnk, ".lnk")) link = read_shortcut(request.lnk);
  c.exe = request.exe;
  if (c.exe.empty() && ends_with_ignoring_ascii_case(link.target, ".exe")) c.exe = link.target;
  const std::string app_name = file_name_lower(c.exe);
  if (std::find(kHostPrograms.begin(), kHostPrograms.end(), app_name) != kHostPrograms.end())
    c.argument_key = argument_key_of(link.arguments);

  // The shortcut's own id wins over the one in the request.
  const std::string given = link.aumid.empty() ? request.aumid : link.aumid;
  if (!given.empty()) c.app_ids.push_back(given);
  // With an id and an argument key, the given id stays the sole candidate: ids derived from the
  // host's exe or windows would bring in documents of other apps run by the same host. Without an
  // exe there is nothing to derive more ids from.
  if ((!given.empty() && !c.argument_key.empty()) || c.exe.empty()) return c;

  std::vector<std::string> scratch;
  // The frame host shows windows of other apps, so their ids would not be its own. Explorer gets
  // its fixed id further down instead.
  if (app_name != "applicationframehost.exe" && app_name != "explorer.exe") window_app_ids(c.exe, scratch);
  if (const auto map = shortcut_app_ids()) {
    if (const auto it = map->find(lower_case(c.exe)); it != map->end())
      scratch.insert(scratch.end(), it->second.begin(), it->second.end());
  } else {
    // Without the map the list may lack ids that the scan would add, so this answer must not be
    // kept for later requests.
    c.cacheable = false;
  }
  if (app_name == "explorer.exe") scratch.emplace_back("Microsoft.Windows.Explorer");
  known_folder_forms(c.exe, scratch);
  scratch.push_back(c.exe);

  std::vector<std::string> seen;
  for (auto& id : scratch) {
    std::string folded = lower_case(id);
    // Ids are compared in lower case; the first occurrence keeps its place and its spelling.
    if (std::find(seen.begin(), seen.end(), folded) != seen.end()) continue;
    seen.push_back(std::move(folded));
    if (!same_path_text(id, given)) c.app_ids.push_back(std::move(id));
  }
  return c;
}

std::vector<RecentItem> default_app_filter(const std::vector<RecentItem>& items, std::string_view app_name,
                                           std::string_view argument_key) {
  std::vector<RecentItem> out;
  for (const auto& item : items) {
    if (out.size() >= kMaxOtherItems) break;
    const std::string name = platform::file_name(item.path);
    const auto dot = name.rfind('.');
    // No dot, a leading dot as in .gitignore or a trailing dot means the name has no type.
    // Otherwise the last dot counts: Backup.tar.GZ has the type .gz.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) continue;
    const std::string type = "." + lower_case(std::string_view(name).substr(dot + 1));
    DefaultApp app;
    {
      // The lock is held across the two queries, so a second caller waits for the stored result
      // instead of asking again.
      std::lock_guard lock(g_default_apps_mutex);
      auto it = g_default_apps.find(type);
      if (it == g_default_apps.end()) {
        const std::string exe = assoc_text(platform::kASSOCSTR_EXECUTABLE, type);
        const std::string command = assoc_text(platform::kASSOCSTR_COMMAND, type);
        it = g_default_apps
                 .emplace(type, DefaultApp{exe.empty() ? "" : file_name_lower(exe), lower_case(command)})
                 .first;
      }
      app = it->second;
    }
    // Both texts are lower-cased, so a plain substring search ignores case. For a script runner
    // this separates types opened by one script from those opened by another.
    if (!argument_key.empty() && app.command.find(argument_key) == std::string::npos) continue;
    if (app.exe == app_name) out.push_back(item);
  }
  return out;
}

std::vector<RecentItem> recent_for_window(const RecentRequest& request) {
  const RecentCandidates c = recent_candidates(request);
  // The fallbacks depend on the exe and the argument key as well as the ids, so all three go into
  // the key. Requests that differ only in case share an answer.
  std::string key = c.exe + "|" + c.argument_key;
  for (const auto& id : c.app_ids) key += "|" + id;
  key = lower_case(key);
  if (auto hit = cached(key)) return std::move(*hit);

  std::vector<std::string> recent, frequent;
  for (const auto& id : c.app_ids) {
    recent = document_list(id, platform::kADLT_RECENT);
    frequent = document_list(id, platform::kADLT_FREQUENT);
    if (!recent.empty() || !frequent.empty()) break;
  }
  std::vector<std::string> pinned_paths;
  // Pins are looked up separately, so they may come from a later id than the documents do.
  for (const auto& id : c.app_ids) {
    pinned_paths = jump_list_pinned(id);
    if (!pinned_paths.empty()) break;
  }

  std::vector<RecentItem> pinned;
  for (const auto& path : pinned_paths) {
    // The limit counts items kept, so a path that make_item drops does not use up a place.
    if (pinned.size() >= kMaxPinnedItems) break;
    if (has_path(pinned, path)) continue;
    if (auto item = make_item(path, true)) {
      item->win_pin = true;
      pinned.push_back(std::move(*item));
    }
  }
  std::vector<RecentItem> others;
  // Recent paths come first and frequent ones fill the places left. Once 8 items are held, the
  // second list ends at its first test.
  for (const auto* list : {&recent, &frequent}) {
    for (const auto& path : *list) {
      if (others.size() >= kMaxOtherItems) break;
      if (has_path(others, path) || has_path(pinned, path)) continue;
      if (auto item = make_item(path, true)) others.push_back(std::move(*item));
    }
  }
  // The test is on items, not paths: a document list whose files have all been deleted also leads
  // to the fallbacks.
  if (others.empty()) {
    others = editor_history(c.exe);
    const std::string app_name = file_name_lower(c.exe);
    if (others.empty() && !app_name.empty())
      others = default_app_filter(recent_shortcut_items(), app_name, c.argument_key);
  }

  std::vector<RecentItem> answer = std::move(pinned);
  const std::size_t pinned_count = answer.size();
  for (auto& item : others) {
    // The fallback items were not checked against the pins earlier. The search stops at
    // pinned_count because answer grows inside this loop.
    const bool pinned_too =
        std::any_of(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(pinned_count),
                    [&item](const RecentItem& p) { return same_path_text(p.path, item.path); });
    if (!pinned_too) answer.push_back(std::move(item));
  }
  // An empty answer is cached as well, so an app without documents does not repeat the whole
  // search on the next request.
  if (c.cacheable) {
    std::lock_guard lock(g_cache_mutex);
    g_cache.insert_or_assign(std::move(key), CachedAnswer{std::chrono::steady_clock::now(), answer});
  }
  return answer;
}

void clear_recent_cache() {
  // The swap empties the cache in a moment; the old answers are destroyed after the lock is
  // released.
  std::unordered_map<std::string, CachedAnswer> old;
  {
    std::lock_guard lock(g_cache_mutex);
    old.swap(g_cache);
  }
}

void install_recent_for_app_commands(CommandHandlers& h) {
  h.recent_for_app = [](Call& call, RecentForAppArgs& a) -> Outcome {
    RecentRequest request{std::move(a.exe), a.lnk.value_or(""), a.aumid.value_or("")};
    answer_on_sta(
        call,
        [request = std::move(request)] {
          return Outcome(Answer(recent_items_json(recent_for_window(request))));
        },
        Answer(Json::array()));
    return Answer(Json(nullptr));
  };
}

}  // namespace velmoth
