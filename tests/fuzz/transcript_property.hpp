// What must hold for any text read from a transcript, a rollout, the hook relay's log or the
// Codex session index: the readers pass over what they cannot use and never fail, every text they
// give is valid UTF-8, a title is at most 60 characters and an activity is never empty. Used by
// the libFuzzer target and replayed over the committed seeds by the agents' tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agents/transcripts.hpp"
#include "base/text.hpp"

namespace velmoth::fuzz {

inline std::string text_failure(const std::optional<std::string>& text, const char* what, bool title) {
  if (!text) return {};
  if (!is_valid_utf8(*text)) return std::string(what) + " is not UTF-8";
  if (title && (text->empty() || to_utf32(*text).size() > 60))
    return std::string(what) + " is not a short title";
  return {};
}

// Empty when the property holds, else what went wrong.
inline std::string transcript_property_failure(std::string_view input) {
  const std::string text = to_valid_utf8(input);  // as the scan decodes what it reads
  for (const TailInfo& tail : {claude_tail(text), codex_tail(text)}) {
    if (tail.activity && tail.activity->empty()) return "an empty activity";
    for (auto failure :
         {text_failure(tail.activity, "an activity", false), text_failure(tail.title, "a title", true),
          text_failure(tail.cwd, "a folder", false)})
      if (!failure.empty()) return failure;
  }
  for (const HeadInfo& head : {claude_head(text), codex_head(text)})
    for (auto failure :
         {text_failure(head.first_prompt, "a prompt", true), text_failure(head.cwd, "a folder", false)})
      if (!failure.empty()) return failure;
  for (const auto& [id, title] : read_codex_index(text))
    if (auto failure = text_failure(title, "an index title", true); !failure.empty()) return failure;
  for (const auto& [id, event] : read_hook_lines(text))
    if (!is_valid_utf8(id) || !is_valid_utf8(event.event)) return "a hook event is not UTF-8";
  return {};
}

}  // namespace velmoth::fuzz
