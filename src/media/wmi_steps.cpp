/*
 * Reduces the platform's WMI answers to a null pointer or one of three ends, so callers see no
 * error codes.
 */
#include "media/wmi_steps.hpp"

#include <chrono>

namespace velmoth {

std::unique_ptr<platform::WmiServices> wmi_connect() {
  auto services = platform::wmi_connect_server("root\\WMI");
  return services ? std::move(*services) : nullptr;
}

WmiQueryResult wmi_query(platform::WmiServices& services, std::string_view wql) {
  auto found = services.exec_query(wql);
  if (!found || !*found) return {};
  auto next = (*found)->next(std::chrono::milliseconds(2000));
  // Errors other than the timeout become `none`, the same end as a query without objects.
  if (!next)
    return {next.error() == platform::kWBEM_S_TIMEDOUT ? WmiQueryEnd::timed_out : WmiQueryEnd::none, nullptr};
  if (!*next) return {};
  return {WmiQueryEnd::object, std::move(*next)};
}

}  // namespace velmoth
