// Files and folders, in the shape of the Windows file calls the system makes (CreateFile with
// full sharing, ReadFile, WriteFile, FlushFileBuffers, MoveFileEx with REPLACE_EXISTING,
// DeleteFile, CreateDirectory, FindFirstFile). Every path is Windows-form (paths.hpp).
//
// Failures carry the kind the callers tell apart (a store reader retries a sharing violation
// but not a missing file) and a message for logs.
//
// Reading is safe against whatever lies at a path: a pipe, a device, a folder or a huge file in
// a file's place answers an error at once (NotAFile, TooLarge), never a hang or a flood of
// memory. Writing never leaves the folder: a symbolic link at the written path is never
// written through (write_file, create_new_file and write_new_file refuse it; a move replaces
// the link itself).
//
// Stand-in: a sharing violation or an access denial happens only when a test injects it
// (standin/files_control.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoth::platform {

enum class FileErrorKind {
  NotFound,          // ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND
  InvalidData,       // the bytes are not UTF-8 (text reads only)
  NotAFile,          // a folder, pipe, device or socket in the file's place, or a refused link
  TooLarge,          // longer than the reader's bound
  SharingViolation,  // ERROR_SHARING_VIOLATION: another holder opened it without sharing
  AccessDenied,      // ERROR_ACCESS_DENIED (also: a folder where a file was expected)
  AlreadyExists,     // ERROR_ALREADY_EXISTS: the target of move_file is taken
  Other,
};

struct FileError {
  FileErrorKind kind = FileErrorKind::Other;
  std::string message;  // "sharing violation: C:\x\tasks.json", for logs and error texts
};

// "not found", "invalid data", "not a file", "too large", "sharing violation", "access denied",
// "already exists", "error".
std::string_view to_string(FileErrorKind kind);

// Whether the error says the file is there but not a readable file of its kind (InvalidData,
// NotAFile, TooLarge): waiting does not mend it, and a store treats it as damaged.
bool is_damage(FileErrorKind kind);

template <class T>
using FileResult = std::expected<T, FileError>;

// Whose file a read is for: it decides what a symbolic link (a reparse point) at the path means.
enum class Links {
  // The program's own file (its data folder, the machine folder): a link in its place is not
  // followed but answered as NotAFile (CreateFile with FILE_FLAG_OPEN_REPARSE_POINT, refused).
  Refuse,
  // A file read from elsewhere by design (a shortcut, another program's jump list or settings,
  // a picture the user chose): the link is followed, and what it leads to must be a regular file.
  Follow,
};

// The whole file as bytes, when it is a regular file of at most `max_bytes` bytes; each caller
// states the bound for its kind of file. The open never waits (a pipe or a device in the
// file's place), what is not a regular file once open is NotAFile, and a longer file is
// TooLarge after at most `max_bytes + 1` bytes were read (a growing file included).
FileResult<std::string> read_file(std::string_view path, std::size_t max_bytes, Links links = Links::Refuse);
// The same, as UTF-8 text; bytes that are not UTF-8 fail with InvalidData.
FileResult<std::string> read_text_file(std::string_view path, std::size_t max_bytes,
                                       Links links = Links::Refuse);

// Up to `max_bytes` bytes of a regular file from byte `offset` on (fewer at its end; none past
// it), with the file's size when it was opened: for readers that follow a growing log or take
// only its tail. The same refusals as read_file (no pipe, device or folder; links as asked).
struct FilePart {
  std::uint64_t size = 0;
  std::string bytes;
};
FileResult<FilePart> read_file_part(std::string_view path, std::uint64_t offset, std::size_t max_bytes,
                                    Links links = Links::Refuse);

// Creates or truncates the file, writes all bytes, flushes them to disk and closes it. A link
// at the path is not written through (NotAFile). A failure after the file was created leaves
// it behind (partly written).
FileResult<void> write_file(std::string_view path, std::string_view bytes);
// CreateFile with CREATE_NEW, then as write_file: the file must not exist yet (AlreadyExists
// when anything is at the path, a link included, which is never followed). For temporary files:
// remove a stale one with delete_file first (which removes a link, not its target).
FileResult<void> write_new_file(std::string_view path, std::string_view bytes);
// Opens for appending (created when missing; a link at the path is not written through),
// writes the bytes, closes. No flush to disk.
FileResult<void> append_file(std::string_view path, std::string_view bytes);
// CreateFile with CREATE_NEW: makes an empty file that must not exist yet; AlreadyExists when
// anything is at the path.
FileResult<void> create_new_file(std::string_view path);

// MoveFileEx(from, to, MOVEFILE_REPLACE_EXISTING): atomic on one volume. A link at `to` is
// replaced, never written through.
FileResult<void> move_file_replace(std::string_view from, std::string_view to);
// MoveFileEx(from, to, 0): fails with AlreadyExists when anything is at `to`; never replaces.
FileResult<void> move_file(std::string_view from, std::string_view to);
FileResult<void> delete_file(std::string_view path);
// CopyFileW(from, to, fail_if_exists): the file's bytes into `to`, replacing it unless
// `fail_if_exists` (then AlreadyExists when anything is there).
FileResult<void> copy_file(std::string_view from, std::string_view to, bool fail_if_exists);
// Creates the folder and its missing ancestors; an existing folder is success.
FileResult<void> create_directories(std::string_view path);
// Removes the folder and everything under it.
FileResult<void> remove_tree(std::string_view path);

struct FolderEntry {
  std::string name;
  bool is_folder = false;  // a folder, or a link to one
  bool is_link = false;    // a reparse point: a symbolic link or junction
};
// The folder's entries without "." and "..", in no particular order.
FileResult<std::vector<FolderEntry>> list_folder(std::string_view path);

struct FileInfo {
  bool is_folder = false;
  std::uint64_t size = 0;  // bytes; 0 for folders
  // Last write, milliseconds since 1970 (ftLastWriteTime); none when it is before 1970.
  std::optional<std::uint64_t> last_write_ms;
};
// NotFound when nothing exists under the path.
FileResult<FileInfo> file_info(std::string_view path);
bool path_exists(std::string_view path);
// CreateFileW(path, GENERIC_READ, share mode 0, OPEN_EXISTING), closed again at once: whether
// the file could be had for itself alone. SharingViolation while another holder has it open
// (on the stand-in: another open descriptor on the host, or an injected fault).
FileResult<void> probe_open_unshared(std::string_view path);
bool is_folder(std::string_view path);

}  // namespace velmoth::platform
