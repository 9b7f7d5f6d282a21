// Structured storage on our own compound-file reader (compound_file.hpp): a storage holds a
// copy of the lock bytes taken when it was opened; a stream holds its whole content.
#include "platform/structured_storage.hpp"

#include <algorithm>
#include <vector>

#include "platform/standin/compound_file.hpp"

namespace velmoth::platform {

struct LockBytes::Impl {
  std::vector<std::uint8_t> bytes;
};

std::expected<LockBytes, HResult> LockBytes::create_on_hglobal() {
  return LockBytes(std::make_shared<Impl>());
}

HResult LockBytes::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  // Compares by subtraction because offset plus size could wrap around and pass the test.
  if (offset > impl_->bytes.max_size() || bytes.size() > impl_->bytes.max_size() - offset)
    return kE_OUTOFMEMORY;
  const auto end = static_cast<std::size_t>(offset) + bytes.size();
  // Only ever grows, and fills any gap with zeros: two bytes written at offset 10 of an empty
  // block make it 12 long, the first ten zero.
  if (impl_->bytes.size() < end) impl_->bytes.resize(end);
  std::copy(bytes.begin(), bytes.end(), impl_->bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  return kS_OK;
}

struct Stream::Impl {
  std::vector<std::uint8_t> bytes;
  // Never passes bytes.size(); read subtracts the two and would wrap around otherwise.
  std::size_t position = 0;
};

Stream::Stream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Stream::Stream(Stream&&) noexcept = default;
Stream& Stream::operator=(Stream&&) noexcept = default;
Stream::~Stream() = default;

HResult Stream::stat(StatStg* out, std::uint32_t) const {
  if (out == nullptr) return kE_INVALIDARG;
  out->size = impl_->bytes.size();
  return kS_OK;
}

HResult Stream::read(std::span<std::uint8_t> buffer, std::uint32_t* read) {
  // Reads short at the end: with 10 bytes, position 8 and a buffer of 4, it gives 2, and the next
  // call gives 0. Both answer kS_OK, so only the count shows the end.
  const std::size_t n = std::min(buffer.size(), impl_->bytes.size() - impl_->position);
  std::copy_n(impl_->bytes.begin() + static_cast<std::ptrdiff_t>(impl_->position), n, buffer.begin());
  impl_->position += n;
  if (read != nullptr) *read = static_cast<std::uint32_t>(n);
  return kS_OK;
}

struct Storage::Impl {
  std::vector<std::uint8_t> bytes;
  // Declared after the bytes so that it is destroyed before them. Both live in the heap-held Impl,
  // so moving a Storage leaves them where they are.
  std::optional<standin::CompoundFile> file;  // reads `bytes`
};

Storage::Storage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Storage::Storage(Storage&&) noexcept = default;
Storage& Storage::operator=(Storage&&) noexcept = default;
Storage::~Storage() = default;

std::expected<Storage, HResult> Storage::open_on_lock_bytes(const LockBytes& bytes, std::uint32_t) {
  auto impl = std::make_unique<Impl>();
  // Copied before opening, so the reader works on the storage's own bytes and later write_at calls
  // do not reach it.
  impl->bytes = bytes.impl_->bytes;
  impl->file = standin::CompoundFile::open(impl->bytes);
  // Bytes that do not open as a compound file get this code.
  if (!impl->file) return std::unexpected(kSTG_E_FILEALREADYEXISTS);
  return Storage(std::move(impl));
}

std::expected<Stream, HResult> Storage::open_stream(std::u16string_view name, std::uint32_t) const {
  auto content = impl_->file->stream(name);
  if (!content) return std::unexpected(kSTG_E_FILENOTFOUND);
  auto impl = std::make_unique<Stream::Impl>();
  // The stream owns its content and starts at position 0, so it may outlive the storage, and two
  // streams of one name advance separately.
  impl->bytes = std::move(*content);
  return Stream(std::move(impl));
}

}  // namespace velmoth::platform
