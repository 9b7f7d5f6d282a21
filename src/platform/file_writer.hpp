// Files written piece by piece and the alternate data streams of a file, in the shape of
// CreateFileW(GENERIC_WRITE, CREATE_NEW), WriteFile, FlushFileBuffers and CreateFileW of
// "path:stream". Every path is Windows-form (paths.hpp); failures are files.hpp's.
//
// Stand-in: the file is a host file written through its descriptor; a stream is kept in the
// machine folder beside the file's resolved host path, out of every folder listing, and a test
// reads it back with standin/file_streams_control.hpp. Injected file faults apply as to
// files.hpp's writes.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/files.hpp"

namespace velmoth::platform {

// A file held open for writing while its bytes arrive piece by piece: CreateFileW(GENERIC_WRITE,
// sharing read, write and delete, CREATE_NEW), WriteFile, FlushFileBuffers, CloseHandle. Each
// write puts the whole piece at the end (an interrupted write is repeated, a short one goes on
// with the rest); nothing is buffered. Move-only; the destructor closes without a flush.
class FileWriter {
 public:
  // AlreadyExists when anything is at the path (a link is never followed).
  static FileResult<FileWriter> create_new(std::string_view path);
  FileWriter(FileWriter&& other) noexcept;
  FileWriter& operator=(FileWriter&& other) noexcept;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  ~FileWriter();

  FileResult<void> write(std::string_view bytes);
  FileResult<void> flush();
  void close();
  const std::string& path() const { return path_; }

 private:
  FileWriter(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

// An alternate data stream of a file (CreateFileW of "path:stream"), created or replaced with
// `bytes`. The stream is not a file of the folder: listings never show it. NotFound when the
// file itself is missing.
FileResult<void> write_file_stream(std::string_view path, std::string_view stream, std::string_view bytes);

}  // namespace velmoth::platform
