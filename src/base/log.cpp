/*
 * Passes each line to a shared sink, or to standard error when there is none; the mutex guards the
 * pointer only.
 */
#include "base/log.hpp"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace velmoth {
namespace {

std::mutex g_mutex;
std::shared_ptr<const LogSink> g_sink;

void to_standard_error(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

void set_log_sink(LogSink sink) {
  auto next = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
  std::lock_guard lock(g_mutex);
  g_sink = std::move(next);
}

void log_line(std::string_view text) {
  std::shared_ptr<const LogSink> sink;
  {
    std::lock_guard lock(g_mutex);
    // The copied pointer keeps the sink alive through the call below, even if set_log_sink
    // replaces it meanwhile.
    sink = g_sink;
  }
  if (!sink) return to_standard_error(text);
  try {
    (*sink)(text);
  } catch (...) {
    // The line is lost; logging never ends the caller.
  }
}

}  // namespace velmoth
