// Test control of the stand-in's files: faults injected per path (held open without sharing,
// access denied, failing the next rename onto a path, ...). They are kept in one process-wide
// registry and seen by every thread of the process, not by other processes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/files.hpp"

namespace velmoth::platform::standin {

// What a fault applies to (bit set).
enum FileOp : unsigned {
  kFileOpRead = 1u << 0,        // read_file, read_text_file
  kFileOpCreate = 1u << 1,      // opening for writing: write_file, append_file
  kFileOpWrite = 1u << 2,       // writing and flushing once opened (a full disk)
  kFileOpRenameFrom = 1u << 3,  // move_file(_replace) with the path as source
  kFileOpRenameOnto = 1u << 4,  // move_file(_replace) with the path as target
  kFileOpDelete = 1u << 5,      // delete_file
  kFileOpAll = (1u << 6) - 1,
};

struct FileFault {
  std::string path;  // Windows form; compared with same_path
  unsigned ops = kFileOpAll;
  FileErrorKind kind = FileErrorKind::SharingViolation;
  int times = -1;                      // how many operations fail; -1 = no limit
  std::chrono::milliseconds lasts{0};  // how long the fault holds; 0 = until removed
};

using FaultId = std::uint64_t;

FaultId inject_file_fault(FileFault fault);
void remove_file_fault(FaultId id);
void clear_file_faults();

// Another holder opened the file without sharing: reads, writes, renames from or onto it and
// deletes fail with a sharing violation, for `lasts` or (0) until removed.
FaultId hold_open_without_sharing(std::string path, std::chrono::milliseconds lasts = {});
// Every operation on the path fails with access denied until removed.
FaultId deny_access(std::string path);
// The next rename onto the path fails with `kind`.
FaultId fail_next_rename_onto(std::string path, FileErrorKind kind = FileErrorKind::AccessDenied);

// A share that stops answering: list_folder and file_info of the folder and of every path under
// it (compared ASCII case-insensitively by prefix) wait until the hold is released. For readers
// that must give up on a hung network folder.
FaultId hold_folder_reads(std::string folder);
// A disk that stops answering a save: a replacing rename onto the path (compared ASCII
// case-insensitively), the last step of every atomic save, waits until the hold is released.
FaultId hold_renames_onto(std::string path);
void release_hold(FaultId id);
// Waits until `count` operations are held at once (true), or `timeout` passes (false).
bool wait_for_held(std::size_t count, std::chrono::milliseconds timeout);

}  // namespace velmoth::platform::standin
