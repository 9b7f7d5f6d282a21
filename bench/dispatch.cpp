// The dispatcher's name lookup over all 252 command names (plus near misses), with every heap
// allocation counted by a replaced operator new: the lookup must make none.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/commands.hpp"

namespace {
std::atomic<std::uint64_t> g_allocations{0};
}

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using velmoth::find_command;
using velmoth::kCommands;

// Every name, in table order.
void BM_LookupAllNames(benchmark::State& state) {
  std::vector<std::string> names;
  for (const auto& c : kCommands) names.emplace_back(c.name);
  const auto before = g_allocations.load();
  std::size_t found = 0;
  for (auto _ : state) {
    for (const auto& n : names) {
      auto id = find_command(n);
      benchmark::DoNotOptimize(id);
      found += id.has_value();
    }
  }
  const auto allocations = g_allocations.load() - before;
  if (found != names.size() * state.iterations()) state.SkipWithError("a name was not found");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
  state.counters["ns_per_lookup"] = benchmark::Counter(
      static_cast<double>(state.iterations() * names.size()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_LookupAllNames);

// Unknown names of the same lengths (last byte changed, first letter upper-cased).
void BM_LookupNearMisses(benchmark::State& state) {
  std::vector<std::string> names;
  for (const auto& c : kCommands) {
    std::string n(c.name);
    n.back() = static_cast<char>(n.back() ^ 0x20);
    names.push_back(n);
    std::string m(c.name);
    m[0] = static_cast<char>(m[0] - 32);
    names.push_back(m);
  }
  const auto before = g_allocations.load();
  for (auto _ : state)
    for (const auto& n : names) {
      auto id = find_command(n);
      benchmark::DoNotOptimize(id);
      if (id) state.SkipWithError("a near miss was found");
    }
  const auto allocations = g_allocations.load() - before;
  state.counters["ns_per_lookup"] = benchmark::Counter(
      static_cast<double>(state.iterations() * names.size()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_LookupNearMisses);

}  // namespace

BENCHMARK_MAIN();
