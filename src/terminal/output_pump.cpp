#include "terminal/output_pump.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "base/panic.hpp"
#include "base/text.hpp"
#include "terminal/utf8_cut.hpp"

namespace velmoth {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWindow = std::chrono::milliseconds(16);

std::atomic<bool> g_fail_thread{false};

// Reader to pump: chunks in order, at most kQueueCap bytes waiting.
struct Queue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> chunks;
  std::size_t bytes = 0;
  bool reader_done = false;
  bool pump_gone = false;
};

void read_loop(const std::shared_ptr<Queue>& q, platform::PipeEnd output) {
  for (;;) {
    auto read = output.read(65536);
    if (!read || read->empty()) break;
    // A copy of the exact size: a short read does not hold the whole read buffer while it waits.
    auto chunk = std::optional<std::string>(std::string(read->data(), read->size()));
    read->clear();
    std::unique_lock lock(q->mutex);
    q->changed.wait(lock, [&] { return q->bytes < kQueueCap || q->pump_gone; });
    if (q->pump_gone) break;
    q->bytes += chunk->size();
    q->chunks.push_back(std::move(*chunk));
    q->changed.notify_all();
  }
  output.close();
  std::lock_guard lock(q->mutex);
  q->reader_done = true;
  q->changed.notify_all();
}

enum class Next { chunk, timeout, gone };

// Takes every waiting chunk into `batch`; waits until `deadline` (none: without a limit) for one.
Next take(Queue& q, std::string& batch, const Clock::time_point* deadline) {
  std::unique_lock lock(q.mutex);
  auto ready = [&] { return !q.chunks.empty() || q.reader_done; };
  if (deadline) {
    if (!q.changed.wait_until(lock, *deadline, ready)) return Next::timeout;
  } else {
    q.changed.wait(lock, ready);
  }
  if (q.chunks.empty()) return Next::gone;
  // At most a message's worth joins the batch; the rest waits in the queue, so that what the
  // session holds stays within the queue's cap and one message.
  while (!q.chunks.empty() && batch.size() < kMessageCap) {
    batch += q.chunks.front();
    q.bytes -= q.chunks.front().size();
    q.chunks.pop_front();
  }
  q.changed.notify_all();
  return Next::chunk;
}

void send_text(const OutputChannel& channel, std::string_view text) {
  for (std::string_view piece : split_at_characters(text, kMessageCap))
    if (channel.send) (void)channel.send(Json{{"data", std::string(piece)}});
}

void pump(const std::shared_ptr<Queue>& q, const OutputChannel& channel, const ExitCell& cell) {
  std::string batch;
  auto last = Clock::now();
  bool stop = false;
  while (!stop) {
    if (take(*q, batch, nullptr) == Next::gone) break;
    const auto deadline = last + kWindow;
    // A window: more output until the deadline, at once when it passed during a quiet spell. A
    // batch of the message cap goes without waiting.
    while (Clock::now() < deadline && batch.size() < kMessageCap) {
      const Next n = take(*q, batch, &deadline);
      if (n == Next::timeout) break;
      if (n == Next::gone) {
        stop = true;
        break;
      }
    }
    Utf8Cut cut = cut_utf8(batch);
    if (!cut.text.empty()) send_text(channel, cut.text);
    batch = std::move(cut.carry);
    last = Clock::now();
  }
  if (!batch.empty()) send_text(channel, to_valid_utf8(batch));
  if (channel.send) (void)channel.send(Json{{"exit", cell->load()}});
  if (channel.end) channel.end();
  std::lock_guard lock(q->mutex);
  q->pump_gone = true;
  q->changed.notify_all();
}

}  // namespace

void fail_next_term_thread_start() { g_fail_thread.store(true); }
bool take_term_thread_failure() { return g_fail_thread.exchange(false); }

std::expected<void, std::string> term_start(OutputChannel channel, ExitCell cell, platform::PipeEnd output) {
  if (take_term_thread_failure()) return std::unexpected(std::string("Resource temporarily unavailable"));
  auto q = std::make_shared<Queue>();
  auto out = std::make_shared<platform::PipeEnd>(std::move(output));
  auto pumping = spawn_thread("velmoth-term-pump", [q, out, channel = std::move(channel), cell]() mutable {
    auto reader = spawn_thread("velmoth-term-read", [q, out] { read_loop(q, std::move(*out)); });
    if (!reader) {
      out->close();
      std::lock_guard lock(q->mutex);
      q->reader_done = true;
    } else {
      reader->detach();
    }
    pump(q, channel, cell);
  });
  if (!pumping) return std::unexpected(pumping.error());
  pumping->detach();
  return {};
}

}  // namespace velmoth
