// The dispatcher's name lookup over all 252 command names (plus near misses). Allocations are
// counted by the program's own counting operator new (core/memstat), switched on for the run:
// the lookup must make none.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/dispatcher.hpp"
#include "core/memstat.hpp"

namespace {

using velmoth::find_command;
using velmoth::kCommands;

// Every name, in table order.
void BM_LookupAllNames(benchmark::State& state) {
  if (!velmoth::memstat_operators_replaced()) state.SkipWithError("this build does not count allocations");
  velmoth::memstat_switch_on();
  std::vector<std::string> names;
  for (const auto& c : kCommands) names.emplace_back(c.name);
  const auto before = velmoth::memstat_alloc_count();
  std::size_t found = 0;
  for (auto _ : state) {
    for (const auto& n : names) {
      auto id = find_command(n);
      benchmark::DoNotOptimize(id);
      found += id.has_value();
    }
  }
  const auto allocations = velmoth::memstat_alloc_count() - before;
  // The counter itself must be live, or zero would prove nothing.
  auto probe = std::make_unique<std::string>(100, 'x');
  benchmark::DoNotOptimize(probe);
  if (velmoth::memstat_alloc_count() == before + allocations)
    state.SkipWithError("the allocation counter is not counting");
  if (found != names.size() * state.iterations()) state.SkipWithError("a name was not found");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
  state.counters["ns_per_lookup"] =
      benchmark::Counter(static_cast<double>(state.iterations() * names.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_LookupAllNames);

// Unknown names of the same lengths (last byte changed, first letter upper-cased).
void BM_LookupNearMisses(benchmark::State& state) {
  velmoth::memstat_switch_on();
  std::vector<std::string> names;
  for (const auto& c : kCommands) {
    std::string n(c.name);
    n.back() = static_cast<char>(n.back() ^ 0x20);
    names.push_back(n);
    std::string m(c.name);
    m[0] = static_cast<char>(m[0] - 32);
    names.push_back(m);
  }
  const auto before = velmoth::memstat_alloc_count();
  for (auto _ : state)
    for (const auto& n : names) {
      auto id = find_command(n);
      benchmark::DoNotOptimize(id);
      if (id) state.SkipWithError("a near miss was found");
    }
  const auto allocations = velmoth::memstat_alloc_count() - before;
  state.counters["ns_per_lookup"] =
      benchmark::Counter(static_cast<double>(state.iterations() * names.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_LookupNearMisses);

}  // namespace

BENCHMARK_MAIN();
