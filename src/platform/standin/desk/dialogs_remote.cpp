// The control endpoint's view of pop-up menus and the file-open dialog.
#include "platform/standin/desk/popup_menu_control.hpp"
#include "platform/standin/file_dialog_control.hpp"
#include "platform/system_menu.hpp"

namespace velmoth::platform::desk::dialogs {
namespace {

Json failure(std::string error) { return Json{{"ok", false}, {"error", std::move(error)}}; }

// A nested list is written by recursion. The "items" key is also there for a kMF_POPUP entry with
// nothing in it, so a reader can tell an empty submenu from a plain command, which has no such
// key.
Json items_json(const std::vector<control::PopupMenuItem>& items) {
  Json out = Json::array();
  for (const auto& i : items) {
    Json row{{"text", i.text}, {"id", i.id}, {"flags", i.flags}};
    if (!i.items.empty() || (i.flags & kMF_POPUP)) row["items"] = items_json(i.items);
    out.push_back(std::move(row));
  }
  return out;
}

Json rect_json(const Rect& r) {
  return Json{{"x", r.left}, {"y", r.top}, {"w", r.width()}, {"h", r.height()}};
}

// Each level's item rectangles keep the order of level.items, so a rectangle's index in "items" is
// that item's index in its level.
Json levels_json(const std::vector<control::PopupMenuLevel>& levels) {
  Json out = Json::array();
  for (const auto& level : levels) {
    Json items = Json::array();
    for (const Rect& r : level.items) items.push_back(rect_json(r));
    out.push_back(Json{{"hwnd", level.hwnd},
                       {"rect", rect_json(level.rect)},
                       {"hover", level.hover},
                       {"items", std::move(items)}});
  }
  return out;
}

}  // namespace

// Every reply carries "ok", and a refusal adds "error". The two queries, "menu" and "file_dialog",
// still succeed with null when nothing is open, while the actions that pick, dismiss or answer
// fail then.
Json remote_action(const std::string& action, const Json& request) {
  if (action == "menu") {
    Json answer{{"ok", true}, {"menu", nullptr}};
    if (auto m = control::open_popup_menu())
      answer["menu"] = Json{{"owner", m->owner},
                            {"x", m->at.x},
                            {"y", m->at.y},
                            {"items", items_json(m->items)},
                            {"levels", levels_json(m->levels)}};
    return answer;
  }
  if (action == "menu_pick") {
    const auto path = request.find("path");
    // A path holds 1 to 16 positions; an empty list or one of 17 is refused before the menu is
    // touched.
    if (path == request.end() || !path->is_array() || path->empty() || path->size() > 16)
      return failure("path is not a list of positions");
    std::vector<std::size_t> positions;
    for (const auto& p : *path) {
      // This has to come before the conversion to std::size_t: -1, 1.0 and "1" are all refused
      // here. Since the whole list is checked first, [0, -1] picks nothing instead of acting on
      // its first position.
      if (!p.is_number_unsigned()) return failure("path is not a list of positions");
      positions.push_back(p.get<std::size_t>());
    }
    if (!control::pick_popup_menu_item(positions)) return failure("no menu item can be picked there");
    return Json{{"ok", true}};
  }
  if (action == "menu_dismiss") {
    if (!control::dismiss_popup_menu()) return failure("no menu is open");
    return Json{{"ok", true}};
  }
  if (action == "file_dialog") {
    Json answer{{"ok", true}, {"dialog", nullptr}};
    if (auto d = standin::waiting_file_dialog()) {
      Json types = Json::array();
      for (const auto& [name, spec] : d->types) types.push_back(Json{{"name", name}, {"spec", spec}});
      answer["dialog"] = Json{{"title", d->title},
                              {"ok_label", d->ok_label},
                              {"types", std::move(types)},
                              {"options", d->options},
                              {"owner", d->owner}};
    }
    return answer;
  }
  if (action == "file_dialog_answer") {
    // {path: text or null} chooses one file or cancels; {paths: [texts]} chooses several.
    standin::FileDialogChoice choice;
    // When a request has both keys, "paths" wins and "path" is not looked at. An empty "paths" is
    // refused, so cancelling takes an explicit {path: null}.
    if (const auto paths = request.find("paths"); paths != request.end()) {
      if (!paths->is_array() || paths->empty() || paths->size() > 1000)
        return failure("paths is not a list of texts");
      std::vector<std::string> chosen;
      for (const auto& p : *paths) {
        if (!p.is_string()) return failure("paths is not a list of texts");
        chosen.push_back(p.get<std::string>());
      }
      choice = std::move(chosen);
    } else {
      const auto path = request.find("path");
      if (path == request.end() || !(path->is_null() || path->is_string()))
        return failure("path is not text or null");
      // A single text becomes a list of one, so both request forms hand over the same kind of
      // choice. For null, the choice stays as it was default-constructed, which is the cancel.
      if (path->is_string()) choice = std::vector<std::string>{path->get<std::string>()};
    }
    // The dialog is reached only after the request passed its checks, so a malformed request
    // leaves it waiting and can be sent again.
    if (!standin::answer_file_dialog_paths(std::move(choice))) return failure("no file dialog is waiting");
    return Json{{"ok", true}};
  }
  return failure("action " + action + " is not known");
}

}  // namespace velmoth::platform::desk::dialogs
