/*
 * Builds a table of the running processes and reads another process's folder and command line out
 * of its memory. The memory read is a chain in which each step needs the address the one before
 * gave: the query handle yields the environment block, that block the parameters block, and two
 * counted strings are read there. A failed step ends the chain with none, so a caller gets both
 * texts or neither.
 */
#include "agents/process_inspection.hpp"

#include <array>
#include <cstring>

#include "base/full_case.hpp"
#include "base/text.hpp"
#include "platform/process_memory.hpp"
#include "platform/processes_view.hpp"

namespace velmoth {
namespace {

constexpr std::uint32_t kParameterRights = platform::kPROCESS_QUERY_INFORMATION | platform::kPROCESS_VM_READ;
// Byte offsets of the 64-bit layout: the first within the environment block, the next two within
// the parameters block it points to.
constexpr std::uint64_t kParametersAt = 0x20;
constexpr std::uint64_t kFolderAt = 0x38;
constexpr std::uint64_t kCommandLineAt = 0x70;
constexpr std::uint16_t kMaxStringBytes = 8192;

std::optional<std::uint64_t> read_u64(const platform::ProcessQueryHandle& h, std::uint64_t address) {
  std::array<std::byte, 8> raw{};
  if (!platform::read_process_memory(h, address, raw, nullptr)) return std::nullopt;
  std::uint64_t v = 0;
  std::memcpy(&v, raw.data(), 8);
  return v;
}

// A counted UTF-16 string (length in bytes at +0, characters' address at +8).
std::optional<std::string> read_counted(const platform::ProcessQueryHandle& h, std::uint64_t address) {
  std::array<std::byte, 2> raw{};
  if (!platform::read_process_memory(h, address, raw, nullptr)) return std::nullopt;
  std::uint16_t length = 0;
  std::memcpy(&length, raw.data(), 2);
  const auto chars = read_u64(h, address + 8);
  if (!chars) return std::nullopt;
  // This comes after the pointer read, so a descriptor that cannot be read is still a failure and
  // not an empty text.
  if (length == 0 || length > kMaxStringBytes) return std::string();
  // Halving drops an odd last byte: 7 bytes give 3 units.
  std::u16string units(length / 2, u'\0');
  if (!platform::read_process_memory(h, *chars, std::as_writable_bytes(std::span(units)), nullptr))
    return std::nullopt;
  return from_utf16_lossy(units);
}

}  // namespace

ProcessTable process_snapshot() {
  ProcessTable table;
  const auto entries = platform::toolhelp_process_snapshot();
  if (!entries) return table;
  for (const auto& e : *entries) table[e.pid] = ProcessTableEntry{lower_case_full(e.exe_file), e.parent_pid};
  return table;
}

std::optional<ProcessParameters> process_cwd_and_cmdline(std::uint32_t pid) {
  const auto h = platform::open_process_query(kParameterRights, false, pid);
  if (!h) return std::nullopt;
  std::array<std::byte, platform::kProcessBasicInformationSize> info{};
  std::uint32_t length = 0;
  // A negative NTSTATUS is an error.
  if (platform::nt_query_information_process(*h, platform::kProcessBasicInformation, info, &length) < 0)
    return std::nullopt;
  std::uint64_t peb = 0;
  std::memcpy(&peb, info.data() + platform::kPebAddressOffset, 8);
  const auto params = read_u64(*h, peb + kParametersAt);
  if (!params) return std::nullopt;
  auto folder = read_counted(*h, *params + kFolderAt);
  if (!folder) return std::nullopt;
  auto line = read_counted(*h, *params + kCommandLineAt);
  if (!line) return std::nullopt;
  return ProcessParameters{std::move(*folder), std::move(*line)};
}

}  // namespace velmoth
