// The installed web-view runtime (GetAvailableCoreWebView2BrowserVersionString): its version
// text, or the loader's error text when there is none.
// Stand-in: the host's Chromium, which is the browser the program's windows use; its version is
// read once from its binary and then kept in the machine folder (standin/browser_install.hpp).
#pragma once

#include <expected>
#include <string>

namespace velmoth::platform {

std::expected<std::string, std::string> webview_runtime_version();

}  // namespace velmoth::platform
