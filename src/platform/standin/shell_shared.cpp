// Shell shared memory on the stand-in: blocks in one table of this process, each tied to the
// process it was made for; a handle answers only for that process, as a handle value of another
// process's address space would not.
#include "platform/shell_shared.hpp"

#include <map>
#include <mutex>
#include <vector>

namespace velmoth::platform {
namespace {

struct Block {
  std::uint32_t process_id = 0;
  std::vector<std::uint8_t> bytes;
  int locks = 0;
};

std::mutex g_mutex;
std::map<SharedHandle, Block> g_blocks;
SharedHandle g_next = 0x2000;

}  // namespace

SharedHandle sh_alloc_shared(std::span<const std::uint8_t> data, std::uint32_t process_id) {
  if (process_id == 0) return 0;
  std::lock_guard lock(g_mutex);
  const SharedHandle h = g_next;
  g_next += 0x10;
  g_blocks[h] = Block{process_id, std::vector<std::uint8_t>(data.begin(), data.end()), 0};
  return h;
}

std::span<std::uint8_t> sh_lock_shared(SharedHandle handle, std::uint32_t process_id) {
  std::lock_guard lock(g_mutex);
  auto it = g_blocks.find(handle);
  if (it == g_blocks.end() || it->second.process_id != process_id) return {};
  ++it->second.locks;
  return it->second.bytes;
}

bool sh_unlock_shared(std::span<std::uint8_t> locked) {
  std::lock_guard lock(g_mutex);
  for (auto& [h, b] : g_blocks)
    if (b.bytes.data() == locked.data() && b.locks > 0) {
      --b.locks;
      return true;
    }
  return false;
}

bool sh_free_shared(SharedHandle handle, std::uint32_t process_id) {
  std::lock_guard lock(g_mutex);
  auto it = g_blocks.find(handle);
  if (it == g_blocks.end() || it->second.process_id != process_id) return false;
  g_blocks.erase(it);
  return true;
}

}  // namespace velmoth::platform
