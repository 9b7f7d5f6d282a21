// A browser process driven over the DevTools protocol on a pipe: the child reads our messages
// on its descriptor 3 and writes its own on descriptor 4, each message a JSON text ended by a
// NUL byte. Messages arrive on the event loop's thread in the browser's order, read on the
// pipe's reader thread (cdp_message.hpp): a page's call is routed from a scan of its text, so a
// long call holds up the messages after it for about the time its bytes take to read, and a
// long text a page posts in pieces is joined there (PieceJoiner); anything else is parsed
// there, never on the loop's thread. Each piece read is acknowledged to the context that posted
// it, as soon as it is read, by `globalThis.__velmoth?.piecesRead?.(count)` evaluated there (the
// pieces that batch of reads held): a page that waits for that word before posting more keeps
// the messages of every other page from queuing behind megabytes of its text. The browser's
// answers to those evaluations (ids from kOwnIds up) are dropped on the reader thread.
// Ours go out in the order they were sent, written by the pipe's writer thread: a sender never
// waits for the browser to read.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "platform/standin/webview/cdp_message.hpp"
#include "platform/webview.hpp"

namespace velmoth::platform::cdp {

class Pipe {
 public:
  struct Callbacks {
    std::function<void(Incoming message)> on_message;  // one message, as read
    std::function<void()> on_closed;                   // the browser ended its side (it exited or crashed)
  };

  // Starts `argv` (argv[0] the program) with the pipe on descriptors 3 and 4, its standard
  // output and error into `log_path`, in a process group of its own.
  static std::expected<std::unique_ptr<Pipe>, std::string> start(const std::vector<std::string>& argv,
                                                                 const std::string& log_path, EventLoop& loop,
                                                                 Callbacks callbacks);
  ~Pipe();

  // Sends one message; any thread. Queued for the writer thread, in order; false when the pipe
  // is closed or a write failed.
  bool send(const Json& message);
  // The same for a message already written as JSON text.
  bool send_text(std::string text);
  // The same for a message written as `head`, `body` and `tail` (a large body is shared, never
  // copied into the message).
  bool send_parts(std::string head, std::shared_ptr<const std::string> body, std::string tail);
  int pid() const { return pid_; }
  // Ends the browser: writes what was sent before, closes our side, waits up to `grace_ms` for
  // it to leave (a browser that reads nothing more ends writing too), then kills its process
  // group. Callbacks are not called any more.
  void terminate(int grace_ms = 3000);
  // From now on no callback is called (what is already queued on the loop is dropped); the
  // browser is left running until terminate().
  void detach_callbacks();
  // How the browser ended ("exit code 0", "signal 9"), or "still running". The pipe's reader
  // thread reaps the browser once it closed its side, before on_closed runs, so the event
  // loop never waits for the process.
  std::string exit_text() const;

 private:
  struct Shared;
  Pipe() = default;
  // Ids of the messages the reader thread sends itself, kOwnIds up to the largest id the browser
  // reads (a 32-bit integer: a larger one gets no answer at all); the host's own count up from 1.
  static constexpr std::int64_t kOwnIds = std::int64_t{1} << 30;
  void read_loop();
  void write_loop();
  static bool is_acknowledgment_answer(const Incoming& in);
  void acknowledge_pieces(const std::string& session, std::int64_t context, int count);
  bool queue(std::string head, std::shared_ptr<const std::string> body, std::string tail);

  struct Outgoing {
    std::string head;
    std::shared_ptr<const std::string> body;  // may be null
    std::string tail;                         // ends with the NUL that ends the message
  };
  std::int64_t acknowledged_ = 0;  // the reader thread's
  int pid_ = -1;
  int write_fd_ = -1;  // the writer thread's, closed by it when it ends
  int read_fd_ = -1;
  bool reaped_ = false;
  std::mutex write_mutex_;  // guards what follows
  std::condition_variable write_cv_;
  std::deque<Outgoing> outgoing_;
  bool closing_ = false;  // nothing more is queued; the writer ends once the queue is written
  bool write_failed_ = false;
  std::shared_ptr<Shared> shared_;
  std::thread reader_;
  std::thread writer_;
};

}  // namespace velmoth::platform::cdp
