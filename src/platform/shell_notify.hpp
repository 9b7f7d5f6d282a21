// SHChangeNotify: tells the shell that something it shows changed. With SHCNE_ASSOCCHANGED and
// no items, Explorer reads the file associations and context-menu verbs again.
//
// Stand-in: every call is recorded (standin/shell_notify_control.hpp).
#pragma once

#include <cstdint>

namespace velmoth::platform {

inline constexpr std::int32_t kSHCNE_ASSOCCHANGED = 0x08000000;
inline constexpr std::uint32_t kSHCNF_IDLIST = 0x0000;
void sh_change_notify(std::int32_t event, std::uint32_t flags);

}  // namespace velmoth::platform
