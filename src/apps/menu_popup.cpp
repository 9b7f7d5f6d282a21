/*
 * Turns a page's JSON into a native menu and answers with the id the user picked. The command
 * checks the calling window and the items first, so a mistake there is returned as an ordinary
 * error while the call still has its reply. It then takes the reply and queues a job for the main
 * thread, which looks up the owner window, builds the menu and blocks in its modal loop. The reply
 * is held in a shared object whose destructor answers 0, so a job that is dropped still gives the
 * page an answer.
 */
#include "apps/menu_popup.hpp"

#include <memory>

#include "base/text.hpp"
#include "core/command_args.hpp"
#include "platform/input.hpp"
#include "platform/message.hpp"
#include "platform/popup_menu.hpp"
#include "platform/window.hpp"

namespace velmoth {
namespace {

// Atomic because menu_open() may be called from a thread other than the one showing the menu.
std::atomic<bool> g_menu_open{false};

std::expected<std::vector<MenuNode>, std::string> read_nodes(const Json& items, int depth) {
  if (!items.is_array()) return std::unexpected(invalid_type_text(items, "a sequence"));
  // The top list has depth 0, so lists down to depth 16 are read and one at 17 is refused. This
  // also bounds the recursion here and in append_nodes.
  if (depth > kMaxMenuDepth) return std::unexpected(std::string("menu items nested too deep"));
  std::vector<MenuNode> out;
  out.reserve(items.size());
  for (const Json& e : items) {
    if (!e.is_object()) return std::unexpected(invalid_type_text(e, "a menu item map"));
    MenuNode node;
    auto text = e.find("text");
    if (text == e.end()) return std::unexpected(std::string("missing field `text`"));
    if (!text->is_string()) return std::unexpected(invalid_type_text(*text, "a string"));
    node.text = text->get<std::string>();
    // Without an `id` the node keeps 0, which makes it a separator or a greyed label unless it has
    // `items`.
    if (auto id = e.find("id"); id != e.end()) {
      auto value = decode_arg<ArgKind::u32>(*id);
      if (!value) return std::unexpected(std::move(value.error()));
      node.id = *value;
    }
    // An empty array still sets the optional, and that alone makes the node a sub-menu.
    if (auto sub = e.find("items"); sub != e.end()) {
      auto nodes = read_nodes(*sub, depth + 1);
      if (!nodes) return std::unexpected(std::move(nodes.error()));
      node.items = std::move(*nodes);
    }
    out.push_back(std::move(node));
  }
  return out;
}

// The label as a Windows string: empty when it holds a NUL.
std::u16string menu_label(const std::string& text) {
  if (text.find('\0') != std::string::npos) return {};
  return to_utf16(text);
}

// A sub-menu is filled before it is attached. Once attached it belongs to its parent and is
// destroyed with it; if attaching fails, nothing else owns it and it must be destroyed here.
void append_nodes(platform::Hmenu menu, const std::vector<MenuNode>& nodes) {
  for (const MenuNode& node : nodes) {
    const std::uint32_t flags = menu_entry_flags(node);
    std::uint64_t item = node.id;
    if (node.items) {
      const platform::Hmenu sub = platform::create_popup_menu();
      if (sub == 0) continue;
      append_nodes(sub, *node.items);
      item = static_cast<std::uint64_t>(sub);
      if (!platform::append_menu(menu, flags, item, menu_label(node.text))) (void)platform::destroy_menu(sub);
      continue;
    }
    (void)platform::append_menu(menu, flags, item, menu_label(node.text));
  }
}

}  // namespace

std::expected<std::vector<MenuNode>, std::string> read_menu_nodes(const Json& items) {
  return read_nodes(items, 0);
}

// The order of the tests decides: `items` wins over an `id`, and a "-" with an id of 5 is a
// command, not a separator.
std::uint32_t menu_entry_flags(const MenuNode& node) {
  if (node.items) return platform::kMF_POPUP;
  if (node.id != 0) return platform::kMF_STRING;
  if (node.text == "-") return platform::kMF_SEPARATOR;
  return platform::kMF_GRAYED;
}

platform::Hmenu build_popup_menu(const std::vector<MenuNode>& nodes) {
  const platform::Hmenu menu = platform::create_popup_menu();
  if (menu != 0) append_nodes(menu, nodes);
  return menu;
}

bool menu_open() { return g_menu_open.load(); }

std::uint32_t show_popup_menu(platform::Hwnd owner, const std::vector<MenuNode>& nodes,
                              const std::function<void()>& before_open) {
  if (before_open) before_open();
  const platform::Hmenu menu = build_popup_menu(nodes);
  if (menu == 0) return 0;
  const platform::Point at = platform::get_cursor_pos().value_or(platform::Point{});
  (void)platform::set_foreground_window(owner);
  g_menu_open.store(true);
  // TPM_RETURNCMD makes the call return the picked id itself, with 0 for a dismissed menu. The
  // open flag is set just around this call, because it blocks until the menu closes.
  const std::int32_t picked = platform::track_popup_menu_ex(
      menu, platform::kTPM_RETURNCMD | platform::kTPM_RIGHTBUTTON, at.x, at.y, owner);
  g_menu_open.store(false);
  // Lets the owner's thread notice that the menu is gone before the next click.
  (void)platform::post_message(owner, platform::kWM_NULL, 0, 0);
  (void)platform::destroy_menu(menu);
  return picked > 0 ? static_cast<std::uint32_t>(picked) : 0;
}

void install_menu_commands(CommandHandlers& h, MenuShell shell) {
  // Shared by the handler and each queued job, so the functions stay alive until the job has run.
  auto held_shell = std::make_shared<const MenuShell>(std::move(shell));
  h.menu_popup = [held_shell](Call& call, MenuPopupArgs& a) -> Outcome {
    auto label = calling_window(call);
    if (!label) return std::unexpected(std::move(label.error()));
    auto nodes = read_menu_nodes(a.items);
    if (!nodes) return std::unexpected(invalid_args_text("items", "menu_popup", nodes.error()));

    // A job the main thread drops unrun (the program is ending) answers 0, as a dismissed menu.
    struct Held {
      ReplyHandle reply;
      ~Held() {
        if (reply.pending()) reply.answer_json(0);
      }
    };
    auto held = std::make_shared<Held>();
    held->reply = call.take_reply();
    const MenuShell& s = *held_shell;
    // Leaving here releases the only holder of the reply, and its destructor answers 0.
    if (!s.run_on_main) return Answer(Json(nullptr));
    (void)s.run_on_main([held, held_shell, label = *label, nodes = std::move(*nodes)] {
      // The window is looked up when the job runs, not when it is queued, as it may have closed in
      // between.
      const auto owner = held_shell->window_handle ? held_shell->window_handle(label) : std::nullopt;
      if (!owner || *owner == 0) return held->reply.answer_json(0);
      held->reply.answer_json(show_popup_menu(*owner, nodes, held_shell->before_open));
    });
    return Answer(Json(nullptr));
  };
}

}  // namespace velmoth
