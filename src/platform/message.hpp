// Window messages: per-thread queues, posting and sending, registered messages and timers.
// A thread's queue exists from its first call that needs one (peek, get, creating a window,
// a hook or a hot key) until the thread ends; its windows end with it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/win_types.hpp"

namespace velmoth::platform {

struct Msg {
  Hwnd hwnd = 0;
  std::uint32_t message = 0;
  std::uint64_t wparam = 0;
  std::int64_t lparam = 0;
  std::uint32_t time = 0;  // tick count when posted
  Point pt{};              // cursor when posted
  // Keeps data that lparam points at alive while the message is held (power settings).
  std::shared_ptr<const void> payload;
};

// GetMessageW: waits for a message for the thread (any window when hwnd is 0) within
// [min, max] (0, 0: all). Sent messages, WinEvents and queued window changes are handled
// while waiting. Answers 1 for a message, 0 for WM_QUIT, -1 for an invalid window.
int get_message(Msg& out, Hwnd hwnd = 0, std::uint32_t min = 0, std::uint32_t max = 0);
// PeekMessageW: like get_message without waiting; remove is PM_REMOVE or PM_NOREMOVE.
bool peek_message(Msg& out, Hwnd hwnd = 0, std::uint32_t min = 0, std::uint32_t max = 0,
                  unsigned remove = kPM_REMOVE);
// Gives the calling thread its message queue now. Windows makes a thread's queue on its first
// window-manager call, and a thread message posted to a thread without one is refused; a
// thread that hands its id to others (so they can wake it) calls this before it does.
void ensure_message_queue();
// MsgWaitForMultipleObjects with no handles: true when the queue holds something to do
// before timeout_ms passed.
bool wait_message(std::uint32_t timeout_ms);
// DispatchMessageW: calls the procedure of the message's window (on this thread) or the
// timer's callback.
std::int64_t dispatch_message(const Msg& msg);
// PostMessageW. HWND_BROADCAST posts to every top-level window.
bool post_message(Hwnd hwnd, std::uint32_t msg, std::uint64_t wparam, std::int64_t lparam);
// PostThreadMessageW: fails (ERROR_INVALID_THREAD_ID) when the thread has no queue.
bool post_thread_message(std::uint32_t thread_id, std::uint32_t msg, std::uint64_t wparam,
                         std::int64_t lparam);
void post_quit_message(int exit_code);

// SendMessageTimeoutW: the result, or nullopt when the window is gone or the time ran out
// (ERROR_TIMEOUT). On the window's own thread the procedure is called directly; otherwise the
// window's thread runs it when it next takes messages. HWND_BROADCAST sends to every
// top-level window without waiting for answers and answers 0.
std::optional<std::int64_t> send_message_timeout(Hwnd hwnd, std::uint32_t msg, std::uint64_t wparam,
                                                 std::int64_t lparam, unsigned flags,
                                                 std::uint32_t timeout_ms);

// InSendMessage: true while the calling thread's window procedure handles a message that
// another thread sent (and waits for), false for posted messages and the thread's own sends.
bool in_send_message();

// ChangeWindowMessageFilterEx with MSGFLT_ALLOW: the window takes `msg` also from processes of
// lower integrity. Every process of the stand-in has the same integrity, so this only checks
// that the window is one of the caller's.
inline constexpr std::uint32_t kMSGFLT_ALLOW = 1;
bool change_window_message_filter_ex(Hwnd hwnd, std::uint32_t msg, std::uint32_t action);

// WM_COPYDATA's lparam points at this while the send lasts.
struct CopyData {
  std::uint64_t data = 0;
  std::uint32_t size = 0;
  const void* bytes = nullptr;
};

// RegisterWindowMessageW: the same name (without ASCII case) always gives the same number,
// from 0xC000 up; 0 for an empty name.
std::uint32_t register_window_message(const std::string& name);

// SetTimer / KillTimer. With a window, WM_TIMER goes to it with the id; without one a new id
// is made and WM_TIMER arrives as a thread message.
std::uint64_t set_timer(Hwnd hwnd, std::uint64_t id, std::uint32_t elapse_ms);
bool kill_timer(Hwnd hwnd, std::uint64_t id);

}  // namespace velmoth::platform
