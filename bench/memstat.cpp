// Cost of the program's counting allocator: new and delete of 64 bytes with memory statistics
// off (the normal case) and on, beside the heap's own malloc/free. Statistics cannot be turned
// off again, so the "off" cases run first.
#include "core/memstat.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>

namespace {

void BM_MallocFree64(benchmark::State& state) {
  for (auto _ : state) {
    void* p = std::malloc(64);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}

void BM_NewDelete64(benchmark::State& state) {
  if (state.range(0) == 1) velmoth::memstat_switch_on();
  state.SetLabel(state.range(0) == 1 ? "memstat on" : "memstat off");
  if (!velmoth::memstat_operators_replaced()) state.SkipWithError("operators not replaced in this build");
  for (auto _ : state) {
    void* p = ::operator new(64);
    benchmark::DoNotOptimize(p);
    ::operator delete(p, 64);
  }
}

void BM_NewDelete64Unsized(benchmark::State& state) {
  if (state.range(0) == 1) velmoth::memstat_switch_on();
  state.SetLabel(state.range(0) == 1 ? "memstat on" : "memstat off");
  for (auto _ : state) {
    char* p = new char[64];
    benchmark::DoNotOptimize(p);
    delete[] p;
  }
}

}  // namespace

BENCHMARK(BM_MallocFree64);
BENCHMARK(BM_NewDelete64)->Arg(0);
BENCHMARK(BM_NewDelete64Unsized)->Arg(0);
BENCHMARK(BM_NewDelete64)->Arg(1);
BENCHMARK(BM_NewDelete64Unsized)->Arg(1);
BENCHMARK_MAIN();
