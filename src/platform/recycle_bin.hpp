// The recycle bins of all drives, in the shape of SHQueryRecycleBinW and SHEmptyRecycleBinW.
// Stand-in: an item is an entry of a drive's "$Recycle.Bin" folder, on the drives of the machine
// folder (drives/<letter>); the host root that stands for C: holds no bin.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/com.hpp"
#include "platform/win_types.hpp"

namespace velmoth::platform {

// SHQUERYRBINFO.
struct ShQueryRbInfo {
  std::uint32_t cb_size = 24;
  std::int64_t size_bytes = 0;
  std::int64_t num_items = 0;
};

// SHEmptyRecycleBinW flags.
inline constexpr std::uint32_t kSHERB_NOCONFIRMATION = 0x1;
inline constexpr std::uint32_t kSHERB_NOPROGRESSUI = 0x2;
inline constexpr std::uint32_t kSHERB_NOSOUND = 0x4;

// An empty root path means every bin. E_INVALIDARG for an info whose cb_size is not 24.
HResult sh_query_recycle_bin(std::string_view root_path, ShQueryRbInfo* info);
HResult sh_empty_recycle_bin(Hwnd owner, std::string_view root_path, std::uint32_t flags);

}  // namespace velmoth::platform
