// What must hold for the terminal's byte handling: console output cut into any chunks comes
// out of the pump's cut as valid UTF-8, and a valid stream comes out unchanged; the Git file
// readers never fail on any text. The first byte of the input picks the reader, the next ones
// the chunk sizes. Used by the libFuzzer target and replayed over the seeds by the tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "terminal/git_head.hpp"
#include "terminal/utf8_cut.hpp"

namespace velmoth::fuzz {

// Empty when the property holds, else what went wrong.
inline std::string terminal_text_property_failure(std::string_view input) {
  if (input.size() < 4) return {};
  const auto mode = static_cast<std::uint8_t>(input[0]) % 3;
  if (mode == 2) {
    const std::string_view text = input.substr(1);
    if (const auto b = branch_of_head(text); b && (b->empty() || b->size() > text.size()))
      return "branch of a HEAD text out of bounds";
    (void)gitdir_of(text);
    return {};
  }
  const std::string_view sizes = input.substr(1, 3);
  const std::string_view stream = input.substr(4);
  std::string out, carry;
  std::size_t at = 0, turn = 0;
  while (at < stream.size()) {
    const std::size_t n = 1 + static_cast<std::uint8_t>(sizes[turn++ % 3]) % 64;
    const Utf8Cut cut = cut_utf8(carry + std::string(stream.substr(at, n)));
    at += n;
    if (!is_valid_utf8(cut.text)) return "a cut sent invalid UTF-8";
    if (cut.carry.size() > 3) return "a cut carried more than 3 bytes";
    for (auto piece : split_at_characters(cut.text, 4 + mode))
      if (!is_valid_utf8(piece)) return "a message piece is not valid UTF-8";
    out += cut.text;
    carry = cut.carry;
  }
  out += to_valid_utf8(carry);
  if (is_valid_utf8(stream) && out != stream) return "a valid stream came out changed";
  if (!is_valid_utf8(out)) return "the stream came out invalid";
  return {};
}

}  // namespace velmoth::fuzz
