/*
 * Asks Windows for a process's image path or app user model id and converts the UTF-16 answer. The
 * functions that take a pid open a handle with limited query access, which is enough for both
 * questions. A process that cannot be opened and one that cannot be read give the same result.
 */
#include "core/process_identity.hpp"

#include <algorithm>
#include <array>

#include "platform/wide_text.hpp"

namespace velmoth {
namespace {

constexpr std::size_t kImageUnits = 1024;
constexpr std::size_t kAumidUnits = 256;

}  // namespace

std::string process_image_path(const platform::ProcessQueryHandle& process) {
  std::array<char16_t, kImageUnits> buffer{};
  // Capacity going in, length without the NUL coming out; the clamp below keeps the view inside
  // the buffer.
  std::uint32_t size = kImageUnits;
  if (!platform::query_full_process_image_name(process, 0, buffer, &size)) return {};
  return from_utf16_lossy(std::u16string_view(buffer.data(), std::min<std::size_t>(size, kImageUnits)));
}

std::string process_image_path_of(std::uint32_t pid) {
  const auto process = platform::open_process_query(platform::kPROCESS_QUERY_LIMITED_INFORMATION, false, pid);
  return process ? process_image_path(*process) : std::string();
}

std::optional<std::string> process_aumid(std::uint32_t pid) {
  const auto process = platform::open_process_query(platform::kPROCESS_QUERY_LIMITED_INFORMATION, false, pid);
  if (!process) return std::nullopt;
  std::array<char16_t, kAumidUnits> buffer{};
  std::uint32_t length = kAumidUnits;
  if (platform::get_application_user_model_id(*process, &length, buffer.data()) != 0) return std::nullopt;
  const std::u16string_view all(buffer.data(), buffer.size());
  const auto text = platform::until_nul(all).value_or(all);
  if (text.empty()) return std::nullopt;
  return from_utf16_lossy(text);
}

}  // namespace velmoth
