// A session's output, from the console's output pipe to the page: a reader thread
// (velmoth-term-read) that reads the pipe and a pump thread (velmoth-term-pump) that collects
// what arrives within 16 ms (the first output after a quiet spell goes at once), cuts it at a
// character boundary and sends it as one {"data": text} message; after the end of the output
// it sends {"exit": code} with the code the wait thread stored.
//
// Memory is bounded: at most kQueueCap bytes wait between reader and pump (beyond that the
// reader stops reading, so the shell waits as on a full pipe; nothing is dropped), and a data
// message holds at most kMessageCap bytes, cut at a character boundary.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "terminal/terminal.hpp"
#include "terminal/utf8_cut.hpp"

namespace velmoth {

inline constexpr std::size_t kQueueCap = 4u << 20;
inline constexpr std::size_t kMessageCap = 1u << 20;

// The exit code cell shared by the wait thread (writes once) and the pump (reads at the end).
using ExitCell = std::shared_ptr<std::atomic<std::uint32_t>>;

// Starts the pump, which starts the reader over `output`. Fails with the reason when a thread
// cannot be started; then nothing runs and `output` is closed.
std::expected<void, std::string> term_start(OutputChannel channel, ExitCell cell, platform::PipeEnd output);

// Test control: the next thread start of a session fails as on an exhausted system.
void fail_next_term_thread_start();
// Consumes the injected failure: true once after fail_next_term_thread_start.
bool take_term_thread_failure();

}  // namespace velmoth
