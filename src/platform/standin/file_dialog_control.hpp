// Control of the stand-in's file-open dialog, standing for the person who answers it. A shown
// dialog waits on its caller's thread for an answer: one scripted beforehand (taken at once by
// the next dialog shown), or one given while it waits. A dialog nobody answers within
// kFileDialogPatience is cancelled, as a person who walked away would leave it only in a
// simulation that must still end.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_dialog.hpp"

namespace velmoth::platform::standin {

inline constexpr std::chrono::seconds kFileDialogPatience{120};

// What a shown dialog showed.
struct FileDialogSeen {
  std::string title;
  std::string ok_label;
  std::vector<std::pair<std::string, std::string>> types;  // name, patterns
  std::uint32_t options = 0;
  Hwnd owner = 0;
};

// A Windows-form path to choose, or none to cancel.
using FileDialogAnswer = std::optional<std::string>;
// Several Windows-form paths chosen at once (a dialog that allows several), or none to cancel.
// A dialog that allows only one takes the first.
using FileDialogChoice = std::optional<std::vector<std::string>>;

// The next dialog shown takes this answer at once (answers queue in order).
void script_file_dialog(FileDialogAnswer answer);
void script_file_dialog_paths(FileDialogChoice choice);
// The dialog waiting for an answer now, if any.
std::optional<FileDialogSeen> waiting_file_dialog();
// Waits (up to 10 s) until a dialog waits for an answer; what it shows.
std::optional<FileDialogSeen> wait_for_file_dialog();
// Answers the dialog that waits; false when none waits.
bool answer_file_dialog(FileDialogAnswer answer);
bool answer_file_dialog_paths(FileDialogChoice choice);
// Every dialog shown since the last reset, oldest first.
std::vector<FileDialogSeen> file_dialogs_shown();
// Forgets scripted answers and shown dialogs, and cancels a waiting one.
void reset_file_dialogs();

}  // namespace velmoth::platform::standin
