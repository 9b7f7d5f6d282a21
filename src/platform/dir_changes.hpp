// Watching a folder for changes, in the shape of CreateFileW with FILE_LIST_DIRECTORY and
// FILE_FLAG_BACKUP_SEMANTICS, a synchronous ReadDirectoryChangesW, CancelIoEx and CloseHandle.
// The records come back as Windows writes them: FILE_NOTIFY_INFORMATION, each a 12-byte header
// (NextEntryOffset, Action, FileNameLength, little-endian 32-bit) and the name in UTF-16,
// aligned to 4 bytes. Stand-in: inotify (see standin/README.md).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velmoth::platform {

inline constexpr std::uint32_t kFILE_NOTIFY_CHANGE_FILE_NAME = 0x001;
inline constexpr std::uint32_t kFILE_NOTIFY_CHANGE_DIR_NAME = 0x002;

inline constexpr std::uint32_t kFILE_ACTION_ADDED = 1;
inline constexpr std::uint32_t kFILE_ACTION_REMOVED = 2;
inline constexpr std::uint32_t kFILE_ACTION_MODIFIED = 3;
inline constexpr std::uint32_t kFILE_ACTION_RENAMED_OLD_NAME = 4;
inline constexpr std::uint32_t kFILE_ACTION_RENAMED_NEW_NAME = 5;

inline constexpr std::uint32_t kERROR_OPERATION_ABORTED = 995;

// A folder opened for listing; 0 for none.
using DirHandle = std::uint64_t;

struct DirError {
  std::uint32_t code = 0;  // the system error code
  std::string text;        // the system's text for it, for logs
};

// CreateFileW(folder, FILE_LIST_DIRECTORY, share read/write/delete, OPEN_EXISTING,
// FILE_FLAG_BACKUP_SEMANTICS).
std::expected<DirHandle, DirError> open_folder_for_changes(std::string_view folder);
// ReadDirectoryChangesW, synchronous: waits until changes come and answers their records, at
// most `buffer_size` bytes. An empty answer means the changes did not fit the buffer and are
// lost. Fails with ERROR_OPERATION_ABORTED after cancel_folder_io, and with another error when
// the folder went away.
std::expected<std::vector<std::uint8_t>, DirError> read_directory_changes(DirHandle folder,
                                                                          std::size_t buffer_size,
                                                                          bool subtree, std::uint32_t filter);
// CancelIoEx from another thread: a waiting (or the next) read_directory_changes fails with
// ERROR_OPERATION_ABORTED.
void cancel_folder_io(DirHandle folder);
void close_folder(DirHandle folder);

}  // namespace velmoth::platform
