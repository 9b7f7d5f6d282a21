#include "platform/webview_runtime.hpp"

#include "platform/standin/browser_install.hpp"

namespace velmoth::platform {

std::expected<std::string, std::string> webview_runtime_version() { return standin::browser_version(); }

}  // namespace velmoth::platform
