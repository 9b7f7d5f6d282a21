// File associations from the registry as Windows keeps them: the type key
// `Software\Classes\<.ext>` (the user's first, then the machine's) names a program id, whose
// `shell\open\command` default value is the open command; the type key may carry that command
// itself. The executable is the command's first word (quoted or up to a blank). Environment
// references in commands are not expanded, and the user's choice (UserChoice) is not read.
#include "platform/file_associations.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "platform/registry.hpp"

namespace velmoth::platform {
namespace {

constexpr std::uint32_t kMaxValueBytes = 4096;

std::optional<std::u16string> default_text(Hkey root, const std::string& subkey) {
  std::vector<std::uint8_t> data(kMaxValueBytes);
  std::uint32_t size = kMaxValueBytes, type = 0;
  if (reg_get_value(root, subkey, "", kRRF_RT_REG_SZ | kRRF_RT_REG_EXPAND_SZ, &type, data.data(), &size) != 0)
    return std::nullopt;
  std::u16string text;
  for (std::size_t i = 0; i + 1 < std::min<std::size_t>(size, data.size()); i += 2)
    text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::u16string> open_command(const std::string& type) {
  for (Hkey root : {kHKEY_CURRENT_USER, kHKEY_LOCAL_MACHINE}) {
    const std::string classes = "Software\\Classes\\";
    if (auto own = default_text(root, classes + type + "\\shell\\open\\command")) return own;
    if (auto prog_id = default_text(root, classes + type)) {
      for (Hkey prog_root : {kHKEY_CURRENT_USER, kHKEY_LOCAL_MACHINE})
        if (auto command =
                default_text(prog_root, classes + from_utf16_lossy(*prog_id) + "\\shell\\open\\command"))
          return command;
    }
  }
  return std::nullopt;
}

std::u16string first_word(std::u16string_view command) {
  while (!command.empty() && command.front() == u' ') command.remove_prefix(1);
  if (!command.empty() && command.front() == u'"') {
    command.remove_prefix(1);
    return std::u16string(command.substr(0, command.find(u'"')));
  }
  return std::u16string(command.substr(0, command.find(u' ')));
}

}  // namespace

HResult assoc_query_string(std::uint32_t flags, std::uint32_t what, std::u16string_view association,
                           std::span<char16_t> buffer, std::uint32_t* units) {
  if (units == nullptr || (what != kASSOCSTR_COMMAND && what != kASSOCSTR_EXECUTABLE)) return kE_INVALIDARG;
  if (association.empty() || association.front() != u'.') return kHRESULT_NO_ASSOCIATION;
  const auto command = open_command(from_utf16_lossy(association));
  if (!command) return kHRESULT_NO_ASSOCIATION;
  const std::u16string answer = what == kASSOCSTR_COMMAND ? *command : first_word(*command);
  const auto need = static_cast<std::uint32_t>(answer.size() + 1);
  const std::size_t room = std::min<std::size_t>(*units, buffer.size());
  *units = need;
  if (need > room) {
    if ((flags & kASSOCF_NOTRUNCATE) != 0 || room == 0) return kE_POINTER;
    std::copy_n(answer.begin(), room - 1, buffer.begin());
    buffer[room - 1] = u'\0';
    return kS_FALSE;
  }
  std::copy(answer.begin(), answer.end(), buffer.begin());
  buffer[answer.size()] = u'\0';
  return kS_OK;
}

}  // namespace velmoth::platform
