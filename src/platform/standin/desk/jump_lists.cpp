// The simulated shell's jump-list files (jump_list_control.hpp).
#include <fmt/format.h>

#include "base/text.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/standin/compound_file_writer.hpp"
#include "platform/standin/desk/jump_list_control.hpp"

namespace velmoth::platform::desk::control {
namespace {

// Builds jump-list files in steps: the destination stream is laid out little-endian, the file name
// is derived from the app id, and both meet when the stream is wrapped in a compound file and
// written to the Recent folder. The writer takes the stream as plain bytes and does not check it,
// so malformed streams can be written too. The constant is the size of an entry's fields ahead of
// its pin value.
constexpr std::size_t kFixedFields = 108;

// Appends the low `bytes` bytes of `v`, lowest first: 0x0409 in two bytes becomes 09 04. Higher
// bytes are dropped.
void put(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> dest_list_bytes(std::uint32_t version, const std::vector<JumpDestination>& entries,
                                          std::optional<std::uint32_t> count) {
  std::vector<std::uint8_t> out;
  put(out, version, 4);
  put(out, count.value_or(static_cast<std::uint32_t>(entries.size())), 4);
  // Pads the header to 32 bytes; the first entry starts there.
  out.resize(32, 0);
  std::uint32_t number = 0;
  for (const auto& e : entries) {
    const std::size_t start = out.size();
    out.resize(start + kFixedFields, 0);
    // The entry's number where the shell keeps it; readers of pins skip these fields.
    out[start + 88] = static_cast<std::uint8_t>(++number);
    // An unpinned entry's -1 is stored as FF FF FF FF.
    put(out, static_cast<std::uint32_t>(e.pin), 4);
    if (version != 1) out.resize(out.size() + 16, 0);  // access count and times of the later formats
    // The length counts UTF-16 units, not bytes, and no terminator follows. A four-unit path gives
    // 04 00 and 8 bytes, so a format 1 entry takes 108 + 4 + 2 + 8 = 122 bytes.
    put(out, e.path.size(), 2);
    for (char16_t unit : e.path) put(out, unit, 2);
    // Formats 3 and 4 end in four zero bytes and format 1 ends with the path; `extra` is ignored
    // for all three.
    if (version == 3 || version == 4) {
      put(out, 0, 4);
    } else if (version != 1) {
      put(out, e.extra.size(), 4);
      out.insert(out.end(), e.extra.begin(), e.extra.end());
    }
  }
  return out;
}

std::string jump_list_file_name(std::string_view app_id) {
  constexpr std::uint64_t kPolynomial = 0x92C64265D32139A4ull;
  std::uint64_t crc = ~0ull;
  std::u32string upper = to_utf32(app_id);
  // Upper-casing makes ids that differ only in case share one file. It works on whole code points,
  // before they are split into UTF-16 units.
  for (auto& c : upper) c = upper_case(c);
  for (char16_t unit : to_utf16(from_utf32(upper))) {
    // The low byte goes first, so "A" feeds 41 and then 00.
    for (std::uint8_t byte : {static_cast<std::uint8_t>(unit), static_cast<std::uint8_t>(unit >> 8)}) {
      crc ^= byte;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ kPolynomial : crc >> 1;
    }
  }
  // The CRC is used without a final inversion, so an empty id gives sixteen f digits.
  return fmt::format("{:016x}.automaticDestinations-ms", crc);
}

std::optional<std::string> jump_list_folder() {
  const auto appdata = get_env("APPDATA");
  if (!appdata || appdata->empty()) return std::nullopt;
  return join_path(*appdata, "Microsoft\\Windows\\Recent\\AutomaticDestinations");
}

bool write_jump_list(std::string_view app_id, const std::vector<std::uint8_t>& dest_list) {
  const auto folder = jump_list_folder();
  if (!folder) return false;
  std::vector<standin::CompoundStream> streams{{u"DestList", dest_list}};
  // One stream per entry, as the shell keeps each destination's link; readers of pins skip them.
  const std::uint32_t count = dest_list.size() >= 8 ? dest_list[4] : 0;
  // The count is the low byte of the stream's entry count, or 0 for a stream under 8 bytes, and at
  // most 64 streams are added. Names are hexadecimal, so the tenth is "a".
  for (std::uint32_t i = 1; i <= count && i <= 64; ++i)
    streams.push_back({to_utf16(fmt::format("{:x}", i)), std::vector<std::uint8_t>(76, 0)});
  const auto file = standin::write_compound_file(streams);
  // The folder is made only once the compound file exists in memory, so a failed build leaves the
  // disk untouched.
  if (!file || !create_directories(*folder)) return false;
  const std::string_view bytes(reinterpret_cast<const char*>(file->data()), file->size());
  return write_file(join_path(*folder, jump_list_file_name(app_id)), bytes).has_value();
}

}  // namespace velmoth::platform::desk::control
