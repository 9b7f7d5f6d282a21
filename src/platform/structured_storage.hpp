// Structured storage (compound files) opened from memory, read-only, in the shape of
// CreateILockBytesOnHGlobal, StgOpenStorageOnILockBytes, IStorage::OpenStream and IStream's
// Stat and Read. Windows keeps jump lists in such files; a reader hands the file's bytes in,
// opens the storage on them and reads one stream. Nothing here needs COM on the thread.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>

#include "platform/com.hpp"

namespace velmoth::platform {

inline constexpr std::uint32_t kSTGM_SHARE_EXCLUSIVE = 0x10;
inline constexpr std::uint32_t kSTATFLAG_NONAME = 0x1;

inline constexpr HResult kSTG_E_FILENOTFOUND = static_cast<HResult>(0x80030002);
// The bytes are not a compound file (StgOpenStorage's answer for any other file).
inline constexpr HResult kSTG_E_FILEALREADYEXISTS = static_cast<HResult>(0x80030050);

// ILockBytes on memory of its own (no memory handle given, freed on release).
class LockBytes {
 public:
  static std::expected<LockBytes, HResult> create_on_hglobal();

  // ILockBytes::WriteAt: the array grows to hold the bytes (gaps read as zero).
  HResult write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes);

 private:
  friend class Storage;
  struct Impl;
  explicit LockBytes(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

// STATSTG as far as it is read: the stream's size in bytes.
struct StatStg {
  std::uint64_t size = 0;
};

class Stream {
 public:
  Stream(Stream&&) noexcept;
  Stream& operator=(Stream&&) noexcept;
  ~Stream();

  HResult stat(StatStg* out, std::uint32_t flags) const;
  // IStream::Read from the current position: up to the buffer's size; `read` (when given)
  // receives the count, which is smaller at the stream's end.
  HResult read(std::span<std::uint8_t> buffer, std::uint32_t* read);

 private:
  friend class Storage;
  struct Impl;
  explicit Stream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class Storage {
 public:
  // StgOpenStorageOnILockBytes with no priority storage and no exclusions. The bytes are read
  // as they are at this call. STG_E_FILEALREADYEXISTS when they are not a compound file.
  static std::expected<Storage, HResult> open_on_lock_bytes(const LockBytes& bytes, std::uint32_t mode);

  Storage(Storage&&) noexcept;
  Storage& operator=(Storage&&) noexcept;
  ~Storage();

  // A stream directly below the root: STG_E_FILENOTFOUND when there is none of that name.
  std::expected<Stream, HResult> open_stream(std::u16string_view name, std::uint32_t mode) const;

 private:
  struct Impl;
  explicit Storage(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmoth::platform
