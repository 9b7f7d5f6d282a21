// The program's entries in Claude Code's settings.json: the status line that runs this
// executable's status-line mode, and the relay hooks ("--hook <event>") on five events. They
// are installed, re-pointed and removed without changing anything else in the user's file; a
// file that is not strict JSON, or whose entries have the wrong type, is refused with a text
// for the user and stays byte for byte as it was (every check runs before anything is written).
//
// Files: the user's settings.json and its one-time byte copy "settings.json.velmoth-backup"
// beside it; in the data folder "claude-statusline.json" ({"statusLine": the user's own status
// line object, or null}), and the files the modes write ("claude-usage.json", "events.jsonl",
// "events.1.jsonl").
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "agents/event_records.hpp"
#include "agents/settings_file.hpp"

namespace velmoth {

// USERPROFILE joined with ".claude\settings.json" (the relative path without USERPROFILE).
std::string claude_settings_path();
// The data-folder files.
std::string claude_statusline_path();
std::string claude_usage_path();
std::string events_log_path();
std::string events_log_old_path();
// "settings.json.velmoth-backup" beside the settings file.
std::string settings_backup_path(std::string_view settings_path);

// An entry's command when it is an object with a string `command`.
const std::string* command_of(const Json& entry);
// An object whose command ends with "velmoth.exe" (ASCII case ignored) and whose args begin with
// `first_arg`.
bool is_own_entry(const Json& entry, std::string_view first_arg);
// Our relay hook entry: is_own_entry with "--hook".
bool is_own_hook(const Json& entry);
// Our status line: an object whose command contains "velmoth.exe" (ASCII case ignored) and,
// trailing white space left out, ends with "--statusline".
bool is_own_statusline(const Json& value);
// A status line's command when it is of type "command" with a command that is not blank; the
// command untrimmed.
std::optional<std::string> statusline_command(const Json& value);
// The user's status line from before ours: "claude-statusline.json"'s statusLine when that file
// reads; else the backup's, unless that is our own. Null counts as none.
std::optional<Json> saved_statusline(std::string_view settings_path, std::string_view saved_path);
// Removes every entry of every event's matcher groups for which `own` holds; a group and an
// event emptied by it go, and so does a `hooks` left empty (also one that was empty before).
void remove_own_hooks(Json& settings, const std::function<bool(const Json&)>& own);

// The settings object's `hooks` object, added empty when missing; "\"hooks\" is not an object".
std::expected<Json*, std::string> hooks_object(Json& settings);
// The event's list of matcher groups under `hooks`, added empty when missing; "hooks.<event> is
// not a list".
std::expected<Json*, std::string> event_groups(Json& hooks, std::string_view event);
// Calls `visit` on every entry of every matcher group (an object with a `hooks` list) of an
// event's list; answers whether `own` held for any of them (visited or not).
bool visit_own_entries(Json& groups, const std::function<bool(const Json&)>& own,
                       const std::function<void(Json&)>& visit);

// The path's short form when the file system has one, else the path.
std::string short_path(std::string_view path);
// The command text that runs `path` with `suffix` ("--statusline", "hook codex") in a shell:
// backslashes as slashes; the path bare when it is empty or made only of ASCII letters, digits
// and "._-/:~" (not beginning with "~"), in single quotes when it holds "$" or a backquote
// (which a shell expands inside double quotes), else in double quotes.
std::string quote_command(std::string_view path, std::string_view suffix);

struct ClaudeFiles {
  std::string settings;
  std::string saved_statusline;  // claude-statusline.json
  std::string usage;             // claude-usage.json
  std::string events;            // events.jsonl
  std::string events_old;        // events.1.jsonl
};
// The user's: the paths above.
ClaudeFiles claude_files();

// On: installs or re-points the status line and the relay hooks for `exe_path` (own entries
// keep their other members; a user's command status line is kept in "claude-statusline.json"
// and its other members stay), making the backup on the first change. Nothing is written when
// nothing changed. Off: claude_uninstall, then the usage file and the events logs are deleted.
// Errors: the texts of the file layer and "Claude Code is not set up on this PC (no .claude
// folder).", "settings.json is not a JSON object", "Your Claude Code statusLine is not a
// \"command\" type, ...", "\"hooks\" is not an object", "hooks.<event> is not a list", "Could
// not back up settings.json: <why>", or the system's text for the saved status line.
EditResult claude_install(bool on, const ClaudeFiles& files, std::string_view exe_path);
// The same for the user's files and this executable.
EditResult claude_install(bool on);

// Removes the relay hooks and our status line (the saved one put back in its place, else the
// member removed), then deletes "claude-statusline.json" (kept when the settings file could not
// be written).
EditResult claude_uninstall(std::string_view settings_path, std::string_view saved_path);

}  // namespace velmoth
