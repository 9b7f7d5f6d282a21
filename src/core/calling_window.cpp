/*
 * Yields a call's window label, refusing calls from outside a window or without a label.
 */
#include "core/command_types.hpp"

namespace velmoth {

std::expected<std::string, std::string> calling_window(const Call& call) {
  if (!call.from_window() || call.label().empty())
    return std::unexpected(std::string("current webview is not a WebviewWindow"));
  return call.label();
}

}  // namespace velmoth
