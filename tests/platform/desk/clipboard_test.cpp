// The simulated desktop's clipboard and the shell's drag and drop, as programs use them.
#include "platform/clipboard.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "desk_fixture.hpp"
#include "platform/drag_drop.hpp"
#include "platform/standin/clipboard_control.hpp"
#include "platform/standin/drag_drop_control.hpp"

namespace velmoth::platform::desk {
namespace {

// The clipboard and the recorded drags are reset apart from the desk, so a test that looks at
// exact contents or counts starts from none.
class ClipboardTest : public DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    standin::reset_clipboard();
    standin::reset_drags();
  }
  void TearDown() override {
    standin::reset_clipboard();
    DeskTest::TearDown();
  }
  // The block is exactly as long as the bytes, with no terminator added: "hello" gives five bytes.
  // It is unlocked before it is handed on, and once set_clipboard_data accepts it, it belongs to
  // the clipboard.
  static Hglobal global_of(std::string_view bytes) {
    const Hglobal h = global_alloc(kGMEM_MOVEABLE, bytes.size());
    auto mem = global_lock(h);
    std::copy(bytes.begin(), bytes.end(), mem.begin());
    global_unlock(h);
    return h;
  }
  // Takes the whole block by its length, so a stray terminator would show up in the comparison.
  static std::string text_of(Hglobal h) {
    auto mem = global_lock(h);
    return std::string(mem.begin(), mem.end());
  }
};

TEST_F(ClipboardTest, OneOpenerAtATimeAndTheEmptierOwnsIt) {
  const Hwnd owner = open("C:\\Apps\\writer.exe", "Writer");
  const Hwnd listener = open("C:\\Apps\\history.exe", "History");
  ASSERT_TRUE(add_clipboard_format_listener(listener));
  // Taken before the first change, to compare with the number after closing.
  const auto sequence = get_clipboard_sequence_number();

  ASSERT_TRUE(open_clipboard(owner));
  EXPECT_TRUE(open_clipboard(owner));  // again on the same thread
  // The clipboard is held per thread, so the refusal has to be tried from another one. Waiting on
  // the future finishes that attempt before this thread goes on.
  std::async(std::launch::async, [] { EXPECT_FALSE(open_clipboard(0)); }).get();
  // Emptying makes the window given to open_clipboard the owner; opening alone does not.
  ASSERT_TRUE(empty_clipboard());
  EXPECT_EQ(get_clipboard_owner(), owner);
  const Hglobal text = global_of("hello");
  EXPECT_EQ(set_clipboard_data(kCF_TEXT, text), text);
  const std::uint32_t custom = register_clipboard_format("Writer Rich Text");
  // Registered formats start at 0xC000. Names are matched without regard to case, and the first
  // spelling is the one kept.
  EXPECT_GE(custom, 0xC000u);
  EXPECT_EQ(register_clipboard_format("writer rich TEXT"), custom);
  EXPECT_EQ(get_clipboard_format_name(custom), "Writer Rich Text");
  EXPECT_EQ(get_clipboard_format_name(kCF_TEXT), std::nullopt);
  EXPECT_NE(set_clipboard_data(custom, global_of("{rtf}")), 0);
  // Zero starts the walk, each format leads to the one set after it, and zero ends it: text,
  // custom, 0.
  EXPECT_EQ(enum_clipboard_formats(0), kCF_TEXT);
  EXPECT_EQ(enum_clipboard_formats(kCF_TEXT), custom);
  EXPECT_EQ(enum_clipboard_formats(custom), 0u);
  EXPECT_EQ(text_of(get_clipboard_data(kCF_TEXT)), "hello");
  EXPECT_EQ(get_clipboard_data(kCF_HDROP), 0);
  const auto updates = [] {
    std::vector<control::ForeignMessageView> out;
    for (const auto& m : control::foreign_messages())
      if (m.msg == kWM_CLIPBOARDUPDATE) out.push_back(m);
    return out;
  };
  EXPECT_TRUE(updates().empty()) << "listeners hear of it when it is closed";
  ASSERT_TRUE(close_clipboard());
  // Opening twice on one thread does not nest, so the single close above already released it.
  EXPECT_FALSE(close_clipboard());
  EXPECT_GT(get_clipboard_sequence_number(), sequence);
  EXPECT_EQ(get_clipboard_data(kCF_TEXT), 0) << "reading needs it open";

  const auto heard = updates();
  // One emptying and two formats set still make a single notice, because it is sent on closing.
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].hwnd, listener);
  EXPECT_EQ(heard[0].msg, kWM_CLIPBOARDUPDATE);

  // With the clipboard held elsewhere, both the plain call and the OLE one must report that they
  // cannot open it.
  standin::hold_clipboard_open(std::chrono::hours(1));
  EXPECT_FALSE(open_clipboard(owner));
  EXPECT_EQ(ole_set_clipboard(nullptr), kCLIPBRD_E_CANT_OPEN);
}

TEST_F(ClipboardTest, ABitmapAnswersAsADibAndTheReverse) {
  // 2 x 1 pixels: blue, then half-transparent red.
  const std::vector<std::uint8_t> bgra = {255, 0, 0, 255, 0, 0, 128, 128};
  const Hbitmap bitmap = create_bitmap(2, 1, bgra);
  ASSERT_NE(bitmap, 0);
  ASSERT_TRUE(open_clipboard(0));
  ASSERT_TRUE(empty_clipboard());
  ASSERT_EQ(set_clipboard_data(kCF_BITMAP, bitmap), bitmap);
  // The format made by conversion is listed after the one that was really set.
  EXPECT_EQ(enum_clipboard_formats(kCF_BITMAP), kCF_DIB);
  const Hglobal dib = get_clipboard_data(kCF_DIB);
  ASSERT_NE(dib, 0);
  const auto bytes = global_lock(dib);
  // A 40-byte header, then 2 x 1 pixels of 4 bytes each. The header's numbers are little-endian,
  // so for values this small the first byte of each field is enough to check.
  ASSERT_EQ(bytes.size(), 40u + 8u);
  EXPECT_EQ(bytes[4], 2);    // width
  EXPECT_EQ(bytes[8], 1);    // height (bottom-up)
  EXPECT_EQ(bytes[14], 32);  // bits per pixel
  // With a single row, bottom-up order leaves the pixel bytes as they were given.
  EXPECT_TRUE(std::equal(bgra.begin(), bgra.end(), bytes.begin() + 40));
  // Copied out now, because emptying the clipboard below frees the block these bytes lie in.
  const std::vector<std::uint8_t> header_and_pixels(bytes.begin(), bytes.end());

  ASSERT_TRUE(empty_clipboard());
  ASSERT_NE(
      set_clipboard_data(kCF_DIB, global_of(std::string(header_and_pixels.begin(), header_and_pixels.end()))),
      0);
  EXPECT_NE(get_clipboard_data(kCF_BITMAP), 0);
  close_clipboard();
  const auto seen = standin::clipboard_contents();
  ASSERT_EQ(seen.formats.size(), 2u);
  EXPECT_EQ(seen.formats[1].name, "CF_BITMAP");
  EXPECT_TRUE(seen.formats[1].synthesised);
}

TEST_F(ClipboardTest, ShellItemsGoOnTheClipboardAsAFileCopy) {
  // The second name holds an accented letter in UTF-8, so the comparison further down also proves
  // that such paths survive the round trip.
  const std::vector<std::string> paths = {"C:\\shelf\\1-0\\a.txt", "C:\\shelf\\2-0\\caf\xC3\xA9.png"};
  auto array = sh_create_shell_item_array_from_id_lists({ItemIdList{paths[0]}, ItemIdList{paths[1]}});
  ASSERT_TRUE(array);
  auto object = array->data_object();
  ASSERT_TRUE(object);
  EXPECT_EQ(ole_set_clipboard(*object), kS_OK);
  const auto seen = standin::clipboard_contents();
  ASSERT_EQ(seen.formats.size(), 2u);
  EXPECT_EQ(seen.formats[0].format, kCF_HDROP);
  EXPECT_EQ(drag_query_files(seen.formats[0].bytes), paths);
  EXPECT_EQ(seen.formats[1].name, "Shell IDList Array");
  EXPECT_EQ(seen.owner, 0);
  EXPECT_FALSE(sh_create_shell_item_array_from_id_lists({}));
  // Three bytes are too short for the header of a file list, which must give no answer rather than
  // an empty list.
  EXPECT_EQ(drag_query_files(std::vector<std::uint8_t>{1, 2, 3}), std::nullopt);
}

// sh_do_drag_drop does not return until the drag is answered, so it runs on its own thread while
// this one plays the person.
TEST_F(ClipboardTest, ADragWaitsForThePersonWhileTheThreadKeepsServing) {
  auto object = *sh_create_shell_item_array_from_id_lists({ItemIdList{"C:\\a.txt"}})->data_object();
  // A value that no answer here gives, so the check after the join proves that the call wrote the
  // effect.
  std::uint32_t effect = 99;
  std::promise<HResult> done;
  std::thread dragger(
      [&] { done.set_value(sh_do_drag_drop(0x42, object, kDROPEFFECT_COPY | kDROPEFFECT_MOVE, &effect)); });
  const auto waiting = standin::wait_for_drag();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->source, 0x42);
  EXPECT_EQ(waiting->paths, std::vector<std::string>{"C:\\a.txt"});
  EXPECT_TRUE(standin::answer_drag({kDROPEFFECT_COPY, "Explorer: Documents"}));
  EXPECT_EQ(done.get_future().get(), kDRAGDROP_S_DROP);
  dragger.join();
  EXPECT_EQ(effect, kDROPEFFECT_COPY);

  // The answer is laid down beforehand, so the next call can run on this thread without blocking.
  // Link is not among the allowed effects, which hold copy alone, so the drag counts as cancelled.
  standin::script_drag({kDROPEFFECT_LINK, "a target that only links"});  // not allowed: nothing taken
  EXPECT_EQ(sh_do_drag_drop(0x42, object, kDROPEFFECT_COPY, &effect), kDRAGDROP_S_CANCEL);
  EXPECT_EQ(effect, kDROPEFFECT_NONE);
  const auto seen = standin::drags_seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].answer->target, "Explorer: Documents");
}

}  // namespace
}  // namespace velmoth::platform::desk
