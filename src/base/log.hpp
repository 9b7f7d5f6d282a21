// The program's log line, for every layer: `log_line("area: what happened")`. Where the line
// goes is the sink the process installs at start-up; the program installs its log file
// (core/log.hpp, install_program_log), so code below the core logs without knowing the file.
//
// Contract:
// - A line is one message without its newline; it begins with its area ("bar: ...").
// - Before a sink is installed, and after an empty one is installed, a line goes to standard
//   error ("<text>\n"), so that a process that never installs one (a tool, a test of a lower
//   layer) still shows it.
// - Installing replaces the previous sink; a line being written through the old one finishes
//   there. Both calls are safe from any thread; the sink is called on the logging thread,
//   outside any lock of this module, and may be called by several threads at once.
// - A sink never throws out of log_line: a line it cannot write is lost.
#pragma once

#include <functional>
#include <string_view>

namespace velmoth {

using LogSink = std::function<void(std::string_view line)>;

void set_log_sink(LogSink sink);

void log_line(std::string_view text);

}  // namespace velmoth
