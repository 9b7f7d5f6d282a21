// Shell shared memory: a block made for one process and handed to it by a handle value that is
// only valid in that process (SHAllocShared, SHLockShared, SHUnlockShared, SHFreeShared). The
// taskbar's app-bar messages carry one: the sender's data travels in it and the taskbar's
// answer comes back in the same block.
#pragma once

#include <cstdint>
#include <span>

namespace velmoth::platform {

// A shared block's handle as a process sees it; 0 for none.
using SharedHandle = std::uint64_t;

// SHAllocShared: a block of `data`'s size holding its bytes, for `process_id`; 0 on failure.
SharedHandle sh_alloc_shared(std::span<const std::uint8_t> data, std::uint32_t process_id);
// SHLockShared: the block's bytes, for the process that owns the handle; empty when the handle
// is not one of that process. Valid until the matching unlock.
std::span<std::uint8_t> sh_lock_shared(SharedHandle handle, std::uint32_t process_id);
bool sh_unlock_shared(std::span<std::uint8_t> locked);
// SHFreeShared: the block goes; false when the handle is not one of that process.
bool sh_free_shared(SharedHandle handle, std::uint32_t process_id);

}  // namespace velmoth::platform
