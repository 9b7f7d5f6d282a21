// A fake of Google's sign-in, token, Calendar and revocation hosts for tests: one cpp-httplib
// server over TLS (a certificate of the test CA for the three host names) that records every
// request in order (path, query, Authorization header, Content-Type, body) and answers what the
// test queued for a path (the last answer repeats), or 404.
//
//   test::TestCa ca;
//   test::FakeGoogle google(ca);          // maps the hosts and trusts the CA
//   google.answer("/token", 200, R"({"access_token":"a1","refresh_token":"r1"})");
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/standin/http_control.hpp"
#include "support/https_server.hpp"

namespace velmoth::test {

struct GoogleRequest {
  std::string method;
  std::string path;
  std::string query;  // as sent, without "?"
  std::string authorization;
  std::string content_type;
  std::string body;
};

class FakeGoogle {
 public:
  explicit FakeGoogle(const TestCa& ca)
      : key_(EVP_EC_gen("P-256")),
        cert_(make_certificate(key_.get(), "accounts.google.com", ca.cert(), ca.key(), hosts())),
        server_(cert_.get(), key_.get()) {
    const auto handle = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
    server_.Get(".*", handle);
    server_.Post(".*", handle);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    platform::standin::set_http_local_only(true);
    platform::standin::trust_certificates(ca.pem());
    for (const auto& host : hosts()) platform::standin::route_host(host, static_cast<std::uint16_t>(port_));
  }
  ~FakeGoogle() {
    while (!server_.is_running()) std::this_thread::yield();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  FakeGoogle(const FakeGoogle&) = delete;
  FakeGoogle& operator=(const FakeGoogle&) = delete;

  static std::vector<std::string> hosts() {
    return {"accounts.google.com", "oauth2.googleapis.com", "www.googleapis.com"};
  }

  // Queues an answer for `path`; the last one queued keeps answering.
  void answer(const std::string& path, int status, std::string body) {
    std::lock_guard lock(mutex_);
    answers_[path].push_back({status, std::move(body)});
  }
  // From now on `path` answers only this.
  void answer_only(const std::string& path, int status, std::string body) {
    std::lock_guard lock(mutex_);
    answers_[path] = {{status, std::move(body)}};
  }
  // Every request so far, oldest first.
  std::vector<GoogleRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // The requests to one path.
  std::vector<GoogleRequest> requests_to(const std::string& path) {
    std::vector<GoogleRequest> out;
    for (auto& r : requests())
      if (r.path == path) out.push_back(r);
    return out;
  }

 private:
  void serve(const httplib::Request& req, httplib::Response& res) {
    std::pair<int, std::string> reply{404, "{}"};
    {
      std::lock_guard lock(mutex_);
      std::string query;
      const auto q = req.target.find('?');
      if (q != std::string::npos) query = req.target.substr(q + 1);
      requests_.push_back({req.method, req.path, query, req.get_header_value("Authorization"),
                           req.get_header_value("Content-Type"), req.body});
      auto& queue = answers_[req.path];
      if (!queue.empty()) {
        reply = queue.front();
        if (queue.size() > 1) queue.pop_front();
      }
    }
    res.status = reply.first;
    res.set_content(reply.second, "application/json");
  }

  KeyPtr key_;
  CertPtr cert_;
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, std::deque<std::pair<int, std::string>>> answers_;
  std::vector<GoogleRequest> requests_;
};

}  // namespace velmoth::test
