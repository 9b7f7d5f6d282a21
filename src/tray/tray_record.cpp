/*
 * Decodes and patches little-endian blocks byte by byte, so neither alignment nor the machine's
 * byte order matters. read_tray_record checks size and signature first, which puts its direct
 * reads of the first 12 bytes within bounds, and reads the other fields through IconData. The
 * app-bar functions use fixed offsets: the reader checks the length itself, the rewriter relies on
 * its caller for it.
 */
#include "tray/tray_record.hpp"

#include <algorithm>
#include <cstring>

#include "base/text.hpp"

namespace velmoth {
namespace {

constexpr std::size_t kHeader = 8;  // signature and message; the icon data starts here

std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  return v;
}

// The icon data as far as it can be read: `usable` bytes after the header.
class IconData {
 public:
  IconData(std::span<const std::uint8_t> block, std::size_t usable) : block_(block), usable_(usable) {}

  // A number field at its offset in the record; 0 unless it lies wholly within the usable part.
  std::uint32_t number(std::size_t offset) const {
    // Offsets count from the start of the record, `usable_` from the end of the header. The number
    // at 16 thus needs 12 usable bytes. An offset below kHeader would wrap around.
    return offset - kHeader + 4 <= usable_ ? u32_at(block_, offset) : 0;
  }
  // A text field: up to its first NUL, at most `units`, never past the usable part.
  std::u16string text(std::size_t offset, std::size_t units) const {
    std::u16string out;
    const std::size_t start = offset - kHeader;
    if (start >= usable_) return out;
    // Halving drops an odd last byte, so that no unit is read half outside the usable part.
    const std::size_t readable = std::min(units, (usable_ - start) / 2);
    for (std::size_t i = 0; i < readable; ++i) {
      const auto c = static_cast<char16_t>(block_[offset + 2 * i] | (block_[offset + 2 * i + 1] << 8));
      if (c == 0) break;
      out.push_back(c);
    }
    return out;
  }
  bool holds(std::size_t offset, std::size_t width) const { return offset - kHeader + width <= usable_; }

 private:
  std::span<const std::uint8_t> block_;
  std::size_t usable_;
};

}  // namespace

std::expected<TrayRecord, TrayRecordRefusal> read_tray_record(std::span<const std::uint8_t> data,
                                                              std::uint32_t build) {
  const bool fixed_layout = build >= 1 && build <= 21'999;
  const std::size_t least = fixed_layout ? kTrayRecordSize : 12;
  if (data.size() < least || u32_at(data, 0) != kTraySignature)
    return std::unexpected(TrayRecordRefusal{fixed_layout});

  // The sender's cbSize can shorten the readable part but never stretch it past the block. With
  // cbSize 152 the tip starts at byte 24 of the data and has room for (152 - 24) / 2 = 64 units,
  // and the state at 288 reads as 0.
  const std::size_t usable = std::min<std::size_t>(data.size() - kHeader, u32_at(data, 8));
  const IconData d(data, usable);
  TrayRecord r;
  r.message = u32_at(data, 4);
  r.hwnd = d.number(12);
  r.uid = d.number(16);
  r.flags = d.number(20);
  r.callback = d.number(24);
  r.icon = d.number(28);
  r.tip = from_utf16_lossy(d.text(32, 128));
  r.state = d.number(288);
  r.state_mask = d.number(292);
  if (r.flags & kNIF_INFO) r.info = !d.text(296, 256).empty();
  r.version = d.number(808);
  // A GUID that does not fit stays absent instead of becoming zeros; it needs 944 - 8 + 16 = 952
  // usable bytes.
  if ((r.flags & kNIF_GUID) && d.holds(944, 16)) {
    r.guid.emplace();
    std::memcpy(r.guid->data(), data.data() + 944, 16);
  }
  return r;
}

std::optional<AppBarRecordView> read_app_bar_record(std::span<const std::uint8_t> data) {
  if (data.size() < kAppBarRecordSize) return std::nullopt;
  AppBarRecordView v;
  v.data_size = u32_at(data, 0);
  v.shared = u32_at(data, 48) | (static_cast<std::uint64_t>(u32_at(data, 52)) << 32);
  v.process_id = u32_at(data, 56);
  return v;
}

void rewrite_app_bar_record(std::span<std::uint8_t> record, std::uint64_t shared, std::uint32_t process_id) {
  for (std::size_t i = 0; i < 8; ++i) record[48 + i] = static_cast<std::uint8_t>(shared >> (8 * i));
  for (std::size_t i = 0; i < 4; ++i) record[56 + i] = static_cast<std::uint8_t>(process_id >> (8 * i));
}

}  // namespace velmoth
