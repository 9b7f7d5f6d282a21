// Test control of the machine folder's files (machine_file.hpp): a shorter lock wait, and
// faults injected into one step of a write.
#pragma once

#include <chrono>
#include <string>

namespace velmoth::platform::standin {

// How long MachineFileLock::take waits for another holder; the default is 10 s.
void set_machine_lock_wait(std::chrono::milliseconds wait);

// Makes the next write_machine_file of `path` (host path) fail at `step` ("write", "flush" or
// "rename") with `error` (an errno), as the host would. Once; process-wide.
void fail_next_machine_write(std::string path, std::string step, int error);
// Forgets the faults not used yet and sets the lock wait back to its default.
void clear_machine_file_faults();

}  // namespace velmoth::platform::standin
