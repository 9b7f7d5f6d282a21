#include "tray/parked_threads.hpp"

#include <condition_variable>
#include <mutex>

namespace velmoth {
namespace {

// One generation for every reader: a wake counts it up, and each reader remembers the one it
// last saw.
struct List {
  std::mutex mutex;
  std::condition_variable cv;
  std::uint64_t generation = 0;
};
List& list() {
  static List* l = new List();
  return *l;
}

}  // namespace

ParkedThread::ParkedThread() {
  std::lock_guard lock(list().mutex);
  seen_ = list().generation;
}

bool ParkedThread::sleep_for(std::chrono::milliseconds timeout) {
  List& l = list();
  std::unique_lock lock(l.mutex);
  const bool woken = l.cv.wait_for(lock, timeout, [&] { return l.generation != seen_; });
  seen_ = l.generation;
  return woken;
}

void wake_parked_threads() {
  List& l = list();
  {
    std::lock_guard lock(l.mutex);
    ++l.generation;
  }
  l.cv.notify_all();
}

}  // namespace velmoth
