#include "terminal/utf8_cut.hpp"

#include "base/text.hpp"

namespace velmoth {
namespace {

// The length a lead byte announces, 0 for a byte that cannot lead.
std::size_t sequence_length(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// Whether `b` may follow `lead` as the byte at `index` (1-based) of its sequence.
bool continues(unsigned char lead, std::size_t index, unsigned char b) {
  if (index == 1) {
    if (lead == 0xE0) return b >= 0xA0 && b <= 0xBF;
    if (lead == 0xED) return b >= 0x80 && b <= 0x9F;
    if (lead == 0xF0) return b >= 0x90 && b <= 0xBF;
    if (lead == 0xF4) return b >= 0x80 && b <= 0x8F;
  }
  return b >= 0x80 && b <= 0xBF;
}

enum class Tail { complete, incomplete, invalid };

// What the sequence starting at `s[0]` is within `s`.
Tail sequence_at(std::string_view s, std::size_t* length) {
  const auto lead = static_cast<unsigned char>(s[0]);
  const std::size_t need = sequence_length(lead);
  if (need == 0) return Tail::invalid;
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= s.size()) return Tail::incomplete;
    if (!continues(lead, i, static_cast<unsigned char>(s[i]))) return Tail::invalid;
  }
  *length = need;
  return Tail::complete;
}

// Whether the rest of a buffer from a lead byte is a started but unfinished sequence.
bool incomplete_from(std::string_view rest) {
  std::size_t len = 0;
  return static_cast<unsigned char>(rest[0]) >= 0xC0 && sequence_at(rest, &len) == Tail::incomplete;
}

}  // namespace

Utf8Cut cut_utf8(std::string_view batch) {
  // The first fault: an invalid sequence, or an unfinished one at the end.
  std::size_t at = 0;
  Tail fault = Tail::complete;
  while (at < batch.size()) {
    std::size_t len = 0;
    fault = sequence_at(batch.substr(at), &len);
    if (fault != Tail::complete) break;
    at += len;
  }
  std::size_t keep = batch.size();
  if (fault == Tail::incomplete) {
    keep = at;
  } else if (fault == Tail::invalid) {
    const std::size_t from = batch.size() >= 3 ? batch.size() - 3 : 0;
    for (std::size_t i = from; i < batch.size(); ++i)
      if (incomplete_from(batch.substr(i))) {
        keep = i;
        break;
      }
  }
  Utf8Cut cut;
  cut.text = fault == Tail::complete ? std::string(batch) : to_valid_utf8(batch.substr(0, keep));
  cut.carry = std::string(batch.substr(keep));
  return cut;
}

std::size_t clean_cut(std::string_view batch) {
  std::size_t keep = batch.size();
  for (std::size_t i = batch.size() >= 3 ? batch.size() - 3 : 0; i < batch.size(); ++i)
    if (incomplete_from(batch.substr(i))) {
      keep = i;
      break;
    }
  return is_valid_utf8(batch.substr(0, keep)) ? keep : std::string_view::npos;
}

std::vector<std::string_view> split_at_characters(std::string_view text, std::size_t cap) {
  std::vector<std::string_view> out;
  while (text.size() > cap) {
    std::size_t cut = cap;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    if (cut == 0) cut = cap;
    out.push_back(text.substr(0, cut));
    text.remove_prefix(cut);
  }
  if (!text.empty()) out.push_back(text);
  return out;
}

}  // namespace velmoth
