#include "platform/webview_runtime.hpp"

#include <cctype>
#include <sstream>

#include "platform/process.hpp"

namespace velmoth::platform {

std::expected<std::string, std::string> webview_runtime_version() {
  // "Chromium 156.0.7531.2 built on Debian GNU/Linux 12 (bookworm)": the first word that
  // starts with a digit.
  StartInfo info;
  info.program = "chromium";
  info.args = {"--version"};
  info.std_out = StdHandle::Pipe;
  auto process = start_process(info);
  if (!process) return std::unexpected("the web-view runtime was not found (" + process.error() + ")");
  const auto text = process->stdout_pipe().read_all();
  process->wait();
  if (!text || process->exit_code().value_or(1) != 0)
    return std::unexpected(std::string("the web-view runtime did not report its version"));
  std::istringstream words(*text);
  for (std::string word; words >> word;)
    if (std::isdigit(static_cast<unsigned char>(word[0]))) return word;
  return std::unexpected(std::string("the web-view runtime did not report its version"));
}

}  // namespace velmoth::platform
