#include "terminal/output_pump.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "base/panic.hpp"
#include "base/text.hpp"
#include "terminal/utf8_cut.hpp"

namespace velmoth {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWindow = std::chrono::milliseconds(16);

std::atomic<bool> g_fail_thread{false};

// One session's output between reader, pump and page: the chunks in order (at most kQueueCap
// bytes while the shell runs), and what the page has not yet taken.
struct Flow {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> chunks;
  std::size_t bytes = 0;
  bool reader_done = false;
  bool pump_gone = false;
  bool paced = false;
  std::uint64_t in_flight = 0;  // UTF-16 units sent and not yet taken by the page
  bool ending = false;          // the shell ended: read the rest at once
  bool abandoned = false;       // nobody reads: drop the output

  bool reader_may_queue() const { return bytes < kQueueCap || pump_gone || ending || abandoned; }
  bool page_has_room() const { return !paced || in_flight < kInFlightCap || abandoned; }
};

// The flows of running pumps by session id.
struct Flows {
  std::mutex mutex;
  std::map<std::uint32_t, std::weak_ptr<Flow>> by_id;
};
Flows& flows() {
  static Flows* f = new Flows();  // pumps may still end while the process exits
  return *f;
}

std::shared_ptr<Flow> flow_of(std::uint32_t id) {
  std::lock_guard lock(flows().mutex);
  auto it = flows().by_id.find(id);
  return it == flows().by_id.end() ? nullptr : it->second.lock();
}

template <typename Change>
void change_flow(const std::shared_ptr<Flow>& flow, Change change) {
  if (!flow) return;
  std::lock_guard lock(flow->mutex);
  change(*flow);
  flow->changed.notify_all();
}

void read_loop(const std::shared_ptr<Flow>& f, platform::PipeEnd output) {
  for (;;) {
    auto read = output.read(65536);
    if (!read || read->empty()) break;
    // A copy of the exact size: a short read does not hold the whole read buffer while it waits.
    std::string chunk(read->data(), read->size());
    read->clear();
    std::unique_lock lock(f->mutex);
    f->changed.wait(lock, [&] { return f->reader_may_queue(); });
    if (f->pump_gone) break;
    f->bytes += chunk.size();
    f->chunks.push_back(std::move(chunk));
    f->changed.notify_all();
  }
  output.close();
  std::lock_guard lock(f->mutex);
  f->reader_done = true;
  f->changed.notify_all();
}

enum class Next { chunk, timeout, gone };

// Takes waiting chunks into `batch` up to a message's worth; waits until `deadline` (none:
// without a limit) for one.
Next take(Flow& f, std::string& batch, const Clock::time_point* deadline) {
  std::unique_lock lock(f.mutex);
  auto ready = [&] { return !f.chunks.empty() || f.reader_done; };
  if (deadline) {
    if (!f.changed.wait_until(lock, *deadline, ready)) return Next::timeout;
  } else {
    f.changed.wait(lock, ready);
  }
  if (f.chunks.empty()) return Next::gone;
  while (!f.chunks.empty() && batch.size() < kMessageCap) {
    batch += f.chunks.front();
    f.bytes -= f.chunks.front().size();
    f.chunks.pop_front();
  }
  f.changed.notify_all();
  return Next::chunk;
}

// Sends `text` in messages of at most kMessageCap bytes once the page has room for it; drops it
// when the output was given up.
void send_text(Flow& f, const OutputChannel& channel, std::string_view text) {
  for (std::string_view piece : split_at_characters(text, kMessageCap)) {
    {
      std::unique_lock lock(f.mutex);
      f.changed.wait(lock, [&] { return f.page_has_room(); });
      if (f.abandoned) return;
      if (f.paced) f.in_flight += utf16_units(piece);
    }
    if (channel.data)
      (void)channel.data(piece);
    else if (channel.send)
      (void)channel.send(Json{{"data", std::string(piece)}});
  }
}

void pump(const std::shared_ptr<Flow>& f, const OutputChannel& channel, const ExitCell& cell) {
  std::string batch;
  auto last = Clock::now();
  bool stop = false;
  while (!stop) {
    if (take(*f, batch, nullptr) == Next::gone) break;
    const auto deadline = last + kWindow;
    // A window: more output until the deadline, at once when it passed during a quiet spell. A
    // full message goes without waiting.
    while (Clock::now() < deadline && batch.size() < kMessageCap) {
      const Next n = take(*f, batch, &deadline);
      if (n == Next::timeout) break;
      if (n == Next::gone) {
        stop = true;
        break;
      }
    }
    // The batch keeps its room from one window to the next: a flood's messages cost no fresh
    // allocation of their size each.
    if (const std::size_t keep = clean_cut(batch); keep != std::string_view::npos) {
      if (keep != 0) send_text(*f, channel, std::string_view(batch).substr(0, keep));
      batch.erase(0, keep);
    } else {
      Utf8Cut cut = cut_utf8(batch);
      if (!cut.text.empty()) send_text(*f, channel, cut.text);
      batch.assign(cut.carry);
    }
    last = Clock::now();
  }
  if (!batch.empty()) send_text(*f, channel, to_valid_utf8(batch));
  if (channel.send) (void)channel.send(Json{{"exit", cell->load()}});
  if (channel.end) channel.end();
  std::lock_guard lock(f->mutex);
  f->pump_gone = true;
  f->changed.notify_all();
}

void forget_flow(std::uint32_t id, const std::shared_ptr<Flow>& flow) {
  std::lock_guard lock(flows().mutex);
  auto it = flows().by_id.find(id);
  if (it != flows().by_id.end() && it->second.lock() == flow) flows().by_id.erase(it);
}

}  // namespace

std::uint64_t utf16_units(std::string_view text) {
  std::uint64_t n = 0;
  for (unsigned char c : text) n += ((c & 0xC0) != 0x80) + (c >= 0xF0);
  return n;
}

void term_output_taken(std::uint32_t id, std::uint64_t units) {
  change_flow(flow_of(id), [&](Flow& f) { f.in_flight -= std::min(units, f.in_flight); });
}

void term_output_ending(std::uint32_t id) {
  change_flow(flow_of(id), [](Flow& f) { f.ending = true; });
}

void term_output_abandon(std::uint32_t id) {
  change_flow(flow_of(id), [](Flow& f) { f.abandoned = true; });
}

void term_output_abandon_all() {
  std::vector<std::shared_ptr<Flow>> all;
  {
    std::lock_guard lock(flows().mutex);
    for (auto& [id, weak] : flows().by_id)
      if (auto f = weak.lock()) all.push_back(std::move(f));
  }
  for (auto& f : all) change_flow(f, [](Flow& f) { f.abandoned = true; });
}

void fail_next_term_thread_start() { g_fail_thread.store(true); }
bool take_term_thread_failure() { return g_fail_thread.exchange(false); }

std::expected<void, std::string> term_start(std::uint32_t id, OutputChannel channel, ExitCell cell,
                                            platform::PipeEnd output) {
  if (take_term_thread_failure()) return std::unexpected(std::string("Resource temporarily unavailable"));
  auto f = std::make_shared<Flow>();
  f->paced = channel.paced;
  {
    std::lock_guard lock(flows().mutex);
    flows().by_id[id] = f;
  }
  auto out = std::make_shared<platform::PipeEnd>(std::move(output));
  auto pumping =
      spawn_thread("velmoth-term-pump", [id, f, out, channel = std::move(channel), cell]() mutable {
        auto reader = spawn_thread("velmoth-term-read", [f, out] { read_loop(f, std::move(*out)); });
        if (!reader) {
          out->close();
          std::lock_guard lock(f->mutex);
          f->reader_done = true;
        } else {
          reader->detach();
        }
        pump(f, channel, cell);
        forget_flow(id, f);
      });
  if (!pumping) {
    forget_flow(id, f);
    return std::unexpected(pumping.error());
  }
  pumping->detach();
  return {};
}

}  // namespace velmoth
