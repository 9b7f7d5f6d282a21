/*
 * Records voice notes into a folder and serves them through the `rec_` commands. Sound is appended
 * chunk by chunk to a `.part` file, which rec_finish moves to a free note name, rec_abort deletes,
 * and rec_recover moves later if it was left behind. One process-wide slot holds the open
 * recording, so these commands need no handle but must come in order: begin, chunks, then finish
 * or abort. Note names sent by a caller pass rec_resolve_name before a file is read, shelved or
 * shown. Shell windows and the folder dialog run on other threads, which answer through a reply
 * taken from the call.
 */
#include "shelf/voice_notes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "base/breakable_mutex.hpp"
#include "base/text.hpp"
#include "core/com_workers.hpp"
#include "core/core_services.hpp"
#include "core/runtime.hpp"
#include "core/shell_commands.hpp"
#include "platform/com.hpp"
#include "platform/file_dialog.hpp"
#include "platform/file_writer.hpp"
#include "platform/files.hpp"
#include "platform/named_pipe.hpp"
#include "platform/paths.hpp"
#include "platform/shell.hpp"
#include "platform/volumes.hpp"
#include "shelf/own_folders.hpp"
#include "shelf/shelf_intake.hpp"

namespace velmoth::shelf {
namespace {

// Both paths are fixed when the recording begins, so a change of the configured folder does not
// affect a recording already open.
struct Recording {
  std::string part_path;
  std::string final_path;
  platform::FileWriter file;
};

// The one open recording, behind rec_state_lock.
Breakable<std::optional<Recording>>& rec_state() {
  static Breakable<std::optional<Recording>> state;
  return state;
}
// Each handler that locks the slot asks this first. Begin, chunk and finish then answer "busy",
// abort does nothing, and the two that look for partials go on without knowing the open recording.
bool rec_state_broken() { return rec_state().is_broken(); }

// Text after the last dot, in its own case: "Note 5.webm.part" gives "part", and a name without a
// dot gives nothing. The result points into `name`.
std::string_view extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// Cuts at the last dot only, so "Note 5.webm.part" gives "Note 5.webm", which can be checked as a
// note name in turn.
std::string_view stem_of(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// A name also counts as taken while its `.part` exists, so that a new recording does not claim the
// name an unfinished one is to get.
bool name_taken(std::string_view folder, const std::string& name) {
  const std::string path = platform::join_path(folder, name);
  return platform::path_exists(path) || platform::path_exists(path + ".part");
}

// Moves `from` onto the first free note name derived from `wanted` (its stem without leading
// "Note ", its extension), never replacing: a name made meanwhile by someone else makes the move
// take the next one.
platform::FileResult<std::string> move_to_free_name(const std::string& from, const std::string& wanted) {
  std::string target = wanted;
  const std::string folder = platform::parent_path(wanted);
  const std::string name = platform::file_name(wanted);
  // The leading "Note " is stripped because rec_note_path adds it again; otherwise a retry would
  // give "Note Note 5.webm". `stamp` points into `name`, which must live as long as the loop.
  std::string_view stamp = stem_of(name);
  while (stamp.starts_with("Note ")) stamp.remove_prefix(5);
  const std::string ext(extension_of(name));
  // Ends by a return: on success, on an error other than a taken name, or when the name is still
  // taken with `tries` at 1000.
  for (int tries = 0;; ++tries) {
    // The wanted name is used as it is when free. If "Note 5.webm" exists, the next choice is
    // "Note 5 2.webm"; if the wanted name was itself "Note 5 2.webm", it is "Note 5 2 2.webm".
    if (platform::path_exists(target)) target = rec_note_path(folder, stamp, ext);
    auto moved = platform::move_file(from, target);
    if (moved) return target;
    // Only a name taken between the check and the move is tried again, with the next number.
    if (moved.error().kind != platform::FileErrorKind::AlreadyExists || tries >= 1000)
      return std::unexpected(moved.error());
  }
}

// The error text of a failed file step.
std::string text_of(const platform::FileError& e) { return e.message; }

// A reply that answers null when the work holding it is dropped unrun.
struct NullOnDrop {
  ReplyHandle reply;
  ~NullOnDrop() {
    // The test for pending keeps a reply that the work has already answered from being answered
    // twice.
    if (reply.pending()) reply.answer_null();
  }
};

// Takes the reply out of the call, so the handler can return while the work answers later. The
// work shares the holder, and when its last owner goes, a reply still pending gets null.
std::shared_ptr<NullOnDrop> hold_null(Call& call) {
  auto held = std::make_shared<NullOnDrop>();
  held->reply = call.take_reply();
  return held;
}

}  // namespace

std::string voice_notes_folder() {
  // A configured folder that is not a full path is ignored, and the folder under Documents is used
  // instead.
  if (auto chosen = config_text("recFolder"); chosen && is_full_windows_path(*chosen)) return *chosen;
  return platform::join_path(product_folder(user_folder(platform::KnownFolder::Documents, "Documents")),
                             "Recordings");
}

// Accepts a bare file name ending in lower-case "m4a" or "webm": "x.m4a" passes, while "x.M4A",
// ".x.m4a" and "x.m4a.part" do not.
bool rec_name_ok(std::string_view name) {
  if (name.empty() || name.size() >= 120 || name.front() == '.') return false;
  // The length 4 is given so that the NUL character belongs to the refused set; without it the
  // literal would end before it.
  if (name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) return false;
  if (name.find('.') == std::string_view::npos) return false;
  const auto ext = extension_of(name);
  return ext == "m4a" || ext == "webm";
}

// Allows digits, spaces, hyphens and dots, so a stamp cannot bring a path separator into the file
// name. The limit of 32 applies before trimming: " 12-30 " counts as 7 and comes back as "12-30".
// A stamp of spaces alone is refused.
std::optional<std::string> rec_stamp_ok(std::string_view stamp) {
  if (stamp.empty() || stamp.size() > 32) return std::nullopt;
  for (char c : stamp)
    if (!((c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '.')) return std::nullopt;
  const auto first = stamp.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  const auto last = stamp.find_last_not_of(' ');
  return std::string(stamp.substr(first, last - first + 1));
}

// With "Note 5.webm" taken it tries "Note 5 2.webm", then "Note 5 3.webm". The name is free only
// at the moment of the check, so callers must still be ready for it to be taken when they use it.
std::string rec_note_path(std::string_view folder, std::string_view stamp, std::string_view ext) {
  std::string name = fmt::format("Note {}.{}", stamp, ext);
  for (std::uint64_t n = 2; name_taken(folder, name); ++n) name = fmt::format("Note {} {}.{}", stamp, n, ext);
  return platform::join_path(folder, name);
}

std::expected<std::string, std::string> rec_resolve_name(std::string_view folder, std::string_view name) {
  if (!rec_name_ok(name)) return std::unexpected("name");
  const std::string joined = platform::join_path(folder, name);
  // Both paths are resolved through links before they are compared. A link in the folder that
  // leads elsewhere is answered "missing", while a notes folder that is itself reached through a
  // link still matches.
  const auto real_folder = platform::final_path_name(folder);
  const auto real_file = platform::final_path_name(joined);
  if (!real_folder || !real_file) return std::unexpected("missing");
  if (!platform::same_path(platform::parent_path(*real_file), *real_folder))
    return std::unexpected("missing");
  return joined;
}

std::vector<std::string> rec_partials_scan(std::string_view folder,
                                           std::optional<std::string_view> excluded) {
  std::vector<std::string> found;
  auto entries = platform::list_folder(folder);
  if (!entries) return found;
  for (const auto& e : *entries) {
    // Takes "Note 5.webm.part" but passes over "x.txt.part", so partial files of other programs
    // are not counted or renamed.
    if (extension_of(e.name) != "part" || !rec_name_ok(stem_of(e.name))) continue;
    const std::string path = platform::join_path(folder, e.name);
    if (excluded && platform::same_path(path, *excluded)) continue;
    auto info = platform::file_info(path);
    if (!info || info->is_folder) continue;
    found.push_back(path);
  }
  // Gives rec_recover a fixed order, which decides who gets the lower number when names collide.
  std::ranges::sort(found);
  return found;
}

std::optional<std::string> pick_folder(std::string_view title) {
  std::optional<std::string> chosen;
  // Also true when COM was already initialised on this thread in the same mode; that success needs
  // its own co_uninitialize as well. A failed call must not be balanced.
  const bool com = platform::co_initialize_ex(platform::kCOINIT_APARTMENTTHREADED) >= 0;
  {
    // The enclosing block ends the dialog's life before co_uninitialize runs.
    auto dialog = platform::create_file_open_dialog();
    if (dialog) {
      auto& d = **dialog;
      constexpr std::uint32_t kAdded = platform::kFOS_PICKFOLDERS | platform::kFOS_FORCEFILESYSTEM;
      // The dialog's own options are kept and the two flags added; if they cannot be read, just
      // the two are set.
      auto options = d.get_options();
      (void)d.set_options(options ? (*options | kAdded) : kAdded);
      (void)d.set_title(to_utf16(title));
      (void)d.set_ok_button_label(u"Use this folder");
      // Blocks until the user closes the dialog. Cancelling gives another result, and the function
      // answers none.
      if (d.show(0) == platform::kS_OK) {
        if (auto name = d.result_display_name(platform::kSIGDN_FILESYSPATH); name && !name->empty())
          chosen = from_utf16_lossy(*name);
      }
    }
  }
  if (com) platform::co_uninitialize();
  return chosen;
}

void reset_voice_notes_for_tests() {
  auto state = rec_state().lock();
  state->reset();
}

void install_voice_note_commands(CommandHandlers& h) {
  h.rec_begin = [](Call&, RecBeginArgs& a) -> Outcome {
    if (rec_state_broken()) return std::unexpected(std::string("busy"));
    // Held until the new recording is stored, so two begins cannot mix. The reset comes before the
    // checks, so a begin refused for its stamp or extension ends the open recording too.
    auto state = rec_state().lock();
    state->reset();  // an open recording is abandoned first: its .part stays, unfinished
    const auto stamp = rec_stamp_ok(a.stamp);
    if (!stamp) return std::unexpected(std::string("stamp"));
    if (a.ext != "m4a" && a.ext != "webm") return std::unexpected(std::string("ext"));
    const std::string folder = voice_notes_folder();
    if (!platform::create_directories(folder)) return std::unexpected(std::string("folder"));
    // Only a known shortage refuses the recording; when the free space cannot be read, it goes
    // ahead.
    if (auto space = platform::get_disk_free_space(folder); space && space->free_to_caller < kRecMinFreeBytes)
      return std::unexpected(std::string("low_disk"));
    const std::string final_path = rec_note_path(folder, *stamp, a.ext);
    const std::string part_path = final_path + ".part";
    auto file = platform::FileWriter::create_new(part_path);
    if (!file) return std::unexpected(std::string("folder"));
    state->emplace(Recording{part_path, final_path, std::move(*file)});
    // This name is provisional: rec_finish picks another if it has been taken by then, and answers
    // the final one.
    return Answer(Json(platform::file_name(final_path)));
  };
  h.rec_chunk = [](Call&, RecChunkArgs& a) -> Outcome {
    if (rec_state_broken()) return std::unexpected(std::string("busy"));
    auto state = rec_state().lock();
    if (!*state) return std::unexpected(std::string("none"));
    // The lock is held during the write, so chunks are appended whole, one after another. A failed
    // write leaves the recording open for rec_finish or rec_abort.
    if (auto w = (*state)->file.write(
            std::string_view(reinterpret_cast<const char*>(a.body.data()), a.body.size()));
        !w)
      return std::unexpected(text_of(w.error()));
    return Answer(Json(nullptr));
  };
  h.rec_finish = [](Call&, RecFinishArgs&) -> Outcome {
    if (rec_state_broken()) return std::unexpected(std::string("busy"));
    std::optional<Recording> rec;
    {
      auto state = rec_state().lock();
      // Empties the slot under the lock, so flushing and moving run without it and a new recording
      // can begin meanwhile.
      rec.swap(*state);
    }
    if (!rec) return std::unexpected(std::string("none"));
    // On a failed flush the `.part` file stays on disk, where rec_recover can find it.
    if (auto f = rec->file.flush(); !f) {
      rec->file.close();
      return std::unexpected(text_of(f.error()));
    }
    // Closed before the move, since Windows refuses to rename a file that is open without delete
    // sharing.
    rec->file.close();
    // Read before the move, while the file still has this path; a size that cannot be read is
    // answered as 0.
    const auto info = platform::file_info(rec->part_path);
    const std::uint64_t bytes = info ? info->size : 0;
    auto moved = move_to_free_name(rec->part_path, rec->final_path);
    if (!moved) return std::unexpected(text_of(moved.error()));
    Json answer = Json::object();
    answer["name"] = platform::file_name(*moved);
    answer["bytes"] = bytes;
    return Answer(std::move(answer));
  };
  h.rec_abort = [](Call&, RecAbortArgs&) -> Outcome {
    // Abort answers null with or without an open recording, so it can be sent at any time.
    if (rec_state_broken()) return Answer(Json(nullptr));
    std::optional<Recording> rec;
    {
      auto state = rec_state().lock();
      rec.swap(*state);
    }
    if (rec) {
      rec->file.close();
      (void)platform::delete_file(rec->part_path);
    }
    return Answer(Json(nullptr));
  };
  h.rec_partials = [](Call&, RecPartialsArgs&) -> Outcome {
    const std::string folder = voice_notes_folder();
    if (rec_state_broken()) return Answer(Json(rec_partials_scan(folder, std::nullopt).size()));
    // Held through the scan: `open` points into the stored recording, which must not be finished
    // or replaced meanwhile.
    auto state = rec_state().lock();
    std::optional<std::string_view> open;
    if (*state) open = (*state)->part_path;
    return Answer(Json(rec_partials_scan(folder, open).size()));
  };
  h.rec_recover = [](Call&, RecRecoverArgs&) -> Outcome {
    const std::string folder = voice_notes_folder();
    Json names = Json::array();
    auto recover = [&](std::optional<std::string_view> open) {
      for (const auto& part : rec_partials_scan(folder, open)) {
        // Drops the 5 characters of ".part": "Note 5.webm.part" becomes "Note 5.webm".
        const std::string target = part.substr(0, part.size() - 5);
        if (!rec_name_ok(platform::file_name(target))) continue;
        auto moved = move_to_free_name(part, target);
        // A file that could not be moved is left out of the answer and keeps its `.part` name for
        // a later call.
        if (moved) names.push_back(platform::file_name(*moved));
      }
    };
    if (rec_state_broken()) {
      recover(std::nullopt);
    } else {
      auto state = rec_state().lock();
      std::optional<std::string_view> open;
      if (*state) open = (*state)->part_path;
      // The lock stays held during the moves, so the recording in progress is left alone and no
      // rec_begin chooses a name at the same time.
      recover(open);
    }
    return Answer(std::move(names));
  };
  h.rec_read = [](Call&, RecReadArgs& a) -> Outcome {
    auto path = rec_resolve_name(voice_notes_folder(), a.name);
    if (!path) return std::unexpected(path.error());
    auto info = platform::file_info(*path);
    if (!info) return std::unexpected(text_of(info.error()));
    if (info->size > kRecReadLimit) return std::unexpected(std::string("big"));
    auto bytes = platform::read_file(*path, kRecReadLimit, platform::Links::Follow);
    if (!bytes) {
      // Catches a file that grew past the limit after its size was checked above.
      if (bytes.error().kind == platform::FileErrorKind::TooLarge) return std::unexpected(std::string("big"));
      return std::unexpected(text_of(bytes.error()));
    }
    return Answer(Bytes(bytes->begin(), bytes->end()));
  };
  h.rec_shelf = [](Call& call, RecShelfArgs& a) -> Outcome {
    auto path = rec_resolve_name(voice_notes_folder(), a.name);
    if (!path) return std::unexpected(path.error());
    shelf_hold_paths(call.services(), {*path}, std::nullopt);
    return Answer(Json(nullptr));
  };
  h.rec_show = [](Call& call, RecShowArgs& a) -> Outcome {
    auto path = rec_resolve_name(voice_notes_folder(), a.name);
    if (!path) return std::unexpected(path.error());
    // If the worker drops the task without running it, the caller still gets its null.
    auto held = hold_null(call);
    (void)com_sta_worker().submit([held, path = std::move(*path)] {
      show_in_folder(path);
      held->reply.answer_null();
    });
    return Answer(Json(nullptr));
  };
  h.rec_folder = [](Call&, RecFolderArgs&) -> Outcome { return Answer(Json(voice_notes_folder())); };
  h.rec_open_folder = [](Call& call, RecOpenFolderArgs&) -> Outcome {
    const std::string folder = voice_notes_folder();
    (void)platform::create_directories(folder);
    auto held = hold_null(call);
    (void)com_sta_worker().submit([held, folder] {
      (void)platform::shell_open(folder);
      held->reply.answer_null();
    });
    return Answer(Json(nullptr));
  };
  h.rec_pick_folder = [](Call& call, RecPickFolderArgs&) -> Outcome {
    auto held = hold_null(call);
    // The dialog waits for the user, so it runs on a blocking thread, where pick_folder sets up
    // COM for itself. A cancelled dialog answers null.
    spawn_blocking([held] {
      auto chosen = pick_folder("Choose the folder for voice notes");
      held->reply.answer_json(chosen ? Json(*chosen) : Json(nullptr));
    });
    return Answer(Json(nullptr));
  };
}

}  // namespace velmoth::shelf
