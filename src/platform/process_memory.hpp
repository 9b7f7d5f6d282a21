// Reading another process's memory, in the shape of the calls Windows offers for it: the native
// process-information query (class 0, ProcessBasicInformation, whose 48-byte answer holds the
// address of the process environment block at offset 8) and ReadProcessMemory. Callers walk the
// 64-bit layouts from there (the process parameters' address at PEB + 0x20, the counted current
// directory at parameters + 0x38 and the command line at + 0x70).
//
// Stand-in: a host process is answered from an image built out of /proc/<pid>/cwd and cmdline
// (the folder in Windows form with a trailing backslash, the arguments joined by Windows' quoting
// rules, the first in Windows form); a simulated process of the desk from the values a test set
// (standin/processes_view_control.hpp), and a failed read otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/processes_view.hpp"

namespace velmoth::platform {

inline constexpr std::uint32_t kProcessBasicInformation = 0;
inline constexpr std::size_t kProcessBasicInformationSize = 48;
inline constexpr std::size_t kPebAddressOffset = 8;  // PebBaseAddress in the 48-byte answer

// NtQueryInformationProcess: an NTSTATUS, negative on failure (no query right, the process has
// ended, an unknown class or a short buffer). Needs PROCESS_QUERY_INFORMATION.
std::int32_t nt_query_information_process(const ProcessQueryHandle& process, std::uint32_t info_class,
                                          std::span<std::byte> out, std::uint32_t* return_length);

// ReadProcessMemory: fills `out` from `address` in the process; false when any byte of the range
// cannot be read (no PROCESS_VM_READ, an ended process, an address outside its memory).
bool read_process_memory(const ProcessQueryHandle& process, std::uint64_t address, std::span<std::byte> out,
                         std::size_t* bytes_read);

}  // namespace velmoth::platform
