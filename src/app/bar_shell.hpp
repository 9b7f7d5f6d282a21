// The bar code's web-view shell in the running program: window handles and scale factors of
// the program's windows, the extra per-monitor dock and vask windows built with the options
// and browser arguments of the declared bar windows, closing them, and tasks on the async run
// time. Window work is carried to the main thread and waited for (at once on the main thread).
//
// The shell holds the application weakly: once the application is gone, or its loop drops the
// work because the application is ending, every query fails, a build answers "not ready" and a
// close answers false.
#pragma once

#include <memory>

#include "app/builder.hpp"
#include "bar/bars.hpp"

namespace velmoth {

// `app` must be owned by a shared_ptr (as AppBuilder::build hands it out).
std::shared_ptr<BarShell> make_bar_shell(Application& app);

// The web-view window of an extra bar window: the declared bar windows' options, the given
// page, title and size, created hidden and unfocused.
platform::WebViewWindowSpec extra_window_webview_spec(const AppConfig& config, const ExtraWindowSpec& spec);

}  // namespace velmoth
