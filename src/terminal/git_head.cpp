/*
 * Reads a branch name, or the folder that holds it, out of the text of Git's small files; both
 * functions trim the text first and answer none when it does not fit.
 */
#include "terminal/git_head.hpp"

#include "base/text.hpp"

namespace velmoth {

std::optional<std::string> gitdir_of(std::string_view dot_git) {
  const std::string_view body = trim_white_space(dot_git);
  if (!body.starts_with("gitdir:")) return std::nullopt;
  const std::string_view target = trim_white_space(body.substr(7));
  if (target.size() >= 2 &&
      ((target[0] == '\\' && target[1] == '\\') || (target[0] == '/' && target[1] == '/')))
    return std::nullopt;
  std::string dir(target);
  for (char& c : dir)
    if (c == '/') c = '\\';
  return dir;
}

std::optional<std::string> branch_of_head(std::string_view head) {
  head = trim_white_space(head);
  if (head.size() < 4) return std::nullopt;
  if (head.starts_with("ref:")) {
    std::string_view ref = trim_white_space(head.substr(4));
    // The prefix is 11 characters: "refs/heads/fix/a" gives "fix/a", while "refs/heads/" alone
    // leaves nothing and ends as none.
    if (ref.size() >= 11 && ref.starts_with("refs/heads/")) ref.remove_prefix(11);
    if (ref.empty()) return std::nullopt;
    return std::string(ref);
  }
  if (head.size() < 7) return std::nullopt;
  // The whole text must be hex digits, not just the seven that are returned.
  for (char c : head)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return std::nullopt;
  return std::string(head.substr(0, 7));
}

}  // namespace velmoth
