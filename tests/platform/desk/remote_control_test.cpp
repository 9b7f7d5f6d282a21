// The desk's control endpoint over its socket: the actions as a peer sees them (what the desk
// shows afterwards), and hostile peers (not JSON, too long, too deep, wrong types, silent or
// stalled peers), each answered once or dropped, without the endpoint going down.
#include "platform/standin/desk/remote_control.hpp"

#include <gmock/gmock.h>
#include <png.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "base/png.hpp"
#include "desk_fixture.hpp"
#include "platform/display.hpp"
#include "platform/input.hpp"
#include "platform/shell.hpp"
#include "platform/standin/shell_control.hpp"
#include "platform/standin/webview/host_desk.hpp"

namespace velmoth::platform::desk {
namespace {

using namespace std::chrono_literals;

// The endpoint serves the desk of the test's own process, so a test can act over the socket and
// check with direct calls such as get_window_rect, or the other way round.
class RemoteControlTest : public DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    auto served = serve_remote_control();
    ASSERT_TRUE(served) << served.error();
    endpoint_ = std::move(*served);
  }
  void TearDown() override {
    // The endpoint goes first, so that it no longer serves when the desk beneath it is taken down.
    endpoint_.reset();
    DeskTest::TearDown();
  }

  // A transport failure is recorded as a test failure, yet a well-formed refusal is returned so
  // that the caller can go on reading fields. A refusal by the endpoint itself is no failure here;
  // ok() adds that check.
  Json ask(const Json& request) {
    auto answer = ask_remote_control(endpoint_->socket_path(), request, 30s);
    EXPECT_TRUE(answer) << request.dump() << ": " << answer.error().message;
    return answer ? *answer : Json{{"ok", false}, {"error", "no answer"}};
  }
  Json ok(const Json& request) {
    Json a = ask(request);
    EXPECT_EQ(a.value("ok", false), true) << request.dump() << " -> " << a.dump();
    return a;
  }

  // A connected peer, not yet sending.
  int connect_peer() {
    // The caller owns the descriptor and closes it.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // One byte less than the field is copied, and the address was zeroed, so the path always ends
    // in a NUL.
    std::strncpy(addr.sun_path, endpoint_->socket_path().c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    return fd;
  }
  // Everything the endpoint writes until it closes the connection (a reset after the answer
  // counts as closing); the bound only keeps a broken endpoint from hanging the test.
  static std::string read_to_end(int fd) {
    std::string text;
    while (true) {
      pollfd p{fd, POLLIN, 0};
      // The 30 seconds bound each wait for data, not the whole read. The marker added at the end
      // spoils any comparison or parse, so a connection left open shows as a failure.
      if (::poll(&p, 1, 30'000) <= 0) return text + "<no end>";
      char buf[4096];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return text;
      text.append(buf, static_cast<std::size_t>(n));
    }
  }
  // Sends raw bytes as one request (as far as the endpoint takes them) and reads the reply.
  std::string raw(const std::string& bytes) {
    const int fd = connect_peer();
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
      // closed connection into an error instead of a SIGPIPE that would end the test program.
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;  // the endpoint refused the rest and closed
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    // Only the writing side has been shut: that tells the endpoint the request is complete, while
    // the reply can still come back.
    std::string reply = read_to_end(fd);
    ::close(fd);
    return reply;
  }

  // Gives null for a window that is not in the listing, which the tests use to show that it has
  // gone.
  static Json find_window(const Json& listing, Hwnd h) {
    for (const auto& w : listing["windows"])
      if (w["hwnd"] == h) return w;
    return nullptr;
  }

  // Null once reset. A test that drops it must put a new one here before calling ask() or ok(),
  // which read its socket path.
  std::unique_ptr<RemoteControl> endpoint_;
};

TEST_F(RemoteControlTest, TheSocketIsTheUsersOnlyAndServedOnce) {
  // The word struct is needed, since stat is also the name of a function.
  struct stat sock {
  }, folder{};
  ASSERT_EQ(::stat(endpoint_->socket_path().c_str(), &sock), 0);
  ASSERT_EQ(::stat((dir_ / "desk").c_str(), &folder), 0);
  EXPECT_EQ(endpoint_->socket_path(), remote_control_socket(dir_.string()));
  // The mask keeps the permission bits alone: 0600 lets only the owner read and write the socket,
  // and 0700 lets only the owner into its folder.
  EXPECT_EQ(sock.st_mode & 0777, 0600u);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  // The refusal holds within one process too: the endpoint of SetUp is still serving.
  auto second = serve_remote_control();
  ASSERT_FALSE(second);
  EXPECT_THAT(second.error(), testing::HasSubstr("another process serves the desk"));

  // Gone with its owner: a peer then finds nobody, and a new endpoint may serve.
  const std::string path = endpoint_->socket_path();
  endpoint_.reset();
  EXPECT_FALSE(std::filesystem::exists(path));
  auto none = ask_remote_control(path, Json{{"action", "windows"}}, 5s);
  ASSERT_FALSE(none);
  // Tells a caller that nobody could be reached, as opposed to an endpoint that was reached and
  // refused the request.
  EXPECT_TRUE(none.error().unreachable);
  auto again = serve_remote_control();
  ASSERT_TRUE(again) << again.error();
  // Kept in the fixture so that ok() below uses the new endpoint and TearDown stops it.
  endpoint_ = std::move(*again);
  ok({{"action", "windows"}});
}

TEST_F(RemoteControlTest, WindowsAreOpenedMovedShownFocusedAndClosed) {
  Json opened = ok({{"action", "open"},
                    {"exe", "C:\\Tools\\pad.exe"},
                    {"class", "PadWindow"},
                    {"title", "Notes"},
                    {"rect", {{"x", 10}, {"y", 20}, {"w", 300}, {"h", 200}}},
                    {"topmost", true}});
  const Hwnd h = opened.value("hwnd", Hwnd{0});
  ASSERT_NE(h, 0);
  EXPECT_EQ(get_window_text(h), "Notes");

  Json w = find_window(ok({{"action", "windows"}}), h);
  ASSERT_TRUE(w.is_object());
  EXPECT_EQ(w["class"], "PadWindow");
  EXPECT_EQ(w["pid"], opened["pid"]);
  EXPECT_EQ(w["image"], "C:\\Tools\\pad.exe");
  EXPECT_EQ(w["rect"], (Json{{"x", 10}, {"y", 20}, {"w", 300}, {"h", 200}}));
  EXPECT_EQ(w["visible"], true);
  EXPECT_EQ(w["topmost"], true);
  EXPECT_EQ(w["cloaked"], false);
  // z counts from the front. The window is topmost and was opened last, so nothing stands before
  // it.
  EXPECT_EQ(w["z"], 0);

  ok({{"action", "move"}, {"hwnd", h}, {"rect", {{"x", 50}, {"y", 60}, {"w", 400}, {"h", 250}}}});
  // Requests give a corner and a size, Rect holds edges: x 50 and w 400 make right 450, y 60 and h
  // 250 make bottom 310.
  EXPECT_EQ(get_window_rect(h), (Rect{50, 60, 450, 310}));

  const Hwnd other = open("C:\\Tools\\other.exe", "Other");
  ok({{"action", "focus"}, {"hwnd", other}});
  EXPECT_EQ(get_foreground_window(), other);
  EXPECT_EQ(ok({{"action", "windows"}})["foreground"], other);

  // A show command may be a name, as here, or the number of the command, as in the restore below.
  ok({{"action", "show"}, {"hwnd", h}, {"command", "minimize"}});
  EXPECT_TRUE(is_iconic(h));
  EXPECT_EQ(find_window(ok({{"action", "windows"}}), h)["minimized"], true);
  ok({{"action", "show"}, {"hwnd", h}, {"command", kSW_RESTORE}});
  EXPECT_FALSE(is_iconic(h));

  // A borderless window brought to the front (as a full-screen program's).
  const Hwnd full = ok({{"action", "open"},
                        {"exe", "C:\\Tools\\player.exe"},
                        {"rect", {{"x", 0}, {"y", 0}, {"w", 1920}, {"h", 1080}}},
                        {"borderless", true},
                        {"foreground", true}})
                        .value("hwnd", Hwnd{0});
  EXPECT_EQ(get_foreground_window(), full);
  // Both frame bits must be missing from the borderless window. The ordinary window checked next
  // has its caption, which shows that the request made the difference.
  EXPECT_EQ(static_cast<std::uint32_t>(get_window_long(full, kGWL_STYLE)) & (kWS_CAPTION | kWS_THICKFRAME),
            0u);
  EXPECT_NE(static_cast<std::uint32_t>(get_window_long(h, kGWL_STYLE)) & kWS_CAPTION, 0u);

  ok({{"action", "close"}, {"hwnd", h}});
  EXPECT_FALSE(is_window(h));
  EXPECT_TRUE(find_window(ok({{"action", "windows"}}), h).is_null());
  // Closing twice is answered as an error, not as a success that did nothing.
  Json again = ask({{"action", "close"}, {"hwnd", h}});
  EXPECT_EQ(again["ok"], false);
  EXPECT_THAT(again.value("error", ""), testing::HasSubstr("no top-level window"));
}

TEST_F(RemoteControlTest, ShellReportsWhatThisProcessAskedOfTheShellOldestFirst) {
  // The record belongs to the process, not to the desk fixture, so it is emptied before the test
  // and again after it.
  standin::clear_shell_executed();
  EXPECT_EQ(ok({{"action", "shell"}}),
            Json::parse(R"({"ok":true,"executed":[],"items_shown":[],"urls":[]})"));
  const std::string missing = "C:\\nowhere\\missing.exe";
  (void)shell_execute("open", missing, "-x", kSW_SHOWNORMAL);
  (void)shell_execute("open", "https://example.test/", "", kSW_SHOWNORMAL);
  auto item = il_create_from_path("C:\\");
  ASSERT_TRUE(item);
  (void)sh_open_folder_and_select_items(*item);
  const Json shell = ok({{"action", "shell"}});
  // The results follow ShellExecute's convention, where values above 32 mean success: 2 says that
  // the file was not found, 42 that the address was opened. Failed calls are recorded as well.
  EXPECT_EQ(
      shell["executed"],
      Json::parse(R"([{"verb":"open","file":"C:\\nowhere\\missing.exe","parameters":"-x","show":1,"result":2},
                            {"verb":"open","file":"https://example.test/","parameters":"","show":1,"result":42}])"));
  EXPECT_EQ(shell["items_shown"], Json::array({"C:\\"}));
  // An address is listed twice, here and among the executed calls; the missing file is only among
  // the latter.
  EXPECT_EQ(shell["urls"], Json::array({"https://example.test/"}));
  standin::clear_shell_executed();
}

TEST_F(RemoteControlTest, TheUserMonitorsExplorerAndSession) {
  // A click takes the pointer to its place first, so the position can be read back afterwards.
  ok({{"action", "click"}, {"x", 120}, {"y", 130}, {"button", "right"}});
  EXPECT_EQ(get_cursor_pos(), (Point{120, 130}));
  ok({{"action", "cursor"}, {"x", 5}, {"y", 6}});
  EXPECT_EQ(get_cursor_pos(), (Point{5, 6}));

  ok({{"action", "plug"},
      {"device", "\\\\.\\DISPLAY2"},
      {"rect", {{"x", 1920}, {"y", 0}, {"w", 1280}, {"h", 1024}}},
      {"scale", 1.5}});
  EXPECT_EQ(enum_display_monitors().size(), 2u);
  // The new monitor covers x from 1920 to 3199, so the point is on it. With flag 0 a point on no
  // monitor gives a zero handle rather than the nearest monitor.
  const Hmonitor second = monitor_from_point(Point{2000, 10}, 0);
  ASSERT_NE(second, 0);
  // 96 dots per inch at scale 1 times 1.5 is 144.
  EXPECT_EQ(get_dpi_for_monitor(second), 144u);
  // A device name can be plugged in only once; the refusal comes although the rectangle differs.
  EXPECT_EQ(ask({{"action", "plug"},
                 {"device", "\\\\.\\DISPLAY2"},
                 {"rect", {{"x", 0}, {"y", 0}, {"w", 10}, {"h", 10}}}})["ok"],
            false);
  ok({{"action", "unplug"}, {"device", "\\\\.\\DISPLAY2"}});
  EXPECT_EQ(enum_display_monitors().size(), 1u);
  EXPECT_EQ(ask({{"action", "unplug"}, {"device", "\\\\.\\DISPLAY1"}})["error"], "the last monitor stays");

  Json bar = ok({{"action", "taskbar"}});
  EXPECT_EQ(bar["running"], true);
  EXPECT_EQ(bar["shown"], true);
  EXPECT_EQ(bar["autohide"], false);
  const Hwnd tray = bar.value("hwnd", Hwnd{0});
  ASSERT_EQ(tray, control::explorer_tray());
  ok({{"action", "explorer_restart"}});
  // A restart gives the taskbar a new window, so a handle taken earlier is stale and must be asked
  // for again.
  EXPECT_NE(control::explorer_tray(), tray);
  EXPECT_EQ(ok({{"action", "taskbar"}})["hwnd"], control::explorer_tray());

  const Hwnd foreign = ok({{"action", "appbar"}, {"edge", "top"}, {"thickness", 40}}).value("hwnd", Hwnd{0});
  Json bars = ok({{"action", "appbars"}})["appbars"];
  auto it = std::find_if(bars.begin(), bars.end(), [&](const Json& b) { return b["hwnd"] == foreign; });
  ASSERT_NE(it, bars.end()) << bars.dump();
  EXPECT_EQ((*it)["edge"], "top");
  EXPECT_EQ((*it)["rect"], (Json{{"x", 0}, {"y", 0}, {"w", 1920}, {"h", 40}}));
  // The work area lacks the strip and Explorer's taskbar of 48.
  Json screens = ok({{"action", "monitors"}})["monitors"];
  ASSERT_EQ(screens.size(), 1u) << screens.dump();
  EXPECT_EQ(screens[0]["primary"], true);
  EXPECT_EQ(screens[0]["rect"], (Json{{"x", 0}, {"y", 0}, {"w", 1920}, {"h", 1080}}));
  // The top strip moves the work area's y to 40, and 1080 - 40 - 48 leaves a height of 992.
  EXPECT_EQ(screens[0]["work"], (Json{{"x", 0}, {"y", 40}, {"w", 1920}, {"h", 992}}));

  // Lock and remote are each undone by their counterpart, so the steps that follow start from an
  // unlocked console session.
  ok({{"action", "session"}, {"event", "lock"}});
  EXPECT_FALSE(get_cursor_pos().has_value());  // no pointer while locked
  ok({{"action", "session"}, {"event", "unlock"}});
  EXPECT_TRUE(get_cursor_pos().has_value());
  ok({{"action", "session"}, {"event", "remote"}});
  EXPECT_EQ(get_system_metrics(kSM_REMOTESESSION), 1);
  ok({{"action", "session"}, {"event", "console"}});
  EXPECT_EQ(get_system_metrics(kSM_REMOTESESSION), 0);
  // For these events the test asks only that the endpoint accepts them.
  for (const char* event : {"display_off", "display_on", "resume"})
    ok({{"action", "session"}, {"event", event}});
}

TEST_F(RemoteControlTest, PictureWritesAPngOfTheScreen) {
  open("C:\\Tools\\pad.exe", "Notes");
  const std::string path = (dir_ / "shot.png").string();
  Json a = ok({{"action", "picture"}, {"path", path}});
  EXPECT_EQ(a["width"], 1920);
  EXPECT_EQ(a["height"], 1080);
  std::ifstream in(path, std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A PNG opens with 8 bytes of signature and an IHDR chunk of 25 (length 4, type 4, data 13,
  // checksum 4). More than those 33 must be there before the fixed offsets below are read.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  // Reads a PNG's big-endian number: the bytes 00 00 07 80 give 7 * 256 + 128 = 1920. The cast to
  // unsigned char keeps a byte of 0x80 or more from being extended with its sign.
  auto be32 = [&](std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 3]));
  };
  // Eight bytes of signature, four of length and four of type put the width at 16 and the height
  // at 20.
  EXPECT_EQ(be32(16), 1920u);
  EXPECT_EQ(be32(20), 1080u);
  EXPECT_EQ(a["bytes"], png.size());
  // By the time of the answer no partial file may be left beside the picture.
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));

  EXPECT_EQ(ask({{"action", "picture"}, {"path", (dir_ / "no-such-folder/x.png").string()}})["ok"], false);
}

// The program's own windows are drawn from the pages the web-view host captures (its PNG),
// other programs' windows as frames, over the wallpaper.
TEST_F(RemoteControlTest, PictureShowsTheProgramsWindowsFromTheirCapture) {
  auto host = webview_host::make_host_desk();
  // The two windows have the same size and differ in the first flag after the rectangle; only this
  // one is to be drawn.
  const Hwnd bar = host->add_window("bar", "Velmoth", {{100, 200, 40, 30}, true, false, false, true});
  const Hwnd hidden = host->add_window("top", "Velmoth top", {{300, 200, 40, 30}, false, false, false, true});
  std::vector<Hwnd> asked;
  // The callback notes each handle it is asked for in a local of this test, so it is taken off the
  // host again once the picture is made.
  host->set_window_capture([&](std::int64_t h) -> std::optional<std::string> {
    asked.push_back(h);
    // 40 by 30 opaque red pixels, four bytes each, the same size as the window, so that its whole
    // area turns red.
    const std::vector<std::uint8_t> red = [] {
      std::vector<std::uint8_t> px;
      for (int i = 0; i < 40 * 30; ++i) px.insert(px.end(), {255, 0, 0, 255});
      return px;
    }();
    const PngBytes png = encode_png_rgba(red, 40, 30);
    return std::string(png.begin(), png.end());
  });
  const std::string path = (dir_ / "shot.png").string();
  ok({{"action", "picture"}, {"path", path}});
  host->set_window_capture(nullptr);
  EXPECT_EQ(asked, std::vector<Hwnd>{bar}) << "only shown windows are captured";
  (void)hidden;

  png_image image{};
  // libpng's simplified reader needs the version set before the read begins, and the wanted format
  // between the begin and the finish, since the buffer's size is worked out from it.
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> px(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, px.data(), 0, nullptr));
  auto at = [&](int x, int y) {
    // Rows lie one after another with four bytes to a pixel: (120, 215) in a picture 1920 wide
    // starts at byte (215 * 1920 + 120) * 4 = 1651680.
    const std::size_t i = (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4;
    return std::array<int, 3>{px[i], px[i + 1], px[i + 2]};
  };
  // The middle of the shown window, which covers x 100 to 139 and y 200 to 229. The next two
  // points are the middle of the hidden window and a place ten pixels past the shown one's right
  // edge.
  EXPECT_EQ(at(120, 215), (std::array<int, 3>{255, 0, 0}));
  EXPECT_NE(at(320, 215), (std::array<int, 3>{255, 0, 0}));
  EXPECT_NE(at(150, 215), (std::array<int, 3>{255, 0, 0}));
}

// A watcher of the screen waits on the picture's generation: answered at once when it moved,
// else parked until the desk changes (or its time-out), holding nobody up meanwhile.
TEST_F(RemoteControlTest, PictureWaitAnswersWhenTheScreenChangesOrItsTimeOutEnds) {
  const Json shot = ok({{"action", "picture"}, {"path", (dir_ / "shot.png").string()}});
  EXPECT_EQ(shot["x"], 0);
  EXPECT_EQ(shot["y"], 0);
  // With a time-out of 0 the request cannot park, so it serves to read the current generation.
  const Json now = ok({{"action", "picture_wait"}, {"after", 0}, {"timeout_ms", 0}});
  const std::uint64_t generation = now["generation"].get<std::uint64_t>();
  EXPECT_EQ(shot["generation"], generation) << "nothing changed since the picture";
  EXPECT_EQ(ok({{"action", "picture_wait"}, {"after", generation}, {"timeout_ms", 20}})["generation"],
            generation)
      << "the time-out answers the generation unchanged";

  // Parked: its request is in before the next peer connects, so it is parked once that one is
  // answered.
  const int waiter = connect_peer();
  // The wait of 60 seconds is longer than the 30 that read_to_end allows. If the change failed to
  // wake the waiter, the reply would carry the marker and not parse.
  const std::string wait =
      dump_json(Json{{"action", "picture_wait"}, {"after", generation}, {"timeout_ms", 60'000}});
  ASSERT_EQ(::send(waiter, wait.data(), wait.size(), MSG_NOSIGNAL), static_cast<ssize_t>(wait.size()));
  ::shutdown(waiter, SHUT_WR);
  const int leaver = connect_peer();  // parked too, then gone: dropped
  ASSERT_EQ(::send(leaver, wait.data(), wait.size(), MSG_NOSIGNAL), static_cast<ssize_t>(wait.size()));
  ::shutdown(leaver, SHUT_WR);
  ::close(leaver);
  // A round trip by a third peer: its answer shows that the endpoint has got past the two requests
  // sent before it, and that parked peers do not block it.
  ok({{"action", "windows"}});
  pollfd p{waiter, POLLIN, 0};
  // A poll of zero milliseconds only looks: nothing may be readable yet.
  EXPECT_EQ(::poll(&p, 1, 0), 0) << "answered before anything changed";

  // The change is made directly on the desk, not over the socket, and must still wake the parked
  // peer.
  open("C:\\Tools\\pad.exe", "Notes");
  const auto answer = parse_json(read_to_end(waiter));
  ::close(waiter);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["ok"], true);
  EXPECT_GT((*answer)["generation"].get<std::uint64_t>(), generation);

  EXPECT_EQ(ask({{"action", "picture_wait"}})["error"], "after is missing");
  EXPECT_EQ(ask({{"action", "picture_wait"}, {"after", 1}, {"timeout_ms", 60'001}})["error"],
            "timeout_ms is not between 0 and 60000");
}

// A ping is answered only once the window's thread has taken the message: never while that
// thread is busy, so its time is the stall the thread's callers meet.
TEST_F(RemoteControlTest, PingWaitsForTheWindowsThread) {
  LoopThread loop;
  // A window belongs to the thread that creates it, so it is created inside the loop's thread for
  // the ping to depend on that thread.
  const Hwnd h = loop.run([] {
    return create_window(WindowSpec{"VelMothTest", "pinged", kWS_POPUP, 0, {0, 0, 10, 10}, 0, 0, {}});
  });
  // The default of -1 makes a missing time fail the check.
  EXPECT_GE(ok({{"action", "ping"}, {"hwnd", h}}).value("us", std::int64_t{-1}), 0);

  // `started` tells the test that the loop's thread is occupied, `release` lets that thread go on.
  // Both outlive the helper thread, which is joined before the test ends.
  std::promise<void> started, release;
  std::atomic<bool> done{false};
  std::thread busy([&loop, &started, held = release.get_future(), &done]() mutable {
    loop.run([&] {
      started.set_value();
      held.wait();
      done = true;
    });
  });
  // Without this wait the ping could reach the thread before its work began and be answered at
  // once.
  started.get_future().wait();
  Json late = ask({{"action", "ping"}, {"hwnd", h}, {"timeout_ms", 50}});
  EXPECT_EQ(late["ok"], false);
  EXPECT_THAT(late.value("error", ""), testing::HasSubstr("no answer within 50 ms"));

  // Asked from another thread, as the call blocks until the window's thread is free. Whether the
  // ping arrives before or after the release, its answer must follow the end of the work.
  auto answered = std::async(std::launch::async, [&] { return ask({{"action", "ping"}, {"hwnd", h}}); });
  release.set_value();
  EXPECT_EQ(answered.get()["ok"], true);
  EXPECT_TRUE(done) << "answered before the thread's work ended";
  busy.join();
  EXPECT_EQ(ask({{"action", "ping"}, {"hwnd", h}, {"timeout_ms", 0}})["error"],
            "timeout_ms is not between 1 and 60000");
}

TEST_F(RemoteControlTest, BadRequestsAreAnsweredWithTheirFault) {
  // 60000 bytes, within the limit of 65536, so it is the depth and not the length that gets this
  // one refused.
  const std::string deep_in_bounds = std::string(30'000, '[') + std::string(30'000, ']');
  // 200000 bytes: the length is found too great before the depth matters.
  const std::string deep_beyond = std::string(100'000, '[') + std::string(100'000, ']');
  const std::string huge = R"({"action": "windows", "pad": ")" + std::string(1 << 20, 'x') + "\"}";
  // `error` is a part of the expected message, not the whole of it.
  struct Case {
    std::string request;
    std::string error;
  } cases[] = {
      {"", "not JSON"},
      {"hello", "not JSON"},
      {R"({"action": "windows")", "not JSON"},
      {"[1, 2]", "not a JSON object"},
      {deep_in_bounds, "not JSON"},
      {deep_beyond, "longer than 65536 bytes"},
      {huge, "longer than 65536 bytes"},
      {"{}", "action is missing"},
      {R"({"action": 5})", "action is not text"},
      {R"({"action": "fly"})", "action fly is not known"},
      {R"({"action": "close"})", "hwnd is missing"},
      {R"({"action": "close", "hwnd": "0x10"})", "hwnd is not a whole number"},
      {R"({"action": "close", "hwnd": 1.5})", "hwnd is not a whole number"},
      {R"({"action": "focus", "hwnd": 99999999})", "no top-level window 0x5f5e0ff"},
      {R"({"action": "open"})", "exe is missing"},
      {R"({"action": "open", "exe": ["a"]})", "exe is not text"},
      {R"({"action": "open", "exe": "a.exe", "visible": "yes"})", "visible is not true or false"},
      {R"({"action": "open", "exe": "a.exe", "rect": [1, 2, 3, 4]})", "rect is not an object"},
      {R"({"action": "open", "exe": "a.exe", "rect": {"x": 1, "y": 2, "w": 3}})", "rect.h is missing"},
      {R"({"action": "open", "exe": "a.exe", "rect": {"x": 1, "y": 2, "w": 0, "h": 3}})", "rect has no area"},
      {R"({"action": "cursor", "x": 1e9, "y": 0})", "x is not a whole number"},
      {R"({"action": "cursor", "x": 2000000, "y": 0})", "x is out of range"},
      {R"({"action": "click", "x": 1, "y": 1, "button": "fourth"})", "button fourth is not"},
      {R"({"action": "show", "hwnd": 1, "command": "x"})", "no top-level window"},
      {R"({"action": "plug", "device": "D", "rect": {"x": 0, "y": 0, "w": 9, "h": 9}, "scale": "big"})",
       "scale is not a number"},
      {R"({"action": "plug", "device": "D", "rect": {"x": 0, "y": 0, "w": 9, "h": 9}, "scale": 0})",
       "scale is not between"},
      {R"({"action": "unplug", "device": "\\\\.\\DISPLAY9"})", "there is no monitor"},
      {R"({"action": "session", "event": "nap"})", "event nap is not one of"},
      {R"({"action": "picture", "path": "relative.png"})", "not an absolute host path"},
      {R"({"action": "picture"})", "path is missing"},
      {R"({"action": "open", "exe": "a.exe", "borderless": 1})", "borderless is not true or false"},
      {R"({"action": "appbar", "edge": "middle", "thickness": 9})", "edge middle is not"},
      {R"({"action": "appbar", "edge": "top"})", "thickness is missing"},
      {R"({"action": "appbar", "edge": "top", "thickness": 0})", "thickness is not positive"},
      {R"({"action": "appbar", "edge": "top", "thickness": 9, "device": "X"})", "there is no monitor X"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 80));
    // Sent as raw bytes, because ask() takes a JSON value and could not send text that is not
    // JSON.
    const std::string reply = raw(c.request);
    ASSERT_FALSE(reply.empty());
    ASSERT_EQ(std::count(reply.begin(), reply.end(), '\n'), 1) << "one answer, one line: " << reply;
    auto answer = parse_json(reply);
    ASSERT_TRUE(answer) << reply;
    EXPECT_EQ((*answer)["ok"], false);
    EXPECT_THAT((*answer).value("error", ""), testing::HasSubstr(c.error));
  }
  // A show command by name that is not one: the window must exist to get that far.
  const Hwnd h = open("C:\\Tools\\pad.exe", "Notes");
  // The table's show request names a window that does not exist and fails on that; with a real
  // window the command itself is refused.
  EXPECT_THAT(ask({{"action", "show"}, {"hwnd", h}, {"command", "spin"}}).value("error", ""),
              testing::HasSubstr("command spin is not known"));
  // After all the refused requests the same endpoint still serves.
  ok({{"action", "windows"}});
}

TEST_F(RemoteControlTest, SilentAndStalledPeersHoldNobodyUpAndAreDropped) {
  const int silent = connect_peer();   // never sends
  const int stalled = connect_peer();  // sends half a request and stops
  // The writing side is left open, so the endpoint cannot take the request as ended and must wait
  // for the rest.
  ASSERT_EQ(::send(stalled, R"({"action": "win)", 16, MSG_NOSIGNAL), 16);
  // Another peer is served meanwhile, more than once.
  for (int i = 0; i < 3; ++i) ok({{"action", "windows"}});
  // The silent one is dropped without an answer (it asked nothing); the stalled one is told.
  EXPECT_EQ(read_to_end(silent), "");
  // The endpoint's deadline has to fall within the 30 seconds of read_to_end, or the text would
  // hold only the marker.
  const std::string told = read_to_end(stalled);
  EXPECT_THAT(told, testing::HasSubstr("did not end within the deadline"));
  ::close(silent);
  ::close(stalled);
  ok({{"action", "windows"}});
}

// A flood of connects fills the socket's queue: a peer's connect is refused at once (EAGAIN)
// until a place frees, and it tries again within its time-out rather than fail or wait past it.
// A listening socket of the test's own stands for the endpoint, accepting only when told.
TEST(RemoteControlPeer, ConnectsThroughAFullQueueWithinItsTimeOut) {
  // The process id in the name keeps test programs running side by side off each other's socket; a
  // file left under that name is removed before the bind, which would fail on it.
  const std::string path = ::testing::TempDir() + "desk-flood-" + std::to_string(::getpid()) + ".sock";
  ::unlink(path.c_str());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  std::vector<int> flood;
  while (true) {
    // Non-blocking, so that a full queue refuses the connect with EAGAIN. A blocking connect would
    // wait here for a place that nobody frees, and the loop would never end.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ASSERT_EQ(errno, EAGAIN);
      ::close(fd);
      break;
    }
    flood.push_back(fd);
  }

  // The queue stays full: the peer gives up at its time-out, saying so.
  const auto refused = ask_remote_control(path, {{"action", "windows"}}, 200ms);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().unreachable);
  EXPECT_EQ(refused.error().message, "the desk's queue of connections stayed full");

  // A place frees while the peer tries: it gets through and has its answer.
  auto answer = std::async(std::launch::async, [&] {
    // Runs on a thread of its own because this one has to play the endpoint: it frees the places,
    // then reads the request and answers it.
    return ask_remote_control(path, {{"action", "windows"}}, 30s);
  });
  // Connections are accepted in the order they came, so exactly as many as the flood made are
  // taken and closed first. The next one is then the real peer.
  for (std::size_t i = 0; i < flood.size(); ++i) ::close(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(peer, 0);
  std::string request;
  char buf[256];
  // Ends when the peer shuts its writing side after the request, so one request may arrive in
  // several pieces.
  for (ssize_t n; (n = ::recv(peer, buf, sizeof buf, 0)) > 0;)
    request.append(buf, static_cast<std::size_t>(n));
  EXPECT_EQ(request, R"({"action":"windows"})");
  const std::string reply = R"({"ok":true})";
  ASSERT_EQ(::send(peer, reply.data(), reply.size(), MSG_NOSIGNAL), static_cast<ssize_t>(reply.size()));
  ::close(peer);
  const auto got = answer.get();
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(*got, Json({{"ok", true}}));
  for (int fd : flood) ::close(fd);
  ::close(listener);
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace velmoth::platform::desk
