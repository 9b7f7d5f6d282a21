/*
 * Edits Claude Code's settings in memory and writes them back only after the checks have passed.
 * claude_install re-points or adds the relay entries through hooks_object, event_groups and
 * visit_own_entries, then sets the status line and keeps the user's previous one in a side file.
 * claude_uninstall reverses this with remove_own_hooks and saved_statusline. Ownership is judged
 * from an entry's content alone, by is_own_hook and is_own_statusline, so no list of installed
 * entries is kept. The order of writes matters: backup, saved status line, then settings.
 */
#include "agents/claude_settings.hpp"

#include "base/text.hpp"
#include "core/data_folder.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/short_path.hpp"

namespace velmoth {
namespace {

constexpr std::string_view kNotSetUp = "Claude Code is not set up on this PC (no .claude folder).";
constexpr std::string_view kNotObject = "settings.json is not a JSON object";
constexpr std::string_view kStatusLineNotCommand =
    "Your Claude Code statusLine is not a \"command\" type, so Larkspan cannot run it inside its own. "
    "Larkspan left settings.json alone.";
constexpr std::string_view kNotifyMatcher =
    "permission_prompt|idle_prompt|elicitation_dialog|agent_needs_input";

// Builds a whole matcher group around one entry, ready to append to an event's list; Notification
// alone gets a `matcher`.
Json relay_group(std::string_view event, std::string_view exe_path) {
  Json entry = json_object_of({{"type", "command"},
                               {"command", std::string(exe_path)},
                               {"args", Json::array({"--hook", std::string(event)})},
                               {"async", true},
                               {"timeout", 5}});
  Json group = Json::object();
  if (event == "Notification") group["matcher"] = std::string(kNotifyMatcher);
  group["hooks"] = Json::array({std::move(entry)});
  return group;
}

// Tested against ASCII ranges, so the locale plays no part; a space, a parenthesis or a byte of a
// non-ASCII letter fails and makes quote_command add quotes.
bool is_plain_path_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("._-/:~").find(c) != std::string_view::npos;
}

// The result is dropped, so a file that is missing or cannot be deleted does not turn a finished
// uninstall into a failure.
void delete_quietly(std::string_view path) { (void)platform::delete_file(path); }

}  // namespace

std::string claude_settings_path() { return home_dir(".claude\\settings.json"); }
std::string claude_statusline_path() { return data_file("claude-statusline.json"); }
std::string claude_usage_path() { return data_file("claude-usage.json"); }
std::string events_log_path() { return data_file("events.jsonl"); }
std::string events_log_old_path() { return data_file("events.1.jsonl"); }
std::string settings_backup_path(std::string_view settings_path) {
  return platform::join_path(platform::parent_path(settings_path), "settings.json.velmoth-backup");
}

ClaudeFiles claude_files() {
  return {claude_settings_path(), claude_statusline_path(), claude_usage_path(), events_log_path(),
          events_log_old_path()};
}

// The pointer refers into `entry` itself, with no copy made, so it must not be used after that
// entry is changed or destroyed.
const std::string* command_of(const Json& entry) {
  if (!entry.is_object()) return nullptr;
  auto it = entry.find("command");
  return it != entry.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// The command has to end with the name because a hook's arguments stand apart in `args`: command
// "C:/x/VELMOTH.EXE" with args ["--hook", "Stop"] matches "--hook". The argument is compared with
// its case.
bool is_own_entry(const Json& entry, std::string_view first_arg) {
  const std::string* command = command_of(entry);
  if (!command || !ascii_lower(*command).ends_with("velmoth.exe")) return false;
  auto args = entry.find("args");
  if (args == entry.end() || !args->is_array() || args->empty() || !(*args)[0].is_string()) return false;
  return (*args)[0].get_ref<const std::string&>() == first_arg;
}

bool is_own_hook(const Json& entry) { return is_own_entry(entry, "--hook"); }

// The name may stand anywhere because this command is a single shell text, with a possible closing
// quote and the argument after the path, as in "C:/My Apps/velmoth.exe" --statusline.
bool is_own_statusline(const Json& value) {
  const std::string* command = command_of(value);
  if (!command || ascii_lower(*command).find("velmoth.exe") == std::string::npos) return false;
  const std::string_view trimmed = trim_white_space(std::string_view(*command));
  return trimmed.ends_with("--statusline");
}

std::optional<std::string> statusline_command(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto type = value.find("type");
  if (type == value.end() || *type != "command") return std::nullopt;
  const std::string* command = command_of(value);
  if (!command || trim_white_space(std::string_view(*command)).empty()) return std::nullopt;
  return *command;
}

std::optional<Json> saved_statusline(std::string_view settings_path, std::string_view saved_path) {
  std::optional<Json> candidate;
  // A saved file that reads settles the matter: when it holds null or no statusLine, the backup is
  // not consulted, so an older line cannot come back.
  if (auto saved = read_json_file(saved_path)) {
    if (saved->is_object() && saved->contains("statusLine")) candidate = (*saved)["statusLine"];
  } else if (auto backup = read_json_file(settings_backup_path(settings_path))) {
    if (backup->is_object() && backup->contains("statusLine") && !is_own_statusline((*backup)["statusLine"]))
      candidate = (*backup)["statusLine"];
  }
  if (candidate && candidate->is_null()) return std::nullopt;
  return candidate;
}

void remove_own_hooks(Json& settings, const std::function<bool(const Json&)>& own) {
  if (!settings.is_object()) return;
  auto hooks = settings.find("hooks");
  if (hooks == settings.end() || !hooks->is_object()) return;
  std::vector<std::string> emptied;
  for (auto& [event, groups] : hooks->items()) {
    if (!groups.is_array() || groups.empty()) continue;
    bool lost = false;
    // Groups and entries are walked from the back, so an erase shifts only elements already
    // visited.
    for (std::size_t g = groups.size(); g-- > 0;) {
      Json& group = groups[g];
      if (!group.is_object() || !group.contains("hooks") || !group["hooks"].is_array()) continue;
      Json& entries = group["hooks"];
      const std::size_t before = entries.size();
      for (std::size_t e = entries.size(); e-- > 0;)
        if (own(entries[e])) entries.erase(e);
      // A group that lost nothing stays, even when its list was empty to begin with.
      if (entries.size() == before) continue;
      lost = true;
      if (entries.empty()) groups.erase(g);
    }
    // Only noted here, since erasing from `hooks` inside the loop over it would invalidate the
    // iteration.
    if (lost && groups.empty()) emptied.push_back(event);
  }
  for (const auto& event : emptied) hooks->erase(event);
  if (hooks->empty()) settings.erase("hooks");
}

// `settings` must already be known to be an object, as subscripting a list or a text by key
// throws. The pointer refers into `settings`, so changes through it land in the document to be
// written.
std::expected<Json*, std::string> hooks_object(Json& settings) {
  if (!settings.contains("hooks")) settings["hooks"] = Json::object();
  Json& hooks = settings["hooks"];
  if (!hooks.is_object()) return std::unexpected(std::string("\"hooks\" is not an object"));
  return &hooks;
}

std::expected<Json*, std::string> event_groups(Json& hooks, std::string_view event) {
  const std::string key(event);
  if (!hooks.contains(key)) hooks[key] = Json::array();
  Json& groups = hooks[key];
  if (!groups.is_array()) return std::unexpected("hooks." + key + " is not a list");
  return &groups;
}

// Entries for which `own` does not hold never reach `visit`, which lets claude_install overwrite
// `command` without touching the user's own hooks.
bool visit_own_entries(Json& groups, const std::function<bool(const Json&)>& own,
                       const std::function<void(Json&)>& visit) {
  bool found = false;
  for (auto& group : groups) {
    if (!group.is_object()) continue;
    auto entries = group.find("hooks");
    if (entries == group.end() || !entries->is_array()) continue;
    for (auto& entry : *entries) {
      if (!own(entry)) continue;
      found = true;
      visit(entry);
    }
  }
  return found;
}

std::string short_path(std::string_view path) {
  return platform::short_path_name(path).value_or(std::string(path));
}

// C:\My Apps\velmoth.exe becomes "C:/My Apps/velmoth.exe" in double quotes, while C:\$a\it's
// becomes 'C:/$a/it'\''s': the single quote is closed, an escaped one added, and the quoting
// reopened.
std::string quote_command(std::string_view path, std::string_view suffix) {
  const std::string slashed = replace_text(path, '\\', "/");
  std::string quoted;
  if (slashed.find_first_of("$`") != std::string::npos) {
    quoted = "'" + replace_text(slashed, '\'', "'\\''") + "'";
  } else if (!slashed.empty() &&
             (slashed.front() == '~' || !std::ranges::all_of(slashed, is_plain_path_char))) {
    quoted = "\"" + replace_text(slashed, '"', "\\\"") + "\"";
  } else {
    quoted = slashed;
  }
  return quoted + " " + std::string(suffix);
}

EditResult claude_install(bool on) { return claude_install(on, claude_files(), platform::own_exe_path()); }

EditResult claude_install(bool on, const ClaudeFiles& files, std::string_view exe_path) {
  if (!on) {
    // A failed removal returns before the deletions, so the usage file and event logs stay.
    if (auto removed = claude_uninstall(files.settings, files.saved_statusline); !removed) return removed;
    for (const auto& path : {files.usage, files.events, files.events_old}) delete_quietly(path);
    return {};
  }
  if (!platform::is_folder(platform::parent_path(files.settings)))
    return std::unexpected(std::string(kNotSetUp));
  auto read = read_claude_settings(files.settings);
  if (!read) return std::unexpected(read.error());
  SettingsFile file = std::move(*read);
  if (!file.exists) file.final_newline = true;
  // Full copy from before the edits, compared at the end to decide whether settings.json needs
  // writing.
  const Json before = file.value;
  Json& settings = file.value;
  if (!settings.is_object()) return std::unexpected(std::string(kNotObject));

  const bool has_line = settings.contains("statusLine") && !settings["statusLine"].is_null();
  const bool own_line = has_line && is_own_statusline(settings["statusLine"]);
  // Refused before any edit, because a line without a usable command could not be run inside ours.
  if (has_line && !own_line && !statusline_command(settings["statusLine"]))
    return std::unexpected(std::string(kStatusLineNotCommand));

  auto hooks = hooks_object(settings);
  if (!hooks) return std::unexpected(hooks.error());
  for (std::string_view event : kRelayEvents) {
    auto groups = event_groups(**hooks, event);
    if (!groups) return std::unexpected(groups.error());
    // Own entries get only a new path and keep their other members; a group is added just when the
    // event had none, so repeated installs do not pile up entries.
    const bool found = visit_own_entries(**groups, is_own_hook,
                                         [&](Json& entry) { entry["command"] = std::string(exe_path); });
    if (!found) (*groups)->push_back(relay_group(event, exe_path));
  }

  const std::string command = quote_command(short_path(exe_path), "--statusline");
  std::optional<Json> saved;  // what claude-statusline.json gets, when it is written
  if (own_line) {
    settings["statusLine"]["command"] = command;
    // An existing saved file is left alone, as it holds the user's line. When it is gone, the
    // backup may still supply that line; otherwise null records that there is none.
    if (!platform::path_exists(files.saved_statusline))
      saved = saved_statusline(files.settings, files.saved_statusline).value_or(Json(nullptr));
  } else if (!has_line) {
    settings["statusLine"] = json_object_of({{"type", "command"}, {"command", command}});
    saved = Json(nullptr);
  } else {
    // Copied before the two assignments below overwrite it; members other than type and command
    // stay in the live line.
    saved = settings["statusLine"];
    settings["statusLine"]["type"] = "command";
    settings["statusLine"]["command"] = command;
  }

  const std::string backup = settings_backup_path(files.settings);
  // An existing backup is never replaced: a later copy would already contain our status line, and
  // saved_statusline could no longer recover the user's from it.
  if (file.exists && !platform::path_exists(backup))
    if (auto copied = platform::copy_file(files.settings, backup, true); !copied)
      return std::unexpected("Could not back up settings.json: " + copied.error().message);
  // Written before settings.json, so if this fails the user's line is still in place there.
  if (saved)
    if (auto written = write_file_atomic(files.saved_statusline,
                                         settings_text(json_object_of({{"statusLine", *saved}}), ""));
        !written)
      return written;
  // Installing again with the same path and entries ends here, and settings.json is not rewritten.
  if (settings == before && file.exists) return {};
  return write_claude_settings(files.settings, file);
}

EditResult claude_uninstall(std::string_view settings_path, std::string_view saved_path) {
  if (platform::path_exists(settings_path)) {
    auto read = read_claude_settings(settings_path);
    if (!read) return std::unexpected(read.error());
    SettingsFile file = std::move(*read);
    const std::optional<Json> saved = saved_statusline(settings_path, saved_path);
    const Json before = file.value;
    Json& settings = file.value;
    if (!settings.is_object()) return std::unexpected(std::string(kNotObject));
    remove_own_hooks(settings, is_own_hook);
    // A status line the user has since put in place of ours is not ours to remove, so it stays and
    // the saved one is not restored.
    if (settings.contains("statusLine") && is_own_statusline(settings["statusLine"])) {
      if (saved)
        settings["statusLine"] = *saved;
      else
        settings.erase("statusLine");
    }
    if (settings != before)
      if (auto written = write_claude_settings(settings_path, file); !written) return written;
  }
  // Comes last because a failed write above returns first, keeping the saved line for another
  // attempt. With no settings file, this deletion is all that happens.
  delete_quietly(saved_path);
  return {};
}

}  // namespace velmoth
