// The crash log: one line per panic in crash.log in the data folder, so a problem report can
// carry it. A panic is panic(), an exception escaping a thread body started through
// run_thread/spawn_thread, or one reaching std::terminate. The file rolls over to crash.log.old
// past 256,000 bytes (append_log); a line that cannot be written is lost.
#pragma once

#include <cstdint>
#include <string>

#include "base/panic.hpp"

namespace velmoth {

// "{time} panic thread={thread} at {file}:{line}: {message}": `file` is the last component of
// the source path (after the last "/" or "\"), the message is cut to its first 80 characters
// (Unicode scalar values) and every line feed and carriage return in it becomes one blank.
std::string crash_line(std::uint64_t time, const PanicInfo& info);

// Installs the crash-log hook once, at start-up on a thread that is not panicking: the path of
// crash.log is fixed now, the hook installed before is taken over and runs after each line (also
// when writing failed), and std::terminate is routed through the hook.
void install_panic_hook();

// As install_panic_hook, writing to `path` (tests).
void install_panic_hook_at(std::string path);

}  // namespace velmoth
