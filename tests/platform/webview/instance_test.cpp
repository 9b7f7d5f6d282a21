// Single instance per user (hand-overs, and peers that are silent, malformed or mute), and the
// main thread's work queue.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <thread>

#include "platform/single_instance.hpp"
#include "platform/standin/machine.hpp"
#include "platform/webview.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

// Exercises claiming a per-user instance by id and the event loop that runs posted work. The
// instance tests claim an id, then reach the holder through a second claim or a raw socket in the
// run folder, and check both what the caller is told and what the holder's handler received.
// Handlers run on a serving thread, so results come back through a promise or are read after the
// owner is reset. The last tests post from a second thread while the test's own thread runs the
// loop.
class SingleInstanceTest : public test::StandinTest {};

TEST_F(SingleInstanceTest, SecondClaimHandsOverArgumentsAndFolder) {
  // Declared before the claim, because the handler holds a reference to it and must not outlive
  // it. A promise takes one value, so a second handler call would throw.
  std::promise<std::pair<std::vector<std::string>, std::string>> got;
  EXPECT_FALSE(platform::single_instance_exists("studio.test.app"));
  auto first = platform::claim_single_instance("studio.test.app", {"velmoth"}, "/", [&](auto args, auto cwd) {
    got.set_value({std::move(args), std::move(cwd)});
  });
  ASSERT_TRUE(first);
  ASSERT_EQ(first->claim, platform::InstanceClaim::Owner);
  EXPECT_TRUE(platform::single_instance_exists("studio.test.app"));

  auto second = platform::claim_single_instance("studio.test.app", {"velmoth", "--Quit"}, "/work/x", nullptr);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->claim, platform::InstanceClaim::HandedOver);
  auto future = got.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto [args, cwd] = future.get();
  EXPECT_EQ(args, (std::vector<std::string>{"velmoth", "--Quit"}));
  EXPECT_EQ(cwd, "/work/x");

  // Dropping the owner gives up the claim, which is why the third claim below becomes Owner again
  // instead of handing over.
  first->owner.reset();  // the instance ends
  EXPECT_FALSE(platform::single_instance_exists("studio.test.app"));
  auto third = platform::claim_single_instance("studio.test.app", {"velmoth"}, "/", nullptr);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->claim, platform::InstanceClaim::Owner);  // a stale socket file does not matter
}

// A peer on the instance's socket, as another program of the user could be.
class Peer {
 public:
  explicit Peer(const std::string& id) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = platform::run_folder() + "/" + id + ".sock";
    // The extra byte copies the terminating zero along with the path.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // The result is kept for the test to check, since a fatal gtest assertion cannot be used in a
    // constructor.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Peer() { ::close(fd_); }
  bool connected() const { return connected_; }
  // Sends the text and reads the answer until the instance closes.
  std::string say(std::string_view text) {
    while (!text.empty()) {
      // The instance may close before a long message is fully sent; without MSG_NOSIGNAL that
      // would raise SIGPIPE and end the test process. A short send is continued from where it
      // stopped.
      const ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    ::shutdown(fd_, SHUT_WR);
    std::string answer;
    char buf[256];
    // The half-close above marks the end of the message while leaving this direction open for the
    // answer. The loop ends at 0, when the instance closes, or on an error.
    for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, 0)) > 0;)
      answer.append(buf, static_cast<std::size_t>(n));
    return answer;
  }

 private:
  int fd_;
  bool connected_ = false;
};

TEST_F(SingleInstanceTest, SilentPeersHoldNoHandOver) {
  std::promise<std::vector<std::string>> got;
  auto first = platform::claim_single_instance("studio.test.app", {"velmoth"}, "/",
                                               [&](auto args, auto) { got.set_value(std::move(args)); });
  ASSERT_TRUE(first);
  // More silent peers than the instance keeps waiting at once: the oldest make room.
  std::vector<std::unique_ptr<Peer>> silent;
  for (int i = 0; i < 24; ++i) {
    // Kept in the vector so the connections stay open during the hand-over; a temporary would
    // disconnect at once and no longer be a silent peer.
    silent.push_back(std::make_unique<Peer>("studio.test.app"));
    ASSERT_TRUE(silent.back()->connected());
  }
  auto second = platform::claim_single_instance("studio.test.app", {"velmoth", "quit"}, "/", nullptr);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->claim, platform::InstanceClaim::HandedOver) << second->reason;
  auto future = got.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(future.get(), (std::vector<std::string>{"velmoth", "quit"}));
}

TEST_F(SingleInstanceTest, MessagesThatDoNotReadAreRefusedWithAnAnswer) {
  // Filled on the serving thread without a lock, so it may be read only after that thread has been
  // joined.
  std::vector<std::vector<std::string>> taken;
  auto first = platform::claim_single_instance("studio.test.app", {"velmoth"}, "/",
                                               [&](auto args, auto) { taken.push_back(std::move(args)); });
  ASSERT_TRUE(first);
  // Each message is meant to fail for one reason. The nested one is about 200,000 bytes, well
  // under the 1,048,576 limit, so depth is what refuses it; the last holds 2 << 20 = 2,097,152
  // letters, twice the limit.
  struct Case {
    std::string message;
    const char* answer;
  } cases[] = {
      {"{\"args\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}",
       "refused: nesting deeper than 512 levels\n"},
      {R"({"args":[1],"cwd":"/"})", "refused: an argument is not a text\n"},
      {R"({"args":"velmoth quit"})", "refused: args is not a list\n"},
      {R"({"args":[],"cwd":5})", "refused: cwd is not a text\n"},
      {"[]", "refused: not an object\n"},
      {"{\"args\":[\"" + std::string(2 << 20, 'x') + "\"]}",
       "refused: the message is longer than 1048576 bytes\n"},
  };
  for (const auto& c : cases) {
    // A fresh connection for each case also shows that the instance goes on serving after a
    // refusal.
    Peer peer("studio.test.app");
    ASSERT_TRUE(peer.connected());
    EXPECT_EQ(peer.say(c.message), c.answer) << c.message.substr(0, 40);
  }
  Peer good("studio.test.app");
  EXPECT_EQ(good.say(R"({"args":["velmoth","x"],"cwd":"/"})"), "ok\n");
  first->owner.reset();  // joins the serving thread: every handler call has returned
  EXPECT_EQ(taken, (std::vector<std::vector<std::string>>{{"velmoth", "x"}}));
}

TEST_F(SingleInstanceTest, AnInstanceThatDoesNotAnswerIsReportedNotPanicked) {
  // Another process holds the instance and its socket but closes every peer unanswered.
  const std::string base = platform::run_folder() + "/studio.test.app";
  const int lock = ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // flock belongs to the open file description, not the process, so a claim that opens the same
  // file again in this process meets the lock as if another program held it.
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Six more bytes than the base: five for ".sock" and one for the terminating zero.
  std::memcpy(addr.sun_path, (base + ".sock").c_str(), base.size() + 6);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  std::thread mute([&] {
    // Takes one peer and reads until it stops sending, so the message is fully received and the
    // close that follows is the sole response.
    const int peer = ::accept(listener, nullptr, nullptr);
    char buf[4096];
    while (::recv(peer, buf, sizeof buf, 0) > 0) {
    }
    ::close(peer);
  });
  auto second = platform::claim_single_instance("studio.test.app", {"velmoth", "quit"}, "/", nullptr);
  // Joined before the assertions: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable terminates the process.
  mute.join();
  ::close(listener);
  ::close(lock);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->claim, platform::InstanceClaim::NotTaken);
  EXPECT_EQ(second->reason, "the running instance did not answer the hand-over");
}

// An instance in its ending: it still holds its claim, but its hand-over point is gone.
TEST_F(SingleInstanceTest, AStartDuringAnEndingWaitsForItAndOnlyAPlainStartBecomesTheInstance) {
  const std::string lock_file = platform::run_folder() + "/studio.test.app.lock";
  EXPECT_EQ(platform::hand_over_to_instance("studio.test.app", {"velmoth", "quit"}, "/")->claim,
            platform::InstanceClaim::NoInstance);  // none ever ran
  // The plain start comes last because it ends up owning the claim; the hand-over before it leaves
  // no owner behind to disturb the next turn.
  for (const bool plain_start : {false, true}) {
    const int ending = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(ending, LOCK_EX | LOCK_NB), 0);
    // std::launch::async makes the start run alongside the close below. A deferred call would
    // begin in get(), after the lock is gone, and never meet the ending instance. Whichever comes
    // first, the expected result is the same.
    auto start = std::async(std::launch::async, [&] {
      return plain_start
                 ? platform::claim_single_instance("studio.test.app", {"velmoth"}, "/", [](auto, auto) {})
                 : platform::hand_over_to_instance("studio.test.app", {"velmoth", "quit"}, "/");
    });
    ::close(ending);  // the instance is gone
    auto result = start.get();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->claim,
              plain_start ? platform::InstanceClaim::Owner : platform::InstanceClaim::NoInstance)
        << result->reason;
  }
}

TEST(EventLoop, RunsPostedWorkInOrderOnItsThreadAndQuits) {
  platform::EventLoop loop;
  std::vector<int> order;
  std::thread::id ran_on;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) loop.post([&, i] { order.push_back(i); });
    // Posted after the hundred numbers, so with work run in order, quit cannot overtake them. Its
    // argument is what run() returns.
    loop.post([&] {
      ran_on = std::this_thread::get_id();
      EXPECT_TRUE(loop.on_loop_thread());
      loop.quit(7);
    });
  });
  // Posting may begin before the loop runs, so work queued early has to be kept until then.
  EXPECT_EQ(loop.run(), 7);
  poster.join();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  bool ran = false;
  loop.post([&] { ran = true; });  // after quit: dropped
  EXPECT_FALSE(ran);
}

TEST(EventLoop, WakesForWorkPostedWhileItFallsAsleep) {
  // Work arrives in small bursts with pauses, so that posts meet the loop at every point of
  // falling asleep; a lost wake-up would leave it sleeping (and the test past its time-out).
  platform::EventLoop loop;
  // A plain int is enough: the increments and the check in run_until both happen on the loop's
  // thread.
  int done = 0;
  std::thread poster([&] {
    for (int i = 0; i < 400; ++i) {
      loop.post([&] { ++done; });
      // Pauses after every seventh post for 50 to 290 microseconds: i = 0 gives 50, i = 7 gives 50
      // + 7 * 20 = 190, i = 14 gives 50 + 1 * 20 = 70. As 7 and 13 share no factor, the lengths
      // keep shifting against the bursts.
      if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50 + (i % 13) * 20));
    }
  });
  EXPECT_TRUE(loop.run_until([&] { return done == 400; }, std::chrono::seconds(60)));
  poster.join();
}

}  // namespace
}  // namespace velmoth
