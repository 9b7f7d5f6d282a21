// Reading another process's memory as the parameter reads walk it, against a simulated process
// whose folder and command line a test set, and held folder reads of the files stand-in.
#include "platform/process_memory.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <future>

#include "platform/files.hpp"
#include "platform/standin/files_control.hpp"
#include "platform/standin/processes_view_control.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth::platform {
namespace {

constexpr ProcessId kSim = 5'000'100;  // above any host pid_max

// Copies sizeof(T) bytes out of the process and rebuilds a T from them with memcpy, so T has to be
// trivially copyable and the byte array needs no alignment of its own. A refused read becomes
// nullopt, which the tests use for a missing right as well as for a bad address.
template <class T>
std::optional<T> read_at(const ProcessQueryHandle& h, std::uint64_t address) {
  std::array<std::byte, sizeof(T)> raw{};
  if (!read_process_memory(h, address, raw, nullptr)) return std::nullopt;
  T v{};
  std::memcpy(&v, raw.data(), sizeof(T));
  return v;
}

class ProcessMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the source is replaced, since TearDown puts this one back for the tests that
    // run later.
    saved_ = standin::simulated_processes_source();
    standin::set_simulated_processes([] {
      return std::vector<standin::SimulatedProcess>{
          {kSim, 0, "C:\\Tools\\agent.exe", "", 1'700'000'000'000, false, false},
          {kSim + 1, 0, "C:\\Tools\\admin.exe", "", 1'700'000'000'000, false, true},
      };
    });
    // Parameters are set for kSim alone. The other entry, kSim + 1, differs in its last flag, the
    // one that makes it elevated.
    standin::set_simulated_process_parameters(kSim, "C:\\work\\repo\\", "agent.exe --go");
  }
  void TearDown() override {
    standin::clear_simulated_process_parameters();
    standin::set_simulated_processes(saved_);
  }
  std::function<std::vector<standin::SimulatedProcess>()> saved_;
};

TEST_F(ProcessMemoryTest, TheParametersAreWhereThe64BitLayoutPutsThem) {
  const auto h = open_process_query(kPROCESS_QUERY_INFORMATION | kPROCESS_VM_READ, false, kSim);
  ASSERT_TRUE(h);
  std::array<std::byte, kProcessBasicInformationSize> info{};
  std::uint32_t length = 0;
  ASSERT_GE(nt_query_information_process(*h, kProcessBasicInformation, info, &length), 0);
  EXPECT_EQ(length, 48u);
  // The walk goes from the basic information to the PEB, from PEB + 0x20 to the process
  // parameters, and from there to two UNICODE_STRINGs: the current directory at 0x38 and the
  // command line at 0x70.
  std::uint64_t peb = 0;
  std::memcpy(&peb, info.data() + kPebAddressOffset, 8);
  const auto params = read_at<std::uint64_t>(*h, peb + 0x20);
  ASSERT_TRUE(params);
  for (const auto& [offset, want] : {std::pair{0x38, std::u16string(u"C:\\work\\repo\\")},
                                     std::pair{0x70, std::u16string(u"agent.exe --go")}}) {
    const auto bytes = read_at<std::uint16_t>(*h, *params + offset);
    // In a 64-bit UNICODE_STRING the length and maximum length take two bytes each and four bytes
    // of padding follow, so the pointer to the characters sits at + 8.
    const auto chars = read_at<std::uint64_t>(*h, *params + offset + 8);
    ASSERT_TRUE(bytes && chars);
    // The length counts bytes, not characters: "agent.exe --go" has 14 characters and gives 28.
    ASSERT_EQ(*bytes, want.size() * 2);
    std::u16string text(want.size(), u'\0');
    ASSERT_TRUE(read_process_memory(*h, *chars, std::as_writable_bytes(std::span(text)), nullptr));
    EXPECT_EQ(text, want);
  }
  EXPECT_FALSE(read_at<std::uint64_t>(*h, 0x10)) << "outside the process's memory";
  EXPECT_LT(nt_query_information_process(*h, 7, info, &length), 0) << "another class";
}

TEST_F(ProcessMemoryTest, RightsAndRefusals) {
  const auto no_read = open_process_query(kPROCESS_QUERY_INFORMATION, false, kSim);
  ASSERT_TRUE(no_read);
  std::array<std::byte, kProcessBasicInformationSize> info{};
  ASSERT_GE(nt_query_information_process(*no_read, kProcessBasicInformation, info, nullptr), 0);
  std::uint64_t peb = 0;
  std::memcpy(&peb, info.data() + kPebAddressOffset, 8);
  EXPECT_FALSE(read_at<std::uint64_t>(*no_read, peb + 0x20)) << "no PROCESS_VM_READ";
  // The reverse of the handle above: this one may read memory, but the limited query right is not
  // enough for the basic information, so the walk already fails at its first step.
  const auto limited = open_process_query(kPROCESS_QUERY_LIMITED_INFORMATION | kPROCESS_VM_READ, false, kSim);
  ASSERT_TRUE(limited);
  EXPECT_LT(nt_query_information_process(*limited, kProcessBasicInformation, info, nullptr), 0);
  EXPECT_FALSE(open_process_query(kPROCESS_QUERY_INFORMATION | kPROCESS_VM_READ, false, kSim + 1))
      << "an elevated process";
  // Opened while the parameters are still set. After the clearing the handle still answers the
  // query, and it is the read at the PEB that fails.
  const auto unset = open_process_query(kPROCESS_QUERY_INFORMATION | kPROCESS_VM_READ, false, kSim);
  standin::clear_simulated_process_parameters();
  ASSERT_GE(nt_query_information_process(*unset, kProcessBasicInformation, info, nullptr), 0);
  std::memcpy(&peb, info.data() + kPebAddressOffset, 8);
  EXPECT_FALSE(read_at<std::uint64_t>(*unset, peb + 0x20)) << "no parameters set: nothing to read";
}

class HeldReadsTest : public test::StandinTest {};

TEST_F(HeldReadsTest, ListingsAndMetadataUnderAHeldFolderWaitForTheRelease) {
  test::write_host(machine.host("share/a/x.txt"), "x");
  const std::string share = machine.win("share");
  const auto hold = standin::hold_folder_reads(machine.win("share/A"));  // ASCII case ignored
  EXPECT_TRUE(list_folder(share).has_value()) << "the folder above is not held";
  // launch::async puts the call on a thread of its own. A deferred call would not start before
  // get(), and the wait for two held reads below would run out.
  auto listing = std::async(std::launch::async, [&] { return list_folder(machine.win("share/a")); });
  auto info = std::async(std::launch::async, [&] { return file_info(machine.win("share/a/x.txt")); });
  // Both calls must be seen waiting before the release. Otherwise they could start after it and
  // pass without having been held.
  ASSERT_TRUE(standin::wait_for_held(2, std::chrono::seconds(30)));
  standin::release_hold(hold);
  EXPECT_EQ(listing.get().value().size(), 1u);
  EXPECT_EQ(info.get().value().size, 1u);
}

}  // namespace
}  // namespace velmoth::platform
