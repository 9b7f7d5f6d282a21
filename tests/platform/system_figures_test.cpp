// The machine's figures as the platform answers them, against what /proc, /sys and statvfs say.
#include <gtest/gtest.h>
#include <net/if.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/net_interfaces.hpp"
#include "platform/paths.hpp"
#include "platform/system_info.hpp"
#include "platform/volumes.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using namespace platform;

TEST(SystemFigures, ProcessorTimesAndMemoryAreTheMachines) {
  const auto a = get_system_times();
  ASSERT_TRUE(a);
  EXPECT_GE(a->kernel, a->idle);  // the kernel time includes the idle time
  std::ifstream in("/proc/meminfo");
  std::string key;
  std::uint64_t total_kb = 0;
  in >> key >> total_kb;
  ASSERT_EQ(key, "MemTotal:");
  const auto m = global_memory_status();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->total_phys, total_kb * 1024);
  EXPECT_LE(m->avail_phys, m->total_phys);
  EXPECT_LE(m->memory_load, 100u);
  const auto b = get_system_times();
  ASSERT_TRUE(b);
  EXPECT_GE(b->idle, a->idle);
  EXPECT_GE(b->user, a->user);
}

TEST(SystemFigures, TheBestInterfaceIsTheDefaultRoutesAndItsCountersAreTheKernels) {
  std::ifstream route("/proc/net/route");
  std::string line, iface, dest;
  std::getline(route, line);
  std::string default_iface;
  while (std::getline(route, line)) {
    std::istringstream f(line);
    f >> iface >> dest;
    if (dest == "00000000") {
      default_iface = iface;
      break;
    }
  }
  const auto best = get_best_interface(0x08080808);
  if (default_iface.empty()) {
    EXPECT_FALSE(best);
    GTEST_SKIP() << "no default route on this machine";
  }
  ASSERT_TRUE(best);
  EXPECT_EQ(*best, if_nametoindex(default_iface.c_str()));
  const auto row = get_if_entry2(*best);
  ASSERT_TRUE(row);
  std::uint64_t rx = 0;
  std::ifstream("/sys/class/net/" + default_iface + "/statistics/rx_bytes") >> rx;
  EXPECT_GE(rx, row->in_octets);
  EXPECT_FALSE(get_if_entry2(0xFFFFFF));
}

class Volumes : public test::StandinTest {};

TEST_F(Volumes, CIsTheHostRootAndOtherLettersAreMachineFolders) {
  EXPECT_EQ(get_logical_drives(), 1u << 2);
  std::filesystem::create_directories(machine.host("machine/drives/e"));
  EXPECT_EQ(get_logical_drives(), (1u << 2) | (1u << 4));
  EXPECT_EQ(get_drive_type("E:\\"), kDRIVE_FIXED);
  EXPECT_EQ(get_drive_type("F:\\"), kDRIVE_NO_ROOT_DIR);
  const auto c = get_disk_free_space("C:\\");
  ASSERT_TRUE(c);
  const auto space = std::filesystem::space("/");
  EXPECT_EQ(c->total, space.capacity);
  EXPECT_LE(c->free_to_caller, c->total_free);
  EXPECT_FALSE(get_disk_free_space(to_windows_path(machine.host("missing"))));
}

// A machine's drives/<letter>.free sets a drive's free bytes for every process; what is not
// one number leaves the host's figure, and no drive shows more free than its size.
TEST_F(Volumes, TheMachinesFreeFileSetsADrivesFreeSpace) {
  const auto host = get_disk_free_space("C:\\");
  ASSERT_TRUE(host);
  struct Case {
    std::string text;
    std::optional<std::uint64_t> free;  // none: the host's figure
  } cases[] = {
      {"123456789\n", 123456789},
      {std::to_string(host->total + 1), host->total},
      {"12 GB", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    test::write_host(machine.host("machine/drives/c.free"), c.text);
    const auto d = get_disk_free_space("C:\\");
    ASSERT_TRUE(d);
    if (c.free) {
      EXPECT_EQ(d->free_to_caller, *c.free);
      EXPECT_EQ(d->total_free, *c.free);
    } else {
      // the host's own figure, which may move a little between two reads
      EXPECT_NE(d->total_free, 12u);
      EXPECT_LE(d->free_to_caller, d->total_free);
    }
  }
  EXPECT_EQ(get_logical_drives(), 1u << 2) << "the file makes no drive of its own";
}

}  // namespace
}  // namespace velmoth
