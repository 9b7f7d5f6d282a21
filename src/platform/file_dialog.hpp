// The shell's common file-open dialog (CoCreateInstance of the FileOpenDialog class for
// IFileOpenDialog): its options, title, button label and file types, shown modally for an
// owner window, and the chosen item's name (GetResult), or each chosen item's name when
// several may be chosen (FOS_ALLOWMULTISELECT, GetResults), in a display-name kind.
//
// Stand-in: the dialog is modal on the calling thread and answered by a test or the desk's
// control endpoint (standin/file_dialog_control.hpp): one or more chosen paths, or cancel.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/com.hpp"
#include "platform/win_types.hpp"

namespace velmoth::platform {

// FILEOPENDIALOGOPTIONS.
inline constexpr std::uint32_t kFOS_PICKFOLDERS = 0x20;
inline constexpr std::uint32_t kFOS_FORCEFILESYSTEM = 0x40;
inline constexpr std::uint32_t kFOS_FILEMUSTEXIST = 0x1000;
inline constexpr std::uint32_t kFOS_PATHMUSTEXIST = 0x800;
inline constexpr std::uint32_t kFOS_NOCHANGEDIR = 0x8;
inline constexpr std::uint32_t kFOS_ALLOWMULTISELECT = 0x200;

// IShellItem::GetDisplayName kind of a file-system path.
inline constexpr std::uint32_t kSIGDN_FILESYSPATH = 0x80058000;

// HRESULT_FROM_WIN32(ERROR_CANCELLED): the user closed the dialog without choosing.
inline constexpr HResult kHRESULT_CANCELLED = static_cast<HResult>(0x800704C7);

// One entry of the file-type list (COMDLG_FILTERSPEC): its name and its patterns ("*.png;*.ico").
struct FileTypeSpec {
  std::u16string name;
  std::u16string spec;
};

class FileOpenDialog {
 public:
  virtual ~FileOpenDialog() = default;
  virtual std::expected<std::uint32_t, HResult> get_options() = 0;
  virtual HResult set_options(std::uint32_t options) = 0;
  virtual HResult set_title(std::u16string_view title) = 0;
  virtual HResult set_ok_button_label(std::u16string_view label) = 0;
  virtual HResult set_file_types(std::span<const FileTypeSpec> types) = 0;
  // IModalWindow::Show: returns once the user chose (S_OK) or cancelled (HRESULT_CANCELLED).
  // `owner` 0 shows it without an owner.
  virtual HResult show(Hwnd owner) = 0;
  // GetResult, then the item's GetDisplayName of the kind `sigdn`.
  virtual std::expected<std::u16string, HResult> result_display_name(std::uint32_t sigdn) = 0;
  // GetResults: how many items were chosen (E_FAIL before a choice); then item `index`'s
  // GetDisplayName of the kind `sigdn`.
  virtual std::expected<std::uint32_t, HResult> results_count() = 0;
  virtual std::expected<std::u16string, HResult> results_display_name(std::uint32_t index,
                                                                      std::uint32_t sigdn) = 0;
};

// CO_E_NOTINITIALIZED on a thread without COM.
std::expected<std::unique_ptr<FileOpenDialog>, HResult> create_file_open_dialog();

}  // namespace velmoth::platform
