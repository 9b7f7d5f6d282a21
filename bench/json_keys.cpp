// Objects of many keys: a page call, the configuration's merge and the readers themselves, at
// sizes up to 100,000 keys (1.4 MB). Each must grow linearly with the keys; the library's own
// ordered reader, which looks every key up among the ones before it, is timed beside them at
// the sizes it can bear.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "app/bridge_protocol.hpp"
#include "base/json.hpp"
#include "core/config.hpp"

namespace {

std::string keys_object(std::int64_t n) {
  std::string text = "{";
  for (std::int64_t i = 0; i < n; ++i)
    text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  return text + "}";
}

// Keys per second: flat across the sizes when the cost is linear.
void per_key(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * state.range(0)); }

// A page call whose arguments hold n keys: read, or refused past the page call's bound.
void BM_PageCall(benchmark::State& state) {
  const std::string text = R"({"id":1,"cmd":"test_echo","args":)" + keys_object(state.range(0)) + "}";
  for (auto _ : state) {
    auto call = velmoth::parse_page_call("bar", text);
    benchmark::DoNotOptimize(call);
  }
  per_key(state);
}
BENCHMARK(BM_PageCall)->Arg(1'000)->Arg(10'000)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_StrictReader(benchmark::State& state) {
  const std::string text = keys_object(state.range(0));
  for (auto _ : state) {
    auto value = velmoth::parse_json_strict(text);
    if (!value) state.SkipWithError(value.error().c_str());
    benchmark::DoNotOptimize(value);
  }
  per_key(state);
}
BENCHMARK(BM_StrictReader)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The library's ordered reader, for comparison: quadratic in the keys of one object.
void BM_LibraryOrderedReader(benchmark::State& state) {
  const std::string text = keys_object(state.range(0));
  for (auto _ : state) {
    auto value = velmoth::Json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  per_key(state);
}
BENCHMARK(BM_LibraryOrderedReader)->Arg(1'000)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

// A patch of n new keys, then one removing every other, into a configuration of n keys.
void BM_MergeConfig(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  const velmoth::Json base = *velmoth::parse_json(keys_object(n));
  std::vector<std::pair<std::string, velmoth::Json>> added, removed;
  for (std::int64_t i = 0; i < n; ++i) {
    added.emplace_back("p" + std::to_string(i), i);
    if (i % 2 == 0) removed.emplace_back("k" + std::to_string(i), nullptr);
  }
  const velmoth::Json patch = velmoth::json_object_of(std::move(added));
  const velmoth::Json removal = velmoth::json_object_of(std::move(removed));
  for (auto _ : state) {
    velmoth::Json config = base;
    velmoth::merge_config(config, patch);
    velmoth::merge_config(config, removal);
    benchmark::DoNotOptimize(config);
  }
  per_key(state);
}
BENCHMARK(BM_MergeConfig)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
