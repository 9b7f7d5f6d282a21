// Helpers shared by the stand-in's own files; nothing outside src/platform/standin/ includes
// this.
#pragma once

#include <optional>
#include <string>

namespace velmoth::platform::standin {

// The host environment variable without the Windows-form set-up of init_environment (which
// itself needs the machine folder): safe to call from inside it.
std::optional<std::string> raw_env(const char* name);

// The machine folder's host path without creating it.
std::string machine_folder_path();

// errno to a readable text.
std::string errno_text(int err);

}  // namespace velmoth::platform::standin
