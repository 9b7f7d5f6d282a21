// The catalogue of installed apps (`start_apps`): every shortcut of the two Start-menu program
// folders and every Applications-folder item no shortcut stands for, sorted by name, one per
// name, each classified as an app the user starts ("app"), a utility ("tool") or clutter (left
// out). Older and 32-bit copies of an app become tools. `app_entry` answers the App entry of
// one file. Both run on the STA worker; nothing is cached.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands_gen.hpp"
#include "core/shortcuts.hpp"

namespace velmoth {

// One candidate before classification: the App entry and what the tests read of its source.
struct CatalogueItem {
  AppEntry entry;
  bool from_shortcut = false;
  std::string target;    // the shortcut's target; an Applications-folder id holding a backslash
  bool no_icon = false;  // a shortcut whose existing exe holds no icon and that names none
};

// The lower-cased text after the last "." of the path's file name; empty without one.
std::string file_extension_lower(std::string_view path);
// The maximal runs of Unicode letters and digits.
std::vector<std::string> words_of(std::string_view text);
// The part of the path after "\programs\" up to the last backslash, lower-cased.
std::string start_menu_folder(std::string_view path);

struct Variant {
  std::string key;
  std::vector<std::string> version;  // decimal parts of the version word
  bool is_32_bit = false;
};
Variant variant_of(std::string_view name);
// True when `a` is a greater version than `b`.
bool version_greater(const std::vector<std::string>& a, const std::vector<std::string>& b);

// "app", "tool" or "junk", before the superseded rule.
std::string classify(const CatalogueItem& item);

// Steps after the scan: sort, one per name, supersede, classify, leave out junk. `shortcuts`
// in scan order (ProgramData, then APPDATA); `folder_items` in enumeration order, already
// without those a shortcut stands for.
std::vector<AppEntry> build_catalogue(std::vector<CatalogueItem> shortcuts,
                                      std::vector<CatalogueItem> folder_items);

// The whole scan. Needs COM on the calling thread (the STA worker).
std::vector<AppEntry> scan_start_apps();
// A shortcut's App entry, or a program's: name without extension, path and exe the path.
AppEntry app_entry_job(const std::string& path);

// `start_apps` (the error "apps could not be read" when the worker does not answer) and
// `app_entry` (null then).
void install_catalogue_commands(CommandHandlers& h);

}  // namespace velmoth
