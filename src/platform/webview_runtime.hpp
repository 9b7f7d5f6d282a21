// The installed web-view runtime (GetAvailableCoreWebView2BrowserVersionString): its version
// text, or the loader's error text when there is none.
// Stand-in: the host's Chromium ("chromium --version", found on PATH), which is the browser
// the program's windows use.
#pragma once

#include <expected>
#include <string>

namespace velmoth::platform {

std::expected<std::string, std::string> webview_runtime_version();

}  // namespace velmoth::platform
