// The stand-in recycle bins: real folders "$Recycle.Bin" on the machine folder's drives.
#include "platform/recycle_bin.hpp"

#include <atomic>
#include <filesystem>

#include "platform/standin/internal.hpp"
#include "platform/standin/recycle_bin_control.hpp"

namespace velmoth::platform {
namespace {

std::atomic<std::size_t> g_queries{0};
std::atomic<bool> g_query_fails{false};
std::atomic<bool> g_empty_fails{false};

// Each drive's bin folder on the host; C: (the host root) has none.
std::vector<std::filesystem::path> bin_folders() {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  const std::filesystem::path drives = standin::machine_folder_path() + "/drives";
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    if (letter == 'c') continue;
    // For the letter d this is drives/d/$Recycle.Bin under the machine folder; a drive without
    // that folder is skipped, as is_directory reports through `ec` instead of throwing.
    auto bin = drives / std::string(1, letter) / "$Recycle.Bin";
    if (std::filesystem::is_directory(bin, ec)) out.push_back(std::move(bin));
  }
  return out;
}

// A file answers its own size and a folder the sum of the regular files at any depth; an error in
// the walk ends it with the sum so far.
std::uint64_t tree_bytes(const std::filesystem::path& p) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(p, ec)) return std::filesystem::file_size(p, ec);
  std::uint64_t total = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(p, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec)) total += it->file_size(ec);
  return total;
}

}  // namespace

HResult sh_query_recycle_bin(std::string_view root_path, ShQueryRbInfo* info) {
  (void)root_path;  // every caller asks for all bins
  ++g_queries;
  // The caller must set cb_size to 24 beforehand; a refused or failed call leaves the totals
  // untouched, since they are zeroed only after these checks.
  if (info == nullptr || info->cb_size != 24) return kE_INVALIDARG;
  if (g_query_fails.load()) return kE_FAIL;
  info->num_items = 0;
  info->size_bytes = 0;
  std::error_code ec;
  for (const auto& bin : bin_folders())
    for (const auto& entry : std::filesystem::directory_iterator(bin, ec)) {
      // Only the bin's direct entries count as items: a deleted folder holding three files is one
      // item with the bytes of all three.
      ++info->num_items;
      info->size_bytes += static_cast<std::int64_t>(tree_bytes(entry.path()));
    }
  return kS_OK;
}

HResult sh_empty_recycle_bin(Hwnd owner, std::string_view root_path, std::uint32_t flags) {
  (void)owner;
  (void)root_path;
  (void)flags;
  if (g_empty_fails.load()) return kE_FAIL;
  std::error_code ec;
  // Only the contents are removed; the bin folders stay, so bin_folders still finds them on the
  // next call.
  for (const auto& bin : bin_folders())
    for (const auto& entry : std::filesystem::directory_iterator(bin, ec))
      std::filesystem::remove_all(entry.path(), ec);
  return kS_OK;
}

namespace standin {

std::size_t recycle_bin_queries() { return g_queries.load(); }
void fail_recycle_bin_query(bool fails) { g_query_fails.store(fails); }
void fail_recycle_bin_empty(bool fails) { g_empty_fails.store(fails); }

}  // namespace standin
}  // namespace velmoth::platform
