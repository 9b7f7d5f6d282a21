// The path and tree helpers of process inspection: pure text and list work, no process reads.
#include "agents/process_inspection.hpp"
#include "base/full_case.hpp"

namespace velmoth {
namespace {

bool is_slash(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string folder_name(std::string_view path) {
  while (!path.empty() && is_slash(path.back())) path.remove_suffix(1);
  // Trailing slashes are gone by now, so a name follows the cut; without a slash the whole rest is
  // the name, as with "C:".
  const std::size_t cut = path.find_last_of("\\/");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string folder_name_lower(std::string_view path) { return lower_case_full(folder_name(path)); }

std::string normalise_path_slashes(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '/') c = '\\';
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return lower_case_full(out);
}

bool same_process_path(bool is_claude, std::string_view folder_key,
                       const std::pair<std::string, bool>& entry) {
  // The flag is compared first, which saves building a key for entries that cannot match.
  if (entry.second != is_claude) return false;
  return normalise_path_slashes(entry.first) == folder_key;
}

// Resumes from two saved positions, the parent in the level and the child in its list; ids without
// children are passed over.
std::optional<std::uint32_t> ProcessTreeIter::next() {
  while (at_ < level_.size()) {
    auto it = children_.find(level_[at_]);
    if (it != children_.end()) {
      while (child_ < it->second.size()) {
        // The position moves on before the root test, so a skipped root is not met again.
        const std::uint32_t id = it->second[child_++];
        if (id != root_) return id;
      }
    }
    ++at_;
    child_ = 0;
  }
  return std::nullopt;
}

}  // namespace velmoth
