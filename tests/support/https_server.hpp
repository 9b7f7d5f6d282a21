// Local HTTPS servers for tests that fetch over the network: a test CA made with OpenSSL, a
// server certificate it signs for the names the test gives, and a cpp-httplib server on a free
// loopback port. Point the real host names at it with the stand-in's host map and trust the
// CA in the machine's store (platform/standin/http_control.hpp):
//
//   test::TestCa ca;
//   test::HttpsServer server(ca, {"cal.test"});
//   server.on("/team.ics", 200, text);
//   platform::standin::route_host("cal.test", server.port());
//   platform::standin::trust_certificates(ca.pem());
#pragma once

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmoth::test {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using CertPtr = std::unique_ptr<X509, X509Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

inline void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return;
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key`, named `name`, signed by the issuer (itself when none).
inline CertPtr make_certificate(EVP_PKEY* key, const std::string& name, X509* issuer, EVP_PKEY* issuer_key,
                                const std::vector<std::string>& dns_names) {
  static std::atomic<long> serial{1};
  CertPtr cert(X509_new());
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* subject = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (dns_names.empty()) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    std::string names;
    for (const auto& dns : dns_names) names += (names.empty() ? "DNS:" : ",DNS:") + dns;
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_subject_alt_name, names.c_str());
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  }
  X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256());
  return cert;
}

class TestCa {
 public:
  TestCa()
      : key_(EVP_EC_gen("P-256")), cert_(make_certificate(key_.get(), "Test CA", nullptr, nullptr, {})) {}
  X509* cert() const { return cert_.get(); }
  EVP_PKEY* key() const { return key_.get(); }
  std::string pem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert_.get());
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return out;
  }

 private:
  KeyPtr key_;
  CertPtr cert_;
};

// An HTTPS server on 127.0.0.1 with a certificate for `names`, serving what the test sets.
class HttpsServer {
 public:
  HttpsServer(const TestCa& ca, const std::vector<std::string>& names)
      : key_(EVP_EC_gen("P-256")),
        cert_(make_certificate(key_.get(), names.front(), ca.cert(), ca.key(), names)),
        server_(cert_.get(), key_.get()) {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~HttpsServer() {
    release_slow();
    while (!server_.is_running()) std::this_thread::yield();  // a stop before the loop runs is lost
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::uint16_t port() const { return static_cast<std::uint16_t>(port_); }

  // `path` answers `status` with `body`; a `location` makes it a redirect.
  void on(const std::string& path, int status, std::string body, std::string location = "") {
    std::lock_guard lock(mutex_);
    routes_[path] = Route{status, std::move(body), std::move(location), false};
  }
  // `path` sends its headers and a first piece of body, then holds the rest up to 25 s (or
  // until the server ends).
  void on_slow(const std::string& path) {
    std::lock_guard lock(mutex_);
    routes_[path] = Route{200, "BEGIN:VCALENDAR\r\n", "", true};
  }
  // `path` answers 200 with `body` and its Content-Length, but the connection ends after the
  // first `cut_at` bytes.
  void on_cut(const std::string& path, std::string body, std::size_t cut_at) {
    std::lock_guard lock(mutex_);
    routes_[path] = Route{200, std::move(body), "", false, cut_at};
  }
  // `path` answers 200 with `body` in chunks, without a Content-Length.
  void on_chunked(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    routes_[path] = Route{200, std::move(body), "", false, std::string::npos, true};
  }
  // How many requests `path` has had.
  int hits(const std::string& path) {
    std::lock_guard lock(mutex_);
    return hits_[path];
  }

 private:
  struct Route {
    int status = 404;
    std::string body;
    std::string location;
    bool slow = false;
    std::size_t cut_at = std::string::npos;
    bool chunked = false;
  };

  void answer(const httplib::Request& req, httplib::Response& res) {
    Route route;
    {
      std::lock_guard lock(mutex_);
      ++hits_[req.path];
      const auto found = routes_.find(req.path);
      if (found == routes_.end()) {
        res.status = 404;
        return;
      }
      route = found->second;
    }
    res.status = route.status;
    if (!route.location.empty()) res.set_header("Location", route.location);
    if (route.cut_at != std::string::npos) {
      res.set_content_provider(route.body.size(), "application/octet-stream",
                               [body = route.body, cut = route.cut_at](std::size_t offset, std::size_t length,
                                                                       httplib::DataSink& sink) {
                                 if (offset >= cut) return false;  // ends the connection
                                 sink.write(body.data() + offset, std::min(length, cut - offset));
                                 return true;
                               });
      return;
    }
    if (route.chunked) {
      res.set_chunked_content_provider(
          "application/octet-stream", [body = route.body](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= body.size()) {
              sink.done();
              return true;
            }
            sink.write(body.data() + offset, std::min<std::size_t>(body.size() - offset, 65536));
            return true;
          });
      return;
    }
    if (!route.slow) {
      res.set_content(route.body, "text/calendar");
      return;
    }
    res.set_chunked_content_provider("text/calendar", [this, first = route.body, sent = false](
                                                          std::size_t, httplib::DataSink& sink) mutable {
      if (!sent) {
        sent = true;
        sink.write(first.data(), first.size());
        return true;
      }
      std::unique_lock lock(mutex_);
      slow_cv_.wait_for(lock, std::chrono::seconds(25), [this] { return slow_released_; });
      sink.done();
      return true;
    });
  }

  void release_slow() {
    std::lock_guard lock(mutex_);
    slow_released_ = true;
    slow_cv_.notify_all();
  }

  KeyPtr key_;
  CertPtr cert_;
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable slow_cv_;
  bool slow_released_ = false;
  std::map<std::string, Route> routes_;
  std::map<std::string, int> hits_;
};

}  // namespace velmoth::test
