/*
 * Serves the signal channel over a Windows named pipe. One accept thread keeps an instance of the
 * pipe open and hands each connected client to a detached thread of its own, which reads one
 * frame, passes the request to the hub or a callback, writes one reply and closes. g_live counts
 * the served clients and holds the accept thread back at the limit, while g_server is the running
 * channel that signal_server_start creates and takes down. The hub is held by reference in these
 * threads, so it must outlive them, including connections still being served after a stop.
 */
#include "signal/signal_server.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/log.hpp"
#include "base/panic.hpp"
#include "base/text.hpp"
#include "platform/named_pipe.hpp"
#include "platform/process.hpp"
#include "platform/processes_view.hpp"

namespace velmoth {
namespace {

using platform::KernelHandle;
using Clock = std::chrono::steady_clock;

// One more than kMaxLive: 16 served clients plus the instance that waits for the next one.
constexpr std::uint32_t kInstances = 17;
constexpr int kMaxLive = 16;
// The rate window shared by all callers; the per-caller windows use process ids instead.
constexpr std::uint32_t kEveryone = 0xFFFFFFFFu;
// How long a connected client may stay silent before it is dropped.
constexpr auto kDataWait = std::chrono::seconds(2);
// How long a written reply waits for the client to close its end.
constexpr auto kCloseWait = std::chrono::seconds(2);
constexpr auto kPoll = std::chrono::milliseconds(20);
// After an instance could not be made, how long the accept thread waits before it tries again.
constexpr auto kBusyBackOff = std::chrono::milliseconds(50);

std::mutex g_seams_mutex;
SignalSeams g_seams;

// Hands out a copy so that the callbacks run without the lock held; a callback may therefore take
// its time or set new seams.
SignalSeams seams() {
  std::lock_guard lock(g_seams_mutex);
  return g_seams;
}

// Raised by the accept thread before a connection thread starts and lowered in close_signal_conn,
// both without g_slots_mutex; wake_accept_thread makes up for that.
std::atomic<int> g_live{0};
// Told when a served connection ends or the channel stops (the accept thread may wait for it).
std::mutex g_slots_mutex;
std::condition_variable g_slot_freed;

// Taking and releasing the mutex looks idle but closes a gap: a waiter that has just found its
// condition false is really asleep once the lock can be had, so the notification cannot fall
// between its test and its sleep.
void wake_accept_thread() {
  { std::lock_guard lock(g_slots_mutex); }
  g_slot_freed.notify_all();
}

struct SignalServer {
  std::string name;
  // Shared with the accept thread, whose closure holds its own references to both flags.
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<std::atomic<bool>> ended;  // the accept thread has left its loop
  std::thread accept;
};
std::mutex g_server_mutex;  // serialises start and stop and guards the slot
std::optional<SignalServer> g_server;

KernelHandle create_signal_pipe(const std::string& name, bool first, const platform::PipeSecurity& security,
                                std::string* error) {
  // With the first-instance flag creation fails if the name already exists, so a second server
  // cannot join a running one's name. Message mode keeps one client write together as one read,
  // which signal_conn relies on, and clients from other machines are rejected.
  const KernelHandle h = platform::create_named_pipe(
      name, platform::kPIPE_ACCESS_DUPLEX | (first ? platform::kFILE_FLAG_FIRST_PIPE_INSTANCE : 0),
      platform::kPIPE_TYPE_MESSAGE | platform::kPIPE_READMODE_MESSAGE | platform::kPIPE_REJECT_REMOTE_CLIENTS,
      kInstances, 4096, 32768, 0, &security);
  if (h == platform::kINVALID_HANDLE_VALUE && error)
    *error = "pipe not created: " + platform::system_error_text(platform::pipe_last_error());
  return h;
}

// The handle is closed before the count drops, so when the accept thread sees a free slot the pipe
// instance is free too.
void close_signal_conn(KernelHandle pipe) {
  platform::disconnect_named_pipe(pipe);
  platform::close_pipe_handle(pipe);
  g_live.fetch_sub(1);
  wake_accept_thread();
}

enum class Peek { data, nothing, broken };
// Looks without taking bytes out of the pipe; a failing call is how a departed client is noticed.
Peek peek_pipe(KernelHandle pipe) {
  std::uint32_t available = 0;
  if (!platform::peek_named_pipe(pipe, &available)) return Peek::broken;
  return available > 0 ? Peek::data : Peek::nothing;
}

// Writes the reply, then holds the connection open until the client closes it or two seconds pass.
// Disconnecting a pipe discards what the client has not read yet, so returning at once could lose
// the reply.
void signal_reply_write(KernelHandle pipe, const Json& reply) {
  const std::string frame = encode_frame(dump_json(reply));
  platform::write_file(pipe, frame, nullptr);
  const auto deadline = Clock::now() + kCloseWait;
  while (peek_pipe(pipe) != Peek::broken && Clock::now() < deadline) std::this_thread::sleep_for(kPoll);
}

Json error_reply(std::string text) { return json_object_of({{"v", 1}, {"error", std::move(text)}}); }
Json done_reply() { return json_object_of({{"v", 1}, {"ok", true}}); }

// Answers an ask in one of two ways: at once when an Always rule matches, without adding it to the
// hub, or by adding it and waiting for its outcome. The connection thread, and with it one of the
// 16 slots, is taken until then.
void serve_ask(KernelHandle pipe, SignalHub& hub, SignalRequest::Ask ask, const SignalCaller& caller) {
  const SignalSeams s = seams();
  // Each test guards the next: the folder is read only if agent fields were sent, and the callback
  // is called only if one is set.
  const bool quiet =
      is_agent_exe(caller.label) && ask.claude && s.agent_in_front && s.agent_in_front(ask.claude->cwd);
  // Copied because the ask is moved into the hub before the reply needs its id.
  const std::string request_id = ask.id;
  auto answered = [&](std::string_view answer) {
    return json_object_of({{"v", 1}, {"id", request_id}, {"answer", std::string(answer)}});
  };
  if (const auto rule = hub.match_always_rule(ask, caller.label)) {
    log_line("signal: Always allowed by rule " + std::to_string(rule->first) + " (" + rule->second.tool +
             ")");
    // Keeps the first line only; without a line break, find gives npos and the whole subject
    // stays.
    std::string subject = rule->second.subject.substr(0, rule->second.subject.find('\n'));
    std::u32string chars = to_utf32(subject);
    // Cut in UTF-32 so that no multi-byte character is split.
    if (chars.size() > 80) chars.resize(80);
    if (s.emit_text_event) s.emit_text_event("always-allowed", from_utf32(chars));
    signal_reply_write(pipe, answered("allow"));
    return;
  }
  // Must be worked out before the ask is moved on the next line.
  const auto deadline = Clock::now() + std::chrono::seconds(ask.timeout);
  auto added = hub.add_ask(std::move(ask), caller.label, caller.relayed, quiet);
  if (!added) {
    signal_reply_write(pipe, error_reply(added.error()));
    return;
  }
  const auto& [ask_id, receiver] = *added;
  std::string answer;
  // The outcome is polled before the client and the clock, so an answer already there wins over a
  // deadline passed at the same moment. The loop has no sleep of its own; ask_poll sets its pace.
  for (;;) {
    const AskPoll poll = ask_poll(receiver);
    if (poll.kind == AskPoll::Kind::answer) {
      answer = ask_answer_text(poll.answer);
      break;
    }
    if (poll.kind == AskPoll::Kind::sender_gone) {
      answer = "gone";
      break;
    }
    if (peek_pipe(pipe) == Peek::broken) {  // the client went away: nothing to answer
      // Without this the ask would stay in the hub with nobody left to receive the answer.
      hub.withdraw_ask(ask_id);
      return;
    }
    if (Clock::now() >= deadline) {
      answer = "timeout";
      break;
    }
  }
  // Done before the reply, because writing it can take up to two seconds more and the ask should
  // not stay pending that long.
  hub.withdraw_ask(ask_id);
  signal_reply_write(pipe, answered(answer));
}

// Handles one client from first byte to reply. It never closes the pipe: each return leaves that
// to the thread that called it, which also gives back the slot.
void signal_conn(KernelHandle pipe, SignalHub& hub) {
  platform::ProcessId client_pid = 0;
  // Process id 0 stands for a client that could not be identified; its request is still handled.
  if (!platform::get_named_pipe_client_process_id(pipe, &client_pid)) client_pid = 0;

  const auto deadline = Clock::now() + kDataWait;
  for (;;) {
    const Peek p = peek_pipe(pipe);
    if (p == Peek::data) break;
    // A client that leaves or sends nothing for two seconds gets no reply. Data is tested first,
    // so bytes arriving at the last moment still count.
    if (p == Peek::broken || Clock::now() >= deadline) return;
    std::this_thread::sleep_for(kPoll);
  }
  // One byte above the limit lets an oversized message show itself. One of 32769 bytes is read
  // whole and caught by its length below; one of 40000 does not fit, and the read fails with
  // ERROR_MORE_DATA.
  std::string buffer(kMaxFrameBytes + 1, '\0');
  std::uint32_t got = 0;
  if (!platform::read_file(pipe, buffer, &got)) {
    if (platform::pipe_last_error() == platform::kERROR_MORE_DATA)
      signal_reply_write(pipe, error_reply("too big"));
    return;
  }
  if (got > kMaxFrameBytes) {
    signal_reply_write(pipe, error_reply("too big"));
    return;
  }
  // The parser compares the announced length with the buffer's size, so the unused zero bytes have
  // to go.
  buffer.resize(got);
  auto request = parse_signal_request(buffer);
  if (!request) {
    signal_reply_write(pipe, error_reply(request.error()));
    return;
  }
  // The shared limit comes before the caller lookup, so requests beyond it do not cost a process
  // snapshot.
  if (!hub.rate_allow(kEveryone, 50)) {
    signal_reply_write(pipe, error_reply("slow down"));
    return;
  }
  const SignalCaller caller =
      signal_caller(client_pid, caller_process_snapshot(), lower_file_name(platform::own_exe_path()));
  auto& op = request->op;
  // Moved requests skip the per-caller limit and count only against the shared one.
  const bool moved = std::holds_alternative<SignalRequest::Moved>(op);
  const bool bulk =
      std::holds_alternative<SignalRequest::Shelf>(op) || std::holds_alternative<SignalRequest::Dl>(op);
  // A caller's shelf and download requests have a window of their own: a browser's stream of
  // download reports never uses up the few requests a second its picture saves need.
  const std::uint64_t window = bulk ? (std::uint64_t{1} << 32) | caller.pid : caller.pid;
  if (!moved && !hub.rate_allow(window, bulk ? 40 : 5)) {
    signal_reply_write(pipe, error_reply("slow down"));
    return;
  }
  if (auto* s = std::get_if<SignalRequest::Signal>(&op)) {
    const auto added = hub.add_signal(std::move(*s), caller.label);
    signal_reply_write(pipe, added ? done_reply() : error_reply(added.error()));
  } else if (auto* c = std::get_if<SignalRequest::Clear>(&op)) {
    hub.clear_signal(c->id);
    signal_reply_write(pipe, done_reply());
  } else if (auto* m = std::get_if<SignalRequest::Moved>(&op)) {
    hub.withdraw_session_asks(m->session, m->key);
    signal_reply_write(pipe, done_reply());
  } else if (auto* sh = std::get_if<SignalRequest::Shelf>(&op)) {
    const ShelfCallback sink = hub.shelf_callback();
    if (!sink) {
      signal_reply_write(pipe, error_reply("shelf unavailable"));
      return;
    }
    // Taken before the paths are moved into the callback.
    const std::size_t count = sh->paths.size();
    (*sink)(std::move(sh->paths));
    signal_reply_write(pipe, json_object_of({{"v", 1}, {"ok", true}, {"count", count}}));
  } else if (auto* d = std::get_if<SignalRequest::Dl>(&op)) {
    // read_dl_event leaves the source at 0; the process id comes from the pipe, not from the
    // message.
    d->event.src = client_pid;
    const SignalSeams s = seams();
    Json cmds = s.dl_event ? s.dl_event(d->event) : Json::array();
    // Whatever the callback returns, or if none is set, the client gets an array under `cmds`.
    if (!cmds.is_array()) cmds = Json::array();
    signal_reply_write(pipe, json_object_of({{"v", 1}, {"ok", true}, {"cmds", std::move(cmds)}}));
  } else if (auto* a = std::get_if<SignalRequest::Ask>(&op)) {
    serve_ask(pipe, hub, std::move(*a), caller);
  }
}

// Waits until fewer than 16 clients are served, or the channel stops (true then).
bool wait_for_slot(const std::atomic<bool>& stop) {
  std::unique_lock lock(g_slots_mutex);
  g_slot_freed.wait(lock, [&] { return stop.load() || g_live.load() < kMaxLive; });
  // A stop and a free slot may come together; the flag is read again so that the stop wins.
  return stop.load();
}

// The next instance, made at once so that the name always has one while the channel runs; when
// every instance is in use it is made again after a back-off (the failure logged once) instead
// of ending the channel's listening. None when the channel stops meanwhile.
KernelHandle next_instance(const std::string& name, const platform::PipeSecurity& security,
                           const std::atomic<bool>& stop, bool& told_failure) {
  for (;;) {
    std::string error;
    const KernelHandle next = create_signal_pipe(name, false, security, &error);
    if (next != platform::kINVALID_HANDLE_VALUE) return next;
    // The flag belongs to the accept loop, so one log line covers all failures of this run, not
    // just those of this call.
    if (!told_failure) log_line("signal: " + error);
    told_failure = true;
    std::unique_lock lock(g_slots_mutex);
    // Waiting on the condition instead of sleeping lets a stop cut the back-off short.
    if (g_slot_freed.wait_for(lock, kBusyBackOff, [&] { return stop.load(); }))
      return platform::kINVALID_HANDLE_VALUE;
  }
}

// A client is taken in only when a connection slot is free for it: while 16 are served the
// current instance waits (a client may open it, and is served once a slot frees), and further
// clients find the pipe busy; none is taken in and dropped unanswered.
void signal_accept_loop(std::string name, platform::PipeSecurity security,
                        std::shared_ptr<std::atomic<bool>> stop, SignalHub& hub, KernelHandle first,
                        std::shared_ptr<std::atomic<bool>> ended) {
  // This thread owns `current`. Each round ends with it closed or handed to a connection thread,
  // and `next` takes its place.
  KernelHandle current = first;
  bool told_failure = false;
  while (current != platform::kINVALID_HANDLE_VALUE) {
    const bool stopping = wait_for_slot(*stop);
    const bool connected = !stopping && platform::connect_named_pipe(current);
    // Read straight after the connect, before another system call can replace it.
    // ERROR_PIPE_CONNECTED means the client opened the pipe before the connect call, and is
    // treated as a success below.
    const std::uint32_t connect_error = connected ? 0 : platform::pipe_last_error();
    if (stop->load()) {
      platform::disconnect_named_pipe(current);  // the stop's own wake-up, if it connected
      platform::close_pipe_handle(current);
      break;
    }
    // Made before the current instance is given away, so the name does not vanish in between. If a
    // stop makes this fail, the client in hand is still served and the loop ends at its condition.
    const KernelHandle next = next_instance(name, security, *stop, told_failure);
    if (!connected && connect_error != platform::kERROR_PIPE_CONNECTED) {
      platform::close_pipe_handle(current);
    } else {
      // Counted before the thread exists, so a quick connection cannot lower the count first and
      // the next wait already sees this slot taken.
      g_live.fetch_add(1);
      auto started = spawn_thread("velmoth-signal-conn", [current, &hub] {
        signal_conn(current, hub);
        close_signal_conn(current);
      });
      if (started) {
        started->detach();
      } else {
        // No thread took over the client, so the pipe is closed and the slot given back here.
        close_signal_conn(current);
      }
    }
    current = next;
  }
  // Tells signal_server_start that no further wake-up is needed.
  ended->store(true);
}

}  // namespace

// Replaces the whole set at once. Connections pick it up at their next seams() call; an ask
// already waiting keeps its earlier copy.
void set_signal_seams(SignalSeams s) {
  std::lock_guard lock(g_seams_mutex);
  g_seams = std::move(s);
}

// Writes a binary SID in its usual text form: 01 01 00 00 00 00 00 05 12 00 00 00 becomes
// "S-1-5-18". Byte 1 counts the four-byte parts after the 8-byte head, and a size that does not
// match exactly gives nothing, here 8 + 4 * 1 = 12.
std::optional<std::string> sid_text(std::span<const std::uint8_t> sid) {
  if (sid.size() < 8 || sid.size() != 8 + 4 * static_cast<std::size_t>(sid[1])) return std::nullopt;
  std::uint64_t authority = 0;
  // The authority is stored highest byte first, while the parts below are lowest byte first.
  for (int i = 2; i < 8; ++i) authority = (authority << 8) | sid[static_cast<std::size_t>(i)];
  std::string out = "S-" + std::to_string(sid[0]) + "-" + std::to_string(authority);
  for (std::size_t i = 8; i < sid.size(); i += 4) {
    const std::uint32_t sub =
        static_cast<std::uint32_t>(sid[i]) | (static_cast<std::uint32_t>(sid[i + 1]) << 8) |
        (static_cast<std::uint32_t>(sid[i + 2]) << 16) | (static_cast<std::uint32_t>(sid[i + 3]) << 24);
    out += "-" + std::to_string(sub);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> token_user_sid(KernelHandle token) {
  std::uint32_t needed = 0;
  // This first call has no buffer and is there only to learn the size, so its result is ignored.
  platform::get_token_user(token, {}, &needed);
  if (needed == 0 || needed > 4096) return std::nullopt;
  std::vector<std::uint8_t> buffer(needed);
  // On 64-bit Windows the TOKEN_USER head takes 16 bytes, and the SID is read from right behind
  // it.
  if (!platform::get_token_user(token, buffer, &needed) || buffer.size() < 16) return std::nullopt;
  const std::span<const std::uint8_t> sid(buffer.data() + 16, buffer.size() - 16);
  const std::uint32_t length = platform::sid_length(sid);
  // The length stated by the SID itself must fit the buffer before that many bytes are copied.
  if (length == 0 || length > sid.size()) return std::nullopt;
  return std::vector<std::uint8_t>(sid.begin(), sid.begin() + length);
}

std::optional<std::vector<std::uint8_t>> current_user_sid() {
  const KernelHandle token = platform::open_process_token(nullptr, platform::kTOKEN_QUERY);
  if (token == platform::kINVALID_HANDLE_VALUE) return std::nullopt;
  auto sid = token_user_sid(token);
  platform::close_token(token);
  return sid;
}

// The SID in the name gives each user a pipe of their own. While the SID cannot be read the name
// ends in "nouser", and a start fails with "no user SID".
std::string signal_pipe_name() {
  const auto sid = current_user_sid();
  const auto text = sid ? sid_text(*sid) : std::nullopt;
  return "\\\\.\\pipe\\velmoth-signal-" + text.value_or("nouser");
}

// Starts or stops the channel; repeating either is a success without effect. The mutex is held
// through the join during a stop, so a start meanwhile waits for the old channel to end, and the
// accept thread must not take this mutex.
std::expected<void, std::string> signal_server_start(SignalHub& hub, const std::string& pipe_name, bool on) {
  std::lock_guard lock(g_server_mutex);
  if (on) {
    if (g_server) return {};
    const auto sid = current_user_sid();
    if (!sid) return std::unexpected("no user SID");
    platform::PipeSecurity security{*sid};
    std::string error;
    // Made on the caller's thread so that a name already in use is reported as the result of the
    // start.
    const KernelHandle first = create_signal_pipe(pipe_name, true, security, &error);
    if (first == platform::kINVALID_HANDLE_VALUE) return std::unexpected(error);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // Everything but the hub is captured by value, so the thread does not depend on this call's
    // locals.
    auto thread = spawn_thread("velmoth-signal", [pipe_name, security, stop, &hub, first, ended] {
      signal_accept_loop(pipe_name, security, stop, hub, first, ended);
    });
    if (!thread) {
      // The accept thread owns the first instance only once it runs; until then it is closed here.
      platform::close_pipe_handle(first);
      return std::unexpected(thread.error());
    }
    g_server = SignalServer{pipe_name, stop, ended, std::move(*thread)};
    return {};
  }
  if (!g_server) return {};
  SignalServer server = std::move(*g_server);
  g_server.reset();
  // Must come before the wake-up, or the woken thread would find nothing changed and wait again.
  server.stop->store(true);
  wake_accept_thread();
  // The accept thread waits in ConnectNamedPipe, or for a served connection to end (woken above).
  for (int i = 0; i < 20 && !server.ended->load(); ++i) {
    // Opening the pipe as a client makes a pending ConnectNamedPipe return. One success is enough;
    // otherwise it is tried up to 20 times, 25 ms apart, unless the thread has already left its
    // loop.
    const KernelHandle wake = platform::open_pipe_client(server.name);
    if (wake != platform::kINVALID_HANDLE_VALUE) {
      platform::close_pipe_handle(wake);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (server.accept.joinable()) server.accept.join();
  // After the join no new client can be taken in, though connection threads already running are
  // not waited for.
  hub.clear_pending();
  return {};
}

int signal_live_connections() { return g_live.load(); }

bool signal_server_running() {
  std::lock_guard lock(g_server_mutex);
  return g_server.has_value();
}

// Maps each process id to its parent and lower-case file name. A failed snapshot gives an empty
// map, which signal_caller copes with.
std::map<std::uint32_t, ProcessSnapEntry> caller_process_snapshot() {
  std::map<std::uint32_t, ProcessSnapEntry> out;
  const auto entries = platform::toolhelp_process_snapshot();
  if (!entries) return out;
  for (const auto& e : *entries) out[e.pid] = {e.parent_pid, lower_case(e.exe_file)};
  return out;
}

// Accepts either separator: "C:\Tools\Git.EXE" gives "git.exe". Callers compare against lower-case
// names.
std::string lower_file_name(std::string_view path) {
  const auto cut = path.find_last_of("\\/");
  return lower_case(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Names who is behind a request. A foreign program stands for itself; this program's own client
// only relays, so its parent is named and the last member is true. The process id returned also
// picks the rate window, so all clients started by one parent share it.
SignalCaller signal_caller(std::uint32_t client_pid,
                           const std::map<std::uint32_t, ProcessSnapEntry>& snapshot,
                           std::string_view own_name) {
  const auto exe_name = [&](std::uint32_t pid) {
    std::string name = lower_file_name(platform::process_image_path(pid).value_or(""));
    // The image path is asked first; the snapshot's name is the fallback when it cannot be read.
    if (name.empty() && !snapshot.empty()) {
      if (const auto it = snapshot.find(pid); it != snapshot.end()) name = it->second.exe;
    }
    return name;
  };
  const std::string client = exe_name(client_pid);
  if (client.empty()) return {"an unknown app", client_pid, false};
  if (client != own_name && client != "velmoth.exe") return {client, client_pid, false};
  const auto entry = snapshot.find(client_pid);
  if (entry == snapshot.end()) return {client + " (caller unknown)", client_pid, true};
  const std::uint32_t parent = entry->second.parent;
  const std::string parent_name = exe_name(parent);
  static constexpr std::string_view kShells[] = {"cmd.exe", "powershell.exe", "pwsh.exe", "bash.exe",
                                                 "sh.exe"};
  // Looks one step past a shell, for codex.exe alone: codex.exe, cmd.exe, then this client gives
  // "codex.exe" with its process id. With another program above the shell, the shell itself is
  // named.
  if (std::find(std::begin(kShells), std::end(kShells), parent_name) != std::end(kShells)) {
    if (const auto p = snapshot.find(parent);
        p != snapshot.end() && exe_name(p->second.parent) == "codex.exe")
      return {"codex.exe", p->second.parent, true};
  }
  if (!parent_name.empty()) return {parent_name, parent, true};
  // The parent has no readable name, for instance because it has ended, so the client's own name
  // and id are used.
  return {client + " (caller unknown)", client_pid, true};
}

}  // namespace velmoth
