// The device configuration manager as the program uses it: the instance ids of an enumerator's
// present device nodes (CM_Get_Device_ID_List_SizeW, CM_Get_Device_ID_ListW), locating a node
// (CM_Locate_DevNodeW) and reading a node's property (CM_Get_DevNode_PropertyW) as raw bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velmoth::platform {

using ConfigRet = std::uint32_t;
using DevInst = std::uint32_t;

inline constexpr ConfigRet kCR_SUCCESS = 0;
inline constexpr ConfigRet kCR_NO_SUCH_DEVNODE = 0xD;
inline constexpr ConfigRet kCR_NO_SUCH_VALUE = 0x25;
inline constexpr ConfigRet kCR_BUFFER_SMALL = 0x1A;
inline constexpr std::uint32_t kCM_GETIDLIST_FILTER_ENUMERATOR = 0x1;
inline constexpr std::uint32_t kCM_GETIDLIST_FILTER_PRESENT = 0x100;

// DEVPROPKEY: the format identifier as "{XXXXXXXX-...}" text and the property id.
struct DevPropKey {
  std::string_view fmtid;
  std::uint32_t pid = 0;
};

// The size in UTF-16 characters of the id list (NUL-separated, ended by an empty entry).
ConfigRet cm_get_device_id_list_size(std::string_view filter, std::uint32_t flags, std::uint32_t* size);
// The id list into `buffer` of `size` characters.
ConfigRet cm_get_device_id_list(std::string_view filter, std::u16string& buffer, std::uint32_t size,
                                std::uint32_t flags);
ConfigRet cm_locate_devnode(DevInst* out, std::string_view instance_id, std::uint32_t flags);
// The property's bytes, at most `buffer_size` of them (CR_BUFFER_SMALL for a longer value).
std::expected<std::vector<std::uint8_t>, ConfigRet> cm_get_devnode_property(DevInst node,
                                                                            const DevPropKey& key,
                                                                            std::uint32_t buffer_size);

}  // namespace velmoth::platform
