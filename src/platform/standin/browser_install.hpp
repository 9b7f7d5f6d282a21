// The host's installed browser, which the stand-in's web-view runtime is: where its own binary
// is, which version it is, and the flags a distribution's launcher would have added that our
// windows need. Nothing here runs the distribution's launcher script (Debian's
// /usr/bin/chromium starts a dozen programs, about half a second, before the browser).
//
// - The binary: the one a test set (browser_install_control.hpp); else `chromium` found on
//   PATH, or, when that is Debian's launcher script, the binary behind it
//   (/usr/lib/chromium/chromium). Empty when PATH has none: no runtime is installed.
// - The version, as an installed runtime answers it, from data kept beside the install: read
//   once by running the binary with --version, then kept in the machine folder
//   (webview-runtime.json) keyed by the binary's identity (path, size, modification time),
//   so a later start answers from that file and a replaced browser is read again.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace velmoth::platform::standin {

// Host path of the browser's own binary; empty when none is installed.
std::string browser_binary();

// The browser's version ("156.0.8078.149"), or why there is none: "the web-view runtime was not
// found (...)" or "the web-view runtime did not report its version".
std::expected<std::string, std::string> browser_version();

// Flags the launcher would pass that matter here: --disable-dev-shm-usage when /dev/shm has less
// than 3.8 GB free (the browser then keeps its shared memory in /tmp instead of crashing when
// /dev/shm fills).
std::vector<std::string> browser_launcher_flags();

}  // namespace velmoth::platform::standin
