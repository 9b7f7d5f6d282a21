// Notices: short statements of lasting problems, each with a cause and one fix, raised by a
// stable code (and a detail) from one catalogue. Raised notices live in the in-memory status
// list that the pages read; one more can wait in notice.json for the next start.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace velmoth {

enum class NoticeCause : std::uint8_t { user, windows, network, bug };
enum class NoticeFixKind : std::uint8_t { settings, open, folder, retry, report, none };

struct NoticeFix {
  NoticeFixKind kind = NoticeFixKind::none;
  std::string to;  // settings tab ("general:shortcuts") or Windows settings address; else empty
  bool operator==(const NoticeFix&) const = default;
};

struct Notice {
  std::string code;
  NoticeCause cause = NoticeCause::bug;
  std::string line;
  NoticeFix fix;
  bool operator==(const Notice&) const = default;
};

struct StatusEntry {
  Notice notice;
  std::uint64_t at = 0;  // seconds since 1970 of the first raise
};

// Constructors for subsystems that build their own codes.
Notice make_notice(std::string_view code, NoticeCause cause, std::string_view line, NoticeFix fix);
Notice make_notice_owned(std::string code, NoticeCause cause, std::string line, NoticeFix fix);
NoticeFix fix_settings_tab(std::string_view tab);

// The catalogue: nothing for a code or detail it does not list.
std::optional<Notice> notice_catalogue(std::string_view code, std::string_view detail);
// The updater's notice for its error text (always one).
Notice update_notice(std::string_view error_text);

// JSON form: {"code","cause","line","fix":{"kind"[,"to"]}} in that order.
std::string_view write_cause(NoticeCause cause);
Json write_fix(const NoticeFix& fix);
Json notice_json(const Notice& notice);
std::optional<Notice> parse_notice(const Json& value);

// The status list: the notices raised in this run, one entry per code in the order first
// raised. Any thread.
class StatusList {
 public:
  // Replaces the entry of the notice's code (keeping its place and time), or appends one.
  void set(Notice notice);
  void clear(std::string_view code);
  // Sets the catalogue's notice; nothing for a code or detail outside the catalogue.
  void raise(std::string_view code, std::string_view detail);
  std::vector<StatusEntry> snapshot() const;
  // The list as the pages read it: [{"code","cause","line","fix","at"}...].
  Json json() const;

 private:
  mutable std::mutex mutex_;
  std::vector<StatusEntry> entries_;
};

// notice.json in `folder` (Windows form).
std::optional<Notice> read_notice_file(std::string_view folder, bool remove);
void write_notice_file(std::string_view folder, const Notice& notice);
// Leaves the catalogue's notice in notice.json of the data folder unless one is pending there.
void persist_notice(std::string_view code, std::string_view detail);

// The event a page's "retry" asks for, by notice code: "wx-city", "connections",
// "taskbar-pins", or nothing.
std::optional<std::string_view> retry_event_for(std::string_view code);

}  // namespace velmoth
