// The shell's per-app document lists: a process-wide table of its own lock, filled by tests
// and the scenario (document_lists_control.hpp).
#include <algorithm>
#include <map>
#include <mutex>

#include "base/text.hpp"
#include "platform/app_document_lists.hpp"
#include "platform/standin/desk/document_lists_control.hpp"

namespace velmoth::platform {

// Holds its own copy of the entry, so an element already handed out stays usable after the lists
// are replaced or reset.
struct DocumentListElement::Impl {
  desk::control::DocumentListEntry entry;
};

namespace {

struct Lists {
  std::vector<desk::control::DocumentListEntry> recent, frequent;
};

// Guards the three variables below it; each function that touches them takes it for its whole use
// of them.
std::mutex g_mutex;
std::map<std::string, Lists> g_lists;  // by ASCII lower-cased app id
bool g_fail = false;
std::size_t g_requests = 0;

}  // namespace

namespace desk::control {

void set_document_list(std::string_view app_id, bool frequent, std::vector<DocumentListEntry> entries) {
  std::lock_guard lock(g_mutex);
  // The id is folded just as get_list folds it, so a list set for "My.App" is found under
  // "my.app". The app's other list is left as it was.
  auto& lists = g_lists[ascii_lower(app_id)];
  (frequent ? lists.frequent : lists.recent) = std::move(entries);
}

void reset_document_lists() {
  std::lock_guard lock(g_mutex);
  g_lists.clear();
  g_fail = false;
  g_requests = 0;
}

void fail_document_lists(bool fail) {
  std::lock_guard lock(g_mutex);
  g_fail = fail;
}

std::size_t document_list_requests() {
  std::lock_guard lock(g_mutex);
  return g_requests;
}

}  // namespace desk::control

std::expected<std::u16string, HResult> DocumentListElement::shell_item_display_name(
    std::uint32_t sigdn) const {
  using Kind = desk::control::DocumentListEntry::Kind;
  // A link has no shell-item side, and shell_link_get_path refuses the other kinds with the same
  // code, so a caller can try one and then the other.
  if (impl_->entry.kind == Kind::link) return std::unexpected(kE_NOINTERFACE);
  // Only the file-system form is refused for an entry without a path; any other form answers its
  // stored text.
  if (sigdn == kSIGDN_FILESYSPATH && impl_->entry.kind == Kind::no_path)
    return std::unexpected(kE_INVALIDARG);
  return to_utf16(impl_->entry.path);
}

HResult DocumentListElement::shell_link_get_path(std::span<char16_t> buffer, std::uint32_t) const {
  if (impl_->entry.kind != desk::control::DocumentListEntry::Kind::link) return kE_NOINTERFACE;
  if (buffer.empty()) return kE_INVALIDARG;
  const std::u16string path = to_utf16(impl_->entry.path);
  // One place is kept for the terminator, and the check for an empty buffer above keeps size() - 1
  // from wrapping. A buffer of 4 gets 3 characters and the zero, and a shortened path still
  // returns kS_OK.
  const std::size_t n = std::min(path.size(), buffer.size() - 1);
  std::copy_n(path.begin(), n, buffer.begin());
  buffer[n] = u'\0';
  return path.empty() ? kS_FALSE : kS_OK;
}

std::expected<ApplicationDocumentLists, HResult> ApplicationDocumentLists::create() {
  if (!com_apartment()) return std::unexpected(kCO_E_NOTINITIALIZED);
  return ApplicationDocumentLists();
}

HResult ApplicationDocumentLists::set_app_id(std::u16string_view app_id) {
  app_id_ = std::u16string(app_id);
  app_id_set_ = true;
  return kS_OK;
}

std::expected<std::vector<DocumentListElement>, HResult> ApplicationDocumentLists::get_list(
    std::uint32_t type, std::uint32_t wanted) const {
  if (!app_id_set_) return std::unexpected(kE_UNEXPECTED);
  if (type != kADLT_RECENT && type != kADLT_FREQUENT) return std::unexpected(kE_INVALIDARG);
  std::lock_guard lock(g_mutex);
  // Counted before the forced failure, so failed requests count as well; calls refused above for a
  // missing app id or a wrong type do not.
  ++g_requests;
  if (g_fail) return std::unexpected(kE_FAIL);
  std::vector<DocumentListElement> out;
  const auto it = g_lists.find(ascii_lower(from_utf16_lossy(app_id_)));
  // An app id without lists is a success with an empty result, not an error.
  if (it == g_lists.end()) return out;
  const auto& entries = type == kADLT_RECENT ? it->second.recent : it->second.frequent;
  for (const auto& e : entries) {
    // Zero means no limit; otherwise the first `wanted` entries are taken in stored order.
    if (wanted != 0 && out.size() == wanted) break;
    out.emplace_back(std::make_shared<const DocumentListElement::Impl>(DocumentListElement::Impl{e}));
  }
  return out;
}

}  // namespace velmoth::platform
