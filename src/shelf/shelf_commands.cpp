/*
 * Carries out the shelf's commands and the shell work behind them. Commands that only touch the
 * shelf's files answer at once, while those that need the STA worker, the main thread or a dialog
 * park their reply in a HeldReply and answer when the work ends. Copy and drag share a path:
 * retain_existing picks the files and shell_items_from_paths wraps them for the shell. Rewriting a
 * record holds shelf_lock across the read and the write, and changes end with shelf_changed so
 * that the list follows.
 */
#include "shelf/shelf_commands.hpp"

#include "base/clock.hpp"
#include "core/com_workers.hpp"
#include "core/core_services.hpp"
#include "core/runtime.hpp"
#include "core/shell_commands.hpp"
#include "platform/drag_drop.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/shell.hpp"
#include "shelf/shelf_intake.hpp"
#include "shelf/shelf_state.hpp"
#include "shelf/shelf_store.hpp"

namespace velmoth::shelf {
namespace {

// A thumbnail is at most a few hundred kilobytes; a larger file is not ours.
constexpr std::size_t kThumbLimit = 16 * 1024 * 1024;

// A reply that answers `fallback` when the work holding it is dropped unrun.
struct HeldReply {
  ReplyHandle reply;
  Json fallback;
  ~HeldReply() {
    // Runs when the last job or handler holding the reply lets go. Once an answer has been given
    // the reply is no longer pending, so nothing is answered twice.
    if (reply.pending()) reply.answer_json(std::move(fallback));
  }
};

// Takes the reply out of the call; from here on it must be answered through the returned object.
// Shared ownership lets the handler and its queued job both hold it.
std::shared_ptr<HeldReply> hold(Call& call, Json fallback) {
  auto held = std::make_shared<HeldReply>();
  held->reply = call.take_reply();
  held->fallback = std::move(fallback);
  return held;
}

// open and show: the work on the STA worker with the item's path; null in every case.
Outcome on_sta_with_path(Call& call, const std::string& id, void (*work)(const std::string&)) {
  auto path = shelf_item_path(shelf_dir(), id);
  if (!path) return Answer(Json(nullptr));
  auto held = hold(call, Json(nullptr));
  (void)com_sta_worker().submit([held, work, path = std::move(*path)] {
    work(path);
    held->reply.answer_null();
  });
  return Answer(Json(nullptr));
}

}  // namespace

std::atomic<bool>& shelf_drag_active() {
  static std::atomic<bool> active{false};
  return active;
}

void shelf_delete_items(CoreServices& app, const std::vector<std::string>& ids) {
  const std::string dir = shelf_dir();
  // The list is announced once after the loop, not for each item.
  for (const auto& id : ids) shelf_delete_folder(dir, id);
  shelf_changed(app);
}

// Ids without a file on disk are skipped. `ids` and `paths` grow together, so equal indexes mean
// the same item.
Retained retain_existing(const std::vector<std::string>& ids) {
  Retained out;
  const std::string dir = shelf_dir();
  for (const auto& id : ids) {
    auto path = shelf_item_path(dir, id);
    if (!path || !platform::path_exists(*path)) continue;
    out.ids.push_back(id);
    out.paths.push_back(std::move(*path));
  }
  return out;
}

std::shared_ptr<platform::DataObject> shell_items_from_paths(const std::vector<std::string>& paths) {
  std::vector<platform::ItemIdList> lists;
  for (const auto& p : paths)
    if (auto list = platform::il_create_from_path(p)) lists.push_back(std::move(*list));
  // One path the shell cannot resolve makes the whole copy or drag fail.
  if (lists.size() != paths.size()) return nullptr;
  auto array = platform::sh_create_shell_item_array_from_id_lists(lists);
  if (!array) return nullptr;
  auto object = array->data_object();
  return object ? *object : nullptr;
}

// OLE's clipboard needs a thread on which OLE is initialised, which is why shelf_copy sends this
// job to the main thread.
bool shelf_clipboard_job(const std::vector<std::string>& paths) {
  auto object = shell_items_from_paths(paths);
  if (!object) return false;
  return platform::ole_set_clipboard(object) == platform::kS_OK;
}

bool shelf_drag_job(const std::vector<std::string>& paths, platform::Hwnd source) {
  auto object = shell_items_from_paths(paths);
  if (!object) return false;
  // Set only once the data object exists, so a failure above leaves the flag alone. The drag call
  // returns after the drop or the cancel, and the flag covers exactly that time.
  shelf_drag_active().store(true);
  std::uint32_t effect = platform::kDROPEFFECT_NONE;
  // Only copying is offered, so a drop target is not invited to move the files off the shelf.
  const auto hr = platform::sh_do_drag_drop(source, object, platform::kDROPEFFECT_COPY, &effect);
  shelf_drag_active().store(false);
  // A cancelled drag also returns a success code, so the effect has to show whether something was
  // dropped.
  return hr >= 0 && effect != platform::kDROPEFFECT_NONE;
}

void stamp_used(CoreServices& app, const std::vector<std::string>& ids, std::int64_t now_ms) {
  const std::string dir = shelf_dir();
  for (const auto& id : ids) {
    if (!is_valid_shelf_id(id)) continue;
    // Locked per item, around reading and writing: a pin set in between would otherwise be
    // overwritten by the older record.
    std::lock_guard lock(shelf_lock());
    const std::string folder = item_folder(dir, id);
    if (auto item = shelf_read_meta(folder)) {
      item->used = now_ms;
      (void)shelf_write_meta(folder, *item);
    }
  }
  shelf_changed(app);
}

void install_shelf_commands(CommandHandlers& h, ShelfShell shell_in) {
  // Shared and const, as the copy and drag handlers both keep it after this function returns.
  auto shell = std::make_shared<const ShelfShell>(std::move(shell_in));
  h.shelf_list = [](Call&, ShelfListArgs&) -> Outcome {
    return Answer(shelf_state_json(shelf_list_state(shelf_dir())));
  };
  h.shelf_thumb = [](Call&, ShelfThumbArgs& a) -> Outcome {
    // The id becomes part of a file path, so it is checked before that path is built.
    if (!is_valid_shelf_id(a.id)) return std::unexpected(std::string("bad id"));
    auto bytes =
        platform::read_file(platform::join_path(item_folder(shelf_dir(), a.id), kThumbName), kThumbLimit);
    if (!bytes) return std::unexpected(std::string("no thumbnail"));
    return Answer(Bytes(bytes->begin(), bytes->end()));
  };
  h.shelf_remove = [](Call& call, ShelfRemoveArgs& a) -> Outcome {
    shelf_delete_items(call.services(), a.ids);
    return Answer(Json(nullptr));
  };
  h.shelf_clear = [](Call& call, ShelfClearArgs&) -> Outcome {
    // The ids are collected before the first deletion, so the index is not walked while it
    // changes. Pinned items stay.
    std::vector<std::string> ids;
    for (const auto& [item, thumb] : shelf_indexed(shelf_dir()))
      if (!item.pinned) ids.push_back(item.id);
    shelf_delete_items(call.services(), ids);
    return Answer(Json(nullptr));
  };
  h.shelf_pin = [](Call& call, ShelfPinArgs& a) -> Outcome {
    // A bad id or a missing record is not an error: the list is sent and null answered all the
    // same.
    if (is_valid_shelf_id(a.id)) {
      std::lock_guard lock(shelf_lock());
      const std::string folder = item_folder(shelf_dir(), a.id);
      if (auto item = shelf_read_meta(folder)) {
        item->pinned = a.on;
        (void)shelf_write_meta(folder, *item);
      }
    }
    shelf_changed(call.services());
    return Answer(Json(nullptr));
  };
  h.shelf_open = [](Call& call, ShelfOpenArgs& a) -> Outcome {
    return on_sta_with_path(call, a.id, [](const std::string& path) { (void)platform::shell_open(path); });
  };
  h.shelf_show = [](Call& call, ShelfShowArgs& a) -> Outcome {
    return on_sta_with_path(call, a.id, [](const std::string& path) { show_in_folder(path); });
  };
  h.shelf_copy = [shell](Call& call, ShelfCopyArgs& a) -> Outcome {
    Retained kept = retain_existing(a.ids);
    // Answered directly, before the reply is taken; after hold() the answer has to go through
    // `held`.
    if (kept.paths.empty() || !shell->run_on_main) return Answer(Json(false));
    auto held = hold(call, Json(false));
    // A false result means the main thread did not accept the job, so the caller is told at once.
    if (!shell->run_on_main(
            [held, paths = std::move(kept.paths)] { held->reply.answer_bool(shelf_clipboard_job(paths)); }))
      held->reply.answer_bool(false);
    return Answer(Json(nullptr));
  };
  h.shelf_drag_out = [shell](Call& call, ShelfDragOutArgs& a) -> Outcome {
    Retained kept = retain_existing(a.ids);
    if (kept.paths.empty() || !shell->run_on_main) return Answer(Json(false));
    auto held = hold(call, Json(false));
    // The job may run after the handler has returned, so it keeps a pointer to the services
    // instead of using `call`.
    CoreServices* app = &call.services();
    if (!shell->run_on_main([held, app, kept] {
          // A cancelled or failed drag answers false and leaves the records without a `used`
          // stamp.
          if (!shelf_drag_job(kept.paths, top_window_handle())) return held->reply.answer_bool(false);
          // The records are stamped off the main thread; the answer follows the stamps.
          spawn_blocking([held, app, ids = kept.ids] {
            stamp_used(*app, ids, static_cast<std::int64_t>(now_ms()));
            held->reply.answer_bool(true);
          });
        }))
      held->reply.answer_bool(false);
    return Answer(Json(nullptr));
  };
  h.shelf_drop_paths = [](Call& call, ShelfDropPathsArgs& a) -> Outcome {
    shelf_drop_paths(call.services(), a.paths);
    return Answer(Json(nullptr));
  };
  h.shelf_add = [](Call& call, ShelfAddArgs&) -> Outcome {
    auto held = hold(call, Json(nullptr));
    CoreServices* app = &call.services();
    // The dialog blocks until the user closes it, so it runs on a blocking thread and the reply
    // waits for it.
    spawn_blocking([held, app] {
      auto paths = shelf_add_dialog(top_window_handle());
      // A cancelled dialog gives no paths; then no event is sent and the answer is just null.
      if (!paths.empty()) {
        app->events.emit_to("top", "shelf-drag", "drop");
        shelf_hold_paths(*app, std::move(paths), std::nullopt);
      }
      held->reply.answer_null();
    });
    return Answer(Json(nullptr));
  };
}

}  // namespace velmoth::shelf
