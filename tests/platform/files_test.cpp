// Host files through the Windows-shaped calls: error kinds, and the injected faults tests use
// to produce Windows' sharing violations and access denials.
#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "../support/standin_fixture.hpp"
#include "platform/standin/files_control.hpp"

namespace velmoth::platform {
namespace {

using namespace std::chrono_literals;
using namespace standin;
using velmoth::test::read_host;
using velmoth::test::write_host;

class FilesTest : public velmoth::test::StandinTest {
 protected:
  std::string win(const std::string& rel) const { return machine.win(rel); }
};

TEST_F(FilesTest, ReadsWritesAndReportsErrorKinds) {
  ASSERT_TRUE(create_directories(win("a\\b")));
  ASSERT_TRUE(write_file(win("a\\b\\f.txt"), "h\xC3\xA9llo"));
  EXPECT_EQ(read_text_file(win("a\\b\\f.txt")), "h\xC3\xA9llo");
  ASSERT_TRUE(append_file(win("a\\b\\f.txt"), "!"));
  EXPECT_EQ(read_host(machine.host("a/b/f.txt")), "h\xC3\xA9llo!");
  EXPECT_EQ(file_info(win("a\\b\\f.txt"))->size, 7u);
  EXPECT_TRUE(file_info(win("a\\b"))->is_folder);

  write_host(machine.host("bin.dat"), "\xFF\xFE");
  EXPECT_EQ(read_file(win("bin.dat")), "\xFF\xFE");
  EXPECT_EQ(read_text_file(win("bin.dat")).error().kind, FileErrorKind::InvalidData);
  write_host(machine.host("surrogate.txt"), "\xED\xA0\x80");
  EXPECT_EQ(read_text_file(win("surrogate.txt")).error().kind, FileErrorKind::InvalidData);

  EXPECT_EQ(read_file(win("missing")).error().kind, FileErrorKind::NotFound);
  EXPECT_EQ(read_file(win("missing\\deeper")).error().kind, FileErrorKind::NotFound);
  EXPECT_EQ(file_info(win("missing")).error().kind, FileErrorKind::NotFound);
  EXPECT_EQ(delete_file(win("missing")).error().kind, FileErrorKind::NotFound);
  EXPECT_EQ(move_file_replace(win("missing"), win("x")).error().kind, FileErrorKind::NotFound);
  EXPECT_EQ(read_file(win("a")).error().kind, FileErrorKind::AccessDenied);  // a folder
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
  ASSERT_TRUE(move_file(win("d\\one"), win("d\\three")));
  ASSERT_TRUE(move_file_replace(win("d\\three"), win("d\\two")));

  auto entries = list_folder(win("d"));
  ASSERT_TRUE(entries);
  std::sort(entries->begin(), entries->end(), [](auto& a, auto& b) { return a.name < b.name; });
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].name, "sub");
  EXPECT_TRUE((*entries)[0].is_folder);
  EXPECT_EQ((*entries)[1].name, "two");
  EXPECT_FALSE((*entries)[1].is_folder);

  EXPECT_FALSE(remove_tree(win("d\\two")));  // not a folder
  EXPECT_TRUE(remove_tree(win("d")));
  EXPECT_FALSE(path_exists(win("d")));
  EXPECT_EQ(remove_tree(win("d")).error().kind, FileErrorKind::NotFound);
}

TEST_F(FilesTest, CopyReplacesOrRefusesAndListingMarksLinks) {
  write_host(machine.host("c/from"), std::string("a\0b", 3));
  write_host(machine.host("c/to"), "older and longer");
  EXPECT_EQ(copy_file(win("c\\from"), win("c\\to"), true).error().kind, FileErrorKind::AlreadyExists);
  EXPECT_EQ(read_host(machine.host("c/to")), "older and longer");
  ASSERT_TRUE(copy_file(win("c\\from"), win("c\\to"), false));
  EXPECT_EQ(read_host(machine.host("c/to")), std::string("a\0b", 3));
  EXPECT_EQ(read_host(machine.host("c/from")), std::string("a\0b", 3));
  EXPECT_EQ(copy_file(win("c\\missing"), win("c\\new"), false).error().kind, FileErrorKind::NotFound);
  EXPECT_EQ(copy_file(win("c"), win("c\\new"), false).error().kind, FileErrorKind::AccessDenied);  // a folder
  const auto held = hold_open_without_sharing(win("c\\from"));
  EXPECT_EQ(copy_file(win("c\\from"), win("c\\new"), false).error().kind, FileErrorKind::SharingViolation);
  remove_file_fault(held);
  EXPECT_FALSE(path_exists(win("c\\new")));

  std::filesystem::create_directories(machine.host("c/sub"));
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
  std::thread([&] {
    auto r = read_file(path);
    if (!r) seen = r.error();
  }).join();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->kind, FileErrorKind::SharingViolation);
  EXPECT_EQ(write_file(path, "x").error().kind, FileErrorKind::SharingViolation);
  EXPECT_EQ(move_file_replace(path, win("other")).error().kind, FileErrorKind::SharingViolation);
  EXPECT_EQ(move_file_replace(win("held.json.tmp"), path).error().kind, FileErrorKind::SharingViolation);
  EXPECT_EQ(delete_file(path).error().kind, FileErrorKind::SharingViolation);
  EXPECT_TRUE(read_file(win("other-file")).error().kind == FileErrorKind::NotFound);  // others unaffected
  remove_file_fault(hold);
  EXPECT_EQ(read_file(path), "{}");
}

TEST_F(FilesTest, TimedAndCountedFaultsEnd) {
  write_host(machine.host("f"), "x");
  // The fault lasts 50 ms of the steady clock from its injection: it still holds before
  // begun + 50 ms and is over at `ended`, so the test waits for the instant the fault ends,
  // not for a guessed while.
  const auto begun = std::chrono::steady_clock::now();
  hold_open_without_sharing(win("f"), 50ms);
  const auto ended = std::chrono::steady_clock::now() + 50ms;
  const bool refused = !read_file(win("f"));
  if (std::chrono::steady_clock::now() < begun + 50ms) {
    EXPECT_TRUE(refused);
  }
  std::this_thread::sleep_until(ended);
  EXPECT_TRUE(read_file(win("f")));

  write_host(machine.host("g"), "y");
  fail_next_rename_onto(win("f"));
  EXPECT_EQ(move_file_replace(win("g"), win("f")).error().kind, FileErrorKind::AccessDenied);
  EXPECT_TRUE(move_file_replace(win("g"), win("f")));
  EXPECT_EQ(read_host(machine.host("f")), "y");

  const auto denied = deny_access(win("f"));
  EXPECT_EQ(read_file(win("f")).error().kind, FileErrorKind::AccessDenied);
  EXPECT_EQ(append_file(win("f"), "z").error().kind, FileErrorKind::AccessDenied);
  remove_file_fault(denied);
  EXPECT_TRUE(append_file(win("f"), "z"));

  inject_file_fault({win("h"), kFileOpWrite, FileErrorKind::Other, 1, {}});
  EXPECT_FALSE(write_file(win("h"), "data"));
  EXPECT_TRUE(path_exists(win("h")));  // created, then the write failed
  EXPECT_TRUE(write_file(win("h"), "data"));
  clear_file_faults();
}

}  // namespace
}  // namespace velmoth::platform
