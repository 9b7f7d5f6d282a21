// The `preview` window of the window previews (apps/previews.hpp) and what the previews ask of
// the application: the dock windows' handles and scale factors, the main thread, the events to
// the preview page and the full-screen flag of the bars.
#pragma once

#include <memory>

#include "app/builder.hpp"
#include "apps/previews.hpp"
#include "bar/bars.hpp"
#include "platform/webview.hpp"

namespace velmoth {

// The preview window: label `preview`, page preview.html, title "Velmoth preview", 556 x 476
// page pixels, the program's browser arguments; frameless, transparent, always on top, without
// a taskbar button, made hidden and unfocused.
platform::WebViewWindowSpec preview_window_spec(const AppConfig& config);

// Fills the previews' shell from the application (held weakly) and the bars' full-screen flag,
// and hides the preview when that flag is set. Main thread, at set-up, before the bars' threads
// start; `previews` outlives the application.
void connect_previews(Application& app, Previews& previews, std::shared_ptr<Bars> bars);

}  // namespace velmoth
