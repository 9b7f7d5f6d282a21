/*
 * Keeps one Windows shortcut in memory and moves it between a .lnk file and the caller's UTF-16
 * buffers. load replaces the whole link, the getters and setters work on the copy in memory, and
 * nothing reaches the disk until save. Failures are answered as HRESULT codes. An object that has
 * been moved from has no link behind it and may only be assigned to or destroyed.
 */
#include "platform/shell_link.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/standin/lnk_format.hpp"

namespace velmoth::platform {

// Filled during static initialisation, so initialisers of other source files must not count on it
// being ready.
const PropertyKey PKEY_AppUserModel_ID = [] {
  PropertyKey key;
  const auto k = lnk::app_user_model_id_key();
  std::memcpy(key.fmtid, k.fmtid, 16);
  key.pid = k.pid;
  return key;
}();

struct ShellLink::Impl {
  lnk::LinkData link;
};

namespace {

// Shortcuts larger than this are not links the shell would load.
constexpr std::size_t kMaxLinkFile = 1 << 20;

lnk::PropertyKey to_lnk(const PropertyKey& key) {
  lnk::PropertyKey k;
  std::memcpy(k.fmtid, key.fmtid, 16);
  k.pid = key.pid;
  return k;
}

// Cuts text that does not fit and still answers success: "abcdef" in a buffer of 4 gives "abc" and
// the terminator. An empty buffer is refused because not even the terminator fits.
HResult copy_out(std::u16string_view text, std::span<char16_t> buffer) {
  if (buffer.empty()) return kE_INVALIDARG;
  const std::size_t n = std::min(text.size(), buffer.size() - 1);
  std::copy_n(text.begin(), n, buffer.begin());
  buffer[n] = u'\0';
  return kS_OK;
}

}  // namespace

ShellLink::ShellLink(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defaulted here because unique_ptr needs the complete Impl to
// delete it.
ShellLink::ShellLink(ShellLink&&) noexcept = default;
ShellLink& ShellLink::operator=(ShellLink&&) noexcept = default;
ShellLink::~ShellLink() = default;

std::expected<ShellLink, HResult> ShellLink::create() {
  // As with real COM objects, the apartment must be set up before a link can be made.
  if (!com_apartment()) return std::unexpected(kCO_E_NOTINITIALIZED);
  return ShellLink(std::make_unique<Impl>());
}

HResult ShellLink::load(std::string_view path, std::uint32_t /*mode*/) {
  // A shortcut may itself be a link (followed), but only a regular file within the bound is read.
  const auto read = read_file(path, kMaxLinkFile, Links::Follow);
  if (!read) return read.error().kind == FileErrorKind::NotFound ? kHRESULT_FILE_NOT_FOUND : kE_FAIL;
  const std::vector<std::uint8_t> bytes(read->begin(), read->end());
  auto parsed = lnk::parse(bytes.data(), bytes.size());
  if (!parsed) return kE_FAIL;
  // Assigned only after parsing succeeded, so a failed load leaves the former link untouched.
  impl_->link = std::move(*parsed);
  return kS_OK;
}

HResult ShellLink::save(std::string_view path) {
  const auto bytes = lnk::write(impl_->link);
  // Never written through a link at the path (a dangling one would create its target elsewhere).
  const auto written =
      write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // Every error kind but Other is reported as access denied.
  if (!written) return written.error().kind == FileErrorKind::Other ? kE_FAIL : kHRESULT_ACCESS_DENIED;
  return kS_OK;
}

HResult ShellLink::get_path(std::span<char16_t> buffer, std::uint32_t) const {
  const HResult hr = copy_out(impl_->link.target, buffer);
  if (!succeeded(hr)) return hr;
  // An empty target gives kS_FALSE, which still counts as success; the buffer then holds an empty
  // string.
  return impl_->link.target.empty() ? kS_FALSE : kS_OK;
}
HResult ShellLink::get_arguments(std::span<char16_t> b) const { return copy_out(impl_->link.arguments, b); }
HResult ShellLink::get_working_directory(std::span<char16_t> b) const {
  return copy_out(impl_->link.working_dir, b);
}
HResult ShellLink::get_description(std::span<char16_t> b) const { return copy_out(impl_->link.name, b); }
HResult ShellLink::get_icon_location(std::span<char16_t> b, int* index) const {
  // Set before the copy, so the index is delivered even when the buffer is refused.
  if (index) *index = impl_->link.icon_index;
  return copy_out(impl_->link.icon_location, b);
}

// The comma expression assigns first and then yields kS_OK; the text is copied, so the caller's
// view need not outlive the call.
HResult ShellLink::set_path(std::u16string_view v) { return impl_->link.target = v, kS_OK; }
HResult ShellLink::set_arguments(std::u16string_view v) { return impl_->link.arguments = v, kS_OK; }
HResult ShellLink::set_working_directory(std::u16string_view v) { return impl_->link.working_dir = v, kS_OK; }
HResult ShellLink::set_description(std::u16string_view v) { return impl_->link.name = v, kS_OK; }
HResult ShellLink::set_icon_location(std::u16string_view v, int index) {
  impl_->link.icon_location = v;
  impl_->link.icon_index = index;
  return kS_OK;
}

HResult ShellLink::get_value(const PropertyKey& key, PropVariant* value) const {
  if (!value) return kE_INVALIDARG;
  *value = PropVariant{};
  // A missing property is no error: the value stays empty with kS_OK, so callers must look at vt.
  if (const auto* p = impl_->link.property(to_lnk(key))) {
    value->vt = p->vt;
    value->text = p->text;
    value->ulong = p->number;
  }
  return kS_OK;
}

HResult ShellLink::set_value(const PropertyKey& key, const PropVariant& value) {
  // Only strings and 32-bit numbers are accepted; any other type leaves the stored property as it
  // was.
  if (value.vt != kVT_LPWSTR && value.vt != kVT_UI4) return kE_INVALIDARG;
  impl_->link.set_property(to_lnk(key), lnk::Property{value.vt, value.text, value.ulong});
  return kS_OK;
}

}  // namespace velmoth::platform
