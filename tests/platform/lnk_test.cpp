// Shortcuts: our .lnk writer and reader, read_shortcut and app_from_shortcut, and damaged files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/com_workers.hpp"
#include "core/shortcuts.hpp"
#include "platform/shell_link.hpp"
#include "platform/standin/lnk_format.hpp"
#include "platform/wide_text.hpp"
#include "support/hostile_files.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using platform::to_utf16;

class ShortcutTest : public test::StandinTest {
 protected:
  // COM is initialised per thread, so this covers only the thread running the test body.
  void SetUp() override { platform::co_initialize_ex(platform::kCOINIT_APARTMENTTHREADED); }

  // Writes a shortcut with the shell link object and answers its Windows-form path.
  std::string make_link(const std::string& name, const std::string& target, const std::string& args,
                        const std::optional<platform::PropVariant>& aumid) {
    auto link = platform::ShellLink::create();
    EXPECT_TRUE(link.has_value());
    link->set_path(to_utf16(target));
    link->set_arguments(to_utf16(args));
    // The working directory and icon index 2 are the same for every link; the round-trip test
    // compares against these constants.
    link->set_working_directory(u"C:\\work");
    link->set_icon_location(to_utf16(target), 2);
    // With nullopt the property is never set, which differs from an empty text: that one is
    // written as a value.
    if (aumid) link->set_value(platform::PKEY_AppUserModel_ID, *aumid);
    const std::string path = machine.win(name);
    // The app id cases save to the same x.lnk in turn, so saving over an existing shortcut must
    // succeed too.
    EXPECT_EQ(link->save(path), platform::kS_OK);
    return path;
  }
  static platform::PropVariant text_value(std::u16string text) {
    // The last field carries the number of a kVT_UI4 value and stays 0 for text.
    return platform::PropVariant{platform::kVT_LPWSTR, std::move(text), 0};
  }
};

TEST_F(ShortcutTest, WrittenShortcutReadsBackPathArgumentsAndAppId) {
  // The quotes and the space inside them must come back unchanged, since arguments are one string
  // and not a list.
  const auto path = make_link("Editor.lnk", "C:\\Program Files\\Editor\\EDITOR.EXE", "--new-window \"a b\"",
                              text_value(u"Vendor.Editor_8wekyb3d8bbwe!App"));
  const ShortcutInfo info = read_shortcut(path);
  EXPECT_EQ(info.target, "C:\\Program Files\\Editor\\EDITOR.EXE");
  EXPECT_EQ(info.arguments, "--new-window \"a b\"");
  EXPECT_EQ(info.aumid, "Vendor.Editor_8wekyb3d8bbwe!App");

  // The other fields survive too, and a second object loads what the first saved.
  auto link = platform::ShellLink::create();
  ASSERT_EQ(link->load(path, platform::kSTGM_READ), platform::kS_OK);
  char16_t buffer[64];
  int index = 0;
  // The buffer starts uninitialised and is compared as a terminated string, so the getter has to
  // write the terminator: 7 units for the path and one more.
  link->get_working_directory(buffer);
  EXPECT_EQ(std::u16string(buffer), u"C:\\work");
  link->get_icon_location(buffer, &index);
  EXPECT_EQ(index, 2);

  // The name comes from the shortcut's file name, and path is the shortcut itself; the program it
  // starts is in exe.
  const AppEntry app = app_from_shortcut(path);
  EXPECT_EQ(app.name, "Editor");
  EXPECT_EQ(app.path, path);
  EXPECT_EQ(app.exe, "C:\\Program Files\\Editor\\EDITOR.EXE");  // upper-case extension kept
  EXPECT_EQ(app.aumid, "Vendor.Editor_8wekyb3d8bbwe!App");
  EXPECT_EQ(app.args, "--new-window \"a b\"");
  EXPECT_EQ(app.kind, "");
}

// A target that is not a program leaves exe empty. Only the last extension is dropped for the
// name, so Notes.v2.lnk gives Notes.v2.
TEST_F(ShortcutTest, ShortcutToDocumentHasNoExe) {
  const auto path = make_link("Notes.v2.lnk", "C:\\Users\\me\\notes.txt", "", std::nullopt);
  const AppEntry app = app_from_shortcut(path);
  EXPECT_EQ(app.name, "Notes.v2");
  EXPECT_EQ(app.exe, "");
  EXPECT_EQ(app.aumid, "");
  EXPECT_EQ(app.args, "");
}

TEST_F(ShortcutTest, AppIdCountsOnlyAsValidNonEmptyText) {
  struct Case {
    const char* what;
    platform::PropVariant value;
  };
  // Each value is stored but must read as no app id. In the last one 0xD800 opens a surrogate pair
  // and the x after it cannot complete it, so the text has no valid UTF-8 form.
  const Case cases[] = {
      {"number", platform::PropVariant{platform::kVT_UI4, u"", 7}},
      {"empty text", text_value(u"")},
      {"unpaired surrogate", text_value(std::u16string(u"App") + char16_t(0xD800) + u"x")},
  };
  for (const auto& c : cases) {
    const auto path = make_link("x.lnk", "C:\\x.exe", "", c.value);
    EXPECT_EQ(read_shortcut(path).aumid, "") << c.what;
    // A refused app id must not cost the other fields.
    EXPECT_EQ(read_shortcut(path).target, "C:\\x.exe") << c.what;
  }
}

TEST_F(ShortcutTest, NotAShortcutGivesEmptyFieldsButStillAName) {
  test::write_host(machine.host("Readme.lnk"), "this is plain text, not a shell link at all");
  const ShortcutInfo info = read_shortcut(machine.win("Readme.lnk"));
  EXPECT_EQ(info.target, "");
  EXPECT_EQ(info.arguments, "");
  EXPECT_EQ(info.aumid, "");
  // The name needs only the path, so it survives contents that cannot be parsed.
  EXPECT_EQ(app_from_shortcut(machine.win("Readme.lnk")).name, "Readme");
  EXPECT_EQ(read_shortcut(machine.win("missing.lnk")).target, "");
}

TEST_F(ShortcutTest, WhatIsNotAShortcutFileAnswersAtOnceAndALinkIsNeverWrittenThrough) {
  // A shortcut may be a link to a shortcut (followed), but only a regular file is read.
  make_link("Real.lnk", "C:\\Apps\\real.exe", "", std::nullopt);
  std::filesystem::create_symlink(machine.host("Real.lnk"), machine.host("Linked.lnk"));
  EXPECT_EQ(read_shortcut(machine.win("Linked.lnk")).target, "C:\\Apps\\real.exe");
  for (const auto& kind : test::kPlantedKinds) {
    SCOPED_TRACE(kind.name);
    test::plant(machine.host("Planted.lnk"), kind.what);
    auto link = platform::ShellLink::create();
    // Any result but kS_OK will do here. No timer runs, so a load that blocked on a planted file
    // would show as a hung test and not as a failed expectation.
    EXPECT_NE(link->load(machine.win("Planted.lnk"), platform::kSTGM_READ), platform::kS_OK);
    EXPECT_EQ(read_shortcut(machine.win("Planted.lnk")).target, "");
  }

  // Saving onto a dangling link fails rather than making the link's target elsewhere.
  std::filesystem::create_symlink(machine.host("elsewhere/made.lnk"), machine.host("Dangling.lnk"));
  auto link = platform::ShellLink::create();
  link->set_path(u"C:\\Apps\\real.exe");
  EXPECT_NE(link->save(machine.win("Dangling.lnk")), platform::kS_OK);
  EXPECT_FALSE(std::filesystem::exists(machine.host("elsewhere/made.lnk")));
}

TEST_F(ShortcutTest, ShellLinkNeedsComOnTheThread) {
  // Stays empty if create succeeds on the bare thread, and then the comparison below fails.
  std::optional<platform::HResult> error;
  // A new thread has not called co_initialize_ex. Joining before error is read makes the shared
  // variable need no lock.
  std::thread([&] {
    auto link = platform::ShellLink::create();
    if (!link) error = link.error();
  }).join();
  EXPECT_EQ(error, platform::kCO_E_NOTINITIALIZED);
  // On the STA worker (where the program reads shortcuts) it works.
  const auto path = make_link("w.lnk", "C:\\w.exe", "-x", std::nullopt);
  // The lambda runs on the worker's thread and holds its own copy of path. The answer is an
  // optional, so getting none fails the comparison as well.
  auto target = com_wait(com_sta_worker(), [path] { return read_shortcut(path).target; });
  EXPECT_EQ(target, std::optional<std::string>("C:\\w.exe"));
}

// Every prefix of a good file and single-byte damage everywhere must be refused or read,
// never read out of bounds (the sanitizer build checks the "never").
TEST(LnkFormat, DamagedFilesAreRefusedWithoutCrashing) {
  platform::lnk::LinkData link;
  link.target = u"C:\\Program Files\\App\\app.exe";
  link.arguments = u"--flag";
  link.working_dir = u"C:\\Program Files\\App";
  link.icon_location = u"C:\\Program Files\\App\\app.exe";
  link.set_property(platform::lnk::app_user_model_id_key(), {platform::lnk::kVtLpwstr, u"Maker.App", 0});
  const auto good = platform::lnk::write(link);
  // The undamaged bytes must parse first, or the refusals counted below would prove nothing.
  ASSERT_TRUE(platform::lnk::parse(good.data(), good.size()).has_value());

  std::size_t refused = 0;
  for (std::size_t n = 0; n < good.size(); ++n) refused += !platform::lnk::parse(good.data(), n).has_value();
  // A prefix that ends between structures may still parse, so not every cut has to be refused: for
  // 400 bytes, at least 201 must be.
  EXPECT_GT(refused, good.size() / 2);  // truncated inside a structure: refused
  for (std::size_t i = 0; i < good.size(); ++i)
    for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
      // A fresh copy each time keeps the damage to one byte. The flips change the lowest bit, the
      // highest bit or all bits: 0x4C becomes 0x4D, 0xCC or 0xB3. The result is ignored, as a
      // changed letter in a text still leaves a readable file.
      auto bad = good;
      bad[i] ^= flip;
      (void)platform::lnk::parse(bad.data(), bad.size());
    }

  // The header alone decides whether it is a shortcut at all.
  auto wrong_clsid = good;
  // Bytes 0 to 3 hold the header size and the class id starts at byte 4, so one flipped bit there
  // gives another class id.
  wrong_clsid[4] ^= 1;
  std::string why;
  EXPECT_FALSE(platform::lnk::parse(wrong_clsid.data(), wrong_clsid.size(), &why));
  EXPECT_EQ(why, "not a shell link header");
}

TEST(LnkFormat, CorpusOfDamagedFilesIsRefused) {
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(LNK_CORPUS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses around the first iterator matter: without them this line would declare
    // a function.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    std::string why;
    EXPECT_FALSE(platform::lnk::parse(bytes.data(), bytes.size(), &why).has_value()) << entry.path();
    // A refusal must also give its reason.
    EXPECT_FALSE(why.empty()) << entry.path();
    ++files;
  }
  // An empty folder would pass the loop without checking anything, so the count guards against a
  // lost corpus.
  EXPECT_GE(files, 4u);
}

}  // namespace
}  // namespace velmoth
