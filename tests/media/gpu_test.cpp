// The graphics reader: which adapter it reports and when it has a reading.
#include "media/gpu.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/standin/gpu_control.hpp"

namespace velmoth {
namespace {

using platform::PdhItem;

// Only the low half of the adapter's identifier varies; the high half stays zero, so engine(0x10,
// "1", "0", 20) belongs to the adapter with luid 0x10. Rows that differ only in pid are loads of
// the same engine, and the reader has to add them up.
PdhItem engine(std::uint32_t low, const char* pid, const char* eng, double v) {
  return {fmt::format("pid_{}_luid_0x00000000_0x{:08X}_phys_0_eng_{}_engtype_3D", pid, low, eng), 0, v};
}
PdhItem memory(std::uint32_t low, double v) {
  return {fmt::format("luid_0x00000000_0x{:08X}_phys_0", low), 0, v};
}

// The expected values fix the order of the choice: higher load first, then more adapter memory,
// then the later place in the list.
TEST(GpuAdapterChoice, TheBusiestAdapterWins) {
  const GpuAdapter a{"A", 0x10, 4ull << 30};
  const GpuAdapter b{"B", 0x20, 8ull << 30};
  const GpuAdapter c{"C", 0x30, 8ull << 30};
  struct Case {
    const char* name;
    std::vector<GpuAdapter> adapters;
    std::vector<PdhItem> engines, memory;
    std::optional<GpuStat> want;
  };
  // In the first case engine 0 adds up to 20 + 30 + 0 = 50 and engine 1 stays at 45; the adapter
  // reports its busiest engine, 50, not the sum of 95. The memory reading of -5 also counts as 0,
  // which leaves 1000. In the third case 39.5 has to be rounded to 40 before loads are compared,
  // or B would win over C. The load of 80 + 70 = 150 is cut to 100.
  const Case cases[] = {
      {"three processes on one engine: 20 + 30 + (-1 as 0)",
       {a},
       {engine(0x10, "1", "0", 20), engine(0x10, "2", "0", 30), engine(0x10, "3", "0", -1),
        engine(0x10, "1", "1", 45)},
       {memory(0x10, 1000), memory(0x10, -5)},
       GpuStat{50, 1000, 4ull << 30, "A"}},
      {"equal loads: more memory",
       {a, b},
       {engine(0x10, "1", "0", 40), engine(0x20, "1", "0", 40)},
       {},
       GpuStat{40, 0, 8ull << 30, "B"}},
      {"equal loads and memory: the later one",
       {b, c},
       {engine(0x20, "1", "0", 40), engine(0x30, "1", "0", 39.5)},
       {},
       GpuStat{40, 0, 8ull << 30, "C"}},
      {"memory readings only: load 0", {a}, {}, {memory(0x10, 2048)}, GpuStat{0, 2048, 4ull << 30, "A"}},
      {"a load above 100 is held at 100",
       {a},
       {engine(0x10, "1", "0", 80), engine(0x10, "2", "0", 70)},
       {},
       GpuStat{100, 0, 4ull << 30, "A"}},
      {"no readings of any adapter", {a}, {engine(0x99, "1", "0", 50)}, {}, std::nullopt},
      {"a low part with letters beyond F",
       {a},
       {{"pid_1_luid_0x00000000_0x0000001G_phys_0_eng_0_engtype_3D", 0, 50}},
       {},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The comparison is between optionals, so an adapter with a load of 0 is a different result
    // from no adapter at all. Memory readings alone are enough for the former; readings whose luid
    // matches no listed adapter give the latter.
    EXPECT_EQ(choose_adapter(c.adapters, c.engines, c.memory), c.want);
  }
}

TEST(GpuAdapterChoice, InstanceNames) {
  const auto luid = instance_luid("pid_1234_luid_0x00000001_0x0000C9E3_phys_0_eng_0_engtype_3D");
  ASSERT_TRUE(luid);
  // The high half is shifted up by 32 bits: 0x00000001 and 0x0000C9E3 join to 0x1'0000C9E3.
  EXPECT_EQ(luid->first, 0x1'0000C9E3ull);
  // The rest of the name no longer holds the pid, so it is equal for every process on one engine
  // and can serve as the key for adding up loads.
  EXPECT_EQ(luid->second, "phys_0_eng_0_engtype_3D");
  // The names fail in turn because nothing follows the low half, there is no luid, the high half
  // has no digits, and the low half lacks its 0x.
  for (const char* bad :
       {"luid_0x00000000_0x0000C9E3", "pid_1_eng_0", "luid_0x_0x1_phys", "luid_0x1_1_phys_0"})
    EXPECT_FALSE(instance_luid(bad)) << bad;
}

class GpuReaderTest : public ::testing::Test {
 protected:
  // The simulated adapters, counters and failures outlive a reader, so they are reset here, which
  // also happens when an ASSERT leaves a test early.
  ~GpuReaderTest() override { platform::standin::reset_gpu_simulation(); }
};

TEST_F(GpuReaderTest, AReadingFromTheSecondCollectionOnAtMostEveryThreeAndAHalfSeconds) {
  platform::standin::set_simulated_adapters({{"Card", 0x10, 0, 1ull << 30, 0}});
  platform::standin::set_simulated_gpu_counters({engine(0x10, "1", "0", 30)}, {memory(0x10, 100)});
  GpuReader reader;
  reader.make();
  ASSERT_EQ(reader.state(), GpuReader::State::ready);
  // The first collection only sets the starting point. The second gives a result after just 2 s,
  // so the 3.5 s spacing holds back collections only once there is a result to repeat.
  EXPECT_TRUE(std::holds_alternative<GpuReader::NoResult>(reader.sample(0)));
  auto first = reader.sample(2'000);
  ASSERT_TRUE(std::holds_alternative<GpuStat>(first));
  EXPECT_EQ(std::get<GpuStat>(first).pct, 30u);

  platform::standin::set_simulated_gpu_counters({engine(0x10, "1", "0", 70)}, {memory(0x10, 100)});
  EXPECT_EQ(std::get<GpuStat>(reader.sample(5'000)).pct, 30u);  // under 3.5 s: the last result
  // 5500 - 2000 is exactly 3500 ms, and at that distance a new collection is already due.
  EXPECT_EQ(std::get<GpuStat>(reader.sample(5'500)).pct, 70u);

  reader.drop();
  EXPECT_EQ(reader.state(), GpuReader::State::not_made);
}

TEST_F(GpuReaderTest, NoHardwareAdapterOrNoFactoryIsUnavailableUntilDropped) {
  platform::standin::set_simulated_adapters(
      {{"Basic Render", 0x1, 0, 0, platform::kDXGI_ADAPTER_FLAG_SOFTWARE}});
  GpuReader reader;
  reader.make();
  // Unavailable is a separate answer from NoResult, which only means that a later sample may have
  // a reading.
  EXPECT_TRUE(std::holds_alternative<GpuReader::Unavailable>(reader.sample(0)));
  // From here on a usable card is present, so the remaining outcomes depend only on drop() and on
  // the factory.
  platform::standin::set_simulated_adapters({{"Card", 0x10, 0, 1ull << 30, 0}});
  reader.make();  // not retried while unavailable
  EXPECT_EQ(reader.state(), GpuReader::State::unavailable);
  reader.drop();
  platform::standin::fail_dxgi_factory(true);
  reader.make();
  EXPECT_EQ(reader.state(), GpuReader::State::unavailable);
  reader.drop();
  platform::standin::fail_dxgi_factory(false);
  reader.make();
  EXPECT_EQ(reader.state(), GpuReader::State::ready);
}

// An enumeration that fails part-way (a card removed meanwhile) ends with the adapters read so
// far, rather than asking again for ever.
TEST_F(GpuReaderTest, AFailingEnumerationEndsWithTheAdaptersBeforeIt) {
  platform::standin::set_simulated_adapters(
      {{"First", 0x10, 0, 1ull << 30, 0}, {"Second", 0x20, 0, 1ull << 30, 0}});
  // The second card has the higher load on purpose: if it were listed, the busiest-adapter rule
  // would pick it with 80 over 10.
  platform::standin::set_simulated_gpu_counters({engine(0x10, "1", "0", 10), engine(0x20, "1", "0", 80)},
                                                {memory(0x10, 1), memory(0x20, 1)});
  platform::standin::fail_adapters_from(1);
  GpuReader reader;
  reader.make();
  ASSERT_EQ(reader.state(), GpuReader::State::ready);
  ASSERT_TRUE(std::holds_alternative<GpuReader::NoResult>(reader.sample(0)));
  const auto stat = reader.sample(2'000);
  ASSERT_TRUE(std::holds_alternative<GpuStat>(stat));
  EXPECT_EQ(std::get<GpuStat>(stat).name, "First") << "the busier card was never listed";

  reader.drop();
  // With the failure at the very first adapter the list is empty, which ends the same way as
  // having only a software adapter.
  platform::standin::fail_adapters_from(0);
  reader.make();
  EXPECT_EQ(reader.state(), GpuReader::State::unavailable);
}

}  // namespace
}  // namespace velmoth
