// `desk view` (desk_view.hpp): the frames a watcher thread takes from the desk while a page
// listens, the server-sent events that announce them, the token at the front of every path,
// and the input posted back.
#include "desk_view.hpp"

#include <httplib.h>
#include <signal.h>
#include <sodium.h>
#include <stdlib.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "base/json.hpp"
#include "desk_view_input.hpp"
#include "platform/standin/desk/remote_control.hpp"

namespace velmoth::desk_view {
namespace {

using Clock = std::chrono::steady_clock;
using platform::desk::ask_remote_control;

std::string error_of(const Json& answer) {
  const Json error = answer.value("error", Json("no reason given"));
  return error.is_string() ? error.get<std::string>() : error.dump();
}

// The frames of the screen: taken on one thread while at least one page listens, published
// to every listener. Made once and never destroyed: at the end its thread may still wait on
// the desk.
class Frames {
 public:
  Frames(std::string socket, std::string folder) : socket_(std::move(socket)), folder_(std::move(folder)) {
    thread_ = std::thread([this] { watch(); });
    thread_.detach();
  }

  void listen(bool begin) {
    std::lock_guard g(mu_);
    listeners_ += begin ? 1 : -1;
    cv_.notify_all();
  }

  void stop() {
    std::lock_guard g(mu_);
    stopping_ = true;
    cv_.notify_all();
  }

  // The events a listener that saw frame `seq` and problem `problem` has not had yet, waiting up
  // to `up_to` for one; a comment when none came (it finds a listener that went away). Empty
  // once the view stops.
  std::string news(std::uint64_t& seq, std::uint64_t& problem, std::chrono::seconds up_to) {
    std::unique_lock l(mu_);
    cv_.wait_for(l, up_to, [&] { return stopping_ || seq_ != seq || problem_seq_ != problem; });
    if (stopping_) return {};
    std::string out;
    if (problem_seq_ != problem) {
      problem = problem_seq_;
      if (!problem_.empty()) out += "event: problem\ndata: " + dump_json(Json{{"error", problem_}}) + "\n\n";
    }
    if (seq_ != seq) {
      seq = seq_;
      out += "event: frame\ndata: " + dump_json(meta_) + "\n\n";
    }
    return out.empty() ? std::string(": still here\n\n") : out;
  }

  std::shared_ptr<const std::string> png() {
    std::lock_guard g(mu_);
    return png_;
  }

 private:
  // The whole life of the watcher: frames in bursts after changes, a wait on the desk between.
  void watch() {
    bool burst = true;  // the first listener gets a frame at once
    while (true) {
      {
        std::unique_lock l(mu_);
        cv_.wait(l, [&] { return stopping_ || listeners_ > 0; });
        if (stopping_) return;
      }
      if (burst && !take_burst()) {
        pause(std::chrono::seconds(1));  // the desk is gone or refused: try again soon
        continue;
      }
      if (!listening()) {
        burst = true;
        continue;
      }
      auto answer = ask_remote_control(
          socket_, Json{{"action", "picture_wait"}, {"after", generation_}, {"timeout_ms", 25'000}},
          std::chrono::seconds(35));
      if (!answer || !answer->value("ok", false)) {
        problem(answer ? "the desk refused to wait: " + error_of(*answer)
                       : "the desk does not answer: " + answer.error().message);
        burst = true;
        pause(std::chrono::seconds(1));
        continue;
      }
      burst = answer->value("generation", generation_) != generation_;
    }
  }

  // Frames at most kFrameInterval apart until kQuietFrames in a row showed nothing new; false
  // when the desk gave none.
  bool take_burst() {
    int quiet = 0;
    auto next = Clock::now();
    while (quiet < kQuietFrames && listening()) {
      {
        std::unique_lock l(mu_);
        if (cv_.wait_until(l, next, [&] { return stopping_; })) return true;
      }
      next = Clock::now() + kFrameInterval;
      auto changed = take();
      if (!changed) {
        problem(changed.error());
        return false;
      }
      quiet = *changed ? 0 : quiet + 1;
    }
    return true;
  }

  // One picture of the screen; whether it differs from the last one published.
  std::expected<bool, std::string> take() {
    const std::string path = folder_ + "/frame.png";
    auto answer =
        ask_remote_control(socket_, Json{{"action", "picture"}, {"path", path}}, std::chrono::seconds(30));
    if (!answer) return std::unexpected("the desk does not answer: " + answer.error().message);
    if (!answer->value("ok", false)) return std::unexpected("the desk gave no picture: " + error_of(*answer));
    std::ifstream in(path, std::ios::binary);
    auto bytes =
        std::make_shared<std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) return std::unexpected("cannot read " + path);
    generation_ = answer->value("generation", generation_);
    std::lock_guard g(mu_);
    const bool had_problem = !problem_.empty();
    if (had_problem) {
      problem_.clear();
      ++problem_seq_;
    }
    if (png_ && *png_ == *bytes) {
      if (had_problem) cv_.notify_all();
      return false;
    }
    png_ = std::move(bytes);
    ++seq_;
    meta_ = Json{{"seq", seq_},
                 {"x", answer->value("x", 0)},
                 {"y", answer->value("y", 0)},
                 {"width", answer->value("width", 0)},
                 {"height", answer->value("height", 0)}};
    cv_.notify_all();
    return true;
  }

  bool listening() {
    std::lock_guard g(mu_);
    return listeners_ > 0 && !stopping_;
  }

  void problem(const std::string& why) {
    std::lock_guard g(mu_);
    if (problem_ == why) return;
    problem_ = why;
    ++problem_seq_;
    cv_.notify_all();
  }

  void pause(std::chrono::seconds span) {
    std::unique_lock l(mu_);
    cv_.wait_for(l, span, [&] { return stopping_; });
  }

  const std::string socket_;
  const std::string folder_;
  std::thread thread_;
  std::uint64_t generation_ = 0;  // the watcher's own: the desk's generation of the last frame

  std::mutex mu_;
  std::condition_variable cv_;
  int listeners_ = 0;
  bool stopping_ = false;
  std::uint64_t seq_ = 0;
  Json meta_;
  std::shared_ptr<const std::string> png_;
  std::string problem_;
  std::uint64_t problem_seq_ = 0;
};

std::string new_token() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  std::string out(sodium_base64_ENCODED_LEN(sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// Whether `path` is "/TOKEN" or starts with "/TOKEN/", compared in constant time.
bool carries_token(const std::string& path, const std::string& token) {
  if (path.size() < token.size() + 1 || path[0] != '/') return false;
  if (path.size() > token.size() + 1 && path[token.size() + 1] != '/') return false;
  return sodium_memcmp(path.data() + 1, token.data(), token.size()) == 0;
}

void json_reply(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(dump_json(body), "application/json");
}

}  // namespace

int run(const ViewOptions& options) {
  if (sodium_init() < 0) {
    std::fprintf(stderr, "desk view: libsodium cannot start\n");
    return 2;
  }
  auto monitors = ask_remote_control(options.socket, Json{{"action", "monitors"}}, std::chrono::seconds(10));
  if (!monitors) {
    std::fprintf(stderr, "desk: no running program's desk answers at %s (%s)\n", options.socket.c_str(),
                 monitors.error().message.c_str());
    return 2;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string folder =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/larkspan-desk-view.XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {  // 0700: the frames are the user's screen
    std::fprintf(stderr, "desk view: cannot make a folder for the frames: %s\n", std::strerror(errno));
    return 2;
  }

  // SIGINT and SIGTERM end the view through one thread of its own; every other thread has
  // them blocked.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);

  const std::string token = new_token();
  auto* frames = new Frames(options.socket, folder);  // never destroyed (see Frames)
  httplib::Server server;
  server.set_payload_max_length(64 * 1024);
  server.set_default_headers({{"Cache-Control", "no-store"},
                              {"Referrer-Policy", "no-referrer"},
                              {"X-Frame-Options", "DENY"},
                              {"X-Content-Type-Options", "nosniff"}});
  server.set_pre_routing_handler([&token](const httplib::Request& req, httplib::Response& res) {
    if (carries_token(req.path, token)) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 403;
    return httplib::Server::HandlerResponse::Handled;
  });
  const std::string base = "/" + token;
  server.Get(base,
             [&base](const httplib::Request&, httplib::Response& res) { res.set_redirect(base + "/"); });
  server.Get(base + "/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(page_html(), "text/html; charset=utf-8");
  });
  server.Get(base + "/frame.png", [frames](const httplib::Request&, httplib::Response& res) {
    auto png = frames->png();
    if (!png) {
      res.status = 404;
      return;
    }
    res.set_content(*png, "image/png");
  });
  server.Get(base + "/events", [frames](const httplib::Request&, httplib::Response& res) {
    struct Listener {
      bool counted = false;
      std::uint64_t seq = 0, problem = 0;
    };
    auto listener = std::make_shared<Listener>();
    res.set_chunked_content_provider(
        "text/event-stream",
        [frames, listener](std::size_t, httplib::DataSink& sink) {
          if (!listener->counted) {
            listener->counted = true;
            frames->listen(true);
          }
          const std::string news = frames->news(listener->seq, listener->problem, std::chrono::seconds(15));
          if (news.empty()) return false;
          return sink.write(news.data(), news.size());
        },
        [frames, listener](bool) {
          if (listener->counted) frames->listen(false);
        });
  });
  server.Post(base + "/input", [&options](const httplib::Request& req, httplib::Response& res) {
    auto input = parse_json(req.body);
    if (!input) return json_reply(res, 400, Json{{"ok", false}, {"error", "the input is not JSON"}});
    Forwarded forwarded = forward_input(options.socket, *input);
    json_reply(res, forwarded.status, forwarded.answer);
  });

  const int port = options.port == 0 ? server.bind_to_any_port("127.0.0.1")
                                     : (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
  if (port <= 0) {
    std::fprintf(stderr, "desk view: cannot listen on 127.0.0.1:%u\n", static_cast<unsigned>(options.port));
    std::filesystem::remove_all(folder);
    return 2;
  }
  std::thread ender([&server, frames, ending] {
    int signal = 0;
    sigwait(&ending, &signal);
    frames->stop();  // first: the pages' event streams end, so the server's threads can
    server.stop();
  });
  std::printf("http://127.0.0.1:%d%s/\n", port, base.c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "desk view: the screen of the desk at %s; open the address above; Ctrl+C ends it\n",
               options.socket.c_str());
  server.listen_after_bind();
  frames->stop();
  if (ender.joinable()) {
    ::kill(::getpid(), SIGTERM);  // the server ended by itself: let the ender go
    ender.join();
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}

}  // namespace velmoth::desk_view
