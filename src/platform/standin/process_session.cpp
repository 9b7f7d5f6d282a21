// ProcessIdToSessionId: the stand-in has one Windows session, the console's.
#include "platform/processes_view.hpp"

namespace velmoth::platform {
namespace {
constexpr std::uint32_t kConsoleSession = 1;
}

std::optional<std::uint32_t> process_id_to_session_id(ProcessId pid) {
  if (pid == current_process_id()) return kConsoleSession;
  if (!open_process_query(kPROCESS_QUERY_LIMITED_INFORMATION, false, pid)) return std::nullopt;
  return kConsoleSession;
}

}  // namespace velmoth::platform
