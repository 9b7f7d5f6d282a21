// The tray's pure parts: the record reader's bounds and layout check, entry matching and
// applying, keys, the icon key's hash, and the display names of programs.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/siphash.hpp"
#include "fuzz/tray_record_property.hpp"
#include "platform/standin/desk/tray_control.hpp"
#include "platform/standin/version_info_control.hpp"
#include "tray/tray_entries.hpp"
#include "tray/tray_items.hpp"
#include "tray/tray_record.hpp"

// Cases name only the fields they set; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace velmoth {
namespace {

namespace control = platform::desk::control;

// The block is built whole, then cut or padded with zeros to `size`. A cut does not touch the
// length the record claims in itself, so a short block can still claim more bytes than it has.
std::vector<std::uint8_t> record(control::TrayRecordFields f, std::size_t size = kTrayRecordSize) {
  auto b = control::tray_record(f);
  b.resize(size);
  return b;
}

TEST(TrayRecord, LayoutCheckByBuild) {
  struct Case {
    std::uint32_t build;
    std::size_t size;
    std::uint32_t signature;
    bool read;
    bool logged;
  };
  // Build 19045 wants all 964 bytes and logs a refusal, so 963 fails loudly. Build 22631 takes as
  // few as 12 bytes and refuses 11, or a wrong signature, without logging. The switch lies between
  // 21999, where 12 bytes are refused, and 22000, where they are read. Build 0 is treated like the
  // newer ones.
  const Case cases[] = {
      {19045, 964, kTraySignature, true, false},
      {19045, 963, kTraySignature, false, true},
      {19045, 964, 0x1, false, true},
      {22631, 12, kTraySignature, true, false},
      {22631, 11, kTraySignature, false, false},
      {22631, 964, 0x1, false, false},
      {0, 12, kTraySignature, true, false},
      {21999, 12, kTraySignature, false, true},
      {22000, 12, kTraySignature, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.build) + " / " + std::to_string(c.size));
    const auto r = read_tray_record(record({.hwnd = 9, .uid = 2, .signature = c.signature}, c.size), c.build);
    EXPECT_EQ(r.has_value(), c.read);
    if (!r) {
      EXPECT_EQ(r.error().logged, c.logged);
    }
  }
  // A 12-byte record reads hWnd and uID as 0.
  const auto small = read_tray_record(record({.hwnd = 9, .uid = 2}, 12), 22631);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->hwnd, 0u);
}

TEST(TrayRecord, FieldsAreReadOnlyWithinTheUsableLength) {
  // The tip holds a lone surrogate, which has no UTF-8 form, so the reader has to put U+FFFD (EF
  // BF BD) in its place. All the optional fields are set, so one that reads as absent below was
  // dropped for its position and not for its value.
  const control::TrayRecordFields f{.message = kNIM_MODIFY,
                                    .hwnd = 0x1a03f2,
                                    .uid = 7,
                                    .flags = kNIF_TIP | kNIF_INFO | kNIF_GUID | kNIF_STATE,
                                    .callback = 0x401,
                                    .tip = u"Tip \xD800 x",
                                    .state = 1,
                                    .state_mask = 1,
                                    .info = u"hi",
                                    .version = 4,
                                    .guid = {1, 2, 3}};
  struct Case {
    std::size_t size;       // bytes sent
    std::uint32_t cb_size;  // what the record claims
    std::string tip;
    bool info;
    bool guid;
    std::uint32_t state;
  };
  // The claimed length counts from byte 8 of the block, so a full 964-byte block claims 956. The
  // tip starts 24 bytes into that part: a 40-byte block leaves 32 - 24 = 8 bytes, the four units
  // of "Tip ", and a claim of 30 leaves 6 bytes, three units.
  const Case cases[] = {
      {964, 956, "Tip \xEF\xBF\xBD x", true, true, 1},
      {964, 900, "Tip \xEF\xBF\xBD x", true, false, 1},  // the guid lies past cbSize
      {40, 100000, "Tip ", false, false, 0},             // cbSize past the block: the block bounds it
      {964, 30, "Tip", false, false, 0},                 // 3 whole units of the tip
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    auto bytes = record(f, c.size);
    // Overwrites the claimed length, low byte first, after the block was sized; 956 goes in as BC
    // 03 00 00.
    for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<std::uint8_t>(c.cb_size >> (8 * i));
    const auto r = read_tray_record(bytes, 22631);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hwnd, 0x1a03f2u);
    EXPECT_EQ(r->tip, c.tip);
    EXPECT_EQ(r->info, c.info);
    EXPECT_EQ(r->guid.has_value(), c.guid);
    EXPECT_EQ(r->state, c.state);
  }
}

// The fuzz seeds are blocks of every kind programs send; they and every cut of them hold the
// reader's properties.
TEST(TrayRecord, FuzzSeedsHoldTheReadersProperties) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(VELMOTH_SOURCE_DIR) +
                                                               "/tests/fuzz/tray_record_seeds")) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The span only borrows the bytes of `text`, which therefore has to outlive the loop over the
    // cuts.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    // Runs from the empty block up to and including the whole file, hence `<=`. An empty answer
    // from the property means it held.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut)
      EXPECT_EQ(fuzz::tray_record_property_failure(bytes.first(cut)), "")
          << entry.path() << " cut at " << cut;
    ++files;
  }
  // Without this the test would pass on an empty seed folder, having checked nothing.
  EXPECT_GE(files, 6);
}

TEST(TrayEntries, MatchingByGuidOrWindowAndUid) {
  const TrayGuid g{9, 9};
  std::vector<TrayEntry> table(2);
  // Both entries belong to window 5, so only the uid or the guid can tell them apart.
  table[0].hwnd = 5, table[0].uid = 1, table[0].guid = g;
  table[1].hwnd = 5, table[1].uid = 2;
  struct Case {
    const char* what;
    TrayRecord r;
    std::optional<std::size_t> found;
  };
  // A guid match ignores the window, so 77 still finds entry 0. A record with a guid nobody has
  // finds nothing, even though its window and uid fit entry 0: there is no falling back from guid
  // to window and uid.
  const Case cases[] = {
      {"by guid", {.message = kNIM_MODIFY, .hwnd = 77, .guid = g}, 0},
      {"window and uid", {.message = kNIM_MODIFY, .hwnd = 5, .uid = 2}, 1},
      {"no guid modifies the guid entry", {.message = kNIM_DELETE, .hwnd = 5, .uid = 1}, 0},
      {"no guid never adds onto it", {.message = kNIM_ADD, .hwnd = 5, .uid = 1}, std::nullopt},
      {"another guid", {.message = kNIM_MODIFY, .hwnd = 5, .uid = 1, .guid = TrayGuid{1}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_tray_entry(table, c.r), c.found) << c.what;
}

TEST(TrayEntries, ApplyingRecords) {
  // One entry goes through all the calls below, so each step starts from what the last one left
  // and their order matters.
  TrayEntry e;
  apply_icon_data(e,
                  {.hwnd = 1,
                   .uid = 2,
                   .flags = kNIF_MESSAGE | kNIF_STATE,
                   .callback = 0x3ff,
                   .state = 1,
                   .state_mask = 1},
                  0, 0);
  EXPECT_EQ(e.callback, 0u) << "below WM_USER";
  EXPECT_EQ(e.state, 1u);
  EXPECT_FALSE(e.attn);
  // The state mask picks the bit to change, and the bit goes from 1 to 0 here. This record names
  // no window, which is why the entry's window becomes 0 afterwards.
  apply_icon_data(e, {.flags = kNIF_STATE | kNIF_TIP, .tip = "t", .state = 0, .state_mask = 1}, 0, 0);
  EXPECT_TRUE(e.attn) << "shown again";
  EXPECT_EQ(e.hwnd, 0u) << "window and uid always from the record";
  // Reset by hand, so that the next check can only pass if the balloon itself sets it again.
  e.attn = false;
  apply_icon_data(e, {.flags = kNIF_INFO, .info = true}, 0, 0);
  EXPECT_TRUE(e.attn) << "a balloon";
  apply_icon_data(e, {.flags = 0}, 0, 0);
  EXPECT_TRUE(e.attn) << "nothing here clears it";
}

TEST(TrayEntries, Keys) {
  EXPECT_EQ(tray_key(std::nullopt, 0x1a03f2, 1), "1a03f2:1");
  // With a guid the window and uid play no part in the key. The 16 bytes are written in array
  // order, two digits each: ab, 01, then fourteen times 00.
  EXPECT_EQ(tray_key(TrayGuid{0xab, 0x01}, 5, 1), "ab010000000000000000000000000000");
  // The 32 bits are taken as a signed number, so a handle with the top bit set comes out negative.
  EXPECT_EQ(tray_hwnd(0xFFFFFFFEu), -2);
}

TEST(TrayEntries, SipHash13MatchesKnownValues) {
  // Values of SipHash-1-3 with zero keys (as Python 3.11's bytes hash with PYTHONHASHSEED=0).
  const auto bytes = [](std::string_view s) {
    return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  // SipHash takes eight bytes at a time, and the three inputs cover the cases: 1 byte is only a
  // tail, 8 are one full word with no tail, and 22 are two words and a tail of 6.
  EXPECT_EQ(siphash13(bytes("a")), 4644417185603328019ULL);
  EXPECT_EQ(siphash13(bytes("abcdefgh")), 4574395652268504554ULL);
  EXPECT_EQ(siphash13(bytes("hello world, tray icon")), 3790289675628071378ULL);
  const std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G'};
  // The icon key hashes the length first, as eight bytes with the low one in front, then the bytes
  // themselves. It keeps the low 32 bits and sets the lowest, so a key is never 0.
  std::vector<std::uint8_t> prefixed{4, 0, 0, 0, 0, 0, 0, 0};
  prefixed.insert(prefixed.end(), png.begin(), png.end());
  EXPECT_EQ(icon_key_of(png), static_cast<std::uint32_t>(siphash13(prefixed)) | 1u);
}

TEST(TrayNames, FromTheFileName) {
  // Underscores, hyphens and blanks part the words, and a run of them counts once. Only the first
  // letter of a word is raised, so SHOUT stays as it is, and é shows that this reaches past ASCII.
  // The endings .exe and .EXE are removed but .Exe is not: its dot becomes a blank, which gives
  // "Mixed Exe".
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Tools\\my_app-beta.exe", "My App Beta"},
      {"notepad++.exe", "Notepad++"},
      {"C:/x/SHOUT.EXE", "SHOUT"},
      {"C:\\x\\mixed.Exe", "Mixed Exe"},
      {".exe", ""},
      {"C:\\x\\évian  __ app.exe", "Évian App"},
      {"", ""},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(name_from_exe_path(path), name) << path;
}

TEST(TrayNames, FromTheVersionResource) {
  using platform::standin::set_version_resource;
  // The resources are shared by the whole process, so they are cleared before and after to keep
  // tests apart.
  platform::standin::clear_version_resources();
  // Each pair is a language and a code page, and together they name the string table: 0x0407 and
  // 0x04b0 give "040704b0". The second file lists no pair, so its text is found only through a
  // fallback table.
  set_version_resource("C:\\a.exe",
                       {{{0x0407, 0x04b0}}, {{"040704b0", " Deutsch "}, {"040904b0", "English"}}});
  set_version_resource("C:\\b.exe", {{}, {{"040904e4", "Western"}}});
  set_version_resource("C:\\c.exe", {{{0x0407, 0x04b0}}, {{"040704b0", " \t "}}});
  EXPECT_EQ(exe_file_description("C:\\a.exe"), "Deutsch") << "the file's own languages first";
  EXPECT_EQ(exe_file_description("C:\\b.exe"), "Western");
  EXPECT_EQ(exe_file_description("C:\\c.exe"), std::nullopt) << "only blanks";
  EXPECT_EQ(exe_file_description("C:\\none.exe"), std::nullopt);
  platform::standin::clear_version_resources();
}

}  // namespace
}  // namespace velmoth
