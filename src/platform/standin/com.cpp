#include "platform/com.hpp"

namespace velmoth::platform {
namespace {
thread_local std::optional<std::uint32_t> t_apartment;
}

HResult co_initialize_ex(std::uint32_t coinit) {
  if (!t_apartment) {
    t_apartment = coinit;
    return S_OK;
  }
  return *t_apartment == coinit ? S_FALSE : RPC_E_CHANGED_MODE;
}

std::optional<std::uint32_t> com_apartment() { return t_apartment; }

}  // namespace velmoth::platform
