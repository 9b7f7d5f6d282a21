/*
 * Turns an exception that escapes a thread's body, or a std::terminate, into a PanicInfo and
 * reports it on standard error, then through the installed hook. run_thread, run_main and
 * on_terminate all report through run_panic_hook; afterwards run_thread returns, while the other
 * two end the process. The hook is shared by the threads under g_hook_mutex. The thread's name is
 * read when the PanicInfo is built, so it has to be set before the body runs.
 */
#include "base/panic.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "base/threads.hpp"

namespace velmoth {
namespace {

std::mutex g_hook_mutex;
PanicHook g_hook;

void default_report(const PanicInfo& info) {
  std::fprintf(stderr, "velmoth: thread '%s' panicked at %s:%u: %s\n", info.thread.c_str(), info.file.c_str(),
               info.line, info.message.c_str());
}

PanicInfo info_from_foreign(const char* what) {
  return PanicInfo{std::string(what), "<unknown>", 0, current_thread_name()};
}

}  // namespace

// The base copies the message before info_ moves from it; bases are initialised before members, so
// this order is fixed.
Panic::Panic(std::string message, std::source_location where)
    : std::runtime_error(message),
      info_{std::move(message), where.file_name(), static_cast<unsigned>(where.line()),
            current_thread_name()} {}

void panic(std::string message, std::source_location where) { throw Panic(std::move(message), where); }

void set_panic_hook(PanicHook hook) {
  std::lock_guard lock(g_hook_mutex);
  g_hook = std::move(hook);
}

PanicHook take_panic_hook() {
  std::lock_guard lock(g_hook_mutex);
  PanicHook taken = std::move(g_hook);
  // A moved-from std::function may hold anything, so it is emptied explicitly.
  g_hook = nullptr;
  return taken;
}

namespace {

std::terminate_handler g_previous_terminate = nullptr;

PanicInfo info_in_flight() {
  const std::exception_ptr current = std::current_exception();
  if (!current) return info_from_foreign("terminate called");
  try {
    std::rethrow_exception(current);
  } catch (const Panic& p) {
    return p.info();
  } catch (const std::exception& e) {
    return info_from_foreign(e.what());
  } catch (...) {
    return info_from_foreign("unknown exception");
  }
}

[[noreturn]] void on_terminate() {
  static std::atomic<bool> entered{false};
  // A second terminate (from inside the hook) goes straight to the previous handler.
  if (!entered.exchange(true)) run_panic_hook(info_in_flight());
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

}  // namespace

void install_terminate_panic() {
  static std::once_flag once;
  std::call_once(once, [] { g_previous_terminate = std::set_terminate(on_terminate); });
}

void run_panic_hook(const PanicInfo& info) {
  PanicHook hook;
  {
    std::lock_guard lock(g_hook_mutex);
    // Copied so that the hook runs outside the lock and may itself call set_panic_hook or
    // take_panic_hook without deadlock.
    hook = g_hook;
  }
  default_report(info);
  if (hook) {
    try {
      hook(info);
    } catch (...) {
      // A failing hook must not turn one panic into an abort.
    }
  }
}

void run_thread(const std::string& name, const std::function<void()>& body) {
  set_current_thread_name(name);
  try {
    body();
  } catch (const Panic& p) {
    run_panic_hook(p.info());
  } catch (const std::exception& e) {
    run_panic_hook(info_from_foreign(e.what()));
  } catch (...) {
    run_panic_hook(info_from_foreign("unknown exception"));
  }
}

std::expected<std::thread, std::string> spawn_thread(std::string name, std::function<void()> body) {
  try {
    return std::thread([name = std::move(name), body = std::move(body)] { run_thread(name, body); });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
}

int run_main(const std::function<int()>& body) {
  set_current_thread_name("main");
  try {
    return body();
  } catch (const Panic& p) {
    run_panic_hook(p.info());
  } catch (const std::exception& e) {
    run_panic_hook(info_from_foreign(e.what()));
  }
  // _Exit runs no destructors or atexit handlers and need not flush open streams, so buffered
  // output is written first.
  std::fflush(nullptr);
  std::_Exit(kPanicExitCode);
}

}  // namespace velmoth
