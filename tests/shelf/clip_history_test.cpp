// The clipboard history as programs and the vask meet it: copies seen by the watcher, what it
// keeps out, the store's limits and failed saves, the commands and the `clip` event, and
// pictures copied in a browser landing on the shelf.
#include <filesystem>
#include <fstream>

#include "base/png.hpp"
#include "base/text.hpp"
#include "platform/clipboard.hpp"
#include "platform/standin/clipboard_control.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/files_control.hpp"
#include "platform/standin/locale_control.hpp"
#include "shelf/clip_commands.hpp"
#include "shelf/clip_formats.hpp"
#include "shelf/clip_store.hpp"
#include "shelf/clip_watch.hpp"
#include "shelf/copied_picture.hpp"
#include "shelf_fixture.hpp"

namespace velmoth::test {
namespace {

namespace control = platform::desk::control;
using Formats = std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>;

// One program that is not a browser and one that is: pictures go to the shelf only when the second
// kind copies them.
constexpr const char* kNotepadExe = "C:\\Windows\\System32\\notepad.exe";
constexpr const char* kChrome = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";

// The bytes of a Unicode text as the clipboard holds them: low byte first, with a zero unit at the
// end. "hi" gives 68 00 69 00 00 00.
std::vector<std::uint8_t> utf16z(const std::string& text) {
  std::vector<std::uint8_t> out;
  for (const char16_t u : to_utf16(text)) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  out.insert(out.end(), {0, 0});
  return out;
}
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// A PNG of w x h whose pixels are all `shade`.
std::vector<std::uint8_t> png(std::uint32_t w, std::uint32_t h, std::uint8_t shade = 90) {
  // The width is widened first so that the product is computed in size_t and not in 32 bits.
  return encode_png_rgb(std::vector<std::uint8_t>(std::size_t{w} * h * 3, shade), w, h);
}

class ClipHistoryTest : public ShelfTest {
 protected:
  ClipHistoryTest() {
    control::set_machine_dir(machine.host("machine"));
    control::reset();
    platform::standin::reset_clipboard();
    change_handlers([](CommandHandlers& h) {
      // The shelf commands hand their longer work to this runner, which starts a detached thread
      // and reports success. Nothing joins that thread.
      shelf::install_shelf_commands(h, {[](std::function<void()> work) {
                                      std::thread(std::move(work)).detach();
                                      return true;
                                    }});
      shelf::install_clip_commands(h);
    });
    shelf::install_clipboard_hooks(*services, nullptr);
    // The history is switched on for every test here; CopiedPictureTest switches it off again for
    // its own.
    services->prefs.set(Pref::clipHistory, true);
  }

  // `exe` (a window of it) puts `formats` on the clipboard; then one watcher pass.
  void copy(const std::string& exe, const Formats& formats) {
    control::FakeWindow w;
    w.exe = exe;
    // The clipboard is set in the name of a window of that program, since the watcher judges a
    // copy by who made it. Each copy opens a new window.
    platform::standin::set_clipboard_from_window(control::open_window(w), exe, formats);
    shelf::clip_watch_pass(*services);
  }
  void copy_text(const std::string& text, const std::string& exe = kNotepadExe) {
    copy(exe, {{platform::kCF_UNICODETEXT, utf16z(text)}});
  }
  // Named formats have no fixed number. Registering a name again gives the number it already has,
  // so the tests and the watcher agree on it.
  std::uint32_t reg(std::string_view name) { return platform::register_clipboard_format(name); }

  Json list() { return json_of(call("clip_list", Json::object(), "top")); }
  std::string dir_host(const std::string& rel = "") {
    return data("clipboard") + (rel.empty() ? "" : "/" + rel);
  }
  std::string log() { return read_host(data("velmoth.log")); }
  std::vector<std::string> clip_files() {
    std::vector<std::string> names;
    // Before the first save there is no folder, and that counts as no files.
    if (!std::filesystem::exists(dir_host())) return names;
    for (const auto& e : std::filesystem::directory_iterator(dir_host()))
      names.push_back(e.path().filename());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::uint8_t> clipboard_bytes(std::uint32_t format) {
    for (const auto& f : platform::standin::clipboard_contents().formats)
      if (f.format == format) return f.bytes;
    // An absent format and one without bytes both come back empty.
    return {};
  }
};

TEST_F(ClipHistoryTest, SameTextTwiceIsOneEntrySealedForThisAccountOnly) {
  copy_text("hello");
  copy_text("other");
  // Copying an old text again moves its entry to the front instead of adding one: three copies
  // leave two entries. Each copy still sends an event, and the event carries the whole list.
  copy_text("hello");
  Json l = list();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0]["preview"], "hello");
  EXPECT_GT(l[0]["added"].get<std::int64_t>(), 0);
  EXPECT_EQ(top_events("clip").size(), 3u);
  EXPECT_EQ(top_events("clip").back().payload, l);
  const std::string sealed = read_host(dir_host("index.bin"));
  EXPECT_FALSE(parse_json(sealed)) << "index.bin is not readable as it lies";
  EXPECT_EQ(sealed.find("hello"), std::string::npos);

  // Another account of the same machine, with the same data folder.
  std::ofstream(machine.host("machine/session-user"), std::ios::trunc) << "someone-else";
  EXPECT_EQ(list(), Json::array());
  EXPECT_FALSE(std::filesystem::exists(dir_host()));
  // An index this account cannot open is treated like a damaged one: the folder is moved aside
  // whole, not deleted, and the history starts empty.
  EXPECT_TRUE(std::filesystem::exists(data("clipboard.bad/index.bin")));
  EXPECT_NE(log().find("clipboard history: damaged, started fresh"), std::string::npos);
}

TEST_F(ClipHistoryTest, WhatProgramsKeepOutIsNotRecorded) {
  // The history formats hold a 32-bit number, lowest byte first.
  const std::vector<std::uint8_t> zero{0, 0, 0, 0}, one{1, 0, 0, 0};
  const auto text = utf16z("secret");
  struct Case {
    Formats formats;
    const char* why;
  } cases[] = {
      {{{platform::kCF_UNICODETEXT, text}, {reg("ExcludeClipboardContentFromMonitorProcessing"), {1}}},
       "exclude"},
      {{{platform::kCF_UNICODETEXT, text}, {reg("Clipboard Viewer Ignore"), {1}}}, "viewer ignore"},
      {{{platform::kCF_UNICODETEXT, text}, {reg("CanIncludeInClipboardHistory"), zero}}, "no history"},
      {{{platform::kCF_UNICODETEXT, text}, {reg("CanUploadToCloudClipboard"), zero}}, "no cloud"},
      {{{platform::kCF_UNICODETEXT, text}, {platform::kCF_HDROP, platform::drop_files_bytes({"C:\\a.txt"})}},
       "copied files"},
      {{{platform::kCF_UNICODETEXT, utf16z(" \r\n\t ")}}, "blank text"},
  };
  for (const auto& c : cases) copy(kNotepadExe, c.formats);
  EXPECT_EQ(list(), Json::array());
  EXPECT_TRUE(top_events("clip").empty());
  // Not even the folder is made, so a copy that is kept out leaves no trace on disk.
  EXPECT_FALSE(std::filesystem::exists(dir_host()));

  // A 1 in the history formats lets the text through.
  copy(kNotepadExe, {{platform::kCF_UNICODETEXT, text}, {reg("CanIncludeInClipboardHistory"), one}});
  EXPECT_EQ(list().size(), 1u);
}

TEST_F(ClipHistoryTest, ABitmapOnlyCopyIsAPictureAndCopiesBackAsA24BitDib) {
  control::FakeWindow w;
  w.exe = "C:\\Program Files\\Paint\\paint.exe";
  const platform::Hwnd paint = control::open_window(w);
  // Paint offers a 3 x 2 bitmap only; the DIB is the system's.
  std::vector<std::uint8_t> bgra(3 * 2 * 4, 0);
  // The pixels are given top row first, so the reds are 0, 40, 80 above and 120, 160, 200 below.
  // The checks of the DIB further down rest on these values.
  for (std::size_t i = 0; i < 6; ++i)
    bgra[i * 4 + 2] = static_cast<std::uint8_t>(40 * i);  // red = 40 * index
  // The clipboard must be opened before it can be changed, and emptying it is what makes the paint
  // window its owner. Data set before that would be thrown away.
  ASSERT_TRUE(platform::open_clipboard(paint));
  ASSERT_TRUE(platform::empty_clipboard());
  ASSERT_NE(platform::set_clipboard_data(platform::kCF_BITMAP, platform::create_bitmap(3, 2, bgra)), 0);
  ASSERT_TRUE(platform::close_clipboard());
  shelf::clip_watch_pass(*services);

  Json l = list();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0]["kind"], "image");
  EXPECT_EQ(std::pair(l[0]["w"].get<int>(), l[0]["h"].get<int>()), std::pair(3, 2));
  const std::string id = l[0]["id"];
  // A picture entry has two files beside the index, the picture and its thumbnail, both named by
  // the entry's id.
  EXPECT_EQ(clip_files(), (std::vector<std::string>{id + ".bin", id + ".t.bin", "index.bin"}));
  const auto thumb = call("clip_thumb", {{"id", id}});
  ASSERT_TRUE(std::holds_alternative<Bytes>(thumb));
  const auto thumb_png = std::get<Bytes>(thumb);
  EXPECT_TRUE(shelf::decode_rgb_png(std::string(thumb_png.begin(), thumb_png.end())));

  // Counted before the copy back, so the check below covers both the command and the watcher's
  // next pass.
  const auto clips_before = top_events("clip").size();
  EXPECT_EQ(json_of(call("clip_copy", {{"id", id}})), true);
  const auto dib = clipboard_bytes(platform::kCF_DIB);
  ASSERT_EQ(dib.size(), 40u + 12u * 2u) << "24-bit rows of 3 pixels pad to 12 bytes";
  EXPECT_EQ(dib[14], 24);
  EXPECT_EQ(dib[8], 2) << "a positive height: stored bottom-up";
  EXPECT_EQ(dib[40 + 2], 120) << "the first stored row is the bottom one: its first pixel's red";
  // The second stored row is the top one, 12 bytes further on. Its second pixel has index 1, so
  // its red is 40.
  EXPECT_EQ(dib[40 + 12 + 3 + 2], 40);

  // The watcher's next pass sees the program's own copy and records nothing.
  shelf::clip_watch_pass(*services);
  EXPECT_EQ(top_events("clip").size(), clips_before);
  EXPECT_EQ(list(), l);
}

TEST_F(ClipHistoryTest, TextCopiesBackWholeAndPreviewsAreShort) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += "word\tword\n";  // 500 characters
  copy_text(text);
  Json l = list();
  ASSERT_EQ(l.size(), 1u);
  // The preview is cut at 160 characters and shows tabs and line ends as spaces. The stored text
  // keeps them, as the copy back shows.
  EXPECT_EQ(l[0]["preview"].get<std::string>().size(), 160u);
  EXPECT_EQ(l[0]["preview"].get<std::string>().substr(0, 10), "word word ");
  EXPECT_EQ(json_of(call("clip_copy", {{"id", l[0]["id"]}})), true);
  EXPECT_EQ(clipboard_bytes(platform::kCF_UNICODETEXT), utf16z(text));
  // An id that is not in the list answers false and not an error.
  EXPECT_EQ(json_of(call("clip_copy", {{"id", "9-9"}})), false);
  EXPECT_EQ(error_of(call("clip_thumb", {{"id", l[0]["id"]}})), "no picture");
}

TEST_F(ClipHistoryTest, TheLimitsDropTheOldestUnpinnedAndItsFiles) {
  // The oldest entry is a picture, then 100 texts.
  std::vector<std::uint8_t> dib(40 + 4 * 4, 0);
  // A 2 x 2 DIB at 32 bits: a 40-byte header and 16 bytes of black pixels. The values are small,
  // so setting the low byte of each field is enough.
  dib[0] = 40, dib[4] = 2, dib[8] = 2, dib[12] = 1, dib[14] = 32;
  copy(kNotepadExe, {{platform::kCF_DIB, dib}});
  const std::string oldest = list()[0]["id"];
  ASSERT_TRUE(std::filesystem::exists(dir_host(oldest + ".bin")));
  // With the picture these make 101 entries, one over the limit of 100, so one entry has to go.
  for (int i = 0; i < 100; ++i) copy_text("text " + std::to_string(i));
  Json l = list();
  ASSERT_EQ(l.size(), 100u);
  EXPECT_EQ(l[0]["preview"], "text 99");
  EXPECT_EQ(l[99]["preview"], "text 0");
  // Dropping an entry also removes its picture and thumbnail, which nothing in the index would
  // name any more.
  EXPECT_FALSE(std::filesystem::exists(dir_host(oldest + ".bin")));
  EXPECT_FALSE(std::filesystem::exists(dir_host(oldest + ".t.bin")));
}

TEST_F(ClipHistoryTest, AFailedSaveKeepsTheOldIndexAndEveryPicture) {
  std::vector<std::uint8_t> dib(40 + 4 * 4, 0);
  dib[0] = 40, dib[4] = 2, dib[8] = 2, dib[12] = 1, dib[14] = 32;
  copy(kNotepadExe, {{platform::kCF_DIB, dib}});
  copy_text("kept");
  const auto files = clip_files();
  const std::string index = read_host(dir_host("index.bin"));
  const std::string index_win = platform::to_windows_path(dir_host("index.bin"));

  // The index is replaced by renaming a finished file onto it, so a failure at that step leaves
  // the old index whole. The failure is armed for one rename only and has to be set again below.
  platform::standin::fail_next_rename_onto(index_win);
  // Changing one byte of the first pixel is enough to make this a new picture and not a repeat of
  // the stored one.
  dib[40] = 77;  // another picture
  copy(kNotepadExe, {{platform::kCF_DIB, dib}});
  EXPECT_EQ(clip_files(), files) << "the new picture's files are gone, the old ones stay";
  EXPECT_EQ(read_host(dir_host("index.bin")), index);
  EXPECT_NE(log().find("clipboard history: could not save"), std::string::npos);
  EXPECT_EQ(top_events("clip").size(), 3u) << "clip is sent after a failed save too";

  // clip_remove with a failing save answers its error and deletes nothing.
  const std::string picture = list()[1]["id"];
  platform::standin::fail_next_rename_onto(index_win);
  // The index must be saved before any file is deleted. In the other order, a failed save would
  // leave an index naming pictures that are gone.
  EXPECT_FALSE(error_of(call("clip_remove", {{"id", picture}})).empty());
  EXPECT_EQ(clip_files(), files);
  EXPECT_EQ(list().size(), 2u);
}

TEST_F(ClipHistoryTest, ClearKeepsThePinnedInOrderAndSwitchingOffRemovesAll) {
  for (const char* t : {"a", "b", "c", "d"}) copy_text(t);
  Json l = list();  // d c b a
  // Index 3 is "a" and index 1 is "c". "a" is pinned first, yet "c" comes first after the
  // clearing: the list keeps its order by time and not by pinning.
  EXPECT_EQ(json_of(call("clip_pin", {{"id", l[3]["id"]}, {"on", true}})), Json(nullptr));
  EXPECT_EQ(json_of(call("clip_pin", {{"id", l[1]["id"]}, {"on", true}})), Json(nullptr));
  // Pinning an unknown id answers null just like a known one, and the list is left as it was.
  EXPECT_EQ(json_of(call("clip_pin", {{"id", "9-9"}, {"on", true}})), Json(nullptr));
  EXPECT_EQ(json_of(call("clip_clear")), Json(nullptr));
  l = list();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0]["preview"], "c");
  EXPECT_EQ(l[1]["preview"], "a");
  EXPECT_EQ(top_events("clip").back().payload, l);

  // A folder set aside as damaged may hold old copies too, so switching the history off has to
  // remove it along with the live one.
  std::filesystem::create_directories(data("clipboard.bad"));
  EXPECT_EQ(json_of(call("set_prefs", {{"prefs", {{"clipHistory", false}}}})), Json(nullptr));
  EXPECT_EQ(top_events("clip").back().payload, Json::array());
  EXPECT_FALSE(std::filesystem::exists(dir_host()));
  EXPECT_FALSE(std::filesystem::exists(data("clipboard.bad")));
  // With the history off the answer is "off", whatever the id.
  EXPECT_EQ(error_of(call("clip_thumb", {{"id", "1-1"}})), "off");
  copy_text("while off");
  EXPECT_EQ(list(), Json::array());
}

class CopiedPictureTest : public ClipHistoryTest {
 protected:
  CopiedPictureTest() {
    // With the history off, the pictures reach the shelf by their own setting alone.
    services->prefs.set(Pref::clipHistory, false);
    services->prefs.set(Pref::copyShelf, true);
  }
  // The picture under the "PNG" format and, if given, the page's HTML as bare text. Without HTML
  // the picture gets a name made from the time.
  Formats browser_copy(const std::vector<std::uint8_t>& picture, const std::string& html = "") {
    Formats f{{reg("PNG"), picture}};
    if (!html.empty()) f.push_back({reg("HTML Format"), bytes_of(html)});
    return f;
  }
  std::vector<shelf::Item> items() { return shelf::shelf_scan(shelf::shelf_dir()); }
};

TEST_F(CopiedPictureTest, ABrowserPictureLandsOnTheShelfOnce) {
  const auto cat = png(4, 3);
  copy(kChrome, browser_copy(cat, R"(<html><img src="/path/Cat%20photo.JPG?w=300"></html>)"));
  auto held = items();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].name, "cat photo.png");
  EXPECT_EQ(held[0].from, std::optional<std::string>("copy"));
  // The file holds the copied bytes exactly; the picture is not encoded again.
  EXPECT_EQ(read_host(shelf_host(held[0].id + "/cat photo.png")), std::string(cat.begin(), cat.end()));
  ASSERT_EQ(top_events("shelf-saved").size(), 1u);
  EXPECT_EQ(top_events("shelf-saved")[0].payload, 1);

  // The repeat comes without its HTML, so it is known by the picture and not by the name. The
  // other two have shades of their own, so it is not repetition that keeps them out.
  copy(kChrome, browser_copy(cat));
  copy(kNotepadExe, browser_copy(png(4, 3, 1)));
  auto captioned = browser_copy(png(4, 3, 2));
  captioned.push_back({platform::kCF_UNICODETEXT, utf16z("a cat")});
  copy(kChrome, captioned);
  EXPECT_EQ(items().size(), 1u) << "a repeat, a program that is not a browser, a caption";

  auto blank = browser_copy(png(4, 3, 3));
  blank.push_back({platform::kCF_UNICODETEXT, utf16z("  ")});
  copy(kChrome, blank);
  EXPECT_EQ(items().size(), 2u) << "a blank text does not stop the picture";

  // Once the item is gone, the same picture comes again.
  shelf::shelf_delete_folder(shelf::shelf_dir(), held[0].id);
  copy(kChrome, browser_copy(cat));
  EXPECT_EQ(items().size(), 2u);
}

TEST_F(CopiedPictureTest, NamesByTimeTooLargeAndTheNewestTwentyKept) {
  platform::standin::set_user_time_format("HH:mm");
  copy(kChrome, browser_copy(png(2, 2), R"(<img src="data:image/png;base64,AAAA">)"));
  ASSERT_EQ(items().size(), 1u);
  const std::string name = items()[0].name;
  const std::string first = items()[0].id;
  // "Copied picture " is 15 characters, the time 5 and ".png" 4, which makes 24. The dot in the
  // time follows two digits of the hour, at index 17.
  EXPECT_TRUE(name.starts_with("Copied picture ") && name.ends_with(".png") && name.size() == 24u &&
              name[17] == '.')
      << name;

  // 20,000 x 100 as a PNG header says it.
  auto big = png(2, 2, 5);
  // A PNG holds its width at bytes 16 to 19, highest byte first: 00 00 4E 20 is 20,000. The pixel
  // data is still that of a tiny picture, so the header alone decides the refusal.
  big[16] = 0, big[17] = 0, big[18] = 0x4E, big[19] = 0x20;
  copy(kChrome, browser_copy(big));
  EXPECT_NE(log().find("copied picture: too large"), std::string::npos);
  EXPECT_EQ(items().size(), 1u);

  // A pinned and a used copy stay; the oldest plain one goes when the 21st plain one comes.
  put_item("1-0", 10, 1, true);
  put_item("2-0", 10, 2, false, 3);
  // The items are marked as copies here, since only then could the limit on copies apply to them.
  // One is pinned and the other has been used, and either is enough to keep it.
  for (const auto& id : {"1-0", "2-0"}) {
    auto item = shelf::shelf_read_meta(shelf::item_folder(shelf::shelf_dir(), id)).value();
    item.from = "copy";
    ASSERT_TRUE(shelf::shelf_write_meta(shelf::item_folder(shelf::shelf_dir(), id), item));
  }
  // Shades 10 to 29 give 20 different pictures, so none is dropped as a repeat. With the first one
  // they make 21 plain copies, one more than are kept.
  for (std::uint8_t shade = 10; shade < 30; ++shade) copy(kChrome, browser_copy(png(2, 2, shade)));
  const auto left = items();
  std::size_t copies = 0;
  for (const auto& i : left) copies += i.from == std::optional<std::string>("copy");
  EXPECT_EQ(copies, 22u) << "20 plain copies, the pinned and the used one";
  // The later copies share the first one's name (the same minute): it is told by its id.
  EXPECT_TRUE(std::none_of(left.begin(), left.end(), [&](const shelf::Item& i) { return i.id == first; }))
      << "the oldest plain copy went";
}

}  // namespace
}  // namespace velmoth::test
