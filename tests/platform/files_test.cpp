// Host files through the Windows-shaped calls: error kinds, and the injected faults tests use
// to produce Windows' sharing violations and access denials.
#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "../support/hostile_files.hpp"
#include "../support/standin_fixture.hpp"
#include "platform/standin/files_control.hpp"

namespace velmoth::platform {
namespace {

using namespace std::chrono_literals;
using namespace standin;
using velmoth::test::read_host;
using velmoth::test::write_host;

// Drives the file calls with Windows-style paths and compares their results with the host folder
// underneath. Tests set up state with write_host, plant or std::filesystem, make the call on a
// win() path, and often read the host side back, so the calls are not judged only by each other.
// Injected faults are tied to a path and last until they are removed, run out of time or are used
// up. Whole-file reads carry a byte bound, here 1 MiB, and links are refused unless Links::Follow
// is passed.
constexpr std::size_t kBound = 1 << 20;

class FilesTest : public velmoth::test::StandinTest {
 protected:
  std::string win(const std::string& rel) const { return machine.win(rel); }
};

TEST_F(FilesTest, ReadsWritesAndReportsErrorKinds) {
  ASSERT_TRUE(create_directories(win("a\\b")));
  ASSERT_TRUE(write_file(win("a\\b\\f.txt"), "h\xC3\xA9llo"));
  EXPECT_EQ(read_text_file(win("a\\b\\f.txt"), kBound), "h\xC3\xA9llo");
  ASSERT_TRUE(append_file(win("a\\b\\f.txt"), "!"));
  EXPECT_EQ(read_host(machine.host("a/b/f.txt")), "h\xC3\xA9llo!");
  // The size counts bytes, not characters: h, the two bytes C3 A9, l, l, o and the appended
  // exclamation mark make 7.
  EXPECT_EQ(file_info(win("a\\b\\f.txt"))->size, 7u);
  EXPECT_TRUE(file_info(win("a\\b"))->is_folder);

  // FF FE is not valid UTF-8. The raw read hands the bytes over unchanged, while the text read
  // refuses them.
  write_host(machine.host("bin.dat"), "\xFF\xFE");
  EXPECT_EQ(read_file(win("bin.dat"), kBound), "\xFF\xFE");
  EXPECT_EQ(read_text_file(win("bin.dat"), kBound).error().kind, FileErrorKind::InvalidData);
  // These three bytes would encode the surrogate U+D800. They have the shape of a UTF-8 sequence,
  // but the standard forbids it, so a decoder that checks only lead and continuation bytes would
  // let it through.
  write_host(machine.host("surrogate.txt"), "\xED\xA0\x80");
  EXPECT_EQ(read_text_file(win("surrogate.txt"), kBound).error().kind, FileErrorKind::InvalidData);

  EXPECT_EQ(read_file(win("missing"), kBound).error().kind, FileErrorKind::NotFound);
  // A missing parent folder gives the same kind as a missing file, so callers need only one test
  // for absence.
  EXPECT_EQ(read_file(win("missing\\deeper"), kBound).error().kind, FileErrorKind::NotFound);
  EXPECT_EQ(file_info(win("missing")).error().kind, FileErrorKind::NotFound);
  EXPECT_EQ(delete_file(win("missing")).error().kind, FileErrorKind::NotFound);
  EXPECT_EQ(move_file_replace(win("missing"), win("x")).error().kind, FileErrorKind::NotFound);
  EXPECT_EQ(read_file(win("a"), kBound).error().kind, FileErrorKind::NotAFile);  // a folder
}

TEST_F(FilesTest, MoveReplacesTheTargetAndListsAndRemovesTrees) {
  write_host(machine.host("d/one"), "1");
  write_host(machine.host("d/two"), "2");
  write_host(machine.host("d/sub/three"), "3");
  ASSERT_TRUE(move_file_replace(win("d\\one"), win("d\\two")));
  EXPECT_EQ(read_host(machine.host("d/two")), "1");
  EXPECT_FALSE(path_exists(win("d\\one")));

  write_host(machine.host("d/one"), "again");
  EXPECT_EQ(move_file(win("d\\one"), win("d\\two")).error().kind, FileErrorKind::AlreadyExists);
  EXPECT_EQ(read_host(machine.host("d/two")), "1");  // never replaced
  // With a free target name the non-replacing move works. The next move puts the file over d\two,
  // which leaves just sub and two for the listing below.
  ASSERT_TRUE(move_file(win("d\\one"), win("d\\three")));
  ASSERT_TRUE(move_file_replace(win("d\\three"), win("d\\two")));

  auto entries = list_folder(win("d"));
  ASSERT_TRUE(entries);
  // The test relies on no listing order, so the entries are sorted before they are indexed.
  std::sort(entries->begin(), entries->end(), [](auto& a, auto& b) { return a.name < b.name; });
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].name, "sub");
  EXPECT_TRUE((*entries)[0].is_folder);
  EXPECT_EQ((*entries)[1].name, "two");
  EXPECT_FALSE((*entries)[1].is_folder);

  // A plain file is refused rather than deleted, so a wrong path cannot cost a file here.
  EXPECT_FALSE(remove_tree(win("d\\two")));  // not a folder
  EXPECT_TRUE(remove_tree(win("d")));
  EXPECT_FALSE(path_exists(win("d")));
  EXPECT_EQ(remove_tree(win("d")).error().kind, FileErrorKind::NotFound);
}

TEST_F(FilesTest, CopyReplacesOrRefusesAndListingMarksLinks) {
  // The explicit length of 3 keeps the zero byte and the b after it; without it the string would
  // end after a. The copy is thus shown to carry zero bytes through.
  write_host(machine.host("c/from"), std::string("a\0b", 3));
  write_host(machine.host("c/to"), "older and longer");
  // True as the last argument refuses an existing target, false replaces it. The old content is
  // longer than the new, so a copy that failed to truncate would show in the later comparison.
  EXPECT_EQ(copy_file(win("c\\from"), win("c\\to"), true).error().kind, FileErrorKind::AlreadyExists);
  EXPECT_EQ(read_host(machine.host("c/to")), "older and longer");
  ASSERT_TRUE(copy_file(win("c\\from"), win("c\\to"), false));
  EXPECT_EQ(read_host(machine.host("c/to")), std::string("a\0b", 3));
  EXPECT_EQ(read_host(machine.host("c/from")), std::string("a\0b", 3));
  EXPECT_EQ(copy_file(win("c\\missing"), win("c\\new"), false).error().kind, FileErrorKind::NotFound);
  EXPECT_EQ(copy_file(win("c"), win("c\\new"), false).error().kind, FileErrorKind::NotAFile);  // a folder
  const auto held = hold_open_without_sharing(win("c\\from"));
  EXPECT_EQ(copy_file(win("c\\from"), win("c\\new"), false).error().kind, FileErrorKind::SharingViolation);
  remove_file_fault(held);
  // The refused copy must not leave an empty or partial target behind.
  EXPECT_FALSE(path_exists(win("c\\new")));

  std::filesystem::create_directories(machine.host("c/sub"));
  // A link to a folder is marked both as a link and as a folder. Code that walks a tree has to
  // look at is_link too, or it would walk through the link.
  std::filesystem::create_directory_symlink(machine.host("c/sub"), machine.host("c/sublink"));
  auto entries = list_folder(win("c"));
  ASSERT_TRUE(entries);
  for (const auto& e : *entries) {
    EXPECT_EQ(e.is_link, e.name == "sublink") << e.name;
    EXPECT_EQ(e.is_folder, e.name == "sub" || e.name == "sublink") << e.name;
  }
}

TEST_F(FilesTest, AHeldFileRefusesEveryThreadUntilReleased) {
  write_host(machine.host("held.json"), "{}");
  const std::string path = win("held.json");
  const auto hold = hold_open_without_sharing(win("./held.json"));  // any spelling of the path
  std::optional<FileError> seen;
  // The read runs on another thread to show that the hold is not bound to the thread that made it.
  // The join comes before seen is examined, so seen needs no lock.
  std::thread([&] {
    auto r = read_file(path, kBound);
    if (!r) seen = r.error();
  }).join();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->kind, FileErrorKind::SharingViolation);
  EXPECT_EQ(write_file(path, "x").error().kind, FileErrorKind::SharingViolation);
  EXPECT_EQ(move_file_replace(path, win("other")).error().kind, FileErrorKind::SharingViolation);
  // The source held.json.tmp was never made, yet the answer is SharingViolation and not NotFound:
  // the fault on the target is found before the missing source is.
  EXPECT_EQ(move_file_replace(win("held.json.tmp"), path).error().kind, FileErrorKind::SharingViolation);
  EXPECT_EQ(delete_file(path).error().kind, FileErrorKind::SharingViolation);
  EXPECT_TRUE(read_file(win("other-file"), kBound).error().kind ==
              FileErrorKind::NotFound);  // others unaffected
  remove_file_fault(hold);
  EXPECT_EQ(read_file(path, kBound), "{}");
}

TEST_F(FilesTest, TimedAndCountedFaultsEnd) {
  write_host(machine.host("f"), "x");
  // The fault lasts 50 ms of the steady clock from its injection: it still holds before
  // begun + 50 ms and is over at `ended`, so the test waits for the instant the fault ends,
  // not for a guessed while.
  const auto begun = std::chrono::steady_clock::now();
  hold_open_without_sharing(win("f"), 50ms);
  const auto ended = std::chrono::steady_clock::now() + 50ms;
  const bool refused = !read_file(win("f"), kBound);
  // The clock is read after the attempt. If it still shows less than begun + 50 ms, the whole
  // attempt fell within the hold and must have been refused; on a slow run the attempt may have
  // come later, so nothing is checked.
  if (std::chrono::steady_clock::now() < begun + 50ms) {
    EXPECT_TRUE(refused);
  }
  std::this_thread::sleep_until(ended);
  EXPECT_TRUE(read_file(win("f"), kBound));

  write_host(machine.host("g"), "y");
  // This fault covers one rename. The first move fails and leaves g where it was, so the identical
  // second move can succeed and bring its y into f.
  fail_next_rename_onto(win("f"));
  EXPECT_EQ(move_file_replace(win("g"), win("f")).error().kind, FileErrorKind::AccessDenied);
  EXPECT_TRUE(move_file_replace(win("g"), win("f")));
  EXPECT_EQ(read_host(machine.host("f")), "y");

  const auto denied = deny_access(win("f"));
  EXPECT_EQ(read_file(win("f"), kBound).error().kind, FileErrorKind::AccessDenied);
  EXPECT_EQ(append_file(win("f"), "z").error().kind, FileErrorKind::AccessDenied);
  remove_file_fault(denied);
  EXPECT_TRUE(append_file(win("f"), "z"));

  // The count of 1 is spent by the first write, so the second goes through although the fault is
  // not removed in between.
  inject_file_fault({win("h"), kFileOpWrite, FileErrorKind::Other, 1, {}});
  EXPECT_FALSE(write_file(win("h"), "data"));
  EXPECT_TRUE(path_exists(win("h")));  // created, then the write failed
  EXPECT_TRUE(write_file(win("h"), "data"));
  clear_file_faults();
}

TEST_F(FilesTest, WhatIsNotARegularFileWithinItsBoundIsRefusedAtOnce) {
  // Each is answered without waiting on the pipe or reading the device or the whole file,
  // whether the file is the program's own (a link refused) or another's (a link followed).
  const struct {
    test::Planted what;
    FileErrorKind kind;
  } cases[] = {
      {test::Planted::Fifo, FileErrorKind::NotAFile},
      {test::Planted::LinkToDevZero, FileErrorKind::NotAFile},
      {test::Planted::Huge, FileErrorKind::TooLarge},
      {test::Planted::Folder, FileErrorKind::NotAFile},
  };
  for (const auto& c : cases) {
    // Each case plants at the same path, so a case depends on plant putting its file in place of
    // the one before.
    test::plant(machine.host("p/f"), c.what);
    // LinkToDevZero gives NotAFile in both modes for different reasons: with Refuse the link
    // itself is turned down, with Follow the device behind it is.
    for (const Links links : {Links::Refuse, Links::Follow}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(c.what) << " links " << static_cast<int>(links));
      const auto read = read_file(win("p\\f"), kBound, links);
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().kind, c.kind) << read.error().message;
      // NotAFile and TooLarge count as damage. The checks at the end of this test show that a
      // missing file and a sharing violation do not, so callers can tell a bad file from one that
      // is absent or busy.
      EXPECT_TRUE(is_damage(read.error().kind));
      EXPECT_EQ(read_text_file(win("p\\f"), kBound, links).error().kind, c.kind);
    }
  }

  // A file one byte over its bound is too large; at the bound it is read.
  write_host(machine.host("p/edge"), std::string(kBound, 'x'));
  // The bound is inclusive: 1,048,576 bytes pass with a bound of 1,048,576 and fail with
  // 1,048,575.
  EXPECT_EQ(read_file(win("p\\edge"), kBound)->size(), kBound);
  EXPECT_EQ(read_file(win("p\\edge"), kBound - 1).error().kind, FileErrorKind::TooLarge);

  // A link to a regular file: refused for the program's own file, followed for another's.
  write_host(machine.host("elsewhere/real"), "theirs");
  std::filesystem::create_symlink(machine.host("elsewhere/real"), machine.host("p/link"));
  EXPECT_EQ(read_file(win("p\\link"), kBound).error().kind, FileErrorKind::NotAFile);
  EXPECT_EQ(read_file(win("p\\link"), kBound, Links::Follow), "theirs");
  EXPECT_FALSE(is_damage(FileErrorKind::NotFound));
  EXPECT_FALSE(is_damage(FileErrorKind::SharingViolation));
}

TEST_F(FilesTest, APartOfAFileIsReadWithTheSizeItHadAndTheSameRefusals) {
  write_host(machine.host("log"), "0123456789");
  const struct {
    std::uint64_t offset;
    std::size_t max;
    const char* bytes;
  } cases[] = {{0, 4, "0123"}, {6, 100, "6789"}, {9, 1, "9"}, {10, 5, ""}, {50, 5, ""}, {3, 0, ""}};
  // The reported size stays 10 whatever part is asked for. Offset 6 with room for 100 gives the
  // four bytes left, 6789. An offset at the end (10) or past it (50) gives an empty part and no
  // error, as does a maximum of 0.
  for (const auto& c : cases) {
    const auto part = read_file_part(win("log"), c.offset, c.max);
    ASSERT_TRUE(part) << c.offset;
    EXPECT_EQ(part->size, 10u);
    EXPECT_EQ(part->bytes, c.bytes) << c.offset;
  }
  EXPECT_EQ(read_file_part(win("missing"), 0, 5).error().kind, FileErrorKind::NotFound);
  for (const auto what : {test::Planted::Fifo, test::Planted::LinkToDevZero, test::Planted::Folder}) {
    test::plant(machine.host("p/f"), what);
    // Follow is passed so that the link to the device is refused for what it leads to, not for
    // being a link.
    EXPECT_EQ(read_file_part(win("p\\f"), 0, 5, Links::Follow).error().kind, FileErrorKind::NotAFile);
  }
}

TEST_F(FilesTest, WritesNeverGoThroughALink) {
  write_host(machine.host("outside/kept"), "theirs");
  std::filesystem::create_directories(machine.host("in"));
  std::filesystem::create_symlink(machine.host("outside/kept"), machine.host("in/f"));
  // The target does not exist. An ordinary creating open would follow this link and make the file
  // outside the folder, which the check on outside/new rules out.
  std::filesystem::create_symlink(machine.host("outside/new"), machine.host("in/dangling"));

  EXPECT_EQ(write_file(win("in\\f"), "mine").error().kind, FileErrorKind::NotAFile);
  EXPECT_EQ(append_file(win("in\\f"), "mine").error().kind, FileErrorKind::NotAFile);
  // The calls that only create answer AlreadyExists because the name is taken, even by a dangling
  // link. The calls that may overwrite get as far as the link and answer NotAFile.
  EXPECT_EQ(write_new_file(win("in\\f"), "mine").error().kind, FileErrorKind::AlreadyExists);
  EXPECT_EQ(copy_file(win("outside\\kept"), win("in\\f"), false).error().kind, FileErrorKind::NotAFile);
  EXPECT_EQ(write_file(win("in\\dangling"), "mine").error().kind, FileErrorKind::NotAFile);
  EXPECT_EQ(write_new_file(win("in\\dangling"), "mine").error().kind, FileErrorKind::AlreadyExists);
  EXPECT_EQ(create_new_file(win("in\\dangling")).error().kind, FileErrorKind::AlreadyExists);
  EXPECT_EQ(read_host(machine.host("outside/kept")), "theirs");
  EXPECT_FALSE(std::filesystem::exists(machine.host("outside/new"))) << "a dangling link's target was made";

  // A move onto a link replaces the link itself.
  ASSERT_TRUE(write_new_file(win("in\\f.tmp"), "mine"));
  // The rename swaps the folder entry and does not open the link, so the old target keeps its
  // content. Writing a temporary file and moving it over the name is therefore the way to replace
  // a link.
  ASSERT_TRUE(move_file_replace(win("in\\f.tmp"), win("in\\f")));
  EXPECT_FALSE(std::filesystem::is_symlink(machine.host("in/f")));
  EXPECT_EQ(read_host(machine.host("in/f")), "mine");
  EXPECT_EQ(read_host(machine.host("outside/kept")), "theirs");

  // A pipe in a written file's place is refused, not waited on.
  test::plant(machine.host("in/pipe"), test::Planted::Fifo);
  // An ordinary open of a pipe for writing blocks until a reader appears, and there is none here,
  // so a missing check would hang the test instead of failing it.
  EXPECT_EQ(write_file(win("in\\pipe"), "x").error().kind, FileErrorKind::NotAFile);
  EXPECT_EQ(append_file(win("in\\pipe"), "x").error().kind, FileErrorKind::NotAFile);
}

}  // namespace
}  // namespace velmoth::platform
