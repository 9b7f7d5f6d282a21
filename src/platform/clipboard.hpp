// The clipboard of the user's session, in the shape of the Win32 clipboard calls: opening it
// for a window (one opener at a time), emptying it (the opener becomes its owner), data in
// global memory handles per format, the format list and registered format names, the sequence
// number, format listeners (WM_CLIPBOARDUPDATE), and OleSetClipboard of a data object, whose
// formats are rendered onto the clipboard at once.
//
// Stand-in: one clipboard for the simulated desktop, in this process. A CF_BITMAP put on it
// answers CF_DIB as well (and the reverse), as Windows synthesises them. Test controls:
// standin/clipboard_control.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com.hpp"
#include "platform/win_types.hpp"

namespace velmoth::platform {

// A global memory handle (HGLOBAL); 0 for none.
using Hglobal = std::int64_t;
// A bitmap handle (HBITMAP); 0 for none.
using Hbitmap = std::int64_t;

inline constexpr std::uint32_t kGMEM_MOVEABLE = 0x0002;
inline constexpr std::uint32_t kGMEM_ZEROINIT = 0x0040;

// Standard clipboard formats.
inline constexpr std::uint32_t kCF_TEXT = 1;
inline constexpr std::uint32_t kCF_BITMAP = 2;
inline constexpr std::uint32_t kCF_DIB = 8;
inline constexpr std::uint32_t kCF_UNICODETEXT = 13;
inline constexpr std::uint32_t kCF_HDROP = 15;

// The shell's format of item ID lists (CFSTR_SHELLIDLIST), a registered format.
inline constexpr std::string_view kCFSTR_SHELLIDLIST = "Shell IDList Array";

// GlobalAlloc: `bytes` of memory (zeroed with GMEM_ZEROINIT); 0 when it cannot be had.
Hglobal global_alloc(std::uint32_t flags, std::size_t bytes);
// GlobalLock: the memory's bytes, empty for a handle that is not (or no longer) one.
std::span<std::uint8_t> global_lock(Hglobal memory);
bool global_unlock(Hglobal memory);
// GlobalSize: 0 for a handle that is not one.
std::size_t global_size(Hglobal memory);
// GlobalFree: 0 on success, the handle when it is not one.
Hglobal global_free(Hglobal memory);

// CreateBitmap of 32-bit top-down blue-green-red-alpha pixels (width * height * 4 bytes); 0
// when the sizes do not fit. DeleteObject frees it.
Hbitmap create_bitmap(std::int32_t width, std::int32_t height, std::span<const std::uint8_t> bgra);
bool delete_bitmap(Hbitmap bitmap);

// OpenClipboard: false while another window (or thread) holds it open. `owner` may be 0.
bool open_clipboard(Hwnd owner);
// CloseClipboard: false when the calling thread does not hold it. Listeners hear of a change
// made while it was open.
bool close_clipboard();
// EmptyClipboard: frees what it held; the opener's window becomes the owner. Needs it open.
bool empty_clipboard();
// SetClipboardData: the clipboard takes the memory (or, for CF_BITMAP, the bitmap) and answers
// the handle; 0 when it is not open for the caller or the handle is not one.
Hglobal set_clipboard_data(std::uint32_t format, Hglobal data);
// GetClipboardData: the clipboard's own handle (the caller must not free it); 0 when it is not
// open for the caller or holds no such format (nor one it is synthesised from).
Hglobal get_clipboard_data(std::uint32_t format);
// EnumClipboardFormats: the format after `format` (0 for the first); 0 at the end. Needs it open.
std::uint32_t enum_clipboard_formats(std::uint32_t format);
bool is_clipboard_format_available(std::uint32_t format);
std::int32_t count_clipboard_formats();
// RegisterClipboardFormatW: the same number (0xC000 to 0xFFFF) for the same name, case-insensitive.
std::uint32_t register_clipboard_format(std::string_view name);
// GetClipboardFormatNameW: the registered name; none for a standard or unknown format.
std::optional<std::string> get_clipboard_format_name(std::uint32_t format);
// GetClipboardSequenceNumber: moves on with every change of the contents.
std::uint32_t get_clipboard_sequence_number();
// GetClipboardOwner: the window that last emptied it (0 for none).
Hwnd get_clipboard_owner();
// AddClipboardFormatListener / RemoveClipboardFormatListener: the window is posted
// WM_CLIPBOARDUPDATE after each change.
bool add_clipboard_format_listener(Hwnd window);
bool remove_clipboard_format_listener(Hwnd window);

// An OLE data object (IDataObject) as far as the clipboard and drag and drop read it: the
// formats it offers in global memory (EnumFormatEtc) and each one's bytes (GetData).
class DataObject {
 public:
  virtual ~DataObject() = default;
  virtual std::vector<std::uint32_t> formats() const = 0;
  virtual std::optional<std::vector<std::uint8_t>> get_data(std::uint32_t format) const = 0;
};

// OleSetClipboard: empties the clipboard and puts every format of the object on it (owned by
// no window). CLIPBRD_E_CANT_OPEN while another holds it open.
inline constexpr HResult kCLIPBRD_E_CANT_OPEN = static_cast<HResult>(0x800401D0);
HResult ole_set_clipboard(const std::shared_ptr<DataObject>& object);

// DROPFILES with wide names, as CF_HDROP carries them: the paths' bytes, and back
// (DragQueryFileW). Reading gives none for bytes that are not such a block.
std::vector<std::uint8_t> drop_files_bytes(const std::vector<std::string>& paths);
std::optional<std::vector<std::string>> drag_query_files(std::span<const std::uint8_t> bytes);

}  // namespace velmoth::platform
