// Pictures for the pages: shell icons of paths and extensions, the icons windows announce, and
// the user's own icons in the data folder. Every picture is checked by decoding it.
#include "apps/app_icons.hpp"

#include <gtest/gtest.h>

#include "apps_fixture.hpp"
#include "platform/message.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/shell_image_control.hpp"
#include "platform/window.hpp"
#include "support/picture_files.hpp"

namespace velmoth {
namespace {

namespace control = platform::desk::control;
using test::error_of;

// Checks the pictures the icon commands answer and the storing of the user's own icons. Replies go
// through bytes_of, which turns anything but a byte reply into an empty string, and then through
// square_side, which decodes them, so an error shows up as side 0. Shell pictures and windows are
// scripted on the simulated desktop before a command is called, while custom icons are followed
// from the set command through the file on disk to the get and clear commands.
std::string bytes_of(const Reply& r) {
  const auto* b = std::get_if<Bytes>(&r);
  return b ? std::string(b->begin(), b->end()) : std::string();
}

// The side of the square picture a reply holds; 0 when it holds none.
std::uint32_t square_side(const Reply& r) {
  const auto picture = test::read_png(bytes_of(r));
  // A picture that is not square counts as none, so one comparison with the expected side covers
  // decoding, shape and size together.
  if (!picture || picture->w != picture->h) return 0;
  return picture->w;
}

class AppIconsTest : public test::AppsTest {
 protected:
  // The base class has already made the machine folder and installed the commands when this runs,
  // so the simulated desktop can be placed inside that folder and starts empty for each test.
  AppIconsTest() {
    control::set_machine_dir(machine.host("machine"));
    control::reset();
  }
};

TEST(IconExtension, OnlyAsciiLettersAndDigitsUpToSixteenAreKept) {
  EXPECT_EQ(clean_extension(".PDF"), "PDF");
  EXPECT_EQ(clean_extension("tar.gz"), "targz");
  EXPECT_EQ(clean_extension("..."), "");
  // Twenty characters go in and the first sixteen come out, ten letters and six digits.
  EXPECT_EQ(clean_extension("abcdefghij0123456789"), "abcdefghij012345");
  // The two UTF-8 bytes of the umlaut are dropped along with the separators and the quote, so none
  // of them can reach a file name or a path.
  EXPECT_EQ(clean_extension("ü/x\\y\"z"), "xyz");
}

TEST_F(AppIconsTest, PathAndExtensionIconsArePngsOfTheirSizes) {
  make_file(machine.win("notes.txt"), "hello");
  EXPECT_EQ(square_side(call("icon", {{"path", machine.win("notes.txt")}})), 96u);
  EXPECT_EQ(square_side(call("icon", {{"path", machine.win("")}})), 96u);  // a folder
  // The shell may answer a bigger picture; the PNG then has its size.
  platform::standin::set_shell_item_picture("C:\\Apps\\Big.exe",
                                            {128, 128, std::vector<std::uint8_t>(128 * 128 * 4, 255)});
  EXPECT_EQ(square_side(call("icon", {{"path", "C:\\Apps\\Big.exe"}})), 128u);
  // A path that does not exist is an error and gets no generic picture, unlike an unknown
  // extension below.
  EXPECT_EQ(error_of(call("icon", {{"path", machine.win("missing.txt")}})), "no icon");

  // The second and fourth of these clean down to an empty extension, which still gets a picture.
  for (const char* ext : {"pdf", "...", "abcdefghij0123456789", ""})
    EXPECT_EQ(square_side(call("icon_ext", {{"ext", ext}})), 32u) << ext;
  // The dot and the exclamation mark are cleaned away first, so both requests are for PDF and must
  // give identical bytes.
  EXPECT_EQ(bytes_of(call("icon_ext", {{"ext", ".PDF!"}})), bytes_of(call("icon_ext", {{"ext", "PDF"}})));
}

TEST_F(AppIconsTest, AWindowAnnouncesItsProgramsIconAndAHungOneGivesNone) {
  control::FakeWindow w;
  w.exe = "C:\\Apps\\Viewer\\viewer.exe";
  // The program's picture is 48 pixels a side while the reply expected below is 64, so a window's
  // icon comes in a size of its own and does not take over the source's size.
  platform::standin::set_shell_item_picture(w.exe, {48, 48, std::vector<std::uint8_t>(48 * 48 * 4, 200)});
  const platform::Hwnd hwnd = control::open_window(w);
  EXPECT_EQ(square_side(call("window_icon", {{"hwnd", hwnd}})), 64u);

  // The window still exists but its program no longer answers. The command must report that there
  // is no icon and must not wait for it, and an unknown handle gives the same error.
  control::hang_program(platform::get_window_thread_process_id(hwnd).process_id, true);
  EXPECT_EQ(error_of(call("window_icon", {{"hwnd", hwnd}})), "no icon");
  EXPECT_EQ(error_of(call("window_icon", {{"hwnd", 0x7777}})), "no icon");
}

TEST_F(AppIconsTest, CustomIconsAreStoredByTheirLowerCasedKey) {
  const std::string png = test::png_file(test::make_picture(8, 8, [](std::uint32_t, std::uint32_t) {
    return test::Rgb{10, 20, 30};
  }));
  // The command takes the picture as a JSON array of numbers. Going through unsigned char keeps
  // high bytes positive: the first byte of a PNG is 137 and would become -119 where char is
  // signed.
  auto as_array = [](const std::string& bytes) {
    Json a = Json::array();
    for (unsigned char c : bytes) a.push_back(c);
    return a;
  };
  EXPECT_EQ(test::json_of(call("icon_custom_set", {{"key", "C:\\Apps\\Tool.exe"}, {"png", as_array(png)}})),
            nullptr);
  EXPECT_EQ(bytes_of(call("icon_custom_get", {{"key", "c:\\apps\\tool.exe"}})), png);
  // The icon was set under a mixed-case key, yet its file is named after the lower-cased one.
  EXPECT_TRUE(test::host_exists(data("icons/" + custom_icon_name("c:\\apps\\tool.exe") + ".png")));
  // Fixed values pin the naming. If it changed, icons already stored would no longer be found
  // under their keys.
  EXPECT_EQ(custom_icon_name(""), "cbf29ce484222325");
  EXPECT_EQ(custom_icon_name("a"), "af63dc4c8601ec8c");

  // Exactly 1,048,576 bytes, zeros except for the eight-byte PNG signature at the front. It is
  // accepted, so storing checks the signature and the size but does not decode the picture.
  std::string exact(std::size_t{1} << 20, '\0');
  std::copy(png.begin(), png.begin() + 8, exact.begin());
  const std::string jpeg = test::jpeg_file(test::make_picture(8, 8, [](std::uint32_t, std::uint32_t) {
    return test::Rgb{1, 2, 3};
  }));
  struct Case {
    std::string key, bytes;
    bool stored;
  };
  // The limit is inclusive, so one byte more is refused. A real PNG cut to 24 bytes is refused
  // despite its good signature, and an empty key gets the same error although its picture is
  // sound.
  const Case cases[] = {
      {"big", exact, true},  {"bigger", exact + "x", false},
      {"jpeg", jpeg, false}, {"short", png.substr(0, 24), false},
      {"", png, false},
  };
  for (const auto& c : cases) {
    const Reply r = call("icon_custom_set", {{"key", c.key}, {"png", as_array(c.bytes)}});
    if (c.stored)
      EXPECT_EQ(test::json_of(r), nullptr) << c.key;
    else
      EXPECT_EQ(error_of(r), "not a png") << c.key;
  }

  // Clearing lower-cases the key as well, so this third spelling removes the icon stored above.
  EXPECT_EQ(test::json_of(call("icon_custom_clear", {{"key", "C:\\APPS\\TOOL.EXE"}})), nullptr);
  // Any error will do here; the check is just that the get no longer succeeds.
  EXPECT_NE(error_of(call("icon_custom_get", {{"key", "c:\\apps\\tool.exe"}})), "<not an error>");
  // Clearing a key that has no icon counts as success, so a caller need not ask first.
  EXPECT_EQ(test::json_of(call("icon_custom_clear", {{"key", "never set"}})), nullptr);
}

}  // namespace
}  // namespace velmoth
