// Jump lists: the file name of an app id, the DestList formats, and whole files written by the
// simulated shell's compound-file writer, sound and damaged.
#include "apps/jump_lists.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/jump_list_reader.hpp"
#include "base/text.hpp"
#include "fuzz/jump_list_property.hpp"
#include "platform/standin/compound_file_writer.hpp"
#include "platform/standin/desk/jump_list_control.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

namespace control = platform::desk::control;
using control::JumpDestination;

// Checks the reading of jump lists from the innermost layer outwards. The DestList tests hand raw
// stream bytes to parse_dest_list, the file tests wrap such bytes in a compound file for
// pinned_paths_from_file, and the rest store that file under the name made from an app id and ask
// jump_list_pinned for it. The bytes come from the simulated shell's writer, so the reader is
// tested against a separate implementation. Damage at any layer must give fewer paths or none,
// never a failure.
std::vector<std::uint8_t> file_bytes(const std::vector<std::uint8_t>& dest_list) {
  return *platform::standin::write_compound_file({{u"DestList", dest_list}});
}

TEST(JumpListFileName, IsTheCrcOfTheUpperCasedId) {
  // Three spellings of one id must lead to the same file, because the id is upper-cased before the
  // checksum is taken.
  for (const char* id :
       {"Microsoft.Windows.Explorer", "microsoft.windows.explorer", "MICROSOFT.WINDOWS.EXPLORER"})
    EXPECT_EQ(jump_list_file_name(id), "f01b4d95cf55d32a.automaticDestinations-ms") << id;
  // The simulated shell names its files the same way, also past ASCII and the BMP.
  for (const char* id : {"Vendor.Editor", "straße.app", "Äpfel!App", "x\xF0\x9F\x98\x80y", ""})
    EXPECT_EQ(jump_list_file_name(id), control::jump_list_file_name(id)) << id;
}

TEST(DestList, EveryFormatGivesItsPinsInPinOrder) {
  // The number is the pin position, and -1 marks an entry that is recent but not pinned. Two
  // entries share position 1, and they must keep the order in which they are stored, so b.txt
  // stays ahead of c.txt.
  const std::vector<JumpDestination> entries = {
      {u"C:\\b.txt", 1, {}}, {u"C:\\recent.txt", -1, {}}, {u"C:\\a.txt", 0, {}}, {u"C:\\c.txt", 1, {}}};
  const std::vector<PinnedDestination> expected = {{0, "C:\\a.txt"}, {1, "C:\\b.txt"}, {1, "C:\\c.txt"}};
  for (std::uint32_t version : {1u, 3u, 4u, 6u})
    EXPECT_EQ(parse_dest_list(control::dest_list_bytes(version, entries)), expected) << version;
  // Formats in between and beyond the known ones are refused as a whole, since their entries could
  // be laid out differently.
  for (std::uint32_t version : {0u, 2u, 5u, 7u})
    EXPECT_TRUE(parse_dest_list(control::dest_list_bytes(version, entries)).empty()) << version;
}

TEST(DestList, WalksBoundsAndTrailers) {
  const std::u16string lone = u"D:\\\xD800x.txt";  // an unpaired surrogate
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    std::vector<PinnedDestination> expected;
  };
  auto v6 = [](std::vector<JumpDestination> e) { return control::dest_list_bytes(6, e); };
  auto truncated = control::dest_list_bytes(3, {{u"C:\\a", 0, {}}, {u"C:\\bbbb", 1, {}}});
  truncated.resize(truncated.size() - 6);  // the second path runs past the end
  auto no_trailer = control::dest_list_bytes(6, {{u"C:\\a", 0, {}}});
  no_trailer.resize(no_trailer.size() - 2);  // fewer than 4 bytes after the path: size 0
  // Entries read before the damage are kept in these cases. The count in the header is just an
  // upper bound: with 9 counted and 2 present, both are returned. An unpaired surrogate cannot be
  // written as UTF-8 and turns into U+FFFD, the bytes EF BF BD.
  const Case cases[] = {
      {"a format-6 trailer of 10 bytes moves the next entry 14 past the path",
       v6({{u"C:\\a", 0, std::vector<std::uint8_t>(10, 0xEE)}, {u"C:\\b", 1, {}}}),
       {{0, "C:\\a"}, {1, "C:\\b"}}},
      {"more entries counted than present",
       control::dest_list_bytes(4, {{u"C:\\a", 0, {}}, {u"C:\\b", 1, {}}}, 9),
       {{0, "C:\\a"}, {1, "C:\\b"}}},
      {"a truncated entry ends the walk", truncated, {{0, "C:\\a"}}},
      {"a path ending the data without its trailer", no_trailer, {{0, "C:\\a"}}},
      {"no entries counted", control::dest_list_bytes(1, {{u"C:\\a", 0, {}}}, 0), {}},
      {"an unpaired surrogate", control::dest_list_bytes(1, {{lone, 0, {}}}), {{0, "D:\\\xEF\xBF\xBDx.txt"}}},
      {"fewer than 8 bytes", {1, 0, 0, 0, 1, 0}, {}},
      {"a header only", control::dest_list_bytes(1, {}, 3), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_dest_list(c.data), c.expected) << c.what;

  // A huge trailer size after the first entry: the walk stops instead of wrapping around.
  auto huge = control::dest_list_bytes(6, {{u"C:\\a", 0, {}}, {u"C:\\b", 1, {}}});
  // The offset of the first entry's trailer size: 32 + 130 + 8 = 170, the last term being the four
  // UTF-16 units of its path. Bytes 170 to 173 are then set to FF, which reads as 4,294,967,295.
  const std::size_t trailer = 32 + 130 + 2 * 4;
  for (int i = 0; i < 4; ++i) huge[trailer + i] = 0xFF;
  EXPECT_EQ(parse_dest_list(huge), (std::vector<PinnedDestination>{{0, "C:\\a"}}));
}

class JumpListFiles : public test::StandinTest {};

TEST_F(JumpListFiles, PinnedPathsOfDriveAndNetworkFormOnly) {
  // All seven are pinned, so whatever is missing from the result was dropped for its form. A path
  // needs a drive letter with a colon or two leading backslashes: C: passes, C does not, and
  // neither do shell names or web addresses.
  std::vector<JumpDestination> entries = {
      {u"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", 0, {}},
      {u"shell:Documents", 1, {}},
      {u"https://example.org/page", 2, {}},
      {u"\\\\server\\share\\plan.docx", 3, {}},
      {u"D:\\notes.txt", 4, {}},
      {u"C:", 5, {}},
      {u"C", 6, {}},
  };
  ASSERT_TRUE(control::write_jump_list("Vendor.Editor", control::dest_list_bytes(6, entries)));
  const std::vector<std::string> expected = {"\\\\server\\share\\plan.docx", "D:\\notes.txt", "C:"};
  // Asked for in lower case although it was written in mixed case, which works because the file
  // name does not depend on the case of the id.
  EXPECT_EQ(jump_list_pinned("vendor.editor"), expected);
  EXPECT_TRUE(jump_list_pinned("Vendor.Other").empty());

  // A list long enough to leave the mini stream (regular sectors) reads the same way.
  std::vector<JumpDestination> many;
  std::vector<std::string> many_expected;
  // The entries are stored in the reverse of their pin order: number 0 gets position 59 and number
  // 59 gets position 0. Inserting at the front builds the expected order, so reading without
  // sorting would fail.
  for (int i = 0; i < 60; ++i) {
    const std::string path = "C:\\Documents\\report number " + std::to_string(i) + ".txt";
    many.push_back({to_utf16(path), 59 - i, {}});
    many_expected.insert(many_expected.begin(), path);
  }
  const auto long_list = control::dest_list_bytes(3, many);
  // Compound files keep streams shorter than 4096 bytes in the mini stream. Without this check a
  // smaller entry layout could quietly turn this into a second test of the short case.
  ASSERT_GT(long_list.size(), 4096u);
  ASSERT_TRUE(control::write_jump_list("Vendor.Long", long_list));
  EXPECT_EQ(jump_list_pinned("Vendor.Long"), many_expected);
}

TEST_F(JumpListFiles, DamagedOrMissingFilesGiveNothing) {
  const auto good = file_bytes(control::dest_list_bytes(1, {{u"C:\\a.txt", 0, {}}}));
  // The undamaged file must read correctly first; otherwise the empty results below would prove
  // nothing about the damage.
  ASSERT_EQ(pinned_paths_from_file(good), std::vector<std::string>{"C:\\a.txt"});
  auto cut = good;
  cut.resize(good.size() / 2);
  auto bad_fat = good;
  // These four header bytes hold the number of the first FAT sector, which becomes 0x7F7F7F7F,
  // over two billion.
  for (std::size_t i = 76; i < 80; ++i) bad_fat[i] = 0x7F;  // the FAT sector lies far past the end
  const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
      {"no DestList stream", *platform::standin::write_compound_file({{u"Other", {1, 2, 3}}})},
      {"not a compound file", std::vector<std::uint8_t>(2048, 'x')},
      {"empty", {}},
      {"cut in half", cut},
      {"a FAT sector out of the file", bad_fat},
  };
  for (const auto& [what, bytes] : cases) EXPECT_TRUE(pinned_paths_from_file(bytes).empty()) << what;

  // No file, and a folder where the file would be.
  EXPECT_TRUE(jump_list_pinned("Nobody.App").empty());
  // Here the name exists but cannot be read as a file, a different failure from a missing one with
  // the same empty result.
  std::filesystem::create_directories(platform::to_host_path(jump_list_folder()) + "/" +
                                      jump_list_file_name("Folder.App"));
  EXPECT_TRUE(jump_list_pinned("Folder.App").empty());
}

TEST_F(JumpListFiles, FolderFollowsAppData) {
  EXPECT_EQ(jump_list_folder(),
            platform::get_env("APPDATA").value() + "\\Microsoft\\Windows\\Recent\\AutomaticDestinations");
  platform::unset_env("APPDATA");
  // Without APPDATA the path becomes relative and must not begin with a backslash, which would
  // make it point at the root of the current drive.
  EXPECT_EQ(recent_folder(), "Microsoft\\Windows\\Recent");
}

TEST(JumpListFuzzSeeds, HoldTheReadersProperties) {
  // Counted because an empty seed folder would let the loop pass without checking anything.
  int files = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(VELMOTH_SOURCE_DIR) + "/tests/fuzz/jump_list_seeds")) {
    // Binary mode keeps the bytes as they are; text mode may translate line endings and alter a
    // seed.
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses around the first argument are needed, or the line would be parsed as
    // the declaration of a function.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    // The property function answers with a description of what failed, so an empty string means
    // that the seed passed.
    EXPECT_EQ(fuzz::jump_list_property_failure(bytes), "") << entry.path();
    ++files;
  }
  EXPECT_GE(files, 4);
}

}  // namespace
}  // namespace velmoth
