// File search for the dock's search field: `search_files` turns the typed text into a query
// of the Windows Search index over the user's profile and answers at most 8 files or folders
// whose names hold every typed word as the start of a word, most recently modified first.
//
// Typed text never changes what the query does: each word is cleaned to letters and the like
// (no quotes, wildcards, brackets or control characters, at most 64 characters), its single
// quotes doubled inside the SQL literal, and it goes into the query as one quoted phrase.
//
// A newer search supersedes an older one (the search generation): the older stops reading rows
// and answers []. An index that cannot be reached answers [] and raises the notice "search",
// logged once per run; the next search that reaches it clears the notice.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "core/commands_gen.hpp"
#include "platform/com.hpp"

namespace velmoth {

inline constexpr std::size_t kMaxSearchHits = 8;
inline constexpr std::size_t kMaxSearchWords = 4;

// One typed word as it goes into the query, or nothing when it holds no letter or digit.
std::optional<std::string> clean_search_word(std::string_view word);
// The search words of a typed text: split at white space, cleaned, the first four kept.
std::vector<std::string> search_words(std::string_view q);
// The SQL text for the words, scoped to the profile folder `user_profile` (Windows form).
std::string search_query_text(const std::vector<std::string>& words, std::string_view user_profile);

struct SearchHit {
  std::string name;
  std::string path;
  std::string dir;  // the name of the containing folder; empty when there is none
  bool is_dir = false;
};
// {"name","path","dir","isDir"}.
Json search_hit_json(const SearchHit& hit);
// The hit of one row: none without a path or a name. `type` "Directory" (any case) is a folder.
std::optional<SearchHit> make_search_hit(std::string path, std::string name, std::string_view type);

// Runs the query on this thread (COM for the multi-threaded apartment), reading rows while
// `generation` is the current search generation: the hits (possibly fewer than the rows), or the
// code of the call that failed before the rows (0 for a call that gave no object).
std::expected<std::vector<SearchHit>, platform::HResult> search_index_query(const std::string& query,
                                                                            std::uint64_t generation);

// The search generation: every `search_files` call moves it on by one.
std::uint64_t current_search_generation();
std::uint64_t next_search_generation();

void install_search_commands(CommandHandlers& h);

}  // namespace velmoth
