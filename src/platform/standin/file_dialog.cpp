// The file-open dialog as the control answers it: modal on the caller's thread, which waits
// for a scripted answer or one given while it waits.
#include "platform/file_dialog.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "base/text.hpp"
#include "platform/standin/file_dialog_control.hpp"

namespace velmoth::platform {
namespace {

// State shared by the dialogs and the control functions, guarded by mutex. The one condition
// variable serves three kinds of waiter (a dialog wanting the waiting slot, a dialog wanting its
// answer, a controller wanting a dialog), hence notify_all throughout.
struct Dialogs {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<standin::FileDialogChoice> scripted;
  std::vector<standin::FileDialogSeen> shown;
  // The dialog waiting for an answer, and its answer once given.
  std::optional<standin::FileDialogSeen> waiting;
  // Two levels of optional: the outer one says whether an answer came, the inner one is empty when
  // that answer is to cancel.
  std::optional<standin::FileDialogChoice> given;
  std::uint64_t serial = 0;  // of the waiting dialog, so an answer reaches only that one
};

Dialogs& dialogs() {
  static Dialogs d;
  return d;
}

class StandinFileOpenDialog final : public FileOpenDialog {
 public:
  std::expected<std::uint32_t, HResult> get_options() override { return seen_.options; }
  HResult set_options(std::uint32_t options) override {
    seen_.options = options;
    return kS_OK;
  }
  HResult set_title(std::u16string_view title) override {
    seen_.title = from_utf16_lossy(title);
    return kS_OK;
  }
  HResult set_ok_button_label(std::u16string_view label) override {
    seen_.ok_label = from_utf16_lossy(label);
    return kS_OK;
  }
  HResult set_file_types(std::span<const FileTypeSpec> types) override {
    seen_.types.clear();
    for (const auto& t : types) seen_.types.emplace_back(from_utf16_lossy(t.name), from_utf16_lossy(t.spec));
    return kS_OK;
  }

  // Records the dialog as shown, then takes a scripted answer at once or occupies the waiting slot
  // until answer_file_dialog_paths, reset_file_dialogs or the timeout ends the wait. The queue is
  // looked at only here, so an answer scripted later does not reach a dialog that already waits.
  HResult show(Hwnd owner) override {
    seen_.owner = owner;
    Dialogs& d = dialogs();
    std::unique_lock lock(d.mutex);
    d.shown.push_back(seen_);
    standin::FileDialogChoice answer;
    if (!d.scripted.empty()) {
      answer = std::move(d.scripted.front());
      d.scripted.pop_front();
    } else {
      // One dialog at a time waits, as a modal dialog of the user's session would.
      d.cv.wait(lock, [&] { return !d.waiting; });
      // Taken under the lock once the slot is free; the checks below compare it with the current
      // serial before touching the slot.
      const std::uint64_t serial = ++d.serial;
      d.waiting = seen_;
      d.given.reset();
      d.cv.notify_all();
      const bool answered = d.cv.wait_for(lock, standin::kFileDialogPatience,
                                          [&] { return d.given.has_value() || d.serial != serial; });
      // After a timeout answer keeps its empty default, which counts as a cancel below.
      if (answered && d.serial == serial && d.given) answer = std::move(*d.given);
      if (d.serial == serial) {
        d.waiting.reset();
        d.given.reset();
      }
      // Wakes a dialog queued for the slot that has just been freed.
      d.cv.notify_all();
    }
    // Drops the result of an earlier show, so a cancelled second one does not leave old paths
    // readable.
    chosen_.reset();
    // An empty list cancels just as no list does. This keeps chosen_ either unset or holding at
    // least one path, which result_display_name relies on when it calls front().
    if (answer && !answer->empty()) {
      // One path unless the dialog allows several.
      if (!(seen_.options & kFOS_ALLOWMULTISELECT)) answer->resize(1);
      chosen_ = std::move(*answer);
    }
    return chosen_ ? kS_OK : kHRESULT_CANCELLED;
  }

  std::expected<std::u16string, HResult> result_display_name(std::uint32_t sigdn) override {
    if (!chosen_) return std::unexpected(kE_FAIL);
    if (sigdn != kSIGDN_FILESYSPATH) return std::unexpected(kE_INVALIDARG);
    return to_utf16(chosen_->front());
  }

  std::expected<std::uint32_t, HResult> results_count() override {
    if (!chosen_) return std::unexpected(kE_FAIL);
    return static_cast<std::uint32_t>(chosen_->size());
  }

  std::expected<std::u16string, HResult> results_display_name(std::uint32_t index,
                                                              std::uint32_t sigdn) override {
    // Unlike the two methods above, asking before a successful show gives kE_INVALIDARG here, the
    // same as an index past the end.
    if (!chosen_ || index >= chosen_->size()) return std::unexpected(kE_INVALIDARG);
    if (sigdn != kSIGDN_FILESYSPATH) return std::unexpected(kE_INVALIDARG);
    return to_utf16((*chosen_)[index]);
  }

 private:
  // Collects what the setters are given; show() copies it into the shared state, so a setter
  // called later does not alter what was recorded.
  standin::FileDialogSeen seen_ = defaults();

  static standin::FileDialogSeen defaults() {
    standin::FileDialogSeen seen;
    seen.options = kFOS_PATHMUSTEXIST | kFOS_FILEMUSTEXIST | kFOS_NOCHANGEDIR;
    return seen;
  }
  std::optional<std::vector<std::string>> chosen_;
};

}  // namespace

std::expected<std::unique_ptr<FileOpenDialog>, HResult> create_file_open_dialog() {
  if (!com_apartment()) return std::unexpected(kCO_E_NOTINITIALIZED);
  return std::make_unique<StandinFileOpenDialog>();
}

namespace standin {

namespace {
FileDialogChoice choice_of(FileDialogAnswer answer) {
  if (!answer) return std::nullopt;
  return std::vector<std::string>{std::move(*answer)};
}
}  // namespace

void script_file_dialog(FileDialogAnswer answer) { script_file_dialog_paths(choice_of(std::move(answer))); }

void script_file_dialog_paths(FileDialogChoice choice) {
  std::lock_guard lock(dialogs().mutex);
  dialogs().scripted.push_back(std::move(choice));
}

std::optional<FileDialogSeen> waiting_file_dialog() {
  Dialogs& d = dialogs();
  std::lock_guard lock(d.mutex);
  // A dialog that has its answer but whose thread has not woken yet no longer counts as waiting.
  if (!d.waiting || d.given) return std::nullopt;
  return d.waiting;
}

std::optional<FileDialogSeen> wait_for_file_dialog() {
  Dialogs& d = dialogs();
  std::unique_lock lock(d.mutex);
  if (!d.cv.wait_for(lock, std::chrono::seconds(10), [&] { return d.waiting && !d.given; }))
    return std::nullopt;
  return d.waiting;
}

bool answer_file_dialog(FileDialogAnswer answer) {
  return answer_file_dialog_paths(choice_of(std::move(answer)));
}

bool answer_file_dialog_paths(FileDialogChoice choice) {
  Dialogs& d = dialogs();
  std::lock_guard lock(d.mutex);
  // The first answer wins: until the dialog's thread picks it up and clears the slot, a second one
  // is refused.
  if (!d.waiting || d.given) return false;
  d.given = std::move(choice);
  d.cv.notify_all();
  return true;
}

std::vector<FileDialogSeen> file_dialogs_shown() {
  std::lock_guard lock(dialogs().mutex);
  return dialogs().shown;
}

void reset_file_dialogs() {
  Dialogs& d = dialogs();
  std::lock_guard lock(d.mutex);
  d.scripted.clear();
  d.shown.clear();
  // Sets the outer optional with an empty inner one, which means cancel; std::nullopt would mean
  // that no answer came, and the dialog would wait on. It also replaces an answer not yet picked
  // up.
  if (d.waiting) d.given = FileDialogChoice{};
  d.cv.notify_all();
}

}  // namespace standin
}  // namespace velmoth::platform
