#include "platform/named_pipe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "platform/paths.hpp"
#include "platform/standin/internal.hpp"
#include "platform/standin/machine.hpp"
#include "platform/standin/named_pipe_control.hpp"

// A pipe name is a SOCK_SEQPACKET Unix socket (message boundaries kept) in <run folder>/pipe
// (mode 0700: only this user reaches it). The process that creates the first instance holds a
// write lock (an open file description's lock) on "<socket>.lock" while any of its instances
// exist: a second process's creation is refused as access denied, while the socket of a killed
// server is reclaimed. Instances are counted per process so that the instance limit answers
// busy; every instance accepts its client from the one listening socket, which stays open while
// the name is served. The lock file's first byte tells other processes whether an instance is
// waiting for a client ('1') or all are busy: a client opens the socket only then, and is told
// busy otherwise, as by a pipe whose instances are all connected; a name whose lock nobody holds
// is not served at all. The peer's pid and uid come from SO_PEERCRED; a peer of another uid is
// dropped, as the one-entry DACL refuses it. A user's SID is made from the uid:
// S-1-5-21-0-0-0-<uid>.

namespace velmoth::platform {
namespace {

thread_local std::uint32_t t_last_error = 0;

bool fail(std::uint32_t error) {
  t_last_error = error;
  return false;
}

struct Served {
  int listen_fd = -1;
  int lock_fd = -1;
  std::string socket_path;
  std::uint32_t instances = 0;
  char published = 0;  // the lock file's byte as last written
};

struct Instance {
  std::string name;
  bool server = false;
  int fd = -1;                // the connected socket
  bool disconnected = false;  // a server instance done with its client, not waiting for another
  // A server instance that a client can reach: made or connecting, and not yet connected.
  bool waiting() const { return server && fd < 0 && !disconnected; }
};

std::mutex g_mutex;
std::map<std::string, Served> g_served;
std::map<KernelHandle, Instance> g_handles;
KernelHandle g_next_handle = 0x50000;

std::string pipe_folder() {
  const std::string folder = run_folder() + "/pipe";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  ::chmod(folder.c_str(), 0700);
  return folder;
}

std::string socket_file(std::string_view name) {
  for (std::string_view prefix : {"\\\\.\\pipe\\", "//./pipe/"}) {
    if (name.starts_with(prefix)) {
      name.remove_prefix(prefix.size());
      break;
    }
  }
  return pipe_folder() + "/" + standin::file_name_escape(name);
}

// sun_path holds 108 bytes; a longer path is reached through an open descriptor of its folder.
struct SocketAddress {
  sockaddr_un addr{};
  int folder_fd = -1;
  ~SocketAddress() {
    if (folder_fd >= 0) ::close(folder_fd);
  }
};

bool fill_address(const std::string& path, SocketAddress& out) {
  out.addr.sun_family = AF_UNIX;
  std::string use = path;
  if (use.size() >= sizeof(out.addr.sun_path)) {
    const auto slash = path.rfind('/');
    out.folder_fd = ::open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (out.folder_fd < 0) return false;
    use = "/proc/self/fd/" + std::to_string(out.folder_fd) + path.substr(slash);
    if (use.size() >= sizeof(out.addr.sun_path)) return false;
  }
  std::memcpy(out.addr.sun_path, use.c_str(), use.size() + 1);
  return true;
}

std::optional<ucred> peer_credentials(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return cred;
}

int instance_fd(KernelHandle h) {
  std::lock_guard lock(g_mutex);
  const auto it = g_handles.find(h);
  return it == g_handles.end() ? -1 : it->second.fd;
}

std::string ascii_lower_tail(const std::string& s) {
  std::string tail = s.substr(s.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail;
}

std::optional<std::uint32_t> process_uid(ProcessId pid) {
  struct stat st {};
  if (::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0) return std::nullopt;
  return st.st_uid;
}

// The Windows form of a host executable path, as image paths are written (".exe" added).
std::string windows_image_form(const std::string& host) {
  std::string win = to_windows_path(host);
  if (win.size() < 4 || ascii_lower_tail(win) != ".exe") win += ".exe";
  return win;
}

constexpr KernelHandle kTokenBase = KernelHandle(1) << 40;

}  // namespace

namespace standin {
std::string pipe_socket_path(std::string_view name) { return socket_file(name); }
}  // namespace standin

std::uint32_t pipe_last_error() { return t_last_error; }

std::string system_error_text(std::uint32_t error) {
  const char* text = "Unknown error.";
  switch (error) {
    case kERROR_FILE_NOT_FOUND: text = "The system cannot find the file specified."; break;
    case kERROR_ACCESS_DENIED: text = "Access is denied."; break;
    case kERROR_INVALID_HANDLE: text = "The handle is invalid."; break;
    case kERROR_BROKEN_PIPE: text = "The pipe has been ended."; break;
    case kERROR_SEM_TIMEOUT: text = "The semaphore timeout period has expired."; break;
    case kERROR_PIPE_BUSY: text = "All pipe instances are busy."; break;
    case kERROR_NO_DATA: text = "The pipe is being closed."; break;
    case kERROR_PIPE_NOT_CONNECTED: text = "No process is on the other end of the pipe."; break;
    case kERROR_MORE_DATA: text = "More data is available."; break;
    case kERROR_PIPE_CONNECTED: text = "There is a process on other end of the pipe."; break;
    default: break;
  }
  return std::string(text) + " (os error " + std::to_string(error) + ")";
}

namespace {

// Binds and listens on the served name's socket (a stale socket file is replaced).
bool open_listener(Served& s) {
  ::unlink(s.socket_path.c_str());
  SocketAddress address;
  s.listen_fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (s.listen_fd >= 0 && fill_address(s.socket_path, address) &&
      ::bind(s.listen_fd, reinterpret_cast<sockaddr*>(&address.addr), sizeof address.addr) == 0 &&
      ::chmod(s.socket_path.c_str(), 0600) == 0 && ::listen(s.listen_fd, 64) == 0)
    return true;
  if (s.listen_fd >= 0) ::close(s.listen_fd);
  s.listen_fd = -1;
  return false;
}

void close_listener(Served& s) {
  if (s.listen_fd < 0) return;
  ::close(s.listen_fd);
  ::unlink(s.socket_path.c_str());
  s.listen_fd = -1;
}

struct flock whole_file_lock() {
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  return l;
}

// Writes whether an instance of the name waits for a client to its lock file. Under g_mutex.
void publish_waiting(const std::string& name, Served& s) {
  const bool waiting = std::any_of(g_handles.begin(), g_handles.end(), [&](const auto& h) {
    return h.second.waiting() && h.second.name == name;
  });
  const char mark = waiting ? '1' : '0';
  if (mark == s.published) return;
  if (::pwrite(s.lock_fd, &mark, 1, 0) == 1) s.published = mark;
}

enum class NameState { absent, busy, free };

// What a client finds at a name, from outside the serving process: nobody holds its lock, every
// instance is connected, or one waits.
NameState name_state(const std::string& socket_path) {
  const int fd = ::open((socket_path + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return NameState::absent;
  struct flock l = whole_file_lock();
  const bool held = ::fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
  char mark = 0;
  const bool waiting = held && ::pread(fd, &mark, 1, 0) == 1 && mark == '1';
  ::close(fd);
  if (!held) return NameState::absent;
  return waiting ? NameState::free : NameState::busy;
}

}  // namespace

KernelHandle create_named_pipe(std::string_view name, std::uint32_t open_mode, std::uint32_t,
                               std::uint32_t max_instances, std::uint32_t, std::uint32_t, std::uint32_t,
                               const PipeSecurity*) {
  const std::string key(name);
  std::lock_guard lock(g_mutex);
  auto it = g_served.find(key);
  if (it != g_served.end()) {
    if (open_mode & kFILE_FLAG_FIRST_PIPE_INSTANCE) return fail(kERROR_ACCESS_DENIED), kINVALID_HANDLE_VALUE;
    if (it->second.instances >= max_instances) return fail(kERROR_PIPE_BUSY), kINVALID_HANDLE_VALUE;
    if (it->second.listen_fd < 0 && !open_listener(it->second))
      return fail(kERROR_ACCESS_DENIED), kINVALID_HANDLE_VALUE;
    ++it->second.instances;
  } else {
    Served s;
    s.socket_path = socket_file(name);
    s.lock_fd = ::open((s.socket_path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (s.lock_fd < 0) return fail(kERROR_ACCESS_DENIED), kINVALID_HANDLE_VALUE;
    struct flock l = whole_file_lock();
    if (::fcntl(s.lock_fd, F_OFD_SETLK, &l) != 0) {
      ::close(s.lock_fd);
      return fail(kERROR_ACCESS_DENIED), kINVALID_HANDLE_VALUE;
    }
    if (!open_listener(s)) {  // a socket left by a server that was killed is replaced
      ::close(s.lock_fd);
      return fail(kERROR_ACCESS_DENIED), kINVALID_HANDLE_VALUE;
    }
    s.instances = 1;
    it = g_served.emplace(key, std::move(s)).first;
  }
  const KernelHandle h = g_next_handle++;
  g_handles[h] = {key, true, -1};
  publish_waiting(key, it->second);
  return h;
}

bool connect_named_pipe(KernelHandle pipe) {
  int listen_fd = -1;
  {
    std::lock_guard lock(g_mutex);
    const auto it = g_handles.find(pipe);
    if (it == g_handles.end() || !it->second.server) return fail(kERROR_INVALID_HANDLE);
    if (it->second.fd >= 0) return fail(kERROR_PIPE_CONNECTED);
    Served& served = g_served.at(it->second.name);
    if (served.listen_fd < 0 && !open_listener(served)) return fail(kERROR_BROKEN_PIPE);
    it->second.disconnected = false;
    publish_waiting(it->second.name, served);
    listen_fd = served.listen_fd;
  }
  for (;;) {
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return fail(kERROR_BROKEN_PIPE);
    }
    const auto cred = peer_credentials(fd);
    if (!cred || cred->uid != ::getuid()) {  // the DACL allows this user only
      ::close(fd);
      continue;
    }
    std::lock_guard lock(g_mutex);
    const auto it = g_handles.find(pipe);
    if (it == g_handles.end()) {  // closed meanwhile
      ::close(fd);
      return fail(kERROR_INVALID_HANDLE);
    }
    it->second.fd = fd;
    if (const auto served = g_served.find(it->second.name); served != g_served.end())
      publish_waiting(it->second.name, served->second);
    return true;
  }
}

bool disconnect_named_pipe(KernelHandle pipe) {
  std::lock_guard lock(g_mutex);
  const auto it = g_handles.find(pipe);
  if (it == g_handles.end()) return fail(kERROR_INVALID_HANDLE);
  if (it->second.fd >= 0) ::close(it->second.fd);
  it->second.fd = -1;
  it->second.disconnected = it->second.server;
  if (const auto served = g_served.find(it->second.name); served != g_served.end())
    publish_waiting(it->second.name, served->second);
  return true;
}

bool peek_named_pipe(KernelHandle pipe, std::uint32_t* available) {
  const int fd = instance_fd(pipe);
  if (fd < 0) return fail(kERROR_PIPE_NOT_CONNECTED);
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) < 0) return fail(kERROR_BROKEN_PIPE);
  const bool hung_up = (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
  if (p.revents & POLLIN) {
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT | MSG_TRUNC);
    if (n > 0) {
      if (available) *available = static_cast<std::uint32_t>(n);
      return true;
    }
  }
  if (hung_up) return fail(kERROR_BROKEN_PIPE);
  if (available) *available = 0;
  return true;
}

namespace {

// One message from the connected socket; `flags` as recv(2) takes them.
bool receive_message(int fd, std::span<char> buffer, std::uint32_t* read, int flags) {
  ssize_t n = 0;
  do {
    n = ::recv(fd, buffer.data(), buffer.size(), MSG_TRUNC | flags);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return fail(kERROR_BROKEN_PIPE);
  if (static_cast<std::size_t>(n) > buffer.size()) {
    if (read) *read = static_cast<std::uint32_t>(buffer.size());
    return fail(kERROR_MORE_DATA);
  }
  if (read) *read = static_cast<std::uint32_t>(n);
  return true;
}

}  // namespace

bool read_file(KernelHandle pipe, std::span<char> buffer, std::uint32_t* read) {
  const int fd = instance_fd(pipe);
  if (fd < 0) return fail(kERROR_PIPE_NOT_CONNECTED);
  return receive_message(fd, buffer, read, 0);
}

bool read_file_within(KernelHandle pipe, std::span<char> buffer, std::uint32_t* read,
                      std::uint32_t timeout_ms) {
  const int fd = instance_fd(pipe);
  if (fd < 0) return fail(kERROR_PIPE_NOT_CONNECTED);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return fail(kERROR_BROKEN_PIPE);
    if (ready == 0) return fail(kWAIT_TIMEOUT);
    // A message, or the other end's closing (which recv answers as 0 bytes).
    return receive_message(fd, buffer, read, MSG_DONTWAIT);
  }
}

bool write_file(KernelHandle pipe, std::string_view bytes, std::uint32_t* written) {
  const int fd = instance_fd(pipe);
  if (fd < 0) return fail(kERROR_PIPE_NOT_CONNECTED);
  ssize_t n = 0;
  do {
    n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fail(errno == EPIPE || errno == ECONNRESET ? kERROR_NO_DATA : kERROR_BROKEN_PIPE);
  if (written) *written = static_cast<std::uint32_t>(n);
  return true;
}

bool get_named_pipe_client_process_id(KernelHandle pipe, ProcessId* pid) {
  const int fd = instance_fd(pipe);
  const auto cred = fd >= 0 ? peer_credentials(fd) : std::nullopt;
  if (!cred) return fail(kERROR_PIPE_NOT_CONNECTED);
  *pid = static_cast<ProcessId>(cred->pid);
  return true;
}

bool get_named_pipe_server_process_id(KernelHandle pipe, ProcessId* pid) {
  return get_named_pipe_client_process_id(pipe, pid);  // the peer of a client's end is the server
}

KernelHandle open_pipe_client(std::string_view name) {
  const std::string path = socket_file(name);
  const auto absent_or_busy = [&] {
    return fail(name_state(path) == NameState::absent ? kERROR_FILE_NOT_FOUND : kERROR_PIPE_BUSY),
           kINVALID_HANDLE_VALUE;
  };
  switch (name_state(path)) {
    case NameState::absent: return fail(kERROR_FILE_NOT_FOUND), kINVALID_HANDLE_VALUE;
    case NameState::busy: return fail(kERROR_PIPE_BUSY), kINVALID_HANDLE_VALUE;
    case NameState::free: break;
  }
  SocketAddress address;
  if (!fill_address(path, address)) return fail(kERROR_FILE_NOT_FOUND), kINVALID_HANDLE_VALUE;
  // Without waiting: a queue full of clients not yet taken is busy too.
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(kERROR_FILE_NOT_FOUND), kINVALID_HANDLE_VALUE;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address.addr), sizeof address.addr) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EACCES || err == EPERM) return fail(kERROR_ACCESS_DENIED), kINVALID_HANDLE_VALUE;
    if (err == EAGAIN) return fail(kERROR_PIPE_BUSY), kINVALID_HANDLE_VALUE;
    return absent_or_busy();  // the server went, or is between its listening sockets
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::lock_guard lock(g_mutex);
  const KernelHandle h = g_next_handle++;
  g_handles[h] = {std::string(name), false, fd};
  return h;
}

bool wait_named_pipe(std::string_view name, std::uint32_t timeout_ms) {
  // The state is another process's: it is looked at every few milliseconds.
  constexpr auto kLook = std::chrono::milliseconds(5);
  const std::string path = socket_file(name);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const NameState state = name_state(path);
    if (state == NameState::absent) return fail(kERROR_FILE_NOT_FOUND);
    if (state == NameState::free) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return fail(kERROR_SEM_TIMEOUT);
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kLook, deadline - now));
  }
}

void close_pipe_handle(KernelHandle handle) {
  std::lock_guard lock(g_mutex);
  const auto it = g_handles.find(handle);
  if (it == g_handles.end()) return;
  if (it->second.fd >= 0) ::close(it->second.fd);
  const Instance closed = it->second;
  g_handles.erase(it);
  if (!closed.server) return;
  auto served = g_served.find(closed.name);
  if (served == g_served.end()) return;
  if (--served->second.instances == 0) {
    close_listener(served->second);
    ::close(served->second.lock_fd);  // releases the lock
    g_served.erase(served);
    return;
  }
  publish_waiting(closed.name, served->second);
}

KernelHandle open_process_token(const ProcessQueryHandle* process, std::uint32_t) {
  const auto uid = process ? process_uid(process->pid) : std::optional<std::uint32_t>(::getuid());
  if (!uid) return fail(kERROR_ACCESS_DENIED), kINVALID_HANDLE_VALUE;
  return kTokenBase + *uid;
}

bool get_token_user(KernelHandle token, std::span<std::uint8_t> buffer, std::uint32_t* needed) {
  if (token < kTokenBase) return fail(kERROR_INVALID_HANDLE);
  const auto uid = static_cast<std::uint32_t>(token - kTokenBase);
  const std::uint32_t subs[] = {21, 0, 0, 0, uid};
  std::vector<std::uint8_t> bytes(16, 0);  // TOKEN_USER: the SID's pointer and attributes
  bytes.insert(bytes.end(), {1, 5, 0, 0, 0, 0, 0, 5});
  for (std::uint32_t s : subs)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(s >> (8 * i)));
  if (needed) *needed = static_cast<std::uint32_t>(bytes.size());
  if (buffer.size() < bytes.size()) return fail(kERROR_INSUFFICIENT_BUFFER);
  std::memcpy(buffer.data(), bytes.data(), bytes.size());
  return true;
}

std::uint32_t sid_length(std::span<const std::uint8_t> sid) {
  return sid.size() < 2 ? 0 : 8 + 4 * static_cast<std::uint32_t>(sid[1]);
}

void close_token(KernelHandle) {}

std::optional<std::string> final_path_name(std::string_view path) {
  std::string host = to_host_path(path);
  // An image name carries ".exe" where the host file has none; any other file keeps its name.
  const bool image = ::access(host.c_str(), F_OK) != 0 && host.size() > 4 && host.ends_with(".exe");
  if (image) host.resize(host.size() - 4);
  char resolved[PATH_MAX];
  if (::realpath(host.c_str(), resolved) == nullptr) return std::nullopt;
  return image ? windows_image_form(resolved) : to_windows_path(resolved);
}

}  // namespace velmoth::platform
