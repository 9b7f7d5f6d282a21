#include "platform/heap.hpp"

#include <malloc.h>

namespace velmoth::platform {

bool heap_optimize_resources() {
  constexpr int kBlock = 256 * 1024;
  // A fixed mapping threshold also stops glibc from raising it after each large free, which is
  // what left freed megabytes resident.
  return ::mallopt(M_MMAP_THRESHOLD, kBlock) == 1 && ::mallopt(M_TRIM_THRESHOLD, kBlock) == 1;
}

}  // namespace velmoth::platform
