// The live view of the running program's desk (`desk view`): the page's input turned into the
// desk's input actions, and, with the real program and the real client, frames that show the
// screen and follow its changes (a page's own drawing too: the vask opening), a posted click
// reaching the desk, and 403 for any address without the token.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "../support/picture_files.hpp"
#include "../support/standin_fixture.hpp"
#include "desk_view_input.hpp"
#include "helpers/program_rig.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/desk/remote_control.hpp"
#include "platform/standin/desk/scenario.hpp"

// Checks the live desk view in three stages, from the smallest part to the whole program. First,
// page input is translated into desk requests with no socket. Then it is forwarded over a Unix
// socket to a one-shot endpoint whose answers the test chooses. Last, the built program and the
// `desk view` client run as real processes: the view prints its address, an event stream announces
// frames, each picture is fetched over HTTP, and the desk's own socket serves as the independent
// source to compare with. Waiting is by condition with a time limit, so a hang ends as a failure.
extern char** environ;

namespace velmoth {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

// ---- The page's input as the desk's requests -----------------------------------------------

TEST(DeskViewInput, EachKindBecomesItsDeskActionAndBadInputIsRefusedBeforeTheDesk) {
  // Exactly one of `request` and `error` is set: the loop below takes a null `request` to mean
  // that a refusal is expected.
  struct Case {
    const char* input;
    const char* request;  // the endpoint request, or nullptr
    const char* error;    // else the refusal
  };
  // The accepted rows also fix the defaults and the clean-up: a click without `button` or `double`
  // becomes a left single click, the unknown `extra` is dropped, and `"ctrl":true` turns into an
  // entry of the `modifiers` list.
  const Case cases[] = {
      {R"({"kind":"move","x":-5,"y":7})", R"({"action":"input_move","x":-5,"y":7})", nullptr},
      {R"({"kind":"button","x":1,"y":2,"button":"right","down":true})",
       R"({"action":"input_button","x":1,"y":2,"button":"right","down":true})", nullptr},
      {R"({"kind":"click","x":1,"y":2,"extra":1})",
       R"({"action":"input_click","x":1,"y":2,"button":"left","double":false})", nullptr},
      {R"({"kind":"wheel","x":1,"y":2,"delta":-240})", R"({"action":"input_wheel","x":1,"y":2,"delta":-240})",
       nullptr},
      {R"({"kind":"key","name":"enter","ctrl":true})",
       R"({"action":"input_key","key":"enter","modifiers":["ctrl"]})", nullptr},
      {R"({"kind":"type","text":"héllo"})", R"({"action":"input_type","text":"héllo"})", nullptr},
      {R"([1])", nullptr, "the input is not a JSON object"},
      {R"({"x":1})", nullptr, "kind is missing"},
      {R"({"kind":"scroll"})", nullptr, "kind scroll is not move, button, click, wheel, key or type"},
      {R"({"kind":"move","x":1.5,"y":2})", nullptr, "x is not a whole number"},
      {R"({"kind":"move","x":1})", nullptr, "y is missing"},
      {R"({"kind":"move","x":1,"y":2000000})", nullptr, "y is out of range"},
      {R"({"kind":"click","x":1,"y":2,"button":"fourth"})", nullptr, "button is not left, right or middle"},
      {R"({"kind":"click","x":1,"y":2,"double":"yes"})", nullptr, "double is not true or false"},
      {R"({"kind":"wheel","x":1,"y":2,"delta":99999})", nullptr, "delta is out of range"},
      {R"({"kind":"key","name":""})", nullptr, "name is empty"},
      {R"({"kind":"type","text":7})", nullptr, "text is not text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // The parse result is dereferenced unchecked, so every `input` here must be valid JSON, even
    // in the rows that expect a refusal.
    auto request = desk_view::endpoint_request(*parse_json(c.input));
    if (c.request != nullptr) {
      ASSERT_TRUE(request) << request.error();
      EXPECT_EQ(*request, *parse_json(c.request));
    } else {
      ASSERT_FALSE(request);
      EXPECT_EQ(request.error(), c.error);
    }
  }
  // One text of 4001 letters must be refused; only the refusal is checked here, not its wording.
  const std::string long_text(4001, 'a');
  EXPECT_FALSE(desk_view::endpoint_request(Json{{"kind", "type"}, {"text", long_text}}));
}

// An endpoint of one connection: takes one request and gives `answer`.
class OneAnswerEndpoint {
 public:
  // Binding and listening happen before the thread starts, so a client may connect as soon as the
  // constructor returns: the connection waits in the queue until `accept` takes it. The thread
  // keeps `this`, so the object must stay where it was built.
  OneAnswerEndpoint(std::string path, std::string answer) : path_(std::move(path)) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    EXPECT_EQ(::listen(fd_, 1), 0);
    thread_ = std::thread([this, answer = std::move(answer)] {
      const int peer = ::accept(fd_, nullptr, nullptr);
      if (peer < 0) return;
      char buf[4096];
      // Reads until the peer ends its sending side, and only then answers. A client that kept that
      // side open while waiting for the answer would wait without end.
      for (ssize_t n; (n = ::read(peer, buf, sizeof buf)) > 0;)
        request_.append(buf, static_cast<std::size_t>(n));
      [[maybe_unused]] auto sent = ::write(peer, answer.data(), answer.size());
      ::close(peer);
    });
  }
  // `request()` may have joined the thread already, hence the check. Removing the socket file
  // afterwards lets the next endpoint bind the same path. If no client ever connects, the join
  // waits in `accept`.
  ~OneAnswerEndpoint() {
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  // The request the endpoint got (waits for the one connection to end).
  std::string request() {
    // The join is also what makes `request_` readable without a lock, since the thread has
    // finished writing it. Call this once per endpoint: a second join of the same thread throws.
    thread_.join();
    return request_;
  }

 private:
  std::string path_;
  int fd_ = -1;
  std::thread thread_;
  std::string request_;
};

class DeskViewForwarding : public test::StandinTest {};

TEST_F(DeskViewForwarding, SendsTheRequestAndTurnsTheDesksAnswerIntoThePagesAnswer) {
  // The blocks below share this path one after the other; each endpoint must go out of scope, and
  // so unlink the file, before the next one binds it.
  const std::string socket = machine.host("fake.sock");
  {
    // A desk from before the input actions: a clear refusal for the person, not a failure.
    OneAnswerEndpoint desk(socket, R"({"ok":false,"error":"action input_click is not known"})");
    const auto forwarded = desk_view::forward_input(socket, Json{{"kind", "click"}, {"x", 10}, {"y", 20}});
    EXPECT_EQ(*parse_json(desk.request()),
              (Json{{"action", "input_click"}, {"x", 10}, {"y", 20}, {"button", "left"}, {"double", false}}));
    // The desk did answer, but not knowing the action counts as a desk that cannot serve the page:
    // the status is 502 and the desk's wording is replaced by a sentence for the person.
    EXPECT_EQ(forwarded.status, 502);
    EXPECT_EQ(forwarded.answer, (Json{{"ok", false},
                                      {"error",
                                       "the running program's desk takes no input yet (it does "
                                       "not know input_click)"}}));
  }
  {
    OneAnswerEndpoint desk(socket, R"({"ok":true,"hwnd":65602})");
    const auto forwarded = desk_view::forward_input(socket, Json{{"kind", "move"}, {"x", 1}, {"y", 2}});
    EXPECT_EQ(*parse_json(desk.request()), (Json{{"action", "input_move"}, {"x", 1}, {"y", 2}}));
    EXPECT_EQ(forwarded.status, 200);
    EXPECT_EQ(forwarded.answer, (Json{{"ok", true}, {"hwnd", 65602}}));
  }
  {
    // Any other refusal, unlike the unknown action above, must reach the page word for word.
    OneAnswerEndpoint desk(socket, R"({"ok":false,"error":"x is off every monitor"})");
    EXPECT_EQ(desk_view::forward_input(socket, Json{{"kind", "move"}, {"x", 1}, {"y", 2}}).answer,
              (Json{{"ok", false}, {"error", "x is off every monitor"}}));
  }
  // Nobody listens on the socket by now, yet the error names the missing `x` rather than a silent
  // desk: the input is checked before any connection is tried.
  const auto bad = desk_view::forward_input(socket, Json{{"kind", "move"}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.answer, (Json{{"ok", false}, {"error", "x is missing"}}));
  const auto gone =
      desk_view::forward_input(machine.host("nobody.sock"), Json{{"kind", "type"}, {"text", "a"}});
  EXPECT_EQ(gone.status, 502);
  EXPECT_THAT(gone.answer["error"].get<std::string>(), HasSubstr("the desk did not answer"));
}

// ---- The view of the running program ----------------------------------------------------------

// `desk view --port 0` started with this test's machine; its address read from its first line.
struct ViewProcess {
  // Above zero only while there is a child to end and reap; `stop()` sets it back to -1, so the
  // destructor never signals a number that may belong to another process by then.
  pid_t pid = -1;
  int out = -1;
  std::string address;  // http://127.0.0.1:PORT/TOKEN/

  bool start() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipe ends are close-on-exec, but the copy made as descriptor 1 is not, so the child
    // keeps its standard output and inherits neither original.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    const char* argv[] = {DESK_EXE, "view", "--port", "0", nullptr};
    const int spawned = posix_spawn(&pid, DESK_EXE, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's writing end is closed by now, so a child that exits early shows up as end of
    // file in the loop below instead of using up the whole timeout.
    out = fds[0];
    if (spawned != 0) return false;
    // Reads byte by byte, to stop exactly at the line's end, with up to 30 seconds for each byte.
    // On failure `address` keeps what came so far, which the caller prints.
    while (address.empty() || address.back() != '\n') {
      pollfd p{out, POLLIN, 0};
      if (::poll(&p, 1, 30'000) <= 0) return false;
      char c = 0;
      if (::read(out, &c, 1) != 1) return false;
      address += c;
    }
    address.pop_back();
    return true;
  }
  // Ends it as Ctrl+C would; its exit code.
  int stop() {
    // Nothing to stop gives -1, and so does an end by signal; only a child that exits by itself
    // after SIGINT gives its real code.
    if (pid <= 0) return -1;
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    ::close(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Covers a test that returns early on a failed assertion: the child is killed and reaped.
  ~ViewProcess() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

// The page's event stream, read on a thread of its own: the frames announced so far.
class EventStream {
 public:
  // The read timeout is longer than the 90 seconds `frame_after` waits, so a quiet screen does not
  // end the stream in the middle of a wait.
  EventStream(int port, std::string path) : client_("127.0.0.1", port) {
    client_.set_read_timeout(120, 0);
    thread_ = std::thread([this, path = std::move(path)] {
      client_.Get(path, [this](const char* data, std::size_t n) {
        std::lock_guard g(mu_);
        text_.append(data, n);
        // A chunk may hold half an event or several, so text is gathered and cut at each blank
        // line; an unfinished tail stays for the next chunk.
        for (std::size_t end; (end = text_.find("\n\n")) != std::string::npos; text_.erase(0, end + 2)) {
          const std::string block = text_.substr(0, end);
          if (block.starts_with("event: frame\ndata: ")) {
            // 19 is the length of the matched start: 13 characters for `event: frame` with its
            // line break and 6 for `data: `. Blocks of another kind are dropped.
            frames_.push_back(*parse_json(block.substr(19)));
            came_.push_back(std::chrono::steady_clock::now());
          }
        }
        cv_.notify_all();
        // Returning true keeps the download going; false would end the stream.
        return true;
      });
    });
  }
  ~EventStream() {
    // Stopping the client first makes the blocked `Get` return; without it the join would wait for
    // the stream to end by itself.
    client_.stop();
    thread_.join();
  }

  // The first frame announced after the first `seen` ones, waiting for it.
  std::optional<Json> frame_after(std::size_t seen) {
    // Frames are never removed, so `seen` works as an index: 0 gives the very first frame, at once
    // if it is already there, and 3 waits for the fourth. Gives nothing after 90 seconds.
    std::unique_lock l(mu_);
    if (!cv_.wait_for(l, 90s, [&] { return frames_.size() > seen; })) return std::nullopt;
    return frames_[seen];
  }
  std::size_t count() {
    std::lock_guard g(mu_);
    return frames_.size();
  }
  // When frame `n` (counted from 0) was announced.
  std::chrono::steady_clock::time_point came(std::size_t n) {
    // `n` must be a frame already announced, such as one `frame_after` has returned; otherwise
    // `at` throws.
    std::lock_guard g(mu_);
    return came_.at(n);
  }

 private:
  httplib::Client client_;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string text_;
  // `frames_` and `came_` grow together under `mu_`, so one index names a frame and its time.
  std::vector<Json> frames_;
  std::vector<std::chrono::steady_clock::time_point> came_;
};

class DeskView : public test::StandinTest {
 protected:
  void SetUp() override {
    platform::desk::control::set_machine_dir(machine.host("machine"));
    platform::desk::control::reset(platform::desk::default_scenario());
  }
  void TearDown() override {
    // Runs after a failed assertion too. SIGKILL takes effect with a delay, hence the wait until
    // no process of this machine is left.
    for (const auto& p : rig::processes_with_environment(machine.host())) ::kill(p.pid, SIGKILL);
    rig::wait_until([&] { return rig::processes_with_environment(machine.host()).empty(); }, 20s);
  }
  std::string log() const { return rig::read_text(machine.velmoth("velmoth.log")); }
  // Asks the program directly, not through the view. A failed exchange takes the shape of a desk
  // refusal, so callers need only look at `ok`.
  Json ask(const Json& request) {
    const auto socket = platform::desk::remote_control_socket(machine.host("machine"));
    auto answer = platform::desk::ask_remote_control(socket, request, 30s);
    return answer ? *answer : Json{{"ok", false}, {"error", answer.error().message}};
  }
};

TEST_F(DeskView, FramesShowTheScreenAndThePagesOwnDrawingAClickIsForwardedAndOnlyTheTokenGetsIn) {
  test::write_host(machine.velmoth(".migrated"), "");  // an earlier run: the bars come up
  auto program = platform::start_process({.program = platform::to_windows_path(VELMOTH_EXE)});
  ASSERT_TRUE(program) << program.error();
  ASSERT_TRUE(
      rig::wait_until([&] { return log().find("start: bar windows built") != std::string::npos; }, 90s))
      << log();

  ViewProcess view;
  ASSERT_TRUE(view.start()) << view.address;
  ASSERT_THAT(view.address, testing::MatchesRegex("http://127\\.0\\.0\\.1:[0-9]+/[A-Za-z0-9_-]{43}/"));
  const int port = std::stoi(view.address.substr(17));
  const std::string base = view.address.substr(view.address.find('/', 17));  // "/TOKEN/"
  const std::string token = base.substr(1, base.size() - 2);

  httplib::Client http("127.0.0.1", port);
  http.set_read_timeout(60, 0);
  // Without the token, with another of its length, or with it only as a prefix: 403, nothing else.
  std::string other = token;
  // Swaps the first character for one that surely differs, keeping the length.
  other[0] = other[0] == 'A' ? 'B' : 'A';
  for (const std::string& path :
       {std::string("/"), std::string("/events"), "/" + other + "/", "/" + other + "/frame.png",
        "/" + token + "x/", "/x" + base + "frame.png"}) {
    SCOPED_TRACE(path);
    auto res = http.Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
    EXPECT_EQ(res->body, "");
  }
  auto refused_post = http.Post("/" + other + "/input", R"({"kind":"move","x":1,"y":1})", "application/json");
  ASSERT_TRUE(refused_post);
  EXPECT_EQ(refused_post->status, 403);
  EXPECT_EQ(refused_post->body, "");

  auto page = http.Get(base);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // The address in the page is relative, so the browser resolves it below the token's path.
  EXPECT_THAT(page->body, HasSubstr("new EventSource(\"events\")"));

  // The first frame is the whole screen.
  EventStream events(port, base + "events");
  const auto first = events.frame_after(0);
  ASSERT_TRUE(first) << "no frame announced";
  const Json monitor = ask(Json{{"action", "monitors"}})["monitors"][0]["rect"];
  EXPECT_EQ((*first)["width"], monitor["w"]);
  EXPECT_EQ((*first)["height"], monitor["h"]);
  auto shot = http.Get(base + "frame.png");
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->get_header_value("Content-Type"), "image/png");
  const auto before = test::read_png(shot->body);
  ASSERT_TRUE(before) << "the frame is not a PNG";
  EXPECT_EQ(Json(before->w), monitor["w"]);
  EXPECT_EQ(Json(before->h), monitor["h"]);

  // A window opened on the desk shows in a later frame.
  const Json opened = ask(Json{{"action", "open"},
                               {"exe", "C:\\Apps\\viewed.exe"},
                               {"title", "Viewed"},
                               {"rect", {{"x", 300}, {"y", 300}, {"w", 400}, {"h", 300}}}});
  ASSERT_TRUE(opened.value("ok", false)) << opened.dump();
  // This second window takes the foreground, so that the later click on the first one has
  // something to change.
  ASSERT_TRUE(ask(Json{{"action", "open"},
                       {"exe", "C:\\Apps\\other.exe"},
                       {"title", "Other"},
                       {"rect", {{"x", 900}, {"y", 300}, {"w", 400}, {"h", 300}}},
                       {"foreground", true}})
                  .value("ok", false));
  // A point of its title bar: the windows below show a white page there.
  const std::uint32_t px = 560 - (*first)["x"].get<std::int32_t>(),
                      py = 306 - (*first)["y"].get<std::int32_t>();
  // The point (560, 306) lies in the first window, which spans 300 to 700 across and 300 to 600
  // down, and left of the second, which starts at 900. An announcement does not say what changed,
  // so pictures are compared until this pixel differs.
  bool shown = false;
  for (std::size_t seen = events.count(); !shown;) {
    const auto next = events.frame_after(seen);
    ASSERT_TRUE(next) << "no frame showed the opened window";
    ++seen;
    auto png = http.Get(base + "frame.png");
    ASSERT_TRUE(png);
    const auto after = test::read_png(png->body);
    ASSERT_TRUE(after);
    shown = !(after->at(px, py) == before->at(px, py));
  }

  // A click posted on the window goes to the desk's input, whose answer the page gets.
  auto click = http.Post(base + "input", R"({"kind":"click","x":500,"y":450})", "application/json");
  ASSERT_TRUE(click);
  const auto answer = parse_json(click->body);
  ASSERT_TRUE(answer) << click->body;
  EXPECT_EQ(click->status, 200) << click->body;
  EXPECT_TRUE(answer->value("ok", false)) << click->body;
  EXPECT_EQ(ask(Json{{"action", "windows"}})["foreground"], opened["hwnd"]) << click->body;
  auto bad = http.Post(base + "input", R"({"kind":"click","x":500})", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(parse_json(bad->body), (Json{{"ok", false}, {"error", "y is missing"}}));

  // The vask opened with the pointer: its page draws the open panel by itself, and a frame shows
  // it. How long after the click that frame came is printed, for people to read.
  auto last = http.Get(base + "frame.png");
  ASSERT_TRUE(last);
  // A fresh picture is needed here: `before` predates the two windows and the click.
  const auto closed = test::read_png(last->body);
  ASSERT_TRUE(closed);
  // Turns desk coordinates into picture pixels by taking off the screen's origin: with the origin
  // at 0 the column is 960, with -1920 it would be 2880.
  const std::uint32_t vx = 960 - (*first)["x"].get<std::int32_t>(),
                      vy = 150 - (*first)["y"].get<std::int32_t>();
  ASSERT_TRUE(http.Post(base + "input", R"({"kind":"move","x":960,"y":16})", "application/json"));
  // Counted before the click is sent, so a frame announced while the click is still being answered
  // is not missed.
  const std::size_t before_click = events.count();
  auto open_click = http.Post(base + "input", R"({"kind":"click","x":960,"y":16})", "application/json");
  const auto clicked = std::chrono::steady_clock::now();
  ASSERT_TRUE(open_click && open_click->status == 200) << (open_click ? open_click->body : "no answer");
  bool open = false;
  for (std::size_t seen = before_click; !open;) {
    const auto next = events.frame_after(seen);
    ASSERT_TRUE(next) << "no frame showed the vask open";
    auto png = http.Get(base + "frame.png");
    ASSERT_TRUE(png);
    const auto now = test::read_png(png->body);
    ASSERT_TRUE(now);
    open = !(now->at(vx, vy) == closed->at(vx, vy));
    // Signed on purpose: `clicked` is taken once the answer is in, so a frame that came before it
    // gives a negative time.
    const auto after_click = [&](std::size_t n) {
      return static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(events.came(n) - clicked).count());
    };
    if (open)
      std::printf(
          "after the click's answer: the first frame came in %lld ms, the one showing the vask open in %lld "
          "ms\n",
          after_click(before_click), after_click(seen));
    // Advanced only after the print, which needs `seen` to be the index of the frame just
    // examined.
    ++seen;
  }

  // The event stream is still held by the test here, so an open page must not keep the view from
  // ending cleanly.
  EXPECT_EQ(view.stop(), 0);
  // A second process carries the `quit` request; both it and the first instance must then exit.
  auto quit = platform::start_process({.program = platform::to_windows_path(VELMOTH_EXE), .args = {"quit"}});
  ASSERT_TRUE(quit) << quit.error();
  EXPECT_EQ(quit->wait(60s), platform::WaitResult::Exited);
  EXPECT_EQ(program->wait(60s), platform::WaitResult::Exited);
}

}  // namespace
}  // namespace velmoth
