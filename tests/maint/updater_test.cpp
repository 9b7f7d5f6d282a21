// The updater against a local HTTPS feed: a signed update runs checking, downloading and ready;
// everything cut, changed, unsigned or not newer ends in "error" with nothing pending; feed
// failures are told from the third in a row.
#include "maint/updater.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "base/base64.hpp"
#include "maint/release_check.hpp"
#include "platform/standin/http_control.hpp"
#include "support/https_server.hpp"
#include "support/minisign_tool.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

// Every event the updater sends, in order.
class Recorder final : public EventSink {
 public:
  // Json::parse throws on text that is not JSON, so each payload must be a complete JSON value.
  // The target is dropped because these tests look at names and payloads. The mutex is the one
  // events() takes, so a delivery from another thread cannot change the list while it is being
  // copied.
  void deliver(const EventTarget&, std::string name, std::shared_ptr<const std::string> payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::move(name), Json::parse(*payload));
  }
  std::vector<std::string> window_labels() const override { return {"settings", "top"}; }
  std::vector<std::pair<std::string, Json>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Folds runs of the same status into one entry, so the number of progress events, which depends
  // on timing, does not change the result: checking, downloading, downloading, ready becomes three
  // entries. A status that comes back later is listed again, because the comparison looks at the
  // last entry alone.
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& [name, payload] : events()) {
      // "update-ready" carries a bare string with no "status" to look up, so other events must be
      // skipped before the payload is indexed by key.
      if (name != "update-state") continue;
      auto status = payload["status"].get<std::string>();
      if (out.empty() || out.back() != status) out.push_back(std::move(status));
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
};

// Repeatable filler. Multiplying by an odd number gives 256 different low bytes in a block of 256,
// and i >> 8 varies the pattern from one block to the next: byte 0 is 0, byte 1 is 131, byte 256
// is 0 ^ 1 = 1. Neighbouring blocks therefore differ, unlike in a file of one repeated byte.
std::string installer_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 8));
  return bytes;
}

std::vector<std::string> codes(const StatusList& status) {
  std::vector<std::string> out;
  for (const auto& e : status.snapshot()) out.push_back(e.notice.code);
  return out;
}

class UpdaterTest : public test::StandinTest {
 protected:
  // The update state is shared by the whole process, so it is reset before a test and again in
  // TearDown. The route leads the feed's host name to the local server's port, and trusting ca_
  // lets that server's certificate pass the HTTPS check; both must stand before the first
  // run_update_check. The velmoth folder is where the log is read back from.
  void SetUp() override {
    reset_update_state();
    std::filesystem::create_directories(machine.velmoth());
    platform::standin::route_host("updates.test", server_.port());
    platform::standin::trust_certificates(ca_.pem());
    recorder_ = std::make_shared<Recorder>();
    outlet_.connect(recorder_);
  }
  void TearDown() override { reset_update_state(); }

  // Each call builds a fresh environment, but they point at the same outlet_ and status_, so
  // events and notices carry over between several checks in one test. The Windows build is fixed
  // at 22631 so that the min_build cases do not depend on the machine running them.
  UpdateEnv env() {
    UpdateEnv e = program_update_env("0.1.0", &outlet_, &status_, test::minisign_public_key());
    e.feed_json = R"({"url": "https://updates.test/updates/latest.json", "live": true})";
    e.windows_build = [] { return 22631u; };
    return e;
  }

  // A feed offering `version` with the installer at /setup.exe; `release` signs what the
  // release text names (a version and the bytes' hash).
  Json feed(const std::string& version, const std::string& installer, const std::string& release_version,
            const std::string& release_bytes) {
    Json f = Json::object();
    f["version"] = version;
    f["notes"] = "Faster.";
    f["pub_date"] = "2026-12-01T00:00:00Z";
    Json platform = Json::object();
    platform["url"] = "https://updates.test/setup.exe";
    // This signature covers the `installer` argument, while release_sig below covers
    // release_version and the hash of release_bytes. With the two apart a case can spoil one and
    // keep the other sound: feed("0.2.0", installer, "0.3.0", installer) has a good file signature
    // and a release text for the wrong version.
    platform["signature"] = base64_encode(test::minisign_sign(installer));
    f["platforms"]["windows-x86_64"] = platform;
    f["release_sig"] =
        base64_encode(test::minisign_sign(release_text(release_version, sha256_hex(release_bytes))));
    return f;
  }
  void serve(const Json& f, const std::string& installer) {
    server_.on("/updates/latest.json", 200, f.dump());
    server_.on("/setup.exe", 200, installer);
  }

  test::TestCa ca_;
  // Declared after ca_ because members are built in order and the server takes the CA as it is
  // constructed.
  test::HttpsServer server_{ca_, {"updates.test"}};
  std::shared_ptr<Recorder> recorder_;
  EventOutlet outlet_;
  StatusList status_;
};

TEST_F(UpdaterTest, ASignedUpdateBecomesReadyWithBoundedProgress) {
  const std::string installer = installer_bytes(8u << 20);
  serve(feed("0.2.0", installer, "0.2.0", installer), installer);
  const auto started = std::chrono::steady_clock::now();
  run_update_check(env());
  const auto took = std::chrono::steady_clock::now() - started;

  EXPECT_EQ(recorder_->statuses(), (std::vector<std::string>{"checking", "downloading", "ready"}));
  {
    // The inner block ends the lock before update_state_json and the next check run, so nothing
    // below works while the test still holds the state.
    auto state = lock_update_state();
    ASSERT_TRUE(state->pending);
    EXPECT_EQ(state->pending->installer, installer);
    EXPECT_EQ(state->new_version, "0.2.0");
    EXPECT_EQ(state->notes, "Faster.");
    EXPECT_EQ(state->downloaded, installer.size());
    EXPECT_EQ(state->total, installer.size());
  }
  // is_object() comes first because the payload of "update-ready" is a string and cannot be
  // indexed by key. The bound below uses integer division: a run of 600 ms allows 2 + 600 / 250 =
  // 4 events.
  int downloading = 0;
  for (const auto& [name, payload] : recorder_->events())
    downloading += payload.is_object() && payload["status"] == "downloading";
  // The first "downloading" emit, then at most one per 250 ms.
  EXPECT_LE(downloading, 2 + std::chrono::duration_cast<std::chrono::milliseconds>(took).count() / 250);
  const auto events = recorder_->events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().first, "update-ready");
  EXPECT_EQ(events.back().second, "0.2.0");
  const Json last = update_state_json("0.1.0");
  // Comparing the whole text pins the order of the keys and the null reason as well as the values.
  // lastCheck differs from run to run, so it is copied from the payload and held to a lower bound
  // separately. The doubled braces are fmt's way to write a literal one.
  EXPECT_EQ(last.dump(),
            fmt::format(
                R"({{"enabled":true,"version":"0.1.0","status":"ready","lastCheck":{},"newVersion":"0.2.0",)"
                R"("notes":"Faster.","error":"","downloaded":{},"total":{},"reason":null}})",
                last["lastCheck"].get<std::uint64_t>(), installer.size(), installer.size()));
  EXPECT_GT(last["lastCheck"].get<std::uint64_t>(), 1'700'000'000u);

  // Pending: a further check does not reach the feed.
  const int hits = server_.hits("/updates/latest.json");
  run_update_check(env());
  EXPECT_EQ(server_.hits("/updates/latest.json"), hits);
}

// An empty `error` leaves the message unchecked, and a null `code` leaves the notices unchecked.
// status_ is not cleared between cases, so expecting exactly one code also shows that a new notice
// takes the place of the last: update_download from the first case must be gone when the second
// expects update_refused alone.
TEST_F(UpdaterTest, NeverInstalled) {
  const std::string installer = installer_bytes(200'000);
  std::string changed = installer;
  // Flips a single bit and keeps the length, so a comparison of sizes cannot tell the two files
  // apart; the signature or the hash has to.
  changed[1234] ^= 1;
  const std::string mismatch =
      "refused: release signature does not match version 0.2.0 and this installer's sha256";
  struct Case {
    const char* what;
    std::function<void()> serve;
    std::string error;
    const char* code;
  };
  const Case cases[] = {
      {"cut mid-body",
       [&] {
         server_.on("/updates/latest.json", 200, feed("0.2.0", installer, "0.2.0", installer).dump());
         // The feed itself is sound here and the body is cut at 100'000 of 200'000 bytes, so the
         // case ends as a failed download and not as a refusal.
         server_.on_cut("/setup.exe", installer, 100'000);
       },
       "", "update_download"},
      {"one byte changed", [&] { serve(feed("0.2.0", installer, "0.2.0", installer), changed); }, "",
       "update_refused"},
      {"release_sig missing",
       [&] {
         Json f = feed("0.2.0", installer, "0.2.0", installer);
         f.erase("release_sig");
         serve(f, installer);
       },
       "refused: the feed has no release_sig", "update_refused"},
      {"release_sig blank",
       [&] {
         Json f = feed("0.2.0", installer, "0.2.0", installer);
         // The field is present but holds two spaces, and the expected message is the one for a
         // missing field.
         f["release_sig"] = "  ";
         serve(f, installer);
       },
       "refused: the feed has no release_sig", "update_refused"},
      {"made for another version", [&] { serve(feed("0.2.0", installer, "0.3.0", installer), installer); },
       mismatch, "update_refused"},
      {"made for another file", [&] { serve(feed("0.2.0", installer, "0.2.0", changed), installer); },
       mismatch, "update_refused"},
      {"a feed that does not read", [&] { server_.on("/updates/latest.json", 200, "<html>"); },
       "the feed is not JSON", nullptr},
  };
  for (const auto& c : cases) {
    // The state outlives a check, and a pending update would end the next check before it asks the
    // feed, so each case starts from a reset.
    reset_update_state();
    c.serve();
    run_update_check(env());
    auto state = lock_update_state();
    EXPECT_EQ(state->status, "error") << c.what;
    if (!c.error.empty()) {
      EXPECT_EQ(state->error, c.error) << c.what;
    }
    EXPECT_FALSE(state->pending) << c.what;
    EXPECT_EQ(state->new_version, "") << c.what;
    if (c.code) {
      EXPECT_EQ(codes(status_), std::vector<std::string>{c.code}) << c.what << ": " << state->error;
    }
  }
}

// The three offers are a lower version, an equal one that differs in build metadata, and a
// pre-release of the running version. Each is signed correctly, so the version comparison alone
// must stop it, and it must do so before the installer is fetched: the hit count covers all three
// rounds.
TEST_F(UpdaterTest, AFeedOfferingNothingNewerIsNoUpdate) {
  const std::string installer = installer_bytes(1000);
  for (const char* version : {"0.0.9", "0.1.0+2", "0.1.0-rc.1"}) {
    reset_update_state();
    serve(feed(version, installer, version, installer), installer);
    run_update_check(env());
    const auto state = lock_update_state();
    EXPECT_EQ(state->status, "current") << version;
    EXPECT_EQ(state->error, "") << version;
    EXPECT_EQ(state->new_version, "") << version;
    EXPECT_TRUE(codes(status_).empty()) << version;
  }
  EXPECT_EQ(server_.hits("/setup.exe"), 0);
}

TEST_F(UpdaterTest, FeedFailuresAreToldFromTheThirdInARow) {
  server_.on("/updates/latest.json", 503, "");
  // There is no reset inside the loop because the count of failures has to carry over from check
  // to check. The first two leave the notices empty; the third, after the loop, raises one.
  for (int i = 0; i < 2; ++i) {
    run_update_check(env());
    EXPECT_TRUE(codes(status_).empty()) << i;
  }
  run_update_check(env());
  const auto shown = status_.snapshot();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].notice.code, "update_check");
  EXPECT_EQ(shown[0].notice.line,
            "Could not check for updates. The server answered 503. Larkspan will try again.");
  const Json payload = update_state_json("0.1.0");
  EXPECT_EQ(payload["status"], "error");
  EXPECT_EQ(
      payload["reason"].dump(),
      R"({"code":"update_check","cause":"network","line":"Could not check for updates. The server answered 503. )"
      R"(Larkspan will try again.","fix":{"kind":"retry"}})");
  // A feed that answers resets the count.
  server_.on("/updates/latest.json", 200, R"({"version": "0.1.0"})");
  // This feed holds a version equal to the running one and nothing else. With nothing to install,
  // the absent platforms and signatures are no error, and the answer clears both the notice and
  // the failure count.
  run_update_check(env());
  EXPECT_TRUE(codes(status_).empty());
  EXPECT_EQ(lock_update_state()->status, "current");
  EXPECT_EQ(update_failures().load(), 0u);
}

TEST_F(UpdaterTest, ANewerWindowsIsNeededLoggedOncePerVersion) {
  const std::string installer = installer_bytes(1000);
  Json f = feed("0.2.0", installer, "0.2.0", installer);
  // One above the 22631 that env() reports, so the limit is missed by the smallest step.
  f["min_build"] = 22632;
  serve(f, installer);
  run_update_check(env());
  run_update_check(env());
  EXPECT_EQ(lock_update_state()->status, "needs-newer");
  EXPECT_EQ(lock_update_state()->new_version, "0.2.0");
  EXPECT_EQ(server_.hits("/setup.exe"), 0);
  std::ifstream in(machine.velmoth("velmoth.log"));
  std::stringstream log;
  log << in.rdbuf();
  const std::string line =
      "update: 0.2.0 needs Windows build 22632 or newer, this PC has 22631: not installed";
  // A second search from one character after the first match must find nothing, which proves that
  // two checks of the same version wrote the line once.
  const auto first = log.str().find(line);
  ASSERT_NE(first, std::string::npos) << log.str();
  EXPECT_EQ(log.str().find(line, first + 1), std::string::npos);

  // Not a whole non-negative number, or an unknown build: no limit.
  for (const Json& min : {Json("99999"), Json(-1), Json(99999.5)}) {
    // Without the reset the "ready" of the round before would leave an installer pending and the
    // next check would not read the feed. The text "99999" and the number 99999.5 would both
    // exceed 22631 if they were converted, so "ready" shows that they are ignored.
    reset_update_state();
    f["min_build"] = min;
    serve(f, installer);
    run_update_check(env());
    EXPECT_EQ(lock_update_state()->status, "ready") << min.dump();
  }
  reset_update_state();
  f["min_build"] = 99999;
  serve(f, installer);
  UpdateEnv unknown = env();
  // Build 0 stands for unknown. Taken as a plain number it would lie below 99999 and block the
  // update.
  unknown.windows_build = [] { return 0u; };
  run_update_check(unknown);
  EXPECT_EQ(lock_update_state()->status, "ready");
}

TEST_F(UpdaterTest, ADownloadWithoutLengthHasNoTotal) {
  const std::string installer = installer_bytes(300'000);
  server_.on("/updates/latest.json", 200, feed("0.2.0", installer, "0.2.0", installer).dump());
  // A chunked HTTP response carries no Content-Length, so the total stays null while the
  // downloaded bytes are still counted up to 300'000.
  server_.on_chunked("/setup.exe", installer);
  run_update_check(env());
  const Json payload = update_state_json("0.1.0");
  EXPECT_EQ(payload["status"], "ready");
  EXPECT_TRUE(payload["total"].is_null());
  EXPECT_EQ(payload["downloaded"], installer.size());
}

TEST(FeedSettings, BuiltInAndBroken) {
  EXPECT_EQ(builtin_feed_json(),
            "{\r\n  \"url\": \"https://updates.larkspan.invalid/updates/latest.json\",\r\n  \"live\": "
            "true\r\n}\r\n");
  struct Case {
    const char* text;
    const char* url;
    bool live;
  };
  // Plain http is accepted here for the loopback address and refused for a named host. A wrong
  // type in either field drops both settings, giving an empty url and live false, whereas a valid
  // url with live false keeps its url.
  const Case cases[] = {
      {R"({"url": "https://a.test/updates/latest.json", "live": true})", "https://a.test/updates/latest.json",
       true},
      {R"({"url": "http://127.0.0.1:8080/latest.json", "live": true})", "http://127.0.0.1:8080/latest.json",
       true},
      {R"({"url": "https://a.test/x", "live": false})", "https://a.test/x", false},
      {R"({"url": "http://a.test/x", "live": true})", "", false},
      {R"({"url": "https://a.test/x", "live": "yes"})", "", false},
      {R"({"url": 5, "live": true})", "", false},
      {R"({"live": true})", "", false},
      {"not json", "", false},
  };
  for (const auto& c : cases) {
    const FeedSettings s = parse_feed_settings(c.text);
    EXPECT_EQ(s.url, c.url) << c.text;
    EXPECT_EQ(s.live, c.live) << c.text;
  }
}

TEST_F(UpdaterTest, SwitchedOffNeverAsks) {
  UpdateEnv off = env();
  off.feed_json = R"({"url": "https://updates.test/updates/latest.json", "live": false})";
  // Put in beforehand so that the empty list after the check shows a switched-off updater clearing
  // a notice left from earlier.
  status_.set(update_notice("refused"));
  run_update_check(off);
  EXPECT_EQ(server_.hits("/updates/latest.json"), 0);
  EXPECT_EQ(lock_update_state()->status, "");
  EXPECT_TRUE(codes(status_).empty());
}

TEST_F(UpdaterTest, OldInstallerFoldersGoWithoutFollowingLinks) {
  const auto temp = std::filesystem::path(machine.host("temp"));
  // Of the names made here, "VelMoth-update" alone or followed by a dash must go.
  // "VelMoth-updater" shares the same beginning and must stay, so a bare prefix match would be too
  // wide.
  std::filesystem::create_directories(temp / "VelMoth-update-0123456789abcdef");
  std::ofstream(temp / "VelMoth-update-0123456789abcdef" / "VelMoth-setup.exe") << "x";
  std::filesystem::create_directories(temp / "VelMoth-update");
  std::filesystem::create_directories(temp / "VelMoth-updater");
  std::filesystem::create_directories(machine.host("kept"));
  std::ofstream(machine.host("kept/precious.txt")) << "keep";
  // The link's own name matches, so the link has to go, but a removal that followed it would
  // delete precious.txt in the folder it points to.
  std::filesystem::create_directory_symlink(machine.host("kept"), temp / "VelMoth-update-link");
  clear_update_folders(machine.win("temp"));
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(temp))
    left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"VelMoth-updater"});
  EXPECT_TRUE(std::filesystem::exists(machine.host("kept/precious.txt")));
}

}  // namespace
}  // namespace velmoth
