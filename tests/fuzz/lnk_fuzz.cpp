// libFuzzer target for the shell link reader: any bytes are refused or read, never read out
// of bounds. A file that reads must also survive being written and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/standin/lnk_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace lnk = velmoth::platform::lnk;
  auto link = lnk::parse(data, size);
  if (!link) return 0;
  const auto bytes = lnk::write(*link);
  auto again = lnk::parse(bytes.data(), bytes.size());
  if (!again || again->arguments != link->arguments || again->working_dir != link->working_dir) std::abort();
  return 0;
}
