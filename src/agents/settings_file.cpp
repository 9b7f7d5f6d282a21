/*
 * Loads an agent's JSON settings together with their layout, and puts edited settings back by
 * writing a temporary file and renaming it over the old one. An edit starts from the SettingsFile
 * that read_claude_settings returns and ends in write_claude_settings, which settles where the
 * bytes go, replaces that file and reads it again. No state is kept between calls.
 */
#include "agents/settings_file.hpp"

#include <algorithm>
#include <cstdlib>

#include "base/text.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/named_pipe.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace velmoth {
namespace {

// for_codex searches error texts for exactly this wording, so it must stay equal to the constant
// in settings_text.cpp, and kNotPlain must contain it too.
constexpr std::string_view kClaudeFile = "Claude Code's settings.json";
constexpr std::string_view kNotPlain =
    "Claude Code's settings.json is not plain JSON (a comment or a typo?), so Larkspan left it alone. Fix "
    "it, then try again.";

// Whether `path` (final, as final_path_name gives it) lies below `folder` (final too); case is
// ignored, as the file system ignores it.
bool inside_folder(std::string_view path, std::string_view folder) {
  // Ending the prefix in exactly one backslash makes the match stop at a folder border: C:\Data\a
  // covers C:\Data\a\x.json but not C:\Data\ab\x.json.
  std::string prefix = lower_case(folder);
  while (prefix.ends_with('\\')) prefix.pop_back();
  return lower_case(path).starts_with(prefix + "\\");
}

// Where the settings file's new bytes go: the path itself, or the file a symbolic link there
// leads to, so that the user's link (a dotfiles folder's) stays in place. That file must be a
// regular file inside the user's profile folder; otherwise the reason it is not written.
std::expected<std::string, std::string> write_target(std::string_view path) {
  const std::string name = lower_case(platform::file_name(path));
  // The listing shows whether the entry itself is a link. With no such entry, or no listing, the
  // path is used as it is, so a first write can create the file.
  const auto entries = platform::list_folder(platform::parent_path(path));
  if (!entries || std::ranges::none_of(*entries, [&](const platform::FolderEntry& e) {
        return e.is_link && lower_case(e.name) == name;
      }))
    return std::string(path);
  const auto target = platform::final_path_name(path);
  // Reading zero bytes only tests that the target can be read as a file.
  if (!target || !platform::read_file_part(*target, 0, 0))
    return std::unexpected("its link does not lead to a file: " + std::string(path));
  const auto profile = platform::get_env("USERPROFILE");
  // The profile folder is resolved like the target, since the prefix test needs both in final
  // form. Without a profile folder the write is refused.
  const auto home = profile ? platform::final_path_name(*profile) : std::nullopt;
  if (!home || !inside_folder(*target, *home))
    return std::unexpected("its link leads outside the user's folder: " + *target);
  return *target;
}

}  // namespace

std::expected<SettingsFile, std::string> read_claude_settings(std::string_view path) {
  SettingsFile file;
  std::string text;
  auto read = platform::read_text_file(path, kMaxSettingsBytes, platform::Links::Follow);
  if (read) {
    text = std::move(*read);
    file.exists = true;
  } else if (read.error().kind == platform::FileErrorKind::NotFound) {
    // Only a missing file counts as empty; any other failure is returned, so that unreadable
    // settings are not mistaken for "{}" and overwritten.
    text = "{}";
  } else {
    return std::unexpected("Could not read " + std::string(kClaudeFile) + ": " + read.error().message);
  }
  auto parsed = parse_settings_file(text);
  if (!parsed) return std::unexpected(std::string(kNotPlain));
  parsed->exists = file.exists;
  return parsed;
}

EditResult write_claude_settings(std::string_view path, const SettingsFile& file) {
  const auto target = write_target(path);
  if (!target) return std::unexpected("Could not write " + std::string(kClaudeFile) + ": " + target.error());
  if (auto written = write_file_atomic(*target, settings_file_bytes(file)); !written)
    return std::unexpected("Could not write " + std::string(kClaudeFile) + ": " + written.error());
  // This goes through the original path, link included. The new bytes are already in place by now,
  // so an error here does not mean the old content was kept.
  if (auto back = read_claude_settings(path); !back) return std::unexpected(back.error());
  return {};
}

EditResult write_file_atomic(std::string_view path, std::string_view bytes) {
  const std::string folder = platform::parent_path(path);
  if (!folder.empty())
    if (auto made = platform::create_directories(folder); !made) return std::unexpected(made.error().message);
  std::string name = platform::file_name(path);
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  // For settings.json in process 4120 this gives settings.4120.tmp; a name whose only dot comes
  // first, such as .json, keeps it whole.
  name += "." + std::to_string(platform::current_process_id()) + ".tmp";
  const std::string temporary = platform::join_path(folder, name);
  if (auto written = platform::write_file(temporary, bytes); !written)
    return std::unexpected(written.error().message);
  if (auto moved = platform::move_file_replace(temporary, path); !moved) {
    (void)platform::delete_file(temporary);
    // The caller gets the reason the move failed; the result of the clean-up is ignored.
    return std::unexpected(moved.error().message);
  }
  return {};
}

// Numbers a double cannot hold arrive as binary values of subtype kVerbatimNumber, so callers must
// not expect every number to test as one.
std::optional<Json> read_json_file(std::string_view path) {
  auto text = platform::read_text_file(path, kMaxSettingsBytes);
  if (!text) return std::nullopt;
  auto value = parse_settings_text(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace velmoth
