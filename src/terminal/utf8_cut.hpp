// The output pump's cut of a batch of console output at a character boundary, and the cut of
// a long text into messages. Pure functions of bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmoth {

// The cut of one batch: the text to send (invalid sequences as U+FFFD) and the carried tail
// (at most 3 bytes that begin a sequence the next chunk may complete). A valid batch is sent
// whole; a batch that ends inside a sequence carries that sequence; one with an invalid
// sequence carries the latest of its last three bytes from which the rest is an unfinished but
// valid sequence, else nothing.
struct Utf8Cut {
  std::string text;
  std::string carry;
};
Utf8Cut cut_utf8(std::string_view batch);
// The length of the batch's front that goes as it is when nothing in the batch needs repair: the
// whole of a valid batch, or all but the unfinished sequence it ends with (what cut_utf8 would
// send and carry then); npos when an invalid sequence needs cut_utf8.
std::size_t clean_cut(std::string_view batch);

// The pieces of a valid UTF-8 text, each at most `cap` bytes (cap >= 4), cut between characters.
std::vector<std::string_view> split_at_characters(std::string_view text, std::size_t cap);

}  // namespace velmoth
