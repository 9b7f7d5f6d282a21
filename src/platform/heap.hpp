// The process heap, in the shape of HeapSetInformation on the process heap with
// HeapOptimizeResources: memory the program frees goes back to the system rather than staying
// with the heap, so that a burst of large requests (a page's megabytes of arguments, a flood of
// windows) does not leave the process that much larger for the rest of the session.
// On the stand-in: blocks of 256 KiB and more are mapped and unmapped on their own (the size
// no longer grows with the largest block freed so far), and the heap gives back its free top
// once 256 KiB are free. Call once, first thing, before the threads start.
#pragma once

namespace velmoth::platform {

// False when the heap refused the setting (it then keeps its defaults).
bool heap_optimize_resources();

}  // namespace velmoth::platform
