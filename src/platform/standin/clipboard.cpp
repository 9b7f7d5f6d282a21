// The simulated desktop's clipboard: one per process, behind one lock, never held while a
// message is posted to a listener.
#include "platform/clipboard.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "base/text.hpp"
#include "platform/message.hpp"
#include "platform/standin/clipboard_control.hpp"
#include "platform/window.hpp"

namespace velmoth::platform {
namespace {

using Clock = std::chrono::steady_clock;
// Registered formats run from here to 0xFFFF: register_clipboard_format stops at 0x4000 names, and
// 0xC000 + 0x3FFF is 0xFFFF.
constexpr std::uint32_t kFirstRegistered = 0xC000;
constexpr std::int32_t kMaxSide = 32768;

// Rows are packed without padding, so bgra holds exactly width * height * 4 bytes; create_bitmap
// and bitmap_of both keep to this.
struct Bitmap {
  std::int32_t width = 0, height = 0;
  std::vector<std::uint8_t> bgra;  // top-down
};

// One format on the board. Exactly one of memory and bitmap is set, the latter for CF_BITMAP only,
// and it is a key into the matching map of Board.
struct Entry {
  std::uint32_t format = 0;
  Hglobal memory = 0;
  Hbitmap bitmap = 0;
  bool synthesised = false;
};

// All clipboard state, guarded by mutex. The two maps hold the blocks and bitmaps that callers
// still own as well as those on the board; only a handle named in entries belongs to the board.
struct Board {
  std::mutex mutex;
  std::map<Hglobal, std::vector<std::uint8_t>> memory;
  std::map<Hbitmap, Bitmap> bitmaps;
  std::int64_t next_handle = 0x10000;
  std::vector<std::string> registered;  // index + kFirstRegistered
  std::uint32_t opened_by = 0;          // thread id; 0: closed
  Hwnd opened_for = 0;
  std::optional<Clock::time_point> held_until;
  // Set by emptying or setting data while open, and read at close, so listeners hear once per open
  // and close however many formats were set.
  bool changed = false;
  std::vector<Entry> entries;
  Hwnd owner = 0;
  std::string program;
  std::uint32_t sequence = 1;
  std::set<Hwnd> listeners;
};

Board& board() {
  static Board b;
  return b;
}

// Memory and bitmaps draw from one counter, so a handle of one kind never equals one of the other,
// and 0 stays free to mean none. The first handle is 0x10008.
std::int64_t new_handle(Board& b) {
  b.next_handle += 8;
  return b.next_handle;
}

// A hold ends by itself: the first call after its time clears it. Caller holds the lock.
bool held_by_other(Board& b) {
  if (b.held_until && Clock::now() < *b.held_until) return true;
  b.held_until.reset();
  return false;
}

// The opening belongs to a thread, not to the window it named, so another thread of the same
// program is refused.
bool open_for_caller(const Board& b) { return b.opened_by != 0 && b.opened_by == current_thread_id(); }

// Frees the data along with the entries, so handles handed over through set_clipboard_data stop
// working here. Blocks that were never put on the board are left alone.
void free_entries(Board& b) {
  for (const auto& e : b.entries) {
    if (e.memory) b.memory.erase(e.memory);
    if (e.bitmap) b.bitmaps.erase(e.bitmap);
  }
  b.entries.clear();
}

// The pointer goes into entries and is stale after the next insertion or removal there.
const Entry* find_entry(const Board& b, std::uint32_t format) {
  for (const auto& e : b.entries)
    if (e.format == format) return &e;
  return nullptr;
}

// Low byte first whatever the host's order: 40 is written as 28 00 00 00. The caller makes sure
// that four bytes exist at the offset.
void put_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get_u32(std::span<const std::uint8_t> in, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in[at + i]) << (8 * i);
  return v;
}

// A 32-bit bottom-up DIB (BITMAPINFOHEADER, BI_RGB) of the bitmap.
std::vector<std::uint8_t> dib_of(const Bitmap& bm) {
  // Rows of 32-bit pixels need no padding, so a 2 by 2 bitmap makes 40 + 16 = 56 bytes.
  std::vector<std::uint8_t> out(40 + bm.bgra.size(), 0);
  put_u32(out, 0, 40);
  put_u32(out, 4, static_cast<std::uint32_t>(bm.width));
  put_u32(out, 8, static_cast<std::uint32_t>(bm.height));
  out[12] = 1;   // planes
  out[14] = 32;  // bits per pixel
  put_u32(out, 20, static_cast<std::uint32_t>(bm.bgra.size()));
  const std::size_t row = static_cast<std::size_t>(bm.width) * 4;
  // A positive height in the header means the bottom row is stored first, so with height 3 the
  // source row 0 lands in slot 2.
  for (std::int32_t y = 0; y < bm.height; ++y)
    std::memcpy(out.data() + 40 + row * static_cast<std::size_t>(bm.height - 1 - y), bm.bgra.data() + row * y,
                row);
  return out;
}

// The bitmap of a 32-bit or 24-bit BI_RGB DIB, either way up; none for anything else.
std::optional<Bitmap> bitmap_of(std::span<const std::uint8_t> dib) {
  if (dib.size() < 40 || get_u32(dib, 0) < 40) return std::nullopt;
  const std::uint32_t header = get_u32(dib, 0);
  const auto width = static_cast<std::int32_t>(get_u32(dib, 4));
  auto height = static_cast<std::int32_t>(get_u32(dib, 8));
  const unsigned bits = dib[14] | (dib[15] << 8);
  const std::uint32_t compression = get_u32(dib, 16);
  const bool top_down = height < 0;
  if (top_down) height = -height;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || compression != 0)
    return std::nullopt;
  if (bits != 32 && bits != 24) return std::nullopt;
  // DIB rows are padded to four bytes: 24 bits at width 3 is 72 bits, (72 + 31) / 32 = 3 words, so
  // 12 bytes for 9 bytes of pixels.
  const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  // The header is compared first so that the subtraction cannot wrap, and dividing by the stride
  // avoids a product taken from untrusted sizes.
  if (header > dib.size() || (dib.size() - header) / stride < static_cast<std::size_t>(height))
    return std::nullopt;
  // Alpha starts at 255, so a 24-bit source comes out opaque; a 32-bit source overwrites it with
  // its own fourth byte.
  Bitmap bm{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 255)};
  for (std::int32_t y = 0; y < height; ++y) {
    const std::size_t src_row = header + stride * static_cast<std::size_t>(top_down ? y : height - 1 - y);
    for (std::int32_t x = 0; x < width; ++x) {
      const std::size_t s = src_row + static_cast<std::size_t>(x) * (bits / 8);
      const std::size_t d = (static_cast<std::size_t>(y) * width + x) * 4;
      bm.bgra[d] = dib[s];
      bm.bgra[d + 1] = dib[s + 1];
      bm.bgra[d + 2] = dib[s + 2];
      if (bits == 32) bm.bgra[d + 3] = dib[s + 3];
    }
  }
  return bm;
}

// The synthesised partner of a format present on the board (CF_DIB for CF_BITMAP and the
// reverse), made on first ask and kept until the board is emptied. Caller holds the lock.
const Entry* synthesise(Board& b, std::uint32_t format) {
  if (format == kCF_DIB) {
    const Entry* bmp = find_entry(b, kCF_BITMAP);
    if (bmp == nullptr) return nullptr;
    auto it = b.bitmaps.find(bmp->bitmap);
    // The entry can outlive its bitmap, because delete_bitmap does not look at the board; there is
    // then nothing to convert.
    if (it == b.bitmaps.end()) return nullptr;
    const Hglobal h = new_handle(b);
    b.memory[h] = dib_of(it->second);
    b.entries.push_back(Entry{kCF_DIB, h, 0, true});
    return &b.entries.back();
  }
  if (format == kCF_BITMAP) {
    const Entry* dib = find_entry(b, kCF_DIB);
    if (dib == nullptr) return nullptr;
    auto it = b.memory.find(dib->memory);
    if (it == b.memory.end()) return nullptr;
    auto bm = bitmap_of(it->second);
    if (!bm) return nullptr;
    const Hbitmap h = new_handle(b);
    b.bitmaps[h] = std::move(*bm);
    b.entries.push_back(Entry{kCF_BITMAP, 0, h, true});
    return &b.entries.back();
  }
  return nullptr;
}

// The formats in their order, synthesised partners after the real ones.
std::vector<std::uint32_t> listed_formats(const Board& b) {
  std::vector<std::uint32_t> out;
  for (const auto& e : b.entries)
    if (!e.synthesised) out.push_back(e.format);
  auto has = [&](std::uint32_t f) { return std::find(out.begin(), out.end(), f) != out.end(); };
  if (has(kCF_BITMAP) && !has(kCF_DIB)) out.push_back(kCF_DIB);
  if (has(kCF_DIB) && !has(kCF_BITMAP)) out.push_back(kCF_BITMAP);
  return out;
}

// Takes a copy of the set made under the lock, and is called after the lock is released. A failed
// post is ignored, so the other listeners still hear.
void tell_listeners(const std::set<Hwnd>& listeners) {
  for (Hwnd w : listeners) (void)post_message(w, kWM_CLIPBOARDUPDATE, 0, 0);
}

std::string standard_name(std::uint32_t format) {
  switch (format) {
    case kCF_TEXT: return "CF_TEXT";
    case kCF_BITMAP: return "CF_BITMAP";
    case kCF_DIB: return "CF_DIB";
    case kCF_UNICODETEXT: return "CF_UNICODETEXT";
    case kCF_HDROP: return "CF_HDROP";
    default: return "format " + std::to_string(format);
  }
}

// Puts formats on an emptied board as one change. Caller holds the lock.
void replace_contents(Board& b, Hwnd owner, std::string program,
                      const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& formats) {
  free_entries(b);
  b.owner = owner;
  b.program = std::move(program);
  for (const auto& [format, bytes] : formats) {
    const Hglobal h = new_handle(b);
    b.memory[h] = bytes;
    b.entries.push_back(Entry{format, h, 0, false});
  }
  // One step for the whole set of formats, unlike the separate steps of empty_clipboard and
  // set_clipboard_data. Telling the listeners is left to the caller, once it has released the
  // lock.
  ++b.sequence;
}

}  // namespace

// The flags are ignored and the block is always zeroed. A size of 0 still gives a valid handle.
Hglobal global_alloc(std::uint32_t, std::size_t bytes) {
  Board& b = board();
  std::lock_guard lock(b.mutex);
  const Hglobal h = new_handle(b);
  b.memory[h] = std::vector<std::uint8_t>(bytes, 0);
  return h;
}

std::span<std::uint8_t> global_lock(Hglobal memory) {
  Board& b = board();
  std::lock_guard lock(b.mutex);
  auto it = b.memory.find(memory);
  if (it == b.memory.end()) return {};
  // The vector's storage stays put until the handle is freed.
  return std::span<std::uint8_t>(it->second);
}

// No lock count is kept: the answer only says whether the handle still exists.
bool global_unlock(Hglobal memory) {
  std::lock_guard lock(board().mutex);
  return board().memory.contains(memory);
}

std::size_t global_size(Hglobal memory) {
  std::lock_guard lock(board().mutex);
  auto it = board().memory.find(memory);
  return it == board().memory.end() ? 0 : it->second.size();
}

// 0 means freed; an unknown handle is returned unchanged as the sign of failure.
Hglobal global_free(Hglobal memory) {
  std::lock_guard lock(board().mutex);
  return board().memory.erase(memory) ? 0 : memory;
}

Hbitmap create_bitmap(std::int32_t width, std::int32_t height, std::span<const std::uint8_t> bgra) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return 0;
  if (bgra.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) return 0;
  Board& b = board();
  std::lock_guard lock(b.mutex);
  const Hbitmap h = new_handle(b);
  b.bitmaps[h] = Bitmap{width, height, std::vector<std::uint8_t>(bgra.begin(), bgra.end())};
  return h;
}

bool delete_bitmap(Hbitmap bitmap) {
  std::lock_guard lock(board().mutex);
  return board().bitmaps.erase(bitmap) > 0;
}

// The thread that has it open may open it again, which only replaces the window. Openings are not
// counted, so a single close ends them.
bool open_clipboard(Hwnd owner) {
  Board& b = board();
  std::lock_guard lock(b.mutex);
  if (held_by_other(b)) return false;
  const std::uint32_t me = current_thread_id();
  if (b.opened_by != 0 && b.opened_by != me) return false;
  b.opened_by = me;
  b.opened_for = owner;
  return true;
}

bool close_clipboard() {
  Board& b = board();
  std::set<Hwnd> listeners;
  {
    std::lock_guard lock(b.mutex);
    if (!open_for_caller(b)) return false;
    b.opened_by = 0;
    b.opened_for = 0;
    // Copied under the lock and posted after it. A session that only read leaves the copy empty,
    // so nobody is told.
    if (b.changed) listeners = b.listeners;
    b.changed = false;
  }
  tell_listeners(listeners);
  return true;
}

bool empty_clipboard() {
  Board& b = board();
  std::lock_guard lock(b.mutex);
  if (!open_for_caller(b)) return false;
  free_entries(b);
  // Ownership changes here and not in set_clipboard_data, so a window that wants to own the
  // clipboard has to empty it first.
  b.owner = b.opened_for;
  b.program.clear();
  ++b.sequence;
  b.changed = true;
  return true;
}

// On success the board takes over the handle and frees it later; when 0 comes back it is still the
// caller's. Format 0 is refused because enum_clipboard_formats uses it for start and end.
Hglobal set_clipboard_data(std::uint32_t format, Hglobal data) {
  Board& b = board();
  std::lock_guard lock(b.mutex);
  if (!open_for_caller(b) || format == 0) return 0;
  Entry entry{format, 0, 0, false};
  if (format == kCF_BITMAP) {
    if (!b.bitmaps.contains(data)) return 0;
    entry.bitmap = data;
  } else {
    if (!b.memory.contains(data)) return 0;
    entry.memory = data;
  }
  // A format set again replaces the earlier data, and any partner made from it.
  std::erase_if(b.entries, [&](const Entry& e) {
    // Setting CF_BITMAP while a CF_DIB made from the old one is present drops both, so the next
    // request converts the new bitmap. Setting CF_HDROP leaves such a partner in place.
    const bool drop = e.format == format || (e.synthesised && (format == kCF_BITMAP || format == kCF_DIB));
    // The handle being set is spared, since setting the same handle again would otherwise free the
    // data just handed in.
    if (drop && e.memory != data && e.memory) b.memory.erase(e.memory);
    if (drop && e.bitmap != data && e.bitmap) b.bitmaps.erase(e.bitmap);
    return drop;
  });
  b.entries.push_back(entry);
  ++b.sequence;
  b.changed = true;
  return data;
}

// Can add a synthesised entry, so even this read needs the lock. The handle returned remains the
// board's and lasts until the clipboard is emptied or the format replaced.
Hglobal get_clipboard_data(std::uint32_t format) {
  Board& b = board();
  std::lock_guard lock(b.mutex);
  if (!open_for_caller(b)) return 0;
  const Entry* e = find_entry(b, format);
  if (e == nullptr) e = synthesise(b, format);
  if (e == nullptr) return 0;
  return format == kCF_BITMAP ? e->bitmap : e->memory;
}

// Each call finds the previous format in a fresh list and returns its successor. With only
// CF_BITMAP set, 0 gives CF_BITMAP, that gives CF_DIB, and that gives 0.
std::uint32_t enum_clipboard_formats(std::uint32_t format) {
  Board& b = board();
  std::lock_guard lock(b.mutex);
  if (!open_for_caller(b)) return 0;
  const auto formats = listed_formats(b);
  if (format == 0) return formats.empty() ? 0 : formats.front();
  auto it = std::find(formats.begin(), formats.end(), format);
  if (it == formats.end() || ++it == formats.end()) return 0;
  return *it;
}

bool is_clipboard_format_available(std::uint32_t format) {
  std::lock_guard lock(board().mutex);
  const auto formats = listed_formats(board());
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

std::int32_t count_clipboard_formats() {
  std::lock_guard lock(board().mutex);
  return static_cast<std::int32_t>(listed_formats(board()).size());
}

std::uint32_t register_clipboard_format(std::string_view name) {
  if (name.empty()) return 0;
  Board& b = board();
  std::lock_guard lock(b.mutex);
  // Names match without regard to case, and the first spelling registered is the one kept and
  // reported.
  for (std::size_t i = 0; i < b.registered.size(); ++i)
    if (equals_ignoring_case(b.registered[i], name)) return kFirstRegistered + static_cast<std::uint32_t>(i);
  if (b.registered.size() >= 0x4000) return 0;
  b.registered.emplace_back(name);
  return kFirstRegistered + static_cast<std::uint32_t>(b.registered.size() - 1);
}

std::optional<std::string> get_clipboard_format_name(std::uint32_t format) {
  Board& b = board();
  std::lock_guard lock(b.mutex);
  // The lower bound is tested first, because the unsigned subtraction would wrap for a smaller
  // format.
  if (format < kFirstRegistered || format - kFirstRegistered >= b.registered.size()) return std::nullopt;
  return b.registered[format - kFirstRegistered];
}

std::uint32_t get_clipboard_sequence_number() {
  std::lock_guard lock(board().mutex);
  return board().sequence;
}

Hwnd get_clipboard_owner() {
  std::lock_guard lock(board().mutex);
  return board().owner;
}

// False also for a window that already listens, as the set holds each window once.
bool add_clipboard_format_listener(Hwnd window) {
  if (!is_window(window)) return false;
  std::lock_guard lock(board().mutex);
  return board().listeners.insert(window).second;
}

bool remove_clipboard_format_listener(Hwnd window) {
  std::lock_guard lock(board().mutex);
  return board().listeners.erase(window) > 0;
}

// The object's data is gathered before the lock is taken, since its methods are outside code and
// the mutex is not recursive. A null object leaves the board empty, and a format without data is
// left out.
HResult ole_set_clipboard(const std::shared_ptr<DataObject>& object) {
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> formats;
  if (object)
    for (std::uint32_t f : object->formats())
      if (auto bytes = object->get_data(f)) formats.emplace_back(f, std::move(*bytes));
  Board& b = board();
  std::set<Hwnd> listeners;
  {
    std::lock_guard lock(b.mutex);
    if (held_by_other(b) || (b.opened_by != 0 && b.opened_by != current_thread_id()))
      return kCLIPBRD_E_CANT_OPEN;
    replace_contents(b, 0, "", formats);
    listeners = b.listeners;
  }
  tell_listeners(listeners);
  return kS_OK;
}

// A 20-byte header, then each path in UTF-16 with its closing zero, then one more zero to end the
// list. A path of four characters takes 4 + 1 + 1 = 6 units, so 20 + 12 = 32 bytes.
std::vector<std::uint8_t> drop_files_bytes(const std::vector<std::string>& paths) {
  std::u16string names;
  for (const auto& p : paths) {
    names += to_utf16(p);
    names.push_back(u'\0');
  }
  names.push_back(u'\0');
  std::vector<std::uint8_t> out(20 + names.size() * 2, 0);
  put_u32(out, 0, 20);  // pFiles
  put_u32(out, 16, 1);  // fWide
  for (std::size_t i = 0; i < names.size(); ++i) {
    out[20 + 2 * i] = static_cast<std::uint8_t>(names[i] & 0xFF);
    out[21 + 2 * i] = static_cast<std::uint8_t>(names[i] >> 8);
  }
  return out;
}

std::optional<std::vector<std::string>> drag_query_files(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 20) return std::nullopt;
  const std::uint32_t start = get_u32(bytes, 0);
  // Only the wide form is read, and the names may begin anywhere from the header's end onwards.
  if (get_u32(bytes, 16) != 1 || start < 20 || start > bytes.size()) return std::nullopt;
  std::vector<std::string> paths;
  std::u16string current;
  for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (c != u'\0') {
      current.push_back(c);
      continue;
    }
    // An empty name ends the list, so bytes after it are ignored and a list with no paths gives an
    // empty vector.
    if (current.empty()) return paths;
    paths.push_back(from_utf16_lossy(current));
    current.clear();
  }
  return std::nullopt;  // no closing empty name
}

namespace standin {

// Does not need the clipboard to be open, so a test can look during a hold or another thread's
// session. It may convert partners on the way, which leaves the sequence number alone.
ClipboardSeen clipboard_contents() {
  Board& b = board();
  std::lock_guard lock(b.mutex);
  ClipboardSeen seen;
  seen.sequence = b.sequence;
  seen.owner = b.owner;
  seen.program = b.program;
  for (std::uint32_t f : listed_formats(b)) {
    ClipboardFormatSeen row;
    row.format = f;
    row.name = f >= kFirstRegistered && f - kFirstRegistered < b.registered.size()
                   ? b.registered[f - kFirstRegistered]
                   : standard_name(f);
    const Entry* e = find_entry(b, f);
    row.synthesised = e == nullptr || e->synthesised;
    if (e == nullptr) e = synthesise(b, f);
    if (e != nullptr && e->memory) row.bytes = b.memory[e->memory];
    if (e != nullptr && e->bitmap) row.bytes = dib_of(b.bitmaps[e->bitmap]);
    seen.formats.push_back(std::move(row));
  }
  return seen;
}

void set_clipboard_as(const std::string& program,
                      const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& formats) {
  set_clipboard_from_window(0, program, formats);
}

// Asks neither for a hold nor for an open clipboard, so the change goes through even while a
// thread has it open.
void set_clipboard_from_window(
    Hwnd owner, const std::string& program,
    const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& formats) {
  Board& b = board();
  std::set<Hwnd> listeners;
  {
    std::lock_guard lock(b.mutex);
    replace_contents(b, owner, program, formats);
    listeners = b.listeners;
  }
  tell_listeners(listeners);
}

// Replaces an earlier hold, whether longer or shorter. Only new openings and ole_set_clipboard are
// refused; a thread that already has it open carries on.
void hold_clipboard_open(std::chrono::milliseconds how_long) {
  std::lock_guard lock(board().mutex);
  board().held_until = Clock::now() + how_long;
}

// Registered names and blocks that are not on the board survive. The sequence number moves on
// instead of starting over, so a number remembered from before still shows a change.
void reset_clipboard() {
  Board& b = board();
  std::lock_guard lock(b.mutex);
  free_entries(b);
  b.held_until.reset();
  b.listeners.clear();
  b.owner = 0;
  b.program.clear();
  b.opened_by = 0;
  ++b.sequence;
}

}  // namespace standin
}  // namespace velmoth::platform
