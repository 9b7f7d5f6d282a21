// Named pipes as the stand-in serves them: message boundaries, the first-instance rule across
// processes, the instance limit, peeking, over-long messages, the peer's process ids, and a
// process of another user refused; and the token's user SID.
#include "platform/named_pipe.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/process.hpp"
#include "platform/standin/named_pipe_control.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth::platform {
namespace {

const std::string kName = "\\\\.\\pipe\\velmoth-test-pipe";

class NamedPipeTest : public test::StandinTest {
 protected:
  static KernelHandle create(bool first, std::uint32_t max = 17) {
    return create_named_pipe(kName, kPIPE_ACCESS_DUPLEX | (first ? kFILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                             kPIPE_TYPE_MESSAGE | kPIPE_READMODE_MESSAGE | kPIPE_REJECT_REMOTE_CLIENTS, max,
                             4096, 32768, 0, nullptr);
  }
};

TEST_F(NamedPipeTest, MessagesKeepTheirBoundariesBothWays) {
  const KernelHandle server = create(true);
  ASSERT_NE(server, kINVALID_HANDLE_VALUE);
  EXPECT_EQ(open_pipe_client("\\\\.\\pipe\\nobody-serves-this"), kINVALID_HANDLE_VALUE);
  EXPECT_EQ(pipe_last_error(), kERROR_FILE_NOT_FOUND);
  const KernelHandle client = open_pipe_client(kName);
  ASSERT_NE(client, kINVALID_HANDLE_VALUE);
  ASSERT_TRUE(connect_named_pipe(server));
  ProcessId pid = 0;
  ASSERT_TRUE(get_named_pipe_client_process_id(server, &pid));
  EXPECT_EQ(pid, current_process_id());
  ASSERT_TRUE(get_named_pipe_server_process_id(client, &pid));
  EXPECT_EQ(pid, current_process_id());

  std::uint32_t available = 99;
  ASSERT_TRUE(peek_named_pipe(server, &available));
  EXPECT_EQ(available, 0u);
  ASSERT_TRUE(write_file(client, "first", nullptr));
  ASSERT_TRUE(write_file(client, std::string(100, 'x'), nullptr));
  ASSERT_TRUE(peek_named_pipe(server, &available));
  EXPECT_EQ(available, 5u);
  std::string buffer(64, '\0');
  std::uint32_t got = 0;
  ASSERT_TRUE(read_file(server, buffer, &got));
  EXPECT_EQ(buffer.substr(0, got), "first");
  EXPECT_FALSE(read_file(server, buffer, &got));
  EXPECT_EQ(pipe_last_error(), kERROR_MORE_DATA);
  EXPECT_EQ(got, 64u);
  ASSERT_TRUE(write_file(server, "reply", nullptr));
  ASSERT_TRUE(read_file(client, buffer, &got));
  EXPECT_EQ(buffer.substr(0, got), "reply");

  close_pipe_handle(client);
  EXPECT_FALSE(peek_named_pipe(server, &available));  // the other end is gone
  close_pipe_handle(server);
}

// A read with a deadline on the calling thread: the time running out loses nothing of a message
// that comes later, and the other end's closing ends the wait at once.
TEST_F(NamedPipeTest, AReadWithinATimeEndsByTheMessageTheTimeOrTheOtherEndClosing) {
  const KernelHandle server = create(true);
  ASSERT_NE(server, kINVALID_HANDLE_VALUE);
  const KernelHandle client = open_pipe_client(kName);
  ASSERT_NE(client, kINVALID_HANDLE_VALUE);
  ASSERT_TRUE(connect_named_pipe(server));
  std::string buffer(64, '\0');
  std::uint32_t got = 0;

  EXPECT_FALSE(read_file_within(client, buffer, &got, 30));
  EXPECT_EQ(pipe_last_error(), kWAIT_TIMEOUT);
  ASSERT_TRUE(write_file(server, "reply", nullptr));
  ASSERT_TRUE(write_file(server, std::string(100, 'x'), nullptr));
  ASSERT_TRUE(read_file_within(client, buffer, &got, 60'000));
  EXPECT_EQ(buffer.substr(0, got), "reply");
  EXPECT_FALSE(read_file_within(client, buffer, &got, 60'000));
  EXPECT_EQ(pipe_last_error(), kERROR_MORE_DATA);

  // Closed while a read waits: the wait ends well before its time.
  std::thread closing([server] { close_pipe_handle(server); });
  EXPECT_FALSE(read_file_within(client, buffer, &got, 600'000));
  EXPECT_EQ(pipe_last_error(), kERROR_BROKEN_PIPE);
  closing.join();
  close_pipe_handle(client);
}

TEST_F(NamedPipeTest, TheFirstInstanceAndTheLimit) {
  const KernelHandle first = create(true, 2);
  ASSERT_NE(first, kINVALID_HANDLE_VALUE);
  EXPECT_EQ(create(true, 2), kINVALID_HANDLE_VALUE);
  EXPECT_EQ(pipe_last_error(), kERROR_ACCESS_DENIED);
  const KernelHandle second = create(false, 2);
  ASSERT_NE(second, kINVALID_HANDLE_VALUE);
  EXPECT_EQ(create(false, 2), kINVALID_HANDLE_VALUE);
  EXPECT_EQ(pipe_last_error(), kERROR_PIPE_BUSY);
  EXPECT_EQ(system_error_text(kERROR_PIPE_BUSY), "All pipe instances are busy. (os error 231)");
  close_pipe_handle(second);
  close_pipe_handle(first);
  // Once every instance is closed the name is free again.
  const KernelHandle again = create(true);
  EXPECT_NE(again, kINVALID_HANDLE_VALUE);
  close_pipe_handle(again);
}

// A server that serves each client on its own instance: one instance done with (disconnected,
// then closed) while the others are all connected leaves the name served, so a client that comes
// meanwhile reaches the next instance the server makes rather than finding nobody.
TEST_F(NamedPipeTest, ClosingAServedInstanceWhileTheOthersAreConnectedKeepsTheName) {
  const KernelHandle served = create(true);
  ASSERT_NE(served, kINVALID_HANDLE_VALUE);
  const KernelHandle first_client = open_pipe_client(kName);
  ASSERT_TRUE(connect_named_pipe(served));
  const KernelHandle busy = create(false);
  const KernelHandle second_client = open_pipe_client(kName);
  ASSERT_TRUE(connect_named_pipe(busy));

  ASSERT_TRUE(disconnect_named_pipe(served));
  close_pipe_handle(served);
  // Every instance left is connected: busy, not absent.
  EXPECT_EQ(open_pipe_client(kName), kINVALID_HANDLE_VALUE);
  EXPECT_EQ(pipe_last_error(), kERROR_PIPE_BUSY);
  const KernelHandle next = create(false);
  ASSERT_TRUE(wait_named_pipe(kName, 60'000));
  const KernelHandle late_client = open_pipe_client(kName);
  ASSERT_NE(late_client, kINVALID_HANDLE_VALUE) << system_error_text(pipe_last_error());
  ASSERT_TRUE(connect_named_pipe(next));
  ASSERT_TRUE(write_file(late_client, "late", nullptr));
  std::string buffer(16, '\0');
  std::uint32_t got = 0;
  ASSERT_TRUE(read_file_within(next, buffer, &got, 60'000));
  EXPECT_EQ(buffer.substr(0, got), "late");

  for (KernelHandle h : {late_client, second_client, first_client, next, busy}) close_pipe_handle(h);
}
// What a client meets at a name, here and in another process: nobody serving it (also a server
// that was killed), every instance connected (busy: a wait ends when the server makes the next
// one, or at its time), or an instance waiting.
TEST_F(NamedPipeTest, AClientTellsABusyPipeFromAnAbsentOne) {
  const auto open_error = [] {
    const KernelHandle h = open_pipe_client(kName);
    if (h == kINVALID_HANDLE_VALUE) return pipe_last_error();
    close_pipe_handle(h);
    return std::uint32_t{0};
  };
  // In a process of its own, as a client is: its open's error, or 0 when it connected.
  const auto open_error_elsewhere = [&] {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(static_cast<int>(open_error() & 0xFF));
    int status = 0;
    ::waitpid(child, &status, 0);
    return static_cast<std::uint32_t>(WEXITSTATUS(status));
  };
  EXPECT_EQ(open_error(), kERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(wait_named_pipe(kName, 600'000));  // at once
  EXPECT_EQ(pipe_last_error(), kERROR_FILE_NOT_FOUND);

  const KernelHandle served = create(true);
  ASSERT_NE(served, kINVALID_HANDLE_VALUE);
  const KernelHandle client = open_pipe_client(kName);
  ASSERT_NE(client, kINVALID_HANDLE_VALUE);
  ASSERT_TRUE(connect_named_pipe(served));
  EXPECT_EQ(open_error(), kERROR_PIPE_BUSY);
  EXPECT_EQ(open_error_elsewhere(), kERROR_PIPE_BUSY);
  EXPECT_FALSE(wait_named_pipe(kName, 20));
  EXPECT_EQ(pipe_last_error(), kERROR_SEM_TIMEOUT);

  KernelHandle next = kINVALID_HANDLE_VALUE;
  std::thread server([&] { next = create(false); });
  EXPECT_TRUE(wait_named_pipe(kName, 600'000));
  server.join();
  EXPECT_EQ(open_error_elsewhere(), 0u);
  close_pipe_handle(next);
  close_pipe_handle(client);
  close_pipe_handle(served);
  EXPECT_EQ(open_error(), kERROR_FILE_NOT_FOUND);

  // A server killed with an instance waiting leaves its files behind, and nobody serving.
  const pid_t killed = ::fork();
  if (killed == 0) {
    create(true);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(killed, &status, 0), killed);
  EXPECT_TRUE(std::filesystem::exists(standin::pipe_socket_path(kName)));
  EXPECT_EQ(open_error(), kERROR_FILE_NOT_FOUND);
}

TEST_F(NamedPipeTest, AnotherProcessCannotTakeAServedName) {
  const KernelHandle served = create(true);
  ASSERT_NE(served, kINVALID_HANDLE_VALUE);
  const pid_t child = ::fork();
  if (child == 0) {
    const KernelHandle h = create(true);
    ::_exit(h == kINVALID_HANDLE_VALUE && pipe_last_error() == kERROR_ACCESS_DENIED ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close_pipe_handle(served);
}

TEST_F(NamedPipeTest, AProcessOfAnotherUserIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  const KernelHandle served = create(true);
  ASSERT_NE(served, kINVALID_HANDLE_VALUE);
  // Its own name lookup would find its own folder; it aims at this user's socket itself.
  const std::string path = standin::pipe_socket_path(kName);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) ::_exit(3);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::_exit(r != 0 && errno == EACCES ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close_pipe_handle(served);
}

TEST_F(NamedPipeTest, TheTokenGivesTheUsersSid) {
  const KernelHandle token = open_process_token(nullptr, kTOKEN_QUERY);
  ASSERT_NE(token, kINVALID_HANDLE_VALUE);
  std::uint32_t needed = 0;
  EXPECT_FALSE(get_token_user(token, {}, &needed));
  ASSERT_GT(needed, 16u);
  std::vector<std::uint8_t> buffer(needed);
  ASSERT_TRUE(get_token_user(token, buffer, &needed));
  const std::span<const std::uint8_t> sid(buffer.data() + 16, buffer.size() - 16);
  EXPECT_EQ(sid_length(sid), 28u);
  EXPECT_EQ(sid[0], 1);
  EXPECT_EQ(sid[7], 5);
  close_token(token);
}

}  // namespace
}  // namespace velmoth::platform
