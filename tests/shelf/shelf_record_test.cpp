// The item record's text, its lenient reader, ids, ends and the safe file name.
#include "shelf/shelf_record.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fuzz/shelf_record_property.hpp"

namespace velmoth::shelf {
namespace {

// Checks the record and naming functions on plain values, without the shelf fixture or a shelf
// folder. An Item goes through shelf_meta_text and back through shelf_parse_meta, and tables of
// inputs pin down what the reader, the id check and the safe name accept or change. The last test
// runs the fuzz target's property over its seed files, so the same promises are kept on cut and
// damaged text.
TEST(ShelfRecordTest, TheRecordIsWrittenCompactInKeyOrderAndReadsBack) {
  Item item{"ff-0", "a \"b\".txt", 12, 255, false, std::nullopt, std::nullopt};
  // The two unset optionals differ in the text: used is written as null, while from is left out
  // until it has a value.
  EXPECT_EQ(shelf_meta_text(item),
            R"({"id":"ff-0","name":"a \"b\".txt","size":12,"added":255,"pinned":false,"used":null})");
  item.pinned = true;
  item.used = 1000;
  item.from = "copy";
  EXPECT_EQ(
      shelf_meta_text(item),
      R"({"id":"ff-0","name":"a \"b\".txt","size":12,"added":255,"pinned":true,"used":1000,"from":"copy"})");
  EXPECT_EQ(shelf_parse_meta(shelf_meta_text(item)), item);
}

TEST(ShelfRecordTest, TheReaderTakesAnyKeyOrderOrTheArrayAndRefusesWhatIsNotARecord) {
  // added may be negative, as -3 here, but a negative size makes the record unreadable.
  const Item plain{"a-1", "x.png", 5, -3, false, std::nullopt, std::nullopt};
  struct Case {
    const char* text;
    std::optional<Item> read;
  };
  // id, name, size and added are required; pinned, used and from fall back to false and unset. A
  // key the reader does not know is passed over, but a known key of the wrong type, such as pinned
  // as 1, refuses the whole record. The array form lists its seven values in the order of the
  // written keys.
  const Case cases[] = {
      {R"({"added":-3,"size":5,"name":"x.png","id":"a-1","other":[1]})", plain},
      {R"({"id":"a-1","name":"x.png","size":5,"added":-3,"used":null})", plain},
      {R"(["a-1","x.png",5,-3,true,7,"copy"])", Item{"a-1", "x.png", 5, -3, true, 7, "copy"}},
      {R"(["a-1","x.png",5,-3,false,null,null])", plain},
      {R"({"id":"a-1","name":"x.png","size":5})", std::nullopt},              // no added
      {R"({"id":"a-1","name":"x.png","size":-5,"added":1})", std::nullopt},   // negative size
      {R"({"id":"a-1","name":"x.png","size":5,"added":1.5})", std::nullopt},  // not whole
      {R"({"id":"a-1","name":"x.png","size":5,"added":1,"pinned":1})", std::nullopt},
      {R"({"id":1,"name":"x.png","size":5,"added":1})", std::nullopt},
      {R"(["a-1","x.png",5,-3,false,null])", std::nullopt},  // six values
      {R"("a-1")", std::nullopt},
      {"", std::nullopt},
      {"{", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(shelf_parse_meta(c.text), c.read) << c.text;
}

TEST(ShelfRecordTest, IdsAreShortHexWithDashes) {
  // The first number is written in hex and the second follows the dash: 255 and 0 give ff-0.
  EXPECT_EQ(make_shelf_id(255, 0), "ff-0");
  EXPECT_EQ(make_shelf_id(255, 1), "ff-1");
  // The longest id taken here has 38 characters; the one of 40 below is refused.
  for (const char* ok : {"ff-0", "ABC", "-", "0123456789abcdefABCDEF-0123456789abcde"})
    EXPECT_TRUE(is_valid_shelf_id(ok)) << ok;
  // Separators and dots are refused, so an id cannot lead out of the shelf, and a folder ending in
  // .part is not taken for an item.
  for (const char* bad :
       {"", "0123456789abcdefABCDEF-0123456789abcdef0", "..", "ff-g", "a\\b", "a/b", "ff.part"})
    EXPECT_FALSE(is_valid_shelf_id(bad)) << bad;
}

TEST(ShelfRecordTest, AnItemEndsTenHoursAfterItWasAddedOrFiveMinutesAfterUse) {
  const std::int64_t t = 1'000'000'000'000;
  EXPECT_EQ(ends(Item{"a", "n", 1, t, false, std::nullopt, {}}), t + 36'000'000);
  // Use shortens the life: t + 1000 plus five minutes (300,000 ms) is t + 301,000, well before the
  // ten hours.
  EXPECT_EQ(ends(Item{"a", "n", 1, t, false, t + 1000, {}}), t + 301'000);
  // The earlier end wins. Used at the tenth hour, the item would last until t + 36,300,000, but
  // the limit from adding stays.
  EXPECT_EQ(ends(Item{"a", "n", 1, t, false, t + 36'000'000, {}}), t + 36'000'000);
  // A pinned item has no end, even after use.
  EXPECT_EQ(ends(Item{"a", "n", 1, 0, true, 5, {}}), std::nullopt);
  // Use hides an item at once, before its end comes, unless it is pinned.
  EXPECT_TRUE(is_visible(Item{"a", "n", 1, t, true, t, {}}));
  EXPECT_FALSE(is_visible(Item{"a", "n", 1, t, false, t, {}}));
}

TEST(ShelfRecordTest, SafeNames) {
  const std::string a200(200, 'a');
  const std::string a121_tgz = std::string(114, 'a') + ".tar.gz";  // 121 characters
  struct Case {
    std::string given, held;
  };
  // A name is reduced to its last path part, cleaned, trimmed and cut to 120 bytes. The cut spares
  // a short extension: 200 letters and .jpeg become 115 + 5. With .tar.gz only .gz counts as the
  // extension, so the one byte too many comes off .tar. In the NUL case the stem is cut to NUL and
  // 113 spaces, the spaces are trimmed, and the device name appears only then, so that check has
  // to follow the cut.
  const Case cases[] = {
      {"C:\\Users\\a\\My:Report?.pdf", "My_Report_.pdf"},
      {"con.txt", "_con.txt"},
      {"Aux .log", "_Aux .log"},
      {"LPT9", "_LPT9"},
      {"COM0.txt", "COM0.txt"},
      {"...", "file"},
      {"   ", "file"},
      {"C:\\folder\\", "file"},
      {"..", "file"},
      {".THUMB.PNG", "_.THUMB.PNG"},
      {".meta.json", "_.meta.json"},
      {"a\x01<b>|*.txt", "a__b___.txt"},
      {"  name.txt. . ", "name.txt"},
      {"caf\xC3\xA9\x7F.txt", "caf\xC3\xA9\x7F.txt"},
      {a200 + ".jpeg", std::string(115, 'a') + ".jpeg"},
      {a200 + ".abcdefghijklmnopq", std::string(120, 'a')},  // an 18-byte extension is cut too
      {std::string(120, 'b'), std::string(120, 'b')},
      {a121_tgz, std::string(114, 'a') + ".ta.gz"},
      // Cut to length, a name can become a device name or nothing at all.
      {"NUL" + std::string(117, ' ') + std::string(50, 'x') + ".txt", "_NUL.txt"},
      {std::string(150, '.') + std::string(30, 'z'), "file"},
  };
  for (const auto& c : cases) {
    const std::string held = shelf_safe_name(c.given);
    EXPECT_EQ(held, c.held) << c.given;
    // Whatever was given, the result must also pass the check for a bare file name.
    EXPECT_TRUE(is_bare_file_name(held)) << c.given;
  }
}

// The fuzz target's seeds, and every cut of them, keep the reader's and the name's promises.
TEST(ShelfRecordTest, TheFuzzSeedsKeepThePromises) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(VELMOTH_SOURCE_DIR) +
                                                               "/tests/fuzz/shelf_record_seeds")) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The bound is inclusive, so both the empty text and the whole seed are tried. The property
    // returns an empty string when nothing failed.
    for (std::size_t cut = 0; cut <= text.size(); ++cut)
      EXPECT_EQ(fuzz::shelf_record_property_failure(std::string_view(text).substr(0, cut)), "")
          << entry.path();
    ++files;
  }
  // Without this an empty seed folder would pass with nothing checked.
  EXPECT_GE(files, 6);
}

}  // namespace
}  // namespace velmoth::shelf
