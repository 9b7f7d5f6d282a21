/*
 * Backs the program's operator new and delete with malloc and free, and keeps two running totals
 * while the statistics switch is on. Blocks aligned beyond what the heap guarantees are shifted
 * inside a larger heap block, with the heap's own pointer stored just before them, so freeing and
 * resizing need the same alignment the block was allocated with. The switch and the totals are
 * relaxed atomics, while the command counts sit in a map behind a mutex. A start-up check of the
 * environment turns the switch on and starts a detached thread, which regularly formats the totals
 * into one log line.
 */
#include "core/memstat.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#include "base/panic.hpp"
#include "core/log.hpp"
#include "platform/env.hpp"
#include "platform/processes_view.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define VELMOTH_REPLACE_OPERATORS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMOTH_REPLACE_OPERATORS 0
#endif
#endif
#ifndef VELMOTH_REPLACE_OPERATORS
#define VELMOTH_REPLACE_OPERATORS 1
#endif

namespace velmoth {
namespace {

// Constant-initialised, so usable by allocations during static initialisation.
constinit std::atomic<bool> g_on{false};
// Signed because a block handed out while the switch was off is not added, yet is subtracted if it
// is freed after the switch went on, so the total can fall below zero.
constinit std::atomic<std::int64_t> g_live{0};
constinit std::atomic<std::uint64_t> g_allocs{0};

constexpr std::size_t kHeapAlign = 16;  // what the heap guarantees by itself

std::mutex& commands_mutex() {
  static std::mutex m;
  return m;
}
// Never destroyed, so the detached statistics thread can still read it while the process's static
// objects are being torn down.
std::map<std::string, std::uint64_t, std::less<>>& commands() {
  static auto* m = new std::map<std::string, std::uint64_t, std::less<>>;  // lives to the end
  return *m;
}

// The raw heap block of a block handed out.
void* raw_of(void* block, std::size_t align) {
  // Small alignments get the heap's pointer itself, so nothing is stored in front of the block and
  // nothing may be read there.
  if (align <= kHeapAlign) return block;
  void* raw;
  std::memcpy(&raw, static_cast<char*>(block) - sizeof(void*), sizeof raw);
  return raw;
}

// Moves up to the next multiple of align and stores raw in the pointer-sized slot just below. With
// raw at 4112 and align 64, 4112 % 64 is 16, so the block starts 48 bytes in, at 4160. A raw
// address already on a multiple moves a full 64 bytes. Since raw is a multiple of 16 and align a
// larger power of two, the shift is at least 16 bytes, which leaves room for the pointer; it is at
// most align, which is why callers allocate size + align.
void* place_aligned(void* raw, std::size_t align) {
  if (!raw) return nullptr;
  const auto addr = reinterpret_cast<std::uintptr_t>(raw);
  char* block = static_cast<char*>(raw) + (align - addr % align);  // 1 to align bytes in
  std::memcpy(block - sizeof(void*), &raw, sizeof raw);
  return block;
}

// Adds the heap's size for the block, not the requested one, so that the subtraction on freeing
// matches. Relaxed order is enough because no other data is published through these totals.
void count_alloc(void* raw) {
  g_live.fetch_add(static_cast<std::int64_t>(platform::heap_block_size(raw)), std::memory_order_relaxed);
  g_allocs.fetch_add(1, std::memory_order_relaxed);
}

void* alloc_impl(std::size_t size, std::size_t align, bool zeroed) {
  void* raw;
  void* block;
  if (align <= kHeapAlign) {
    // A request for zero bytes becomes one byte, because operator new must answer a non-null
    // pointer even for size 0.
    raw = block = zeroed ? std::calloc(1, size ? size : 1) : std::malloc(size ? size : 1);
  } else {
    // size + align would wrap round to a small number and allocate too little, so such a size
    // fails like exhausted memory.
    if (size > SIZE_MAX - align) return nullptr;
    raw = zeroed ? std::calloc(1, size + align) : std::malloc(size + align);
    block = place_aligned(raw, align);
  }
  if (raw && g_on.load(std::memory_order_relaxed)) count_alloc(raw);
  return block;
}

}  // namespace

void* alloc_counted(std::size_t size, std::size_t align) { return alloc_impl(size, align, false); }
void* alloc_zeroed_counted(std::size_t size, std::size_t align) { return alloc_impl(size, align, true); }

// align must equal the one used for the allocation: it alone decides whether the heap pointer is
// the block itself or is read from the slot before it. The size is not needed.
void dealloc_counted(void* block, std::size_t /*size*/, std::size_t align) {
  if (!block) return;
  void* raw = raw_of(block, align);
  // The heap can be asked for the block's size only until free below, so the total is lowered
  // first.
  if (g_on.load(std::memory_order_relaxed))
    g_live.fetch_sub(static_cast<std::int64_t>(platform::heap_block_size(raw)), std::memory_order_relaxed);
  std::free(raw);
}

// Null behaves like a fresh allocation. Each failure returns before the old block is touched, so
// the caller still owns it.
void* realloc_counted(void* block, std::size_t align, std::size_t old_size, std::size_t new_size) {
  if (!block) return alloc_counted(new_size, align);
  // Read once, so the size taken before the move and the one taken after it are either both
  // counted or both left out, even if the switch goes on in between.
  const bool on = g_on.load(std::memory_order_relaxed);
  if (align <= kHeapAlign) {
    // Taken before realloc, which may free the old block.
    const std::int64_t before = on ? static_cast<std::int64_t>(platform::heap_block_size(block)) : 0;
    void* moved = std::realloc(block, new_size ? new_size : 1);
    if (moved && on) {
      // Only the difference is added: a block growing from 32 to 48 heap bytes raises the total by
      // 16. The call still counts as one allocation.
      g_live.fetch_add(static_cast<std::int64_t>(platform::heap_block_size(moved)) - before,
                       std::memory_order_relaxed);
      g_allocs.fetch_add(1, std::memory_order_relaxed);
    }
    return moved;
  }
  if (new_size > SIZE_MAX - align) return nullptr;
  // realloc is no use here: a moved heap block can have a different distance to its next aligned
  // address, which would leave the data misplaced. So a new block is placed, filled and swapped in
  // by hand.
  void* raw = std::malloc(new_size + align);
  if (!raw) return nullptr;
  void* moved = place_aligned(raw, align);
  // The smaller of the two sizes keeps the copy inside both blocks when shrinking as well as when
  // growing.
  std::memcpy(moved, block, std::min(old_size, new_size));
  void* old_raw = raw_of(block, align);
  if (on) {
    g_live.fetch_add(static_cast<std::int64_t>(platform::heap_block_size(raw)) -
                         static_cast<std::int64_t>(platform::heap_block_size(old_raw)),
                     std::memory_order_relaxed);
    g_allocs.fetch_add(1, std::memory_order_relaxed);
  }
  std::free(old_raw);
  return moved;
}

bool memstat_wanted(std::optional<std::string_view> value) { return value && *value == "1"; }
void memstat_switch_on() { g_on.store(true, std::memory_order_relaxed); }
bool memstat_on() { return g_on.load(std::memory_order_relaxed); }
std::int64_t memstat_live_bytes() { return g_live.load(std::memory_order_relaxed); }
std::uint64_t memstat_alloc_count() { return g_allocs.load(std::memory_order_relaxed); }
bool memstat_operators_replaced() { return VELMOTH_REPLACE_OPERATORS != 0; }

// The map is keyed with std::less<>, so the lookup takes the view directly and a string is built
// only the first time a name is seen. The map's own allocations pass through the counting
// allocator, which takes no lock, so they cannot block on this mutex.
void memstat_count_command(std::string_view name) {
  if (!memstat_on()) return;
  std::lock_guard lock(commands_mutex());
  auto it = commands().find(name);
  if (it == commands().end()) it = commands().emplace(std::string(name), 0).first;
  ++it->second;
}

// Copies under the lock and sorts after releasing it, so commands being counted wait only for the
// copy. The stable sort leaves equal counts in the map's name order.
std::vector<std::pair<std::string, std::uint64_t>> memstat_top_commands() {
  std::vector<std::pair<std::string, std::uint64_t>> list;
  {
    std::lock_guard lock(commands_mutex());
    list.assign(commands().begin(), commands().end());
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (list.size() > 6) list.resize(6);
  return list;
}

std::uint64_t private_bytes() {
  const auto info = platform::current_process_memory_info();
  return info ? info->private_usage : 0;
}

// One MB is 1,000,000 bytes here. With 52,500,000 private bytes now and 50,000,000 at the base,
// the line reads "private 52.50 MB (+2.50)". Both are converted to double before subtracting,
// because the unsigned difference would wrap if memory had shrunk.
std::string memstat_line(std::uint64_t minutes, std::uint64_t private_now, std::uint64_t private_base,
                         std::int64_t live, std::uint64_t allocs,
                         const std::vector<std::pair<std::string, std::uint64_t>>& commands) {
  std::string invokes;
  for (const auto& [name, count] : commands) {
    if (!invokes.empty()) invokes += ' ';
    invokes += fmt::format("{}={}", name, count);
  }
  const double mb = 1'000'000.0;
  const double growth = (static_cast<double>(private_now) - static_cast<double>(private_base)) / mb;
  return fmt::format("memstat: min {} private {:.2f} MB (+{:.2f}) vorm heap {:.2f} MB allocs {} invokes {}",
                     minutes, static_cast<double>(private_now) / mb, growth, static_cast<double>(live) / mb,
                     allocs, invokes);
}

// The base is read once before the first sleep, so each line's growth is measured from the start
// of the loop. Minutes are cut, not rounded: 119 seconds give 1.
void memstat_loop_every(std::chrono::milliseconds period, std::uint64_t rounds) {
  const std::uint64_t base = private_bytes();
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t round = 0; rounds == 0 || round < rounds; ++round) {
    std::this_thread::sleep_for(period);
    const auto minutes = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count() /
        60);
    log_line(memstat_line(minutes, private_bytes(), base, memstat_live_bytes(), memstat_alloc_count(),
                          memstat_top_commands()));
  }
}

void memstat_loop() {
  memstat_loop_every(std::chrono::seconds(60), 0);
  std::abort();  // unreachable: the loop above never ends
}

bool memstat_start_from_env() {
  const auto value = platform::get_env("VELMOTH_MEMSTAT");
  if (!memstat_wanted(value ? std::optional<std::string_view>(*value) : std::nullopt)) return false;
  memstat_switch_on();
  // Detached because the loop never returns and could not be joined. The answer stays true without
  // the thread: counting is on, only the lines are absent.
  if (auto thread = spawn_thread("velmoth-memstat", [] { memstat_loop(); })) thread->detach();
  return true;
}

}  // namespace velmoth

#if VELMOTH_REPLACE_OPERATORS
// The program's global allocation functions, all through the counting allocator.
namespace {
// Follows the standard's contract for operator new: after a failure the installed new-handler runs
// and the allocation is tried again, until it succeeds, the handler throws or does not return, or
// no handler is installed.
void* new_or_throw(std::size_t size, std::size_t align) {
  for (;;) {
    if (void* p = velmoth::alloc_counted(size, align)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}
// Also catches what the new-handler throws, since an exception leaving a noexcept function would
// end the process.
void* new_nothrow(std::size_t size, std::size_t align) noexcept {
  try {
    return new_or_throw(size, align);
  } catch (...) {
    return nullptr;
  }
}
// The plain forms of new and delete both pass this alignment, so a block is always taken back the
// way it was handed out.
constexpr std::size_t kDefault = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
std::size_t al(std::align_val_t a) { return static_cast<std::size_t>(a); }
}  // namespace

void* operator new(std::size_t n) { return new_or_throw(n, kDefault); }
void* operator new[](std::size_t n) { return new_or_throw(n, kDefault); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return new_nothrow(n, kDefault); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return new_nothrow(n, kDefault); }
void* operator new(std::size_t n, std::align_val_t a) { return new_or_throw(n, al(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return new_or_throw(n, al(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return new_nothrow(n, al(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return new_nothrow(n, al(a));
}

// Forms without a size pass 0, which is harmless because dealloc_counted ignores it.
void operator delete(void* p) noexcept { velmoth::dealloc_counted(p, 0, kDefault); }
void operator delete[](void* p) noexcept { velmoth::dealloc_counted(p, 0, kDefault); }
void operator delete(void* p, std::size_t n) noexcept { velmoth::dealloc_counted(p, n, kDefault); }
void operator delete[](void* p, std::size_t n) noexcept { velmoth::dealloc_counted(p, n, kDefault); }
void operator delete(void* p, const std::nothrow_t&) noexcept { velmoth::dealloc_counted(p, 0, kDefault); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { velmoth::dealloc_counted(p, 0, kDefault); }
void operator delete(void* p, std::align_val_t a) noexcept { velmoth::dealloc_counted(p, 0, al(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept { velmoth::dealloc_counted(p, 0, al(a)); }
void operator delete(void* p, std::size_t n, std::align_val_t a) noexcept {
  velmoth::dealloc_counted(p, n, al(a));
}
void operator delete[](void* p, std::size_t n, std::align_val_t a) noexcept {
  velmoth::dealloc_counted(p, n, al(a));
}
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  velmoth::dealloc_counted(p, 0, al(a));
}
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  velmoth::dealloc_counted(p, 0, al(a));
}
#endif
