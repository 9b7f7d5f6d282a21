// Who a running process is: the full path of its image and its app identity (app user model
// id), read through the process-query facility. A process that cannot be opened or read gives
// an empty or absent result; nothing is logged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/processes_view.hpp"

namespace velmoth {

// QueryFullProcessImageName in Windows form ("C:\Program Files\App\app.exe"); empty on failure.
std::string process_image_path(const platform::ProcessQueryHandle& process);
std::string process_image_path_of(std::uint32_t pid);

// GetApplicationUserModelId of a packaged process; none for a process without one.
std::optional<std::string> process_aumid(std::uint32_t pid);

}  // namespace velmoth
