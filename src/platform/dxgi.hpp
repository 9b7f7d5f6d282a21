// The graphics adapters, in the shape of CreateDXGIFactory1, IDXGIFactory1::EnumAdapters1 and
// IDXGIAdapter1::GetDesc1. Stand-in: the host's DRM cards (/sys/class/drm/cardN) where the
// kernel has them, else the desk's simulated adapters (standin/desk/gpu_control.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "platform/com.hpp"

namespace velmoth::platform {

inline constexpr HResult kDXGI_ERROR_NOT_FOUND = static_cast<HResult>(0x887A0002);
inline constexpr std::uint32_t kDXGI_ADAPTER_FLAG_SOFTWARE = 2;

// DXGI_ADAPTER_DESC1, the fields the program reads.
struct DxgiAdapterDesc {
  std::string description;  // at most 128 UTF-16 units on Windows
  std::uint32_t luid_low = 0;
  std::int32_t luid_high = 0;
  std::uint64_t dedicated_video_memory = 0;  // bytes
  std::uint32_t flags = 0;                   // DXGI_ADAPTER_FLAG_*
};

// An IDXGIFactory1: the adapters as they were when it was made.
struct DxgiFactory {
  std::uint64_t id = 0;
};

std::expected<DxgiFactory, HResult> create_dxgi_factory1();
// EnumAdapters1(index) and GetDesc1 of that adapter: DXGI_ERROR_NOT_FOUND past the last
// adapter; another error when the adapter exists but its description cannot be read.
std::expected<DxgiAdapterDesc, HResult> enum_adapter_desc1(const DxgiFactory& factory, std::uint32_t index);
// Releases the factory.
void release_dxgi_factory(const DxgiFactory& factory);

}  // namespace velmoth::platform
