// The four outside services of the weather commands as local HTTPS servers behind the stand-in's
// host map: IP geolocation, geocoding, forecast and air quality, each with its own answers and a
// log of the requests it had ("/path?query"). The machine is local-only, so nothing leaves it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "day/weather.hpp"
#include "platform/standin/http_control.hpp"
#include "support/https_server.hpp"

namespace velmoth::test {

class FixtureServer {
 public:
  FixtureServer(const TestCa& ca, const std::string& host)
      : key_(EVP_EC_gen("P-256")),
        cert_(make_certificate(key_.get(), host, ca.cert(), ca.key(), {host})),
        server_(cert_.get(), key_.get()) {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      // The raw target keeps the order and the encoding the client sent.
      log_.push_back(req.target);
      auto found = answers_.find(req.target);
      if (found == answers_.end()) found = answers_.find(req.path);
      if (found == answers_.end()) {
        res.status = 404;
        return;
      }
      res.status = found->second.first;
      res.set_content(found->second.second, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    platform::standin::route_host(host, static_cast<std::uint16_t>(port_));
  }
  ~FixtureServer() {
    while (!server_.is_running()) std::this_thread::yield();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  // `path` ("/v1/search") or a whole target ("/v1/search?name=A&count=1", which wins) answers
  // `status` with `body`.
  void on(const std::string& path, int status, std::string body) {
    std::lock_guard lock(mutex_);
    answers_[path] = {status, std::move(body)};
  }
  // The request targets in order ("/v1/search?name=Lisbon&count=1").
  std::vector<std::string> log() {
    std::lock_guard lock(mutex_);
    return log_;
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
  std::map<std::string, std::pair<int, std::string>> answers_;
  std::vector<std::string> log_;
};

struct WeatherServers {
  TestCa ca;
  std::unique_ptr<FixtureServer> geo, geocode, forecast, air;

  WeatherServers()
      : geo(std::make_unique<FixtureServer>(ca, std::string(day::kGeoHost))),
        geocode(std::make_unique<FixtureServer>(ca, std::string(day::kGeocodeHost))),
        forecast(std::make_unique<FixtureServer>(ca, std::string(day::kForecastHost))),
        air(std::make_unique<FixtureServer>(ca, std::string(day::kAirHost))) {
    platform::standin::trust_certificates(ca.pem());
    platform::standin::set_http_local_only(true);
  }
  // Every request of every server, in the order geo, geocode, forecast, air.
  std::vector<std::string> all_logs() {
    std::vector<std::string> out;
    for (auto* s : {geo.get(), geocode.get(), forecast.get(), air.get()})
      if (s != nullptr)
        for (auto& line : s->log()) out.push_back(std::move(line));
    return out;
  }
  void clear_logs() {
    for (auto* s : {geo.get(), geocode.get(), forecast.get(), air.get()})
      if (s != nullptr) s->clear_log();
  }
};

}  // namespace velmoth::test
