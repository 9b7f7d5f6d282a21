// Threads as the OS names them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmoth::platform {

// Gives the calling thread its OS-visible name (truncated by the OS where it must be) and its
// description (SetThreadDescription: the full name, as GetThreadDescription answers it).
void set_os_thread_name(const std::string& name);

// One THREADENTRY32: the thread's id and its process's id.
struct ThreadEntry {
  std::uint32_t thread_id = 0;
  std::uint32_t owner_process_id = 0;
};
// CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD) walked with Thread32First/Next; none when the
// snapshot cannot be taken. The stand-in lists the calling process's threads only.
std::optional<std::vector<ThreadEntry>> toolhelp_thread_snapshot();

// OpenThread(THREAD_QUERY_LIMITED_INFORMATION) and GetThreadDescription: the thread's
// description; none when the thread cannot be opened or has no description (an empty one).
std::optional<std::u16string> get_thread_description(std::uint32_t thread_id);

// Makes set_os_thread_name base's hook for naming threads (base/threads.hpp). The process
// calls it at start, before it starts any thread; calling it again changes nothing.
void install_thread_naming();

// SetThreadPriority(current thread, THREAD_MODE_BACKGROUND_BEGIN): the calling thread's work
// yields to the user's. Stand-in: the thread's nice value goes to 19. False when refused.
bool begin_background_mode();

}  // namespace velmoth::platform
