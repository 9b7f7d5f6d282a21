// A session's output, from the console's output pipe to the page: a reader thread
// (velmoth-term-read) that reads the pipe and a pump thread (velmoth-term-pump) that collects
// what arrives within 16 ms (the first output after a quiet spell goes at once), cuts it at a
// character boundary and sends it as {"data": text} messages of at most kMessageCap bytes; after
// the end of the output it sends {"exit": code} with the code the wait thread stored.
//
// Flow control, end to end: a paced channel (the page's) acknowledges what its emulator has
// taken with term_output_taken, counted in UTF-16 code units (the length of a JavaScript
// string). While more than kInFlightCap units are sent and not yet taken, the pump sends nothing
// and takes nothing from the reader; at most kQueueCap bytes wait between reader and pump, and
// beyond that the reader stops reading, so the shell waits as on a full pipe. Nothing is
// dropped while the page keeps up or merely lags; memory stays bounded per session.
//
// Once the shell has ended (term_output_ending) the reader reads without a cap, so that what the
// console still holds when it closes is taken in full. A session given up (term_output_abandon:
// the tab was closed, the sessions reset) reads on and drops its output, then sends its exit, so
// its threads end whether or not the page still listens.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/process.hpp"
#include "terminal/terminal.hpp"
#include "terminal/utf8_cut.hpp"

namespace velmoth {

inline constexpr std::size_t kQueueCap = 1u << 20;
inline constexpr std::size_t kMessageCap = 256u << 10;
// Room for the page's word to come back under load (each hop a thread that waits for a core)
// while its emulator still has work: with 1 Mi units the page waited idle for more.
inline constexpr std::uint64_t kInFlightCap = 4u << 20;

// The exit code cell shared by the wait thread (writes once) and the pump (reads at the end).
using ExitCell = std::shared_ptr<std::atomic<std::uint32_t>>;

// Starts the pump of session `id`, which starts the reader over `output`. Fails with the reason
// when a thread cannot be started; then nothing runs and `output` is closed.
std::expected<void, std::string> term_start(std::uint32_t id, OutputChannel channel, ExitCell cell,
                                            platform::PipeEnd output);

// The page's emulator took `units` UTF-16 code units of session `id`'s output. An id whose pump
// has ended is ignored. Any thread.
void term_output_taken(std::uint32_t id, std::uint64_t units);
// Session `id`'s shell has ended: the reader takes the rest without waiting for the page.
void term_output_ending(std::uint32_t id);
// Nobody reads session `id`'s output any more (`all`: every session's).
void term_output_abandon(std::uint32_t id);
void term_output_abandon_all();

// The UTF-16 length of valid UTF-8 text: what the page counts for the same text.
std::uint64_t utf16_units(std::string_view text);

// Test control: the next thread start of a session fails as on an exhausted system.
void fail_next_term_thread_start();
// Consumes the injected failure: true once after fail_next_term_thread_start.
bool take_term_thread_failure();

}  // namespace velmoth
