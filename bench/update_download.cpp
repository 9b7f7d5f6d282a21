// The updater's check of a 150 MB installer from a local HTTPS feed: the download through the
// HTTP client, the facility's minisign signature of the bytes (prehashed, "ED"), the SHA-256 and
// the release signature over the release text (legacy, "Ed"). Target: under 2 s on 2 cores
// (taskset -c 0,1). Counts the update-state progress events of a check (at most 4 a second).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "base/base64.hpp"
#include "core/data_folder.hpp"
#include "maint/release_check.hpp"
#include "maint/updater.hpp"
#include "platform/env.hpp"
#include "platform/standin/http_control.hpp"
#include "support/https_server.hpp"
#include "support/minisign_tool.hpp"

namespace {

using namespace velmoth;

class Counter final : public EventSink {
 public:
  // Counts by searching the serialized payload for the quoted word, so update-state events for
  // other stages are left out without parsing the JSON.
  void deliver(const EventTarget&, std::string name, std::shared_ptr<const std::string> payload) override {
    if (name == "update-state" && payload->find("\"downloading\"") != std::string::npos) ++progress;
  }
  std::vector<std::string> window_labels() const override { return {"settings"}; }
  std::atomic<int> progress{0};
};

// `ca` is declared before `server`, which is built from it, so it is also destroyed after it.
struct Feed {
  std::filesystem::path root;
  test::TestCa ca;
  std::unique_ptr<test::HttpsServer> server;
  Feed() {
    root = std::filesystem::path("/tmp") / ("larkspan-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(root / "machine");
    platform::set_env("LARKSPAN_STANDIN", (root / "machine").string());
    platform::set_env("APPDATA", root.string());
    platform::init_environment();
    forget_data_folder_choice();
    std::string installer(150u << 20, '\0');
    // The fixed seed gives the same installer bytes in each run. The size, 157,286,400 bytes, is a
    // multiple of 8, so the loop leaves no zero tail.
    std::mt19937_64 random(7);
    for (std::size_t i = 0; i + 8 <= installer.size(); i += 8) {
      const std::uint64_t v = random();
      std::memcpy(installer.data() + i, &v, 8);
    }
    Json feed = Json::object();
    feed["version"] = "0.2.0";
    feed["platforms"]["windows-x86_64"]["url"] = "https://updates.test/setup.exe";
    feed["platforms"]["windows-x86_64"]["signature"] = base64_encode(test::minisign_sign(installer));
    feed["release_sig"] =
        base64_encode(test::minisign_sign(release_text("0.2.0", sha256_hex(installer)), true));
    server = std::make_unique<test::HttpsServer>(ca, std::vector<std::string>{"updates.test"});
    server->on("/updates/latest.json", 200, feed.dump());
    // The move comes last because both signatures above are computed from the installer's bytes.
    server->on("/setup.exe", 200, std::move(installer));
    platform::standin::route_host("updates.test", server->port());
    platform::standin::trust_certificates(ca.pem());
  }
  ~Feed() {
    server.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

void BM_CheckA150MbInstaller(benchmark::State& state) {
  // Static, so the installer is generated and signed once, outside the timed loop, even if the
  // library calls this function again.
  static Feed feed;
  auto counter = std::make_shared<Counter>();
  EventOutlet outlet;
  outlet.connect(counter);
  StatusList status;
  UpdateEnv env = program_update_env("0.1.0", &outlet, &status, test::minisign_public_key());
  env.feed_json = R"({"url": "https://updates.test/updates/latest.json", "live": true})";
  int checks = 0;
  for (auto _ : state) {
    // Each check starts from a cleared state; otherwise the "ready" left by the previous one could
    // satisfy the test below.
    reset_update_state();
    run_update_check(env);
    ++checks;
    if (lock_update_state()->status != "ready") state.SkipWithError("the update did not become ready");
  }
  // Whole-number average per check: 10 events over 3 checks give 3. The max avoids dividing by
  // zero when the loop never ran, and the qualified name is needed because `Counter` alone means
  // the event sink above.
  state.counters["progress_events"] = benchmark::Counter(counter->progress.load() / std::max(checks, 1));
  // The cast comes before the multiplication because an int product would overflow from 14 checks
  // on.
  state.SetBytesProcessed(static_cast<std::int64_t>(checks) * (150 << 20));
  reset_update_state();
}
BENCHMARK(BM_CheckA150MbInstaller)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
