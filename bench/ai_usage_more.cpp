// The provider cards as the vask and the settings window ask for them (ai_usage_more), with
// Copilot, Gemini, DeepSeek, xAI and both spend services switched on, each online service
// answered by a local HTTPS server behind the stand-in's host map. A card's requests go one
// after another, so the figure is the sum of the services' round trips; the GitHub CLI's token
// is cached after the first pass, as in the program.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "services/connections.hpp"
#include "services/provider_usage.hpp"
#include "services/saved_keys.hpp"
#include "services/service_servers.hpp"

namespace {

using namespace velmoth;

struct Rig {
  test::FreshMachine machine;
  test::ServiceServers servers;

  Rig() {
    std::filesystem::create_directories(machine.host("home"));
    platform::set_env("USERPROFILE", machine.host("home"));
    platform::init_environment();
    test::fake_gh(machine, "tok-1\n");
    const SavedKeys keys{{"deepseek", "sk-deep-0123456789"},
                         {"xai", "xai-mgmt-0123456789"},
                         {"anthropic", "sk-ant-admin01-0123456789"},
                         {"openai", "sk-admin-0123456789"}};
    (void)save_saved_keys(secrets_bin_path(), keys);
    for (const char* id : {"copilot", "gemini", "deepseek", "xai", "anthropic", "openai"})
      (void)set_connection(connections_json_path(), secrets_bin_path(), id, true);

    servers.github.on("/user", 200, R"({"login":"ana"})");
    servers.github.on("/users/ana/settings/billing/premium_request/usage", 200,
                      R"({"usageItems":[{"grossQuantity":40.2},{"grossQuantity":1.8}]})");
    test::write_host(machine.host("home/.gemini/settings.json"),
                     R"({"security":{"auth":{"selectedType":"oauth-personal"}}})");
    test::write_host(machine.host("home/.gemini/oauth_creds.json"), R"({"access_token":"g-1"})");
    servers.google.on("/v1internal:loadCodeAssist", 200, R"({"cloudaicompanionProject":"p-1"})");
    servers.google.on(
        "/v1internal:retrieveUserQuota", 200,
        R"({"buckets":[{"modelId":"gemini-2.5-pro","remainingFraction":0.5,"resetTime":"R"}]})");
    servers.deepseek.on(
        "/user/balance", 200,
        R"({"is_available":true,"balance_infos":[{"currency":"USD","total_balance":"12.34"}]})");
    servers.xai.on("/auth/management-keys/validation", 200, R"({"scope":"SCOPE_TEAM","scopeId":"team-1"})");
    servers.xai.on("/v1/billing/teams/team-1/prepaid/balance", 200, R"({"total":{"val":"-1250"}})");
  }
};

void BM_AiUsageMoreEveryProvider(benchmark::State& state) {
  static Rig rig;
  for (auto _ : state) {
    const auto cards = more_usage();
    if (cards.size() != 6 || cards[0].value != "42 requests" || cards[3].value != "12.50 USD")
      state.SkipWithError("a provider card was not read");
    benchmark::DoNotOptimize(cards);
  }
}
BENCHMARK(BM_AiUsageMoreEveryProvider)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
