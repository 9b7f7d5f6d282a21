/*
 * Turns a problem code and its detail into a fixed sentence with a cause and one suggested fix,
 * and converts such notices to and from JSON. Raising a code looks it up in the catalogue and puts
 * the result in a mutex-guarded list, where a later notice with the same code replaces the earlier
 * text. A separate path leaves a single notice in a file, to be read back and optionally removed
 * later. Codes or details outside the catalogue yield nothing, and the callers then do nothing.
 */
#include "core/notices.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "core/data_folder.hpp"
#include "core/store.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace velmoth {
namespace {

using C = NoticeCause;
using K = NoticeFixKind;

NoticeFix fix(K kind, std::string_view to = {}) { return NoticeFix{kind, std::string(to)}; }

// The first maximal run of exactly three digits whose value is 400..599.
std::optional<unsigned> server_status(std::string_view text) {
  // Each run of digits is taken whole, so part of a longer number never matches. In "port 8503,
  // status 503" the four-digit run 8503 is skipped and 503 is answered. A three-digit run outside
  // the range, such as 200, is passed over and the search goes on.
  std::size_t i = 0;
  while (i < text.size()) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    if (j - i == 3) {
      const unsigned v =
          static_cast<unsigned>((text[i] - '0') * 100 + (text[i + 1] - '0') * 10 + (text[i + 2] - '0'));
      if (v >= 400 && v <= 599) return v;
    }
    i = j;
  }
  return std::nullopt;
}

// Compares against write_cause, so the words exist in one place for writing and reading. A new
// cause must also be added to this list, or it could be written but not read back.
std::optional<NoticeCause> parse_cause(std::string_view s) {
  for (auto c : {C::user, C::windows, C::network, C::bug})
    if (write_cause(c) == s) return c;
  return std::nullopt;
}

// Indexed by the value of NoticeFixKind, so the order must match the enum. write_fix reads it
// forwards and parse_notice backwards.
constexpr std::string_view kFixNames[] = {"settings", "open", "folder", "retry", "report", "none"};

}  // namespace

Notice make_notice(std::string_view code, NoticeCause cause, std::string_view line, NoticeFix f) {
  return Notice{std::string(code), cause, std::string(line), std::move(f)};
}

Notice make_notice_owned(std::string code, NoticeCause cause, std::string line, NoticeFix f) {
  return Notice{std::move(code), cause, std::move(line), std::move(f)};
}

NoticeFix fix_settings_tab(std::string_view tab) { return fix(K::settings, tab); }

std::optional<Notice> notice_catalogue(std::string_view code, std::string_view detail) {
  // Stamps the notice with the code that was asked for, so clearing the list by that same code
  // finds it again.
  auto n = [&](C cause, NoticeFix f, std::string line) {
    return make_notice_owned(std::string(code), cause, std::move(line), std::move(f));
  };
  if (code == "tray")
    return n(C::bug, fix(K::report), "Tray icons could not be read. Larkspan will try again.");
  if (code == "hang")
    return n(C::bug, fix(K::report),
             "Larkspan stopped answering for a moment earlier. A report helps fix it.");
  if (code == "audio")
    return n(C::windows, fix(K::open, "ms-settings:sound"),
             "Volume is not available. Windows audio did not answer. Larkspan will try again.");
  if (code == "search")
    return n(C::windows, fix(K::open, "ms-settings:search-moredetails"),
             "The Windows file index is not available. Search shows apps only.");
  // The notice comes back with a code of its own, such as "update_check", not "update". Clearing
  // it from the status list needs that code.
  if (code == "update") return update_notice(detail);
  if (code == "weather") {
    // The city follows the five characters of the prefix: "city:Oslo" puts Oslo in the sentence.
    // Details other than this prefix and "shape" count as a network problem.
    if (detail.starts_with("city:"))
      return n(C::user, fix_settings_tab("connections"),
               fmt::format("Larkspan cannot find '{}'. Check the spelling.", detail.substr(5)));
    if (detail == "shape")
      return n(C::bug, fix(K::report),
               "The weather service sent an answer Larkspan cannot read. It will try again.");
    return n(C::network, fix(K::retry), "No weather. You may be offline. Larkspan will try again.");
  }
  if (code == "webview")
    return n(C::bug, fix(K::report),
             "Larkspan restarted because part of its display stopped. If it keeps happening, send a report.");
  if (code == "terminal")
    return n(C::windows, fix(K::retry), "The terminal could not start. Windows refused a console.");
  if (code == "autostart")
    return n(C::windows, fix_settings_tab("general"),
             "Larkspan could not be set to start at sign-in. Try the switch again.");
  if (code == "pins_read")
    return n(C::windows, fix(K::retry), "Windows pins could not be read. Your bar keeps its own list.");
  if (code == "migration")
    return n(C::windows, fix(K::folder),
             "Larkspan could not copy your settings to its new folder. It uses the old one for now.");
  if (code == "screentime")
    return n(C::windows, fix(K::folder), "Screen time could not be saved today. The disk may be full.");
  if (code == "hotkey_off")
    return n(C::user, fix_settings_tab("general:shortcuts"),
             fmt::format("{} and its fallbacks are taken by another app. This shortcut is off.", detail));
  // The detail is the number of items as text and is pasted in as it stands. Only exactly "1" gets
  // the singular sentence.
  if (code == "shelf_drop") {
    if (detail == "1") return n(C::user, fix(K::none), "One item was not added. It may be in use.");
    return n(C::user, fix(K::none), fmt::format("{} items were not added. They may be in use.", detail));
  }
  if (code == "save_failed")
    return n(C::windows, fix(K::folder),
             fmt::format("{} could not be saved. The disk may be full, or the folder is read-only.",
                         detail.empty() ? std::string_view("Your change") : detail));
  if (code == "notif_denied")
    return n(C::windows, fix(K::open, "ms-settings:privacy-notifications"),
             "Windows is not letting Larkspan read notifications. Allow it in Windows settings.");
  // Here the detail is the whole sentence to show, so the caller must pass finished text.
  if (code == "hotkey_moved") return n(C::user, fix_settings_tab("general:shortcuts"), std::string(detail));
  if (code == "hotkeys_slow")
    return n(C::bug, fix(K::report),
             "Shortcuts are not responding. Your keys are saved. If they stay silent, send a report.");
  // The detail names the damaged store and picks both the sentence and the fix. A store not listed
  // here gives no notice, so raising it changes nothing.
  if (code == "store_damaged") {
    if (detail == "top")
      return n(C::bug, fix(K::folder),
               "Your vask settings file was damaged. Larkspan kept a copy and started with defaults. Check "
               "your calendar links.");
    if (detail == "note")
      return n(C::bug, fix(K::folder),
               "Your note file was damaged. Larkspan kept a copy and started a new note.");
    if (detail == "keys")
      return n(C::bug, fix_settings_tab("connections"),
               "Your saved keys could not be read. Larkspan kept a copy. Add them again in Settings.");
    if (detail == "tasks")
      return n(C::bug, fix(K::folder),
               "Your tasks file was damaged. Larkspan kept a copy and started a new list.");
    if (detail == "alarms")
      return n(C::bug, fix(K::folder),
               "Your alarms file was damaged. Larkspan kept a copy and started with no alarms.");
    return std::nullopt;
  }
  return std::nullopt;
}

// The tests run from the most specific stage to the least, and the first match wins. "Download
// failed: 503" contains "download", so it becomes update_download and the 503 is not shown; "HTTP
// 503" alone reaches the status test and becomes update_check with the number. The words are
// sought in a lower-case copy, so capitals do not matter.
Notice update_notice(std::string_view error_text) {
  const auto status = server_status(error_text);
  const std::string low = ascii_lower(error_text);
  if (low.find("install failed") != std::string::npos)
    return make_notice("update_install", C::windows,
                       "Could not install the update. Retry to download it again.", fix(K::retry));
  if (low.find("refused") != std::string::npos || low.find("signature") != std::string::npos)
    return make_notice("update_refused", C::bug,
                       "An update was found but failed its safety check. It was not installed.",
                       fix(K::report));
  if (low.find("download") != std::string::npos)
    return make_notice(
        "update_download", C::network,
        "The update did not finish downloading, so it was not installed. Larkspan will try again.",
        fix(K::retry));
  if (status)
    return make_notice_owned(
        "update_check", C::network,
        fmt::format("Could not check for updates. The server answered {}. Larkspan will try again.", *status),
        fix(K::retry));
  return make_notice("update_check", C::network,
                     "Could not check for updates. You may be offline. Larkspan will try again.",
                     fix(K::retry));
}

std::string_view write_cause(NoticeCause cause) {
  switch (cause) {
    case C::user: return "user";
    case C::windows: return "windows";
    case C::network: return "network";
    case C::bug: return "bug";
  }
  // Reached only for a value outside the enum; the switch itself covers all four causes.
  return "bug";
}

Json write_fix(const NoticeFix& f) {
  Json j = Json::object();
  j["kind"] = kFixNames[static_cast<std::size_t>(f.kind)];
  // Only these two kinds have a target. parse_notice demands "to" for the same two, so this
  // condition and the one there must change together.
  if (f.kind == K::settings || f.kind == K::open) j["to"] = f.to;
  return j;
}

Json notice_json(const Notice& notice) {
  Json j = Json::object();
  j["code"] = notice.code;
  j["cause"] = write_cause(notice.cause);
  j["line"] = notice.line;
  j["fix"] = write_fix(notice.fix);
  return j;
}

// All or nothing: a missing key, a value of the wrong type or an unknown word rejects the whole
// notice. Other keys are ignored, so the "at" that the status list adds would not matter.
std::optional<Notice> parse_notice(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  auto str = [&](const Json& obj, const char* key) -> std::optional<std::string> {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto code = str(v, "code");
  auto cause_text = str(v, "cause");
  auto line = str(v, "line");
  auto fix_it = v.find("fix");
  if (!code || !cause_text || !line || fix_it == v.end() || !fix_it->is_object()) return std::nullopt;
  auto cause = parse_cause(*cause_text);
  auto kind_text = str(*fix_it, "kind");
  if (!cause || !kind_text) return std::nullopt;
  auto k = std::find(std::begin(kFixNames), std::end(kFixNames), *kind_text);
  if (k == std::end(kFixNames)) return std::nullopt;
  // The position in the name table is the enum value: "retry" stands at index 3, which is
  // K::retry.
  NoticeFix f{static_cast<K>(k - std::begin(kFixNames)), {}};
  if (f.kind == K::settings || f.kind == K::open) {
    auto to = str(*fix_it, "to");
    if (!to) return std::nullopt;
    f.to = std::move(*to);
  }
  return make_notice_owned(std::move(*code), *cause, std::move(*line), std::move(f));
}

// Only the notice is replaced, so a problem raised again keeps its place and the time of its first
// raise. After clear, the same code is appended at the end with a new time.
void StatusList::set(Notice notice) {
  std::lock_guard lock(mutex_);
  for (auto& e : entries_)
    if (e.notice.code == notice.code) {
      e.notice = std::move(notice);
      return;
    }
  entries_.push_back(StatusEntry{std::move(notice), now_secs()});
}

void StatusList::clear(std::string_view code) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const StatusEntry& e) { return e.notice.code == code; });
}

// The catalogue is consulted without the lock, and set takes it afterwards. The mutex is not
// recursive, so no method may call another locking one while holding it.
void StatusList::raise(std::string_view code, std::string_view detail) {
  if (auto n = notice_catalogue(code, detail)) set(std::move(*n));
}

std::vector<StatusEntry> StatusList::snapshot() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

// Works on a copy, so building the JSON does not hold up threads that raise or clear notices.
Json StatusList::json() const {
  const auto entries = snapshot();
  Json list = Json::array();
  for (const auto& e : entries) {
    Json j = notice_json(e.notice);
    j["at"] = e.at;
    list.push_back(std::move(j));
  }
  return list;
}

// A file that cannot be read is left alone even with remove set. One that was read is deleted
// whether or not it held a valid notice, so broken content is not met again at the next start. A
// failed deletion is ignored and the notice is still answered.
std::optional<Notice> read_notice_file(std::string_view folder, bool remove) {
  const std::string path = platform::join_path(folder, "notice.json");
  auto bytes = platform::read_file(path, kMaxStoreBytes);
  if (!bytes) return std::nullopt;
  std::optional<Notice> notice;
  if (auto v = parse_json(*bytes)) notice = parse_notice(*v);
  if (remove) (void)platform::delete_file(path);
  return notice;
}

void write_notice_file(std::string_view folder, const Notice& notice) {
  (void)save_json(platform::join_path(folder, "notice.json"), dump_json(notice_json(notice)));
}

void persist_notice(std::string_view code, std::string_view detail) {
  auto n = notice_catalogue(code, detail);
  if (!n) return;
  const std::string folder = data_folder();
  // The first notice waiting wins, and it is only looked at here, not removed. A file without a
  // valid notice does not count as waiting and is written over.
  if (read_notice_file(folder, false)) return;
  write_notice_file(folder, *n);
}

// Codes beginning with "ai:" are matched by prefix, so whatever follows the colon leads to the
// same event.
std::optional<std::string_view> retry_event_for(std::string_view code) {
  if (code == "weather") return "wx-city";
  if (code.starts_with("ai:")) return "connections";
  if (code == "pins_read") return "taskbar-pins";
  return std::nullopt;
}

}  // namespace velmoth
