// The counting allocator and the statistics line.
#include "core/memstat.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "platform/process.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

// Exercises the counting allocator inside the test program and the complete statistics line
// through a helper process. Switching on lasts for the whole process and the counters are shared,
// so the tests compare values before and after instead of totals. Whether the environment variable
// turns counting on is therefore tried in a fresh child, which reports on or off on its standard
// output and writes its figures to the program log.
TEST(Memstat, OnlyExactlyOneSwitchesItOn) {
  EXPECT_TRUE(memstat_wanted("1"));
  for (const char* v : {"true", "01", "1 ", " 1", "", "0", "yes"})
    EXPECT_FALSE(memstat_wanted(v)) << '"' << v << '"';
  EXPECT_FALSE(memstat_wanted(std::nullopt));
}

TEST(Memstat, AlignedBlocksKeepTheirBytesWhenReallocated) {
  // Includes alignments beyond what malloc commonly gives, where a plain realloc could move a
  // block to an address that no longer fits.
  for (std::size_t align : {8u, 16u, 64u, 4096u}) {
    auto* block = static_cast<unsigned char*>(alloc_counted(100, align));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % align, 0u) << align;
    for (int i = 0; i < 100; ++i) block[i] = static_cast<unsigned char>(i);
    // The arguments are the block, its alignment, the old size and then the new size.
    auto* grown = static_cast<unsigned char*>(realloc_counted(block, align, 100, 300));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(grown) % align, 0u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(grown[i], i) << "align " << align;
    auto* shrunk = static_cast<unsigned char*>(realloc_counted(grown, align, 300, 10));
    for (int i = 0; i < 10; ++i) ASSERT_EQ(shrunk[i], i);
    // Freed with its present size of 10, not the 100 it started with.
    dealloc_counted(shrunk, 10, align);
  }
  auto* zeroed = static_cast<unsigned char*>(alloc_zeroed_counted(256, 64));
  for (int i = 0; i < 256; ++i) ASSERT_EQ(zeroed[i], 0);
  dealloc_counted(zeroed, 256, 64);
}

TEST(Memstat, CountsWhileOn) {
  memstat_switch_on();  // on for the rest of this test program, as in the program itself
  const auto live = memstat_live_bytes();
  const auto allocs = memstat_alloc_count();
  void* block = alloc_counted(100, 16);
  EXPECT_GE(memstat_live_bytes(), live + 100);
  dealloc_counted(block, 100, 16);
  EXPECT_EQ(memstat_live_bytes(), live);
  // The count tells how many allocations were made, so freeing the block does not lower it again.
  EXPECT_EQ(memstat_alloc_count(), allocs + 1);
  if (memstat_operators_replaced()) {
    // The global operators count too, balanced whether or not delete is told the size.
    const auto before = memstat_live_bytes();
    auto* array = new char[1000];
    // Let the block escape, or an optimising build may leave out the new/delete pair.
    asm volatile("" : : "g"(array) : "memory");
    EXPECT_GE(memstat_live_bytes(), before + 1000);
    delete[] array;
    EXPECT_EQ(memstat_live_bytes(), before);
  }
}

TEST(Memstat, LineFormat) {
  // A megabyte is 1,000,000 bytes here, and the bracket holds the difference from the second
  // figure: 52.34 - 50.00 = 2.34. The plus is fixed text, so a drop reads +-2.00, and an empty
  // command list leaves a trailing space.
  EXPECT_EQ(memstat_line(1, 52'340'000, 50'000'000, 12'345'678, 4321, {}),
            "memstat: min 1 private 52.34 MB (+2.34) vorm heap 12.35 MB allocs 4321 invokes ");
  EXPECT_EQ(memstat_line(3, 48'000'000, 50'000'000, 0, 0, {{"icon", 9}, {"tray", 2}}),
            "memstat: min 3 private 48.00 MB (+-2.00) vorm heap 0.00 MB allocs 0 invokes icon=9 tray=2");
}

TEST(Memstat, SixMostCalledCommands) {
  memstat_switch_on();
  const char* names[] = {"a8", "b7", "c6", "d5", "e4", "f3", "g2", "h1"};
  // The first name is counted 800 times and each next one 100 fewer, so g2 with 200 and h1 with
  // 100 fall out of the six.
  for (int i = 0; i < 8; ++i)
    for (int n = 0; n < 100 * (8 - i); ++n) memstat_count_command(names[i]);
  const auto top = memstat_top_commands();
  ASSERT_EQ(top.size(), 6u);
  EXPECT_EQ(top.front().first, "a8");
  EXPECT_EQ(top.back().first, "f3");
}

class MemstatProcessTest : public test::StandinTest {
 protected:
  std::string run_helper(const std::string& value) {
    // The child inherits the variable from this process. It is removed right after the start,
    // before any return, so that it cannot reach later tests.
    platform::set_env("VELMOTH_MEMSTAT", value);
    platform::StartInfo info;
    info.program = platform::to_windows_path(WIN32_HELPER);
    info.args = {"memstat"};
    info.std_out = platform::StdHandle::Pipe;
    auto process = platform::start_process(info);
    platform::unset_env("VELMOTH_MEMSTAT");
    if (!process) return "start failed";
    // Read to the end before waiting, because a child blocked on a full pipe would never exit.
    auto out = process->stdout_pipe().read_all().value_or("");
    process->wait();
    return out;
  }
};

TEST_F(MemstatProcessTest, LogLineAppearsWithPlausibleFigures) {
  EXPECT_EQ(run_helper("1"), "on\n");
  // The helper has exited by now, so its log line is complete.
  const std::string log = test::read_host(machine.velmoth("velmoth.log"));
  std::smatch m;
  const std::regex line(
      R"(\d+ memstat: min 0 private (\d+\.\d\d) MB \(\+(-?\d+\.\d\d)\) vorm heap (\d+\.\d\d) MB allocs (\d+) invokes icon=2 tray=1\n)");
  ASSERT_TRUE(std::regex_search(log, m, line)) << log;
  EXPECT_GT(std::stod(m[1]), 1.0) << "private megabytes";
  if (memstat_operators_replaced()) {
    EXPECT_GE(std::stod(m[3]), 3.0) << "the helper holds a 3 MB string";
    EXPECT_GT(std::stoull(m[4]), 0u);
  }
}

TEST_F(MemstatProcessTest, OtherValuesLeaveItOff) {
  EXPECT_EQ(run_helper("true"), "off\n");
  EXPECT_EQ(run_helper("1 "), "off\n");
  EXPECT_EQ(test::read_host(machine.velmoth("velmoth.log")).find("memstat"), std::string::npos);
}

}  // namespace
}  // namespace velmoth
