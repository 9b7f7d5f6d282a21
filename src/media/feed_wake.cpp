/*
 * Setters put their bit in place and then unpark the feed, which parks and afterwards empties the
 * byte. Before a parker is registered, bits gather in the byte, so the first take still finds
 * them.
 */
#include "media/feed_wake.hpp"

namespace velmoth {

void FeedParker::unpark() {
  {
    std::lock_guard lock(mutex_);
    token_ = true;
  }
  cv_.notify_one();
}

bool FeedParker::park_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const bool woken = cv_.wait_for(lock, timeout, [&] { return token_; });
  // After a timeout it is already false; after a wake, several unparks made before this point
  // count as one.
  token_ = false;
  return woken;
}

void FeedWake::wake(std::uint8_t bit) {
  // The bit is in place before the thread can look, so a woken feed always finds it.
  bits_.fetch_or(bit, std::memory_order_acq_rel);
  if (FeedParker* thread = thread_.load(std::memory_order_acquire)) thread->unpark();
}

std::uint8_t FeedWake::take() { return bits_.exchange(0, std::memory_order_acq_rel); }

bool FeedWake::set_feed_thread(FeedParker* parker) {
  FeedParker* empty = nullptr;
  return thread_.compare_exchange_strong(empty, parker, std::memory_order_acq_rel);
}

FeedWake& feed_wake() {
  static FeedWake wake;
  return wake;
}

void wake_feed(std::uint8_t bit) { feed_wake().wake(bit); }

std::uint8_t take_wake_bits() { return feed_wake().take(); }

}  // namespace velmoth
