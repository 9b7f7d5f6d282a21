// The two Git files the terminal reads to name a folder's branch: a ".git" link file and a
// HEAD file. Pure functions of their text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmoth {

// The folder a ".git" file links to ("gitdir: <path>", trimmed), with "/" turned into "\";
// none when the text is no such link or names a network path.
std::optional<std::string> gitdir_of(std::string_view dot_git);

// The branch named by a HEAD file's text: the name after "ref: refs/heads/" (a name with
// slashes kept, another reference whole), or the first 7 digits of a detached head; none for
// anything else.
std::optional<std::string> branch_of_head(std::string_view head);

}  // namespace velmoth
