/*
 * Puts the program's hook entries into the JSON files of Claude Code and Codex, refreshes them and
 * takes them out again. One set of steps serves both agents, steered by a constant that holds the
 * error texts and the test for an own entry. An edit reads the whole file, changes the parsed
 * value and writes it back only when it differs. Healing goes through the same install, but only
 * where the hooks are already complete. Uninstalling runs four removals and reports each in the
 * log.
 */
#include "agents/approval_hooks.hpp"

#include <span>

#include "agents/claude_settings.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "core/data_folder.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace velmoth {
namespace {

// The permission hook has no async flag, so the agent waits for its answer, for up to 130 seconds;
// the other events run in the background with 5 seconds. Path and arguments are separate values,
// so nothing is quoted here, unlike in codex_entry.
Json approval_entry(std::string_view event, std::string_view exe_path) {
  if (event == "PermissionRequest")
    return json_object_of({{"type", "command"},
                           {"command", std::string(exe_path)},
                           {"args", Json::array({"hook", "permission"})},
                           {"timeout", 130}});
  return json_object_of({{"type", "command"},
                         {"command", std::string(exe_path)},
                         {"args", Json::array({"hook", "activity"})},
                         {"async", true},
                         {"timeout", 5}});
}

// Here path and arguments share one command line, hence the quoting. The line must keep naming
// velmoth.exe and ending in "hook codex": is_own_codex_hook knows the entry by that, and without
// it each install would add another group.
Json codex_entry(std::string_view exe_path) {
  return json_object_of({{"type", "command"},
                         {"command", quote_command(short_path(exe_path), "hook codex")},
                         {"timeout", 130},
                         {"statusMessage", "Waiting for Larkspan"}});
}

Json group_of(Json entry) { return json_object_of({{"hooks", Json::array({std::move(entry)})}}); }

// What tells the two agents' files apart: the error texts and the own-entry test.
struct AgentFile {
  bool codex = false;
  std::string_view not_set_up;
  std::string_view not_object;
  bool (*own)(const Json&);
};
constexpr AgentFile kClaude{false, "Claude Code is not set up on this PC (no .claude folder).",
                            "settings.json is not a JSON object", is_own_approval_hook};
constexpr AgentFile kCodex{true, "Codex is not set up on this PC (no .codex folder).",
                           "hooks.json is not a JSON object", is_own_codex_hook};

// The settings reader and writer serve both files, so their error texts are reworded when the file
// is the Codex one.
std::string worded(const AgentFile& kind, std::string text) { return kind.codex ? for_codex(text) : text; }

// Reads the file for an edit: the value must be an object. A missing file gets a final line feed.
std::expected<SettingsFile, std::string> read_for_edit(const AgentFile& kind, std::string_view path) {
  auto read = read_claude_settings(path);
  if (!read) return std::unexpected(worded(kind, read.error()));
  if (!read->exists) read->final_newline = true;
  // A top level that is not an object is refused rather than replaced, so the user's content stays
  // on disk.
  if (!read->value.is_object()) return std::unexpected(std::string(kind.not_object));
  return read;
}

// An equal value leaves the file's bytes alone, so installing again for the same exe path does not
// touch it. A file that did not exist is written in any case.
EditResult write_if_changed(const AgentFile& kind, std::string_view path, const SettingsFile& file,
                            const Json& before) {
  if (file.value == before && file.exists) return {};
  if (auto written = write_claude_settings(path, file); !written)
    return std::unexpected(worded(kind, written.error()));
  return {};
}

// Puts a fresh entry in place of each own one under every event, or a new group where there was
// none, then backs up (Claude Code only) and writes when the value changed.
EditResult install(const AgentFile& kind, std::string_view path, std::string_view exe_path) {
  // The agent's folder is the sign that it is set up; it is not created here.
  if (!platform::is_folder(platform::parent_path(path))) return std::unexpected(std::string(kind.not_set_up));
  auto read = read_for_edit(kind, path);
  if (!read) return std::unexpected(read.error());
  SettingsFile& file = *read;
  // The loop edits file.value in place through pointers, so the comparison at the end needs a copy
  // taken first.
  const Json before = file.value;
  auto hooks = hooks_object(file.value);
  if (!hooks) return std::unexpected(hooks.error());
  // Codex gets only the first of kApprovalEvents, so the order of that array matters. present()
  // counts the same way and must change together with this.
  const std::span<const std::string_view> events =
      kind.codex ? std::span<const std::string_view>(kApprovalEvents, 1) : std::span(kApprovalEvents);
  for (std::string_view event : events) {
    // An error at any event returns before the write, so the file on disk is never left with half
    // of the events.
    auto groups = event_groups(**hooks, event);
    if (!groups) return std::unexpected(groups.error());
    const Json fresh = kind.codex ? codex_entry(exe_path) : approval_entry(event, exe_path);
    // Overwriting an own entry keeps its group and its place, and makes a repeated install replace
    // entries instead of adding more.
    if (!visit_own_entries(**groups, kind.own, [&](Json& entry) { entry = fresh; }))
      (*groups)->push_back(group_of(fresh));
  }
  // The copy is made before the write, and a failed copy stops the install. An existing backup is
  // kept, so a later install does not replace it with a file that already holds the hooks.
  if (!kind.codex && file.exists) {
    const std::string backup = settings_backup_path(path);
    if (!platform::path_exists(backup))
      if (auto copied = platform::copy_file(path, backup, true); !copied)
        return std::unexpected("Could not back up settings.json: " + copied.error().message);
  }
  return write_if_changed(kind, path, file, before);
}

EditResult remove(const AgentFile& kind, std::string_view path) {
  // A missing file counts as done. Without this test write_if_changed could create one, as it also
  // writes unchanged values for files that did not exist.
  if (!platform::path_exists(path)) return {};
  auto read = read_for_edit(kind, path);
  if (!read) return std::unexpected(read.error());
  const Json before = read->value;
  remove_own_hooks(read->value, kind.own);
  return write_if_changed(kind, path, *read, before);
}

// Each event needs an own entry: if just one has lost its entry the answer is false, and
// approvals_heal then leaves the file as it is. The visitor does nothing because only its
// found-or-not answer is wanted.
bool present(const AgentFile& kind, std::string_view path) {
  auto read = read_claude_settings(path);
  if (!read || !read->value.is_object()) return false;
  auto hooks = read->value.find("hooks");
  if (hooks == read->value.end() || !hooks->is_object()) return false;
  const std::size_t count = kind.codex ? 1 : std::size(kApprovalEvents);
  for (std::size_t i = 0; i < count; ++i) {
    auto groups = hooks->find(std::string(kApprovalEvents[i]));
    if (groups == hooks->end() || !groups->is_array()) return false;
    if (!visit_own_entries(*groups, kind.own, [](Json&) {})) return false;
  }
  return true;
}

// A file that cannot be read gives none, so two failed reads compare as unchanged in heal_one.
std::optional<std::string> text_of(std::string_view path) {
  auto text = platform::read_file(path, kMaxSettingsBytes, platform::Links::Follow);
  return text ? std::optional(std::move(*text)) : std::nullopt;
}

// Re-installs when present; a text when the file changed or the install failed.
std::optional<std::string> heal_one(const AgentFile& kind, std::string_view path, std::string_view exe_path,
                                    std::string_view failed, std::string_view done) {
  // Hooks that were never installed, or were taken out, are not brought back here.
  if (!present(kind, path)) return std::nullopt;
  const auto before = text_of(path);
  if (auto installed = install(kind, path, exe_path); !installed)
    return std::string(failed) + " (" + installed.error() + ")";
  // install succeeds whether or not it wrote, so only the text before and after shows a change.
  if (text_of(path) != before) return std::string(done);
  return std::nullopt;
}

}  // namespace

bool is_own_approval_hook(const Json& entry) { return is_own_entry(entry, "hook"); }

// A quoted path to Velmoth.exe followed by " hook codex" and trailing spaces passes, as case and
// outer white space are ignored; the same exe with " hook permission" does not.
bool is_own_codex_hook(const Json& entry) {
  const std::string* command = command_of(entry);
  if (!command) return false;
  const std::string lower = ascii_lower(*command);
  return lower.find("velmoth.exe") != std::string::npos &&
         trim_white_space(std::string_view(lower)).ends_with(" hook codex");
}

std::string codex_hooks_path() {
  // An empty CODEX_HOME is treated like an unset one.
  if (auto home = platform::get_env("CODEX_HOME"); home && !home->empty())
    return platform::join_path(*home, "hooks.json");
  return platform::join_path(platform::join_path(platform::get_env("USERPROFILE").value_or(""), ".codex"),
                             "hooks.json");
}

EditResult claude_approvals_install(std::string_view settings_path, std::string_view exe_path) {
  return install(kClaude, settings_path, exe_path);
}
EditResult claude_approvals_remove(std::string_view settings_path) { return remove(kClaude, settings_path); }
bool claude_approvals_present(std::string_view settings_path) { return present(kClaude, settings_path); }

EditResult codex_approvals_install(std::string_view hooks_path, std::string_view exe_path) {
  return install(kCodex, hooks_path, exe_path);
}
EditResult codex_approvals_remove(std::string_view hooks_path) { return remove(kCodex, hooks_path); }
bool codex_approvals_present(std::string_view hooks_path) { return present(kCodex, hooks_path); }

// The two files are healed independently, so a failure in the first does not keep the second from
// being refreshed. The texts go back to the caller; an empty list means nothing changed and
// nothing failed.
std::vector<std::string> approvals_heal(std::string_view exe_path, std::string_view settings_path,
                                        std::string_view hooks_path) {
  std::vector<std::string> texts;
  if (auto t = heal_one(kClaude, settings_path, exe_path, "approvals: Claude Code hooks not refreshed",
                        "approvals: Claude Code hooks now point at this exe"))
    texts.push_back(std::move(*t));
  if (auto t = heal_one(kCodex, hooks_path, exe_path, "approvals: the Codex hook not refreshed",
                        "approvals: the Codex hook now points at this exe"))
    texts.push_back(std::move(*t));
  return texts;
}

AgentFiles agent_files() {
  return {data_file("approve-always.json"), codex_hooks_path(), claude_settings_path(),
          claude_statusline_path()};
}

int uninstall_agent_hooks(const AgentFiles& files) {
  auto delete_rules = [&]() -> EditResult {
    auto deleted = platform::delete_file(files.always_rules);
    // Rules that were never saved have no file, so a missing one counts as deleted.
    if (!deleted && deleted.error().kind != platform::FileErrorKind::NotFound)
      return std::unexpected(deleted.error().message);
    return {};
  };
  struct Step {
    std::string_view label;
    EditResult result;
    std::string hint;
  };
  // Braced initialisers run from left to right, so all four removals have run, in this order,
  // before the first is logged. A failed one does not stop those after it; it only adds its hint
  // to the log and makes the exit code 1.
  const Step steps[] = {
      {"Always rules", delete_rules(), "Delete " + files.always_rules + " by hand."},
      {"Codex approvals", codex_approvals_remove(files.codex_hooks),
       "Remove the velmoth.exe hook from " + files.codex_hooks + "."},
      {"Claude Code approvals", claude_approvals_remove(files.claude_settings),
       "Remove the velmoth.exe hooks from " + files.claude_settings + "."},
      {"Claude Code status line", claude_uninstall(files.claude_settings, files.saved_statusline),
       "Remove the velmoth.exe statusLine from " + files.claude_settings + "."},
  };
  int code = 0;
  for (const auto& step : steps) {
    if (step.result) {
      log_line("uninstall: " + std::string(step.label) + ": done");
    } else {
      log_line("uninstall: " + std::string(step.label) + ": failed (" + step.result.error() + "). " +
               step.hint);
      code = 1;
    }
  }
  return code;
}

}  // namespace velmoth
