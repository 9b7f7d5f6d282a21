// A file the program writes once, then holds open for reading while it starts it: the update
// installer at exit. While the reading handle is open nobody can change the file, so the bytes
// read back and compared are the bytes that run.
//
// Windows: CreateDirectoryW, CreateFileW(GENERIC_WRITE, CREATE_NEW), CreateFileW(GENERIC_READ,
// FILE_SHARE_READ, OPEN_EXISTING) and CreateProcessW of the path while that handle is open.
// Stand-in (Linux has no share modes): the folder and the file are private to the user (0700,
// the file created with O_EXCL and never through a link), the file is opened again read-only,
// and the process is started from that very descriptor (execveat), never by its path.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"

namespace velmoth::platform {

// A new folder only the user can use; AlreadyExists when anything is at the path.
FileResult<void> create_private_folder(std::string_view path);
// A new file only the user can use, holding `bytes`; AlreadyExists when anything is at the path.
FileResult<void> write_private_new_file(std::string_view path, std::string_view bytes);

// A file open for reading that others may read but not change while it is held. Move-only.
class HeldFile {
 public:
  static FileResult<HeldFile> open(std::string_view path);
  HeldFile(HeldFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }
  HeldFile& operator=(HeldFile&&) = delete;
  HeldFile(const HeldFile&) = delete;
  ~HeldFile();

  // The whole file from its start.
  FileResult<std::string> read_all() const;
  // Starts the held file as a process with `args` (after the program), without waiting for it.
  // The error is the system's text.
  std::expected<void, std::string> start(const std::vector<std::string>& args) const;

 private:
  HeldFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

}  // namespace velmoth::platform
