// Another process's memory as the parameter reads find it: a small image of the process
// environment block, the process parameters and their two counted strings. Host processes are
// imaged from /proc afresh on every read, so an ended process reads as gone.
#include "platform/process_memory.hpp"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "platform/paths.hpp"
#include "platform/standin/host_process.hpp"
#include "platform/standin/processes_view_control.hpp"

namespace velmoth::platform {
namespace {

// Invented addresses that exist only as keys of the image. A reader follows them in turn: the
// block at kPeb points to kParams, whose counted strings point to kStrings and beyond.
constexpr std::uint64_t kPeb = 0x7ff6'1000'0000ULL;
constexpr std::uint64_t kParams = 0x0000'01a0'0000'0000ULL;
constexpr std::uint64_t kStrings = kParams + 0x1000;
constexpr std::int32_t kStatusAccessDenied = static_cast<std::int32_t>(0xC0000022);
constexpr std::int32_t kStatusInvalidHandle = static_cast<std::int32_t>(0xC0000008);
constexpr std::int32_t kStatusInvalidInfoClass = static_cast<std::int32_t>(0xC0000003);
constexpr std::int32_t kStatusLengthMismatch = static_cast<std::int32_t>(0xC0000004);

std::mutex g_params_mutex;
// Process id to folder and command line, as set for simulated processes; guarded by
// g_params_mutex.
std::map<ProcessId, std::pair<std::string, std::string>> g_params;

// One argument as CommandLineToArgvW reads it back.
std::string quote_argument(const std::string& arg) {
  // An empty argument must be quoted, or it would vanish from the joined line.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  // Backslashes are held back until the next character shows whether they must be doubled.
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n+1, the last one escaping the quote: a"b turns into
    // "a\"b". Before other characters they stay as they are.
    if (c == '"')
      out.append(backslashes * 2 + 1, '\\');
    else
      out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

struct Parameters {
  std::string folder;
  std::string command_line;
};

// Reads the folder from the cwd link and the arguments from cmdline. Nothing is returned when the
// process has ended or either cannot be opened, as with another user's process.
std::optional<Parameters> host_parameters(ProcessId pid) {
  const auto st = standin::read_host_stat(pid);
  if (!st || standin::has_ended(*st)) return std::nullopt;
  char link[4096];
  const std::string cwd_link = "/proc/" + std::to_string(pid) + "/cwd";
  // readlink writes no terminating zero, so the text is later built from the returned length.
  const ssize_t n = ::readlink(cwd_link.c_str(), link, sizeof link);
  if (n <= 0) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  if (!in) return std::nullopt;
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < raw.size()) {
    // Arguments are separated by zero bytes. Two in a row give an empty argument, which is kept,
    // and a last one without its zero runs to the end.
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.emplace_back(raw.substr(start, end - start));
    start = end + 1;
  }
  Parameters p;
  p.folder = to_windows_path(std::string(link, static_cast<std::size_t>(n)));
  // Windows keeps the current folder with a trailing backslash, so one is added unless it is
  // there.
  if (p.folder.empty() || p.folder.back() != '\\') p.folder += '\\';
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // Only the program's own absolute path is changed to Windows form; later arguments are passed
    // on as they were given.
    if (i == 0 && !arg.empty() && arg[0] == '/') arg = to_windows_path(arg);
    if (i) p.command_line += ' ';
    p.command_line += quote_argument(arg);
  }
  return p;
}

// Parameters set by hand win over /proc. The lock is released before any /proc file is read.
std::optional<Parameters> parameters_of(const ProcessQueryHandle& h) {
  {
    std::lock_guard lock(g_params_mutex);
    if (auto it = g_params.find(h.pid); it != g_params.end())
      return Parameters{it->second.first, it->second.second};
  }
  if (standin::read_host_stat(h.pid)) return host_parameters(h.pid);
  return std::nullopt;
}

void put_u16(std::vector<std::byte>& at, std::size_t offset, std::uint16_t v) {
  std::memcpy(&at[offset], &v, 2);
}
void put_u64(std::vector<std::byte>& at, std::size_t offset, std::uint64_t v) {
  std::memcpy(&at[offset], &v, 8);
}

// The memory regions of the image: address -> bytes.
std::map<std::uint64_t, std::vector<std::byte>> image_of(const Parameters& p) {
  // The block is filled with zeros apart from the pointer at 0x20, which leads to the parameters.
  std::map<std::uint64_t, std::vector<std::byte>> regions;
  std::vector<std::byte> peb(0x80);
  put_u64(peb, 0x20, kParams);
  regions[kPeb] = std::move(peb);
  const std::u16string folder = to_utf16(p.folder);
  const std::u16string line = to_utf16(p.command_line);
  const auto bytes_of = [](const std::u16string& s) {
    std::vector<std::byte> out(s.size() * 2);
    if (!s.empty()) std::memcpy(out.data(), s.data(), out.size());
    return out;
  };
  const std::uint64_t folder_at = kStrings;
  // Rounds up to a 0x100 boundary past the folder text. A 3-unit folder takes 6 bytes, and 0x1000
  // + 6 + 0x100 = 0x1106 becomes 0x1100. The line always starts after the folder's end, so the
  // regions never overlap.
  const std::uint64_t line_at = (kStrings + folder.size() * 2 + 0x100) & ~std::uint64_t{0xff};
  std::vector<std::byte> params(0x400);
  // A counted string is two 16-bit byte lengths, used and maximum, then the 64-bit buffer address
  // at +8. The string has no terminating zero, so readers must go by the length.
  const auto counted = [&](std::size_t offset, std::size_t units, std::uint64_t buffer) {
    // The length field holds 16 bits, so 40000 units, 80000 bytes, are reported as 65534. The
    // limit is even, so no unit is cut in half.
    const std::size_t length = std::min<std::size_t>(units * 2, 0xfffe);
    put_u16(params, offset, static_cast<std::uint16_t>(length));
    put_u16(params, offset + 2, static_cast<std::uint16_t>(length));
    put_u64(params, offset + 8, buffer);
  };
  counted(0x38, folder.size(), folder_at);
  counted(0x70, line.size(), line_at);
  regions[kParams] = std::move(params);
  regions[folder_at] = bytes_of(folder);
  regions[line_at] = bytes_of(line);
  return regions;
}

// Asks for the name with room for one unit only. The query checks identity before size, so "buffer
// too small" is the answer expected for a process that is still the same.
bool alive_and_same(const ProcessQueryHandle& h) {
  std::uint32_t unused = 0;
  char16_t name[1];
  // The image-name query fails once the process has ended or its id was reused.
  std::uint32_t error = 0;
  if (query_full_process_image_name(
          ProcessQueryHandle{h.pid, kPROCESS_QUERY_LIMITED_INFORMATION, h.created_ms}, 0,
          std::span<char16_t>(name, 1), &unused, &error))
    return true;
  return error == kERROR_INSUFFICIENT_BUFFER;
}

}  // namespace

std::int32_t nt_query_information_process(const ProcessQueryHandle& process, std::uint32_t info_class,
                                          std::span<std::byte> out, std::uint32_t* return_length) {
  // Rights, class and size are checked before the process itself, so a wrong call gets its own
  // status even when the process has ended.
  if (!(process.rights & kPROCESS_QUERY_INFORMATION)) return kStatusAccessDenied;
  if (info_class != kProcessBasicInformation) return kStatusInvalidInfoClass;
  if (out.size() < kProcessBasicInformationSize) return kStatusLengthMismatch;
  if (!alive_and_same(process)) return kStatusInvalidHandle;
  // Fields not set below read as zero.
  std::vector<std::byte> answer(kProcessBasicInformationSize);
  put_u64(answer, kPebAddressOffset, kPeb);
  put_u64(answer, 32, process.pid);
  std::memcpy(out.data(), answer.data(), answer.size());
  if (return_length) *return_length = static_cast<std::uint32_t>(answer.size());
  return 0;
}

// A read succeeds whole or fails whole, with bytes_read at 0. Each call builds a fresh image, so
// two reads of one process may see different folders.
bool read_process_memory(const ProcessQueryHandle& process, std::uint64_t address, std::span<std::byte> out,
                         std::size_t* bytes_read) {
  if (bytes_read) *bytes_read = 0;
  if (!(process.rights & kPROCESS_VM_READ) || !alive_and_same(process)) return false;
  const auto params = parameters_of(process);
  if (!params) return false;
  const auto regions = image_of(*params);
  // The region that can hold the address is the last one starting at or below it, just before the
  // first one starting above.
  auto it = regions.upper_bound(address);
  if (it == regions.begin()) return false;
  --it;
  const std::uint64_t offset = address - it->first;
  // The offset is tested first so that the subtraction cannot wrap. A read that runs past its
  // region's end is refused even if another region follows.
  if (offset > it->second.size() || out.size() > it->second.size() - offset) return false;
  if (!out.empty()) std::memcpy(out.data(), it->second.data() + offset, out.size());
  if (bytes_read) *bytes_read = out.size();
  return true;
}

namespace standin {
// Replaces an earlier entry for the same id. The texts are served as given, without added quotes
// or a trailing backslash.
void set_simulated_process_parameters(ProcessId pid, std::string folder, std::string command_line) {
  std::lock_guard lock(g_params_mutex);
  g_params[pid] = {std::move(folder), std::move(command_line)};
}
void clear_simulated_process_parameters() {
  std::lock_guard lock(g_params_mutex);
  g_params.clear();
}
}  // namespace standin

}  // namespace velmoth::platform
