// A store saved by a process that is killed at random moments is never left damaged or
// missing: each save_json is all-or-nothing for readers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "../support/standin_fixture.hpp"
#include "core/store.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using velmoth::test::host_exists;
using velmoth::test::read_host;

class StoreCrashTest : public velmoth::test::StandinTest {
 protected:
  platform::Process start_saver() {
    auto p = platform::start_process(
        {.program = platform::to_windows_path(STORE_SAVE_LOOP_EXE), .std_out = platform::StdHandle::Pipe});
    EXPECT_TRUE(p) << p.error();
    EXPECT_EQ(p->stdout_pipe().read(16), "saved\n");  // the first save is complete
    return std::move(*p);
  }

  // The store's own check: an object with a save number.
  std::optional<int> read_store() {
    bool damaged = false;
    const JsonCheck check = json_check([](const Json& v) { return v.is_object() && v.contains("n"); });
    Json value = load_json("crash-test.json", check, Json(nullptr), [&] { damaged = true; });
    EXPECT_FALSE(damaged);
    if (!value.is_object()) return std::nullopt;
    return value["n"].get<int>();
  }
};

TEST_F(StoreCrashTest, KillsAtRandomMomentsNeverDamageTheStore) {
  // One undisturbed run sizes the window in which the kills fall.
  const auto started = std::chrono::steady_clock::now();
  auto full = start_saver();
  ASSERT_EQ(full.wait(60s), platform::WaitResult::Exited);
  ASSERT_EQ(full.exit_code(), 0u);
  const auto run_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  EXPECT_EQ(read_store(), 999);

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<long> delay_ms(0, std::clamp<long>(run_ms.count(), 1, 1500));
  for (int round = 0; round < 15; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto saver = start_saver();
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(rng)));
    saver.terminate(1);
    ASSERT_EQ(saver.wait(10s), platform::WaitResult::Exited);
    auto n = read_store();
    ASSERT_TRUE(n) << "the store is missing";
    EXPECT_GE(*n, 0);
    EXPECT_LE(*n, 999);
  }
  EXPECT_FALSE(host_exists(machine.velmoth("crash-test.json.bad")));
  EXPECT_FALSE(host_exists(machine.velmoth("crash-test.json.tmp")));  // load_json cleared any leftover
  EXPECT_THAT(read_host(machine.velmoth("velmoth.log")), testing::Not(testing::HasSubstr("damaged")));
}

}  // namespace
}  // namespace velmoth
