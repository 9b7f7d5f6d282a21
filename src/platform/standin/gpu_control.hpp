// Test control of the graphics adapters and their counters (dxgi.hpp, perf_counters.hpp).
//
// The adapters come from the host's DRM cards when the kernel lists any under /sys/class/drm,
// else from a simulation: one hardware adapter with a steady load, as a plausible desktop shows.
// A test that sets adapters or counter items here gets the simulation whatever the host has,
// until reset_gpu_simulation().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dxgi.hpp"
#include "platform/perf_counters.hpp"

namespace velmoth::platform::standin {

// Replaces the simulated adapters (in enumeration order) and uses the simulation from now on.
void set_simulated_adapters(std::vector<DxgiAdapterDesc> adapters);
// Replaces the simulated counters' instances: "\GPU Engine(*)\Utilization Percentage" and
// "\GPU Adapter Memory(*)\Dedicated Usage". Read by each collection from now on.
void set_simulated_gpu_counters(std::vector<PdhItem> engines, std::vector<PdhItem> memory);
// CreateDXGIFactory1 fails with E_FAIL while set.
void fail_dxgi_factory(bool fail);
// EnumAdapters1 at `index` and every later one fails with E_FAIL (a device removed during
// the enumeration) while set; nothing: no such fault.
void fail_adapters_from(std::optional<std::uint32_t> index);
// Back to the host's cards where it has them, else the default simulated adapter; no faults.
void reset_gpu_simulation();
// True when the adapters come from the host's DRM cards.
bool gpu_from_host();

}  // namespace velmoth::platform::standin
