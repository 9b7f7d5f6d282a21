// Native pop-up menus for the pages (`menu_popup`): a tree of items from a page, shown at the
// pointer for the calling window by a job on the main thread, whose modal loop keeps the main
// thread serving while the menu is open; the answer is the picked item's id, 0 when the menu
// was dismissed or could not be shown.
//
//   node                            native entry
//   `items` present (even [])       sub-menu labelled `text`
//   `id` not 0                      command item answering `id`
//   `id` 0 and `text` exactly "-"   separator
//   `id` 0, any other text          greyed label
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "core/commands_gen.hpp"
#include "platform/system_menu.hpp"
#include "platform/win_types.hpp"

namespace velmoth {

struct MenuNode {
  std::string text;
  std::uint32_t id = 0;
  std::optional<std::vector<MenuNode>> items;
};

// Sub-menus nest at most this deep; a deeper tree is refused as an argument.
inline constexpr int kMaxMenuDepth = 16;

// The nodes of a page's `items` (other keys ignored): the reader's description of the first
// mismatch otherwise (a missing or non-text `text`, an `id` that is not an unsigned 32-bit
// number, `items` that is not a list of objects, nesting too deep).
std::expected<std::vector<MenuNode>, std::string> read_menu_nodes(const Json& items);

// The AppendMenuW flags of a node's entry.
std::uint32_t menu_entry_flags(const MenuNode& node);

// CreatePopupMenu and one AppendMenuW per node, in order, sub-menus built first; single failed
// calls are skipped. 0 when no menu could be made.
platform::Hmenu build_popup_menu(const std::vector<MenuNode>& nodes);

// True while a native menu's modal loop runs on the main thread: the hang watchdog does not
// count the main thread as hung then.
bool menu_open();

// Main thread: hides a shown preview first (`before_open`), builds the menu, shows it at the
// cursor for `owner` and answers the picked id (0: dismissed).
std::uint32_t show_popup_menu(platform::Hwnd owner, const std::vector<MenuNode>& nodes,
                              const std::function<void()>& before_open);

// What the command needs of the program.
struct MenuShell {
  // Main thread: the window handle of the window `label`, none without one.
  std::function<std::optional<platform::Hwnd>(const std::string& label)> window_handle;
  // Queues work for the main thread; false when it takes no more (the program is ending).
  std::function<bool(std::function<void()>)> run_on_main;
  // Main thread, before the menu is built: hides a shown window preview at once.
  std::function<void()> before_open;
};

void install_menu_commands(CommandHandlers& h, MenuShell shell);

}  // namespace velmoth
