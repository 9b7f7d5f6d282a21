/*
 * Reads and writes Windows shell link files as LinkData. Parsing goes strictly front to back:
 * fixed header, optional target ID list, LinkInfo, the strings, then the extra data blocks, with
 * the header's flags saying which parts are there. Each sized part gets its own bounded Reader or
 * range, so a wrong inner size cannot lead outside that part. Writing follows the same order, puts
 * zeros where sizes and offsets belong and fills them in once they are known. Parse failures
 * return nothing and leave a short reason in `why` if the caller gave one.
 */
#include "platform/standin/lnk_format.hpp"

#include <cstring>

namespace velmoth::platform::lnk {
namespace {

// 76 bytes, the sum of the fixed fields that write() puts out first; parse() refuses any other
// value.
constexpr std::uint32_t kHeaderSize = 0x4C;
constexpr std::uint8_t kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Says which optional parts follow the header. The parts carry no tag of their own, so one wrong
// bit makes the reader take everything after it for something else.
enum LinkFlags : std::uint32_t {
  kHasLinkTargetIdList = 0x1,
  kHasLinkInfo = 0x2,
  kHasName = 0x4,
  kHasRelativePath = 0x8,
  kHasWorkingDir = 0x10,
  kHasArguments = 0x20,
  kHasIconLocation = 0x40,
  // Chooses UTF-16 or code-page bytes for the five header strings only; LinkInfo has its own
  // offsets for its wide strings.
  kIsUnicode = 0x80,
  kForceNoLinkInfo = 0x100,
};

constexpr std::uint32_t kVolumeIdAndLocalBasePath = 0x1;
constexpr std::uint32_t kPropertyStoreSignature = 0xA0000009;
constexpr std::uint32_t kSerializedStorageVersion = 0x53505331;  // "1SPS"
// Property sets stored by name rather than by number ({D5CDD505-2E9C-101B-9397-08002B2CF9AE}).
constexpr std::uint8_t kNamedPropertiesFmtid[16] = {0x05, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10,
                                                    0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};
// A string field longer than this is taken as damage (Windows caps paths far below it).
constexpr std::size_t kMaxStringUnits = 32768;

// A bounds-checked little-endian reader over a byte range.
class Reader {
 public:
  // Borrows the range, which must outlive the reader. pos_ never passes size_, so left() cannot
  // wrap, and a read that fails leaves the position where it was.
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t pos() const { return pos_; }
  std::size_t left() const { return size_ - pos_; }
  bool skip(std::size_t n) {
    if (n > left()) return false;
    pos_ += n;
    return true;
  }
  bool u16(std::uint16_t& v) { return le(v); }
  bool u32(std::uint32_t& v) { return le(v); }
  bool bytes(std::uint8_t* out, std::size_t n) {
    if (n > left()) return false;
    std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return true;
  }
  bool utf16(std::size_t units, std::u16string& out) {
    // Halving what is left avoids an overflow in units * 2. With 5 bytes left, 2 units fit and 3
    // are refused.
    if (units > left() / 2) return false;
    out.resize(units);
    for (std::size_t i = 0; i < units; ++i)
      out[i] = static_cast<char16_t>(data_[pos_ + 2 * i] | (data_[pos_ + 2 * i + 1] << 8));
    pos_ += units * 2;
    return true;
  }
  // Code-page bytes are widened one to one (the stand-in's system code page is Latin-1).
  bool ansi(std::size_t count, std::u16string& out) {
    if (count > left()) return false;
    out.assign(count, u'\0');
    for (std::size_t i = 0; i < count; ++i) out[i] = data_[pos_ + i];
    pos_ += count;
    return true;
  }

 private:
  template <class T>
  bool le(T& v) {
    if (sizeof(T) > left()) return false;
    std::uint64_t x = 0;
    // Builds the value byte by byte, so the result depends neither on the host's byte order nor on
    // alignment: 34 12 reads as 0x1234.
    for (std::size_t i = 0; i < sizeof(T); ++i) x |= std::uint64_t{data_[pos_ + i]} << (8 * i);
    v = static_cast<T>(x);
    pos_ += sizeof(T);
    return true;
  }
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Returns false so that a check can record its reason and fail in one statement; `why` may be
// null.
bool fail(std::string* why, const char* reason) {
  if (why) *why = reason;
  return false;
}

// A NUL-terminated code-page string starting at `offset` inside [base, base + size).
bool ansi_z(const std::uint8_t* base, std::size_t size, std::size_t offset, std::u16string& out) {
  if (offset >= size) return false;
  // The search stops at the end of the range, so a string without its NUL is an error and not a
  // read into the next part.
  const void* nul = std::memchr(base + offset, 0, size - offset);
  if (!nul) return false;
  const std::size_t len = static_cast<const std::uint8_t*>(nul) - (base + offset);
  out.assign(len, u'\0');
  for (std::size_t i = 0; i < len; ++i) out[i] = base[offset + i];
  return true;
}

// A NUL-terminated UTF-16 string starting at `offset` inside [base, base + size).
bool utf16_z(const std::uint8_t* base, std::size_t size, std::size_t offset, std::u16string& out) {
  out.clear();
  // Needs two whole bytes for each unit; running out before a zero unit, or starting past the end,
  // gives false.
  for (std::size_t p = offset; p + 1 < size; p += 2) {
    const char16_t u = static_cast<char16_t>(base[p] | (base[p + 1] << 8));
    if (u == 0) return true;
    out.push_back(u);
  }
  return false;
}

// Does no bounds check: the caller must have made sure that four bytes are there.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// Reads the LinkInfo part into link.target. `file` must be the start of the range `r` was made on,
// since the part's address comes from r.pos(). The offsets inside count from the part's first
// byte, the size field included.
bool parse_link_info(Reader& r, const std::uint8_t* file, LinkData& link, std::string* why) {
  const std::uint8_t* base = file + r.pos();
  std::uint32_t total = 0;
  if (!r.u32(total)) return fail(why, "LinkInfo truncated");
  // `total` counts its own four bytes, which are already read, hence the subtraction. 0x1C is the
  // size of the seven 32-bit fields of the shortest header.
  if (total < 0x1C || total - 4 > r.left()) return fail(why, "LinkInfo size out of range");
  // Moves the outer reader past the whole part at once, so parse() goes on at the right place
  // whatever is read from it below.
  r.skip(total - 4);

  Reader h(base + 4, total - 4);
  std::uint32_t header = 0, flags = 0, volume_off = 0, base_off = 0, net_off = 0, suffix_off = 0;
  // The results need no check: `total` is at least 28, so the 24 bytes for these six fields are
  // there.
  h.u32(header), h.u32(flags), h.u32(volume_off), h.u32(base_off), h.u32(net_off), h.u32(suffix_off);
  if (header < 0x1C || header > total) return fail(why, "LinkInfo header size out of range");
  std::uint32_t base_off_w = 0, suffix_off_w = 0;
  if (header >= 0x24 && (!h.u32(base_off_w) || !h.u32(suffix_off_w)))
    return fail(why, "LinkInfo header truncated");
  (void)net_off;
  std::u16string path, suffix;
  if (flags & kVolumeIdAndLocalBasePath) {
    // The upper bound leaves room for the four bytes that le32 reads next.
    if (volume_off < header || volume_off > total - 4) return fail(why, "VolumeID out of range");
    const std::uint32_t volume_size = le32(base + volume_off);
    if (volume_size < 0x10 || volume_size > total - volume_off)
      return fail(why, "VolumeID size out of range");
    // The wide path is used only when the header is long enough to have the field and the offset
    // is not 0; otherwise the code-page path serves.
    const bool wide = header >= 0x24 && base_off_w != 0;
    const std::uint32_t off = wide ? base_off_w : base_off;
    if (off < header) return fail(why, "LocalBasePath out of range");
    if (!(wide ? utf16_z(base, total, off, path) : ansi_z(base, total, off, path)))
      return fail(why, "LocalBasePath not terminated");
  }
  // The suffix picks its width on its own, so a wide path may be joined with a code-page suffix.
  // An offset of 0 means an empty suffix.
  const bool wide_suffix = header >= 0x24 && suffix_off_w != 0;
  const std::uint32_t soff = wide_suffix ? suffix_off_w : suffix_off;
  if (soff != 0) {
    if (soff < header) return fail(why, "CommonPathSuffix out of range");
    if (!(wide_suffix ? utf16_z(base, total, soff, suffix) : ansi_z(base, total, soff, suffix)))
      return fail(why, "CommonPathSuffix not terminated");
  }
  // Network targets (no local base path) are not resolved by the stand-in: the target stays empty.
  if (flags & kVolumeIdAndLocalBasePath) link.target = path + suffix;
  return true;
}

// Walks two nested lists, storages and the values in them, each ended by a size of 0. A list that
// stops without that zero is an error here, unlike the outer block list in parse(). When a key
// appears twice, the later value replaces the earlier one.
bool parse_property_store(const std::uint8_t* data, std::size_t size, LinkData& link, std::string* why) {
  Reader r(data, size);
  for (;;) {
    std::uint32_t storage_size = 0;
    if (!r.u32(storage_size)) return fail(why, "property storage truncated");
    if (storage_size == 0) return true;
    // The size includes itself, and 24 is the least it can be: 4 for the size, 4 for the version
    // and 16 for the format id.
    if (storage_size < 24 || storage_size - 4 > r.left())
      return fail(why, "property storage size out of range");
    const std::uint8_t* storage_base = data + r.pos();
    Reader s(storage_base, storage_size - 4);
    // `r` steps to the next storage now, while `s` stays confined to this one.
    r.skip(storage_size - 4);
    std::uint32_t version = 0;
    PropertyKey key;
    if (!s.u32(version) || !s.bytes(key.fmtid, 16)) return fail(why, "property storage truncated");
    if (version != kSerializedStorageVersion) return fail(why, "property storage version unknown");
    const bool named = std::memcmp(key.fmtid, kNamedPropertiesFmtid, 16) == 0;
    for (;;) {
      std::uint32_t value_size = 0;
      if (!s.u32(value_size)) return fail(why, "property value truncated");
      if (value_size == 0) break;
      // Counts the size field, the 4-byte id and the one byte after it; this is also what makes
      // the subtraction below safe from wrapping.
      if (value_size < 9 || value_size - 4 > s.left()) return fail(why, "property value size out of range");
      Reader v(storage_base + s.pos(), value_size - 4);
      // Skipped by its declared size, so padding or a type not decoded here does not disturb the
      // next value.
      s.skip(value_size - 4);
      if (named) continue;  // names are not read by the program
      std::uint8_t reserved = 0;
      std::uint16_t vt = 0, pad = 0;
      if (!v.u32(key.pid) || !v.bytes(&reserved, 1) || !v.u16(vt) || !v.u16(pad))
        return fail(why, "property value truncated");
      Property prop;
      // The type is kept for other kinds of value too, but their data is not, so such a property
      // comes out with empty text and its default number.
      prop.vt = vt;
      if (vt == kVtLpwstr) {
        std::uint32_t length = 0;
        if (!v.u32(length) || length > kMaxStringUnits || !v.utf16(length, prop.text))
          return fail(why, "property string out of range");
        if (!prop.text.empty() && prop.text.back() == u'\0') prop.text.pop_back();
        // Keeps only what comes before the first NUL: a length of 4 holding a, b, NUL, NUL ends up
        // as the two units a and b.
        if (const auto nul = prop.text.find(u'\0'); nul != std::u16string::npos) prop.text.resize(nul);
      } else if (vt == kVtUi4) {
        if (!v.u32(prop.number)) return fail(why, "property number truncated");
      }
      link.set_property(key, std::move(prop));
    }
  }
}

// Low byte first, so 0x1234 is stored as 34 12, the order Reader expects.
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Overwrites four bytes that must already be in the buffer, put there as zeros before the size or
// offset was known.
void set32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_utf16(std::vector<std::uint8_t>& out, std::u16string_view s) {
  for (char16_t u : s) put16(out, u);
}

}  // namespace

PropertyKey app_user_model_id_key() {
  return PropertyKey{
      {0x55, 0x28, 0x4C, 0x9F, 0x79, 0x9F, 0x39, 0x4B, 0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}, 5};
}

// The pointer leads into `properties`, so adding a property afterwards can leave it dangling; use
// it before changing the link.
const Property* LinkData::property(const PropertyKey& key) const {
  for (const auto& [k, v] : properties)
    if (k == key) return &v;
  return nullptr;
}

// Replaces in place, which keeps each key unique and its position unchanged; write() takes its
// order from that position.
void LinkData::set_property(const PropertyKey& key, Property value) {
  for (auto& [k, v] : properties)
    if (k == key) {
      v = std::move(value);
      return;
    }
  properties.emplace_back(key, std::move(value));
}

// Accepts a file only if every part its flags announce fits in the data. A failure drops what was
// read so far, so the caller never gets a half-filled link.
std::optional<LinkData> parse(const std::uint8_t* data, std::size_t size, std::string* why) {
  Reader r(data, size);
  LinkData link;
  std::uint32_t header_size = 0, flags = 0;
  std::uint8_t clsid[16];
  if (!r.u32(header_size) || header_size != kHeaderSize || !r.bytes(clsid, 16) ||
      std::memcmp(clsid, kLinkClsid, 16) != 0) {
    fail(why, "not a shell link header");
    return std::nullopt;
  }
  std::uint32_t icon_index = 0;
  // The skipped bytes are the three times with the file size, then the hot key with the reserved
  // fields. They must be stepped over exactly, as the next part starts right after them.
  if (!r.u32(flags) || !r.u32(link.file_attributes) || !r.skip(24 + 4) || !r.u32(icon_index) ||
      !r.u32(link.show_command) || !r.skip(2 + 2 + 4 + 4)) {
    fail(why, "header truncated");
    return std::nullopt;
  }
  // The field is signed but read as unsigned, so 0xFFFFFFFF becomes -1.
  link.icon_index = static_cast<std::int32_t>(icon_index);
  if (flags & kHasLinkTargetIdList) {
    std::uint16_t id_list_size = 0;
    // The size does not count its own two bytes, so it is skipped as it stands, without a
    // subtraction.
    if (!r.u16(id_list_size) || !r.skip(id_list_size)) {
      fail(why, "target ID list truncated");
      return std::nullopt;
    }
  }
  if ((flags & kHasLinkInfo) && !parse_link_info(r, data, link, why)) return std::nullopt;
  // The part is still parsed when the flag is set, because the reader has to get past it; only the
  // target it gave is dropped.
  if (flags & kForceNoLinkInfo) link.target.clear();
  // The strings have no label in the file, so the order of this table is the file's order, and
  // write() must list them the same way.
  const std::pair<std::uint32_t, std::u16string*> strings[] = {
      {kHasName, &link.name},
      {kHasRelativePath, &link.relative_path},
      {kHasWorkingDir, &link.working_dir},
      {kHasArguments, &link.arguments},
      {kHasIconLocation, &link.icon_location},
  };
  for (const auto& [bit, field] : strings) {
    if (!(flags & bit)) continue;
    std::uint16_t count = 0;
    // `count` is in characters, without a terminator: 3 takes six bytes in UTF-16 and three in the
    // code page.
    const bool ok = r.u16(count) && ((flags & kIsUnicode) ? r.utf16(count, *field) : r.ansi(count, *field));
    if (!ok) {
      fail(why, "string data truncated");
      return std::nullopt;
    }
  }
  // Extra data: blocks until a terminal block (size below 4). A file that simply ends here
  // is accepted, as the shell accepts it.
  for (;;) {
    std::uint32_t block_size = 0, signature = 0;
    if (r.left() < 4) break;
    r.u32(block_size);
    if (block_size < 4) break;
    // A block holds at least its size and its signature, 8 bytes together, so the body size below
    // cannot wrap.
    if (block_size < 8 || block_size - 4 > r.left()) {
      fail(why, "extra data block size out of range");
      return std::nullopt;
    }
    r.u32(signature);
    const std::uint8_t* body = data + r.pos();
    const std::size_t body_size = block_size - 8;
    r.skip(body_size);
    // Blocks with another signature are passed over. Properties from several stores end up
    // together in the same link.
    if (signature == kPropertyStoreSignature && !parse_property_store(body, body_size, link, why))
      return std::nullopt;
  }
  return link;
}

// Produces a file that parse() can read back. Empty fields are left out altogether, flag and data
// alike, and no target ID list is written.
std::vector<std::uint8_t> write(const LinkData& link) {
  std::vector<std::uint8_t> out;
  // The flags are settled before anything is written; the tests for empty fields further down must
  // match these, or the reader would take one part for another.
  std::uint32_t flags = kIsUnicode;
  if (!link.target.empty()) flags |= kHasLinkInfo;
  if (!link.name.empty()) flags |= kHasName;
  if (!link.relative_path.empty()) flags |= kHasRelativePath;
  if (!link.working_dir.empty()) flags |= kHasWorkingDir;
  if (!link.arguments.empty()) flags |= kHasArguments;
  if (!link.icon_location.empty()) flags |= kHasIconLocation;

  put32(out, kHeaderSize);
  out.insert(out.end(), std::begin(kLinkClsid), std::end(kLinkClsid));
  put32(out, flags);
  put32(out, link.file_attributes);
  for (int i = 0; i < 6; ++i) put32(out, 0);  // creation, access and write times
  put32(out, 0);                              // file size
  put32(out, static_cast<std::uint32_t>(link.icon_index));
  put32(out, link.show_command);
  put16(out, 0);  // hot key
  put16(out, 0);
  put32(out, 0);
  put32(out, 0);

  if (flags & kHasLinkInfo) {
    // Header of 0x24 bytes with Unicode offsets, a VolumeID of a fixed drive without label, the
    // local base path in the code page ('?' for what it cannot hold), then in UTF-16.
    const std::size_t start = out.size();
    // Room for the nine header fields, 36 bytes, filled in by the set32 calls once the strings are
    // placed.
    for (int i = 0; i < 9; ++i) put32(out, 0);
    // Offsets count from `start`. For the target C:\a they are: volume 36, path 53, suffix 58,
    // wide path 59, wide suffix 69, and the total size is 71.
    const std::uint32_t volume_off = static_cast<std::uint32_t>(out.size() - start);
    // Sixteen bytes of fields and the one-byte label; the path starts right behind it.
    put32(out, 0x11);  // VolumeIDSize
    put32(out, 3);     // DRIVE_FIXED
    put32(out, 0);     // serial number
    put32(out, 0x10);  // label offset
    out.push_back(0);  // empty label
    const std::uint32_t base_off = static_cast<std::uint32_t>(out.size() - start);
    for (char16_t u : link.target) out.push_back(u < 0x100 && u != 0 ? static_cast<std::uint8_t>(u) : '?');
    out.push_back(0);
    const std::uint32_t suffix_off = static_cast<std::uint32_t>(out.size() - start);
    // The whole path is in the base path, so both suffixes are just a terminator; parse() joins
    // the two parts.
    out.push_back(0);
    const std::uint32_t base_off_w = static_cast<std::uint32_t>(out.size() - start);
    put_utf16(out, link.target);
    put16(out, 0);
    const std::uint32_t suffix_off_w = static_cast<std::uint32_t>(out.size() - start);
    put16(out, 0);
    set32(out, start, static_cast<std::uint32_t>(out.size() - start));
    set32(out, start + 4, 0x24);
    set32(out, start + 8, kVolumeIdAndLocalBasePath);
    set32(out, start + 12, volume_off);
    set32(out, start + 16, base_off);
    set32(out, start + 20, 0);
    set32(out, start + 24, suffix_off);
    set32(out, start + 28, base_off_w);
    set32(out, start + 32, suffix_off_w);
  }

  for (const std::u16string* s :
       {&link.name, &link.relative_path, &link.working_dir, &link.arguments, &link.icon_location}) {
    if (s->empty()) continue;
    // The count field has 16 bits, so a longer string is cut to 65535 units to keep count and data
    // in step.
    const std::size_t n = std::min<std::size_t>(s->size(), 0xFFFF);
    put16(out, static_cast<std::uint16_t>(n));
    put_utf16(out, std::u16string_view(*s).substr(0, n));
  }

  if (!link.properties.empty()) {
    const std::size_t block = out.size();
    put32(out, 0);
    put32(out, kPropertyStoreSignature);
    // One serialized storage per format id, in order of first appearance.
    std::vector<const std::uint8_t*> fmtids;
    // The collected pointers lead into link.properties, which stays unchanged during the call. Ids
    // are compared by content, so properties of one set share a storage even when others stand
    // between them.
    for (const auto& [k, v] : link.properties) {
      bool seen = false;
      for (auto* f : fmtids) seen = seen || std::memcmp(f, k.fmtid, 16) == 0;
      if (!seen) fmtids.push_back(k.fmtid);
    }
    for (const std::uint8_t* fmtid : fmtids) {
      const std::size_t storage = out.size();
      put32(out, 0);
      put32(out, kSerializedStorageVersion);
      out.insert(out.end(), fmtid, fmtid + 16);
      for (const auto& [k, v] : link.properties) {
        if (std::memcmp(k.fmtid, fmtid, 16) != 0) continue;
        const std::size_t value = out.size();
        put32(out, 0);
        put32(out, k.pid);
        out.push_back(0);
        put16(out, v.vt);
        put16(out, 0);
        if (v.vt == kVtLpwstr) {
          // The length includes the terminator but not the padding. The text "ab" is stored with
          // length 3 and takes 25 bytes in all: 13 up to the type's padding, 4 for the length, 6
          // for the characters and 2 to fill up.
          put32(out, static_cast<std::uint32_t>(v.text.size() + 1));
          const std::size_t chars = out.size();
          put_utf16(out, v.text);
          put16(out, 0);
          while ((out.size() - chars) % 4 != 0) out.push_back(0);  // characters padded to 4 bytes
        } else if (v.vt == kVtUi4) {
          put32(out, v.number);
        }
        // Measured after the padding, so a reader that skips by this size lands on the next value.
        set32(out, value, static_cast<std::uint32_t>(out.size() - value));
      }
      put32(out, 0);  // end of values
      // Includes the closing zero just written, which parse_property_store needs to find inside
      // the storage.
      set32(out, storage, static_cast<std::uint32_t>(out.size() - storage));
    }
    put32(out, 0);  // end of storages
    set32(out, block, static_cast<std::uint32_t>(out.size() - block));
  }
  put32(out, 0);  // terminal block
  return out;
}

}  // namespace velmoth::platform::lnk
