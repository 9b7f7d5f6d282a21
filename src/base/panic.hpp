// Fatal errors ("panics"): a panic ends the thread it happens on (the process on the main
// thread) after the panic hook has recorded it. Every thread of the program starts through
// run_thread/spawn_thread so that this holds everywhere.
#pragma once

#include <expected>
#include <functional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <thread>

namespace velmoth {

struct PanicInfo {
  std::string message;
  std::string file;
  unsigned line = 0;
  std::string thread;  // full registered name, "main" on the main thread
};

// Thrown by panic(); caught only by the thread entry helpers below.
class Panic : public std::runtime_error {
 public:
  Panic(std::string message, std::source_location where);
  const PanicInfo& info() const noexcept { return info_; }

 private:
  PanicInfo info_;
};

[[noreturn]] void panic(std::string message, std::source_location where = std::source_location::current());

// The hook runs once per panic, on the panicking thread, before the thread ends.
using PanicHook = std::function<void(const PanicInfo&)>;
void set_panic_hook(PanicHook hook);
// Removes the installed hook and hands it to the caller (empty when none), so that a new hook
// can own it and call it after its own work.
PanicHook take_panic_hook();
void run_panic_hook(const PanicInfo& info);

// Makes std::terminate run the panic hook first (with the exception in flight, when there is
// one, as the panic; else the message "terminate called"), then the terminate handler that was
// installed before. Calling it again changes nothing.
void install_terminate_panic();

// Exit code of a process whose main thread panicked.
inline constexpr int kPanicExitCode = 101;

// Runs `body` as the body of a thread named `name`: names the thread, catches a panic (and any
// other escaping exception, reported as a panic), runs the hook and returns normally so the
// thread ends.
void run_thread(const std::string& name, const std::function<void()>& body);

// Starts a detached-or-joinable named thread running `body` through run_thread. The error is
// the reason the thread could not be created.
std::expected<std::thread, std::string> spawn_thread(std::string name, std::function<void()> body);

// The main thread's entry: a panic runs the hook and ends the process with kPanicExitCode.
int run_main(const std::function<int()>& body);

}  // namespace velmoth
