/*
 * Tracks, per thread, which apartment mode was asked for and how many initialisations are open; a
 * repeat with the same mode nests, another mode is refused, and the last co_uninitialize forgets
 * the mode.
 */
#include "platform/com.hpp"

namespace velmoth::platform {
namespace {
thread_local std::optional<std::uint32_t> t_apartment;
thread_local unsigned t_initialised = 0;
}  // namespace

HResult co_initialize_ex(std::uint32_t coinit) {
  if (!t_apartment) {
    t_apartment = coinit;
    t_initialised = 1;
    return kS_OK;
  }
  if (*t_apartment != coinit) return kRPC_E_CHANGED_MODE;
  ++t_initialised;
  return kS_FALSE;
}

void co_uninitialize() {
  if (t_initialised == 0) return;
  if (--t_initialised == 0) t_apartment.reset();
}

std::optional<std::uint32_t> com_apartment() { return t_apartment; }

}  // namespace velmoth::platform
