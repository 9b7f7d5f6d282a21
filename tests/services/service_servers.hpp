// The online services as local HTTPS servers behind the stand-in's host map (GitHub, DeepSeek,
// xAI's management API, Google's code-assist interface, the Anthropic and OpenAI cost
// interfaces, Trading 212's demo and live servers), each answering what the test sets per
// path and logging every request ("GET /path?query" with its Authorization header). The machine
// is local-only, so nothing leaves it. Also a fake GitHub CLI that prints a token and counts its
// runs.
#pragma once

#include <sys/stat.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.hpp"
#include "platform/standin/http_control.hpp"
#include "support/https_server.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth::test {

struct SeenRequest {
  std::string line;  // "GET /user" (the raw target)
  std::string authorization;
  std::string body;
};

class ServiceServer {
 public:
  ServiceServer(const TestCa& ca, const std::string& host)
      : key_(EVP_EC_gen("P-256")),
        cert_(make_certificate(key_.get(), host, ca.cert(), ca.key(), {host})),
        server_(cert_.get(), key_.get()) {
    const auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      log_.push_back({req.method + " " + req.target, req.get_header_value("Authorization"), req.body});
      if (held_) {
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !held_; });
        --waiting_;
      }
      auto found = answers_.find(req.target);
      if (found == answers_.end()) found = answers_.find(req.path);
      if (found == answers_.end()) {
        res.status = 404;
        return;
      }
      res.status = found->second.status;
      for (const auto& [name, value] : found->second.headers) res.set_header(name, value);
      res.set_content(found->second.body, "application/json");
    };
    server_.Get(".*", handle);
    server_.Post(".*", handle);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    platform::standin::route_host(host, static_cast<std::uint16_t>(port_));
  }
  ~ServiceServer() {
    release();
    while (!server_.is_running()) std::this_thread::yield();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  ServiceServer(const ServiceServer&) = delete;
  ServiceServer& operator=(const ServiceServer&) = delete;

  // A path ("/user") or a whole target (which wins) answers `status` with `body`.
  // `headers` go with the answer (a Location for a redirect, a rate limit's reset).
  void on(const std::string& path, int status, std::string body,
          std::vector<std::pair<std::string, std::string>> headers = {}) {
    std::lock_guard lock(mutex_);
    answers_[path] = {status, std::move(body), std::move(headers)};
  }
  // From now on each request waits, unanswered, until release().
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Waits until a request is being held.
  void wait_held() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_ > 0; });
  }
  std::vector<SeenRequest> log() {
    std::lock_guard lock(mutex_);
    return log_;
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const auto& r : log()) out.push_back(r.line);
    return out;
  }
  void clear_log() {
    std::lock_guard lock(mutex_);
    log_.clear();
  }

 private:
  KeyPtr key_;
  CertPtr cert_;
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  struct Answer {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
  };
  std::map<std::string, Answer> answers_;
  std::condition_variable changed_;
  bool held_ = false;
  int waiting_ = 0;
  std::vector<SeenRequest> log_;
};

struct ServiceServers {
  TestCa ca;
  ServiceServer github{ca, "api.github.com"};
  ServiceServer deepseek{ca, "api.deepseek.com"};
  ServiceServer xai{ca, "management-api.x.ai"};
  ServiceServer google{ca, "cloudcode-pa.googleapis.com"};
  ServiceServer anthropic{ca, "api.anthropic.com"};
  ServiceServer openai{ca, "api.openai.com"};
  ServiceServer trading_demo{ca, "demo.trading212.com"};
  ServiceServer trading_live{ca, "live.trading212.com"};

  ServiceServers() {
    platform::standin::trust_certificates(ca.pem());
    platform::standin::set_http_local_only(true);
  }
};

// A GitHub CLI at "%ProgramFiles%\GitHub CLI\gh.exe" that prints `output`, ends with `code` and
// adds a line to gh-runs for every run.
inline void fake_gh(const FreshMachine& machine, const std::string& output, int code = 0) {
  const std::string dir = machine.host("Program Files/GitHub CLI");
  std::filesystem::create_directories(dir);
  const std::string script = dir + "/gh.exe";
  write_host(script, "#!/bin/sh\necho run >> '" + machine.host("gh-runs") + "'\nprintf '%s' '" + output +
                         "'\nexit " + std::to_string(code) + "\n");
  ::chmod(script.c_str(), 0755);
  platform::set_env("ProgramFiles", machine.win("Program Files"));
}
inline std::size_t gh_runs(const FreshMachine& machine) {
  const std::string text = read_host(machine.host("gh-runs"));
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace velmoth::test
