// The counting allocator and memory statistics. Every allocation of the program goes through
// alloc_counted and its siblings (the global operator new and delete are replaced); while the
// memstat switch is on they keep live bytes and the allocation count, the dispatcher counts
// commands, and velmoth-memstat logs one summary line a minute. Off (the normal case) the
// allocator only allocates.
//
// Live bytes count each block at the heap's size for it (HeapSize), taken both when it is
// handed out and when it is given back, because C++ does not pass the size to every delete.
//
// Under AddressSanitizer the global operators are not replaced (the sanitizer owns them); the
// counting functions still work when called directly.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmoth {

void* alloc_counted(std::size_t size, std::size_t align);
void* alloc_zeroed_counted(std::size_t size, std::size_t align);
void dealloc_counted(void* block, std::size_t size, std::size_t align);
// The old block stays valid when this answers null.
void* realloc_counted(void* block, std::size_t align, std::size_t old_size, std::size_t new_size);

// True when the variable's value turns statistics on: exactly "1".
bool memstat_wanted(std::optional<std::string_view> value);
void memstat_switch_on();
bool memstat_on();
std::int64_t memstat_live_bytes();
std::uint64_t memstat_alloc_count();
// True when this build replaced the global operator new and delete.
bool memstat_operators_replaced();

// The dispatcher calls this for every command; it counts only while statistics are on.
void memstat_count_command(std::string_view name);
// The six most called commands, most called first.
std::vector<std::pair<std::string, std::uint64_t>> memstat_top_commands();

// The private bytes of this process, 0 when they cannot be read.
std::uint64_t private_bytes();

// "memstat: min {} private {} MB (+{}) vorm heap {} MB allocs {} invokes {}"
std::string memstat_line(std::uint64_t minutes, std::uint64_t private_now, std::uint64_t private_base,
                         std::int64_t live, std::uint64_t allocs,
                         const std::vector<std::pair<std::string, std::uint64_t>>& commands);

// The statistics thread's body: a line every `period`, `rounds` times (0: for ever).
void memstat_loop_every(std::chrono::milliseconds period, std::uint64_t rounds);
// velmoth-memstat's main: a line every 60 seconds, never returning.
[[noreturn]] void memstat_loop();

// Start-up: when VELMOTH_MEMSTAT is exactly "1", switches statistics on and starts
// velmoth-memstat (a thread that cannot start is ignored). True when switched on.
bool memstat_start_from_env();

}  // namespace velmoth
