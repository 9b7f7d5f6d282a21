// The Google Calendar account against a fake Google over real TLS on loopback: the sign-in with
// PKCE and the loopback redirect (the test is the browser), the loopback server's answers, the
// token and calendar-list failures, the sign-out, and the calendar pass that reads the events.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <condition_variable>
#include <fstream>
#include <future>

#include "day/cal_commands.hpp"
#include "day/cal_feed.hpp"
#include "day/cal_test_support.hpp"
#include "day/gcal_account.hpp"
#include "day/gcal_loopback.hpp"
#include "day/gcal_sync.hpp"
#include "day/top_store.hpp"
#include "platform/standin/data_protection_control.hpp"
#include "platform/standin/files_control.hpp"
#include "platform/standin/shell_control.hpp"
#include "services/ai_settings.hpp"
#include "services/connections.hpp"
#include "services/saved_keys.hpp"
#include "support/command_fixture.hpp"
#include "support/fake_google.hpp"

namespace velmoth::day {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Kept as a string_view constant, so calls that take a std::string wrap it.
constexpr std::string_view kList = "/calendar/v3/users/me/calendarList";
// The order matters: the team calendar becomes g0 and the primary one g1 in the pass tests. The
// primary calendar counts although it lacks "selected", and the unselected one is left out. The
// first colour has capitals to show that colours are put in lower case.
const std::string kTwoCalendars =
    R"({"items":[{"id":"team@group.test","selected":true,"backgroundColor":"#9FE1E7"},)"
    R"({"id":"ana@example.test","primary":true,"backgroundColor":"#7986cb"},)"
    R"({"id":"hidden@group.test","selected":false}]})";

// Splits a query or form body into decoded pairs, keeping order and duplicates so that tests can
// compare the exact sequence. Splitting comes before decoding, so an escaped & or = stays inside
// its value.
Pairs pairs_of(std::string_view query) {
  Pairs out;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto pair = query.substr(0, amp);
    // Without an = this is npos, and npos + 1 wraps to 0, so such a part becomes both the name and
    // the value.
    const auto eq = pair.find('=');
    out.emplace_back(form_decode(pair.substr(0, eq)), form_decode(pair.substr(eq + 1)));
    // The last pair has no & after it. Going on would remove npos + 1 = 0 characters and the loop
    // would not end.
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

std::vector<std::string> names_of(const Pairs& pairs) {
  std::vector<std::string> out;
  for (const auto& p : pairs) out.push_back(p.first);
  return out;
}

// Unpadded base64url of SHA-256, made here with OpenSSL.
std::string s256(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  // At most 4 bits are left over when the next 8 arrive, so no more than 12 bits matter at a time.
  // Older ones shift out of the top of the 32-bit value, and the mask 63 hides the rest.
  for (const unsigned char byte : digest) {
    bits = (bits << 8) | byte;
    count += 8;
    while (count >= 6) {
      out.push_back(kAlphabet[(bits >> (count - 6)) & 63]);
      count -= 6;
    }
  }
  // 256 bits make 42 full characters and leave 4 bits. These are shifted left by 2 to fill the
  // 43rd character, which is why a challenge has 43.
  if (count > 0) out.push_back(kAlphabet[(bits << (6 - count)) & 63]);
  return out;
}

// Connects to the loopback port, sends `bytes` (when any) and reads until the server closes.
std::string send_to_loopback(std::uint16_t port, std::string_view bytes) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  // This connect throws on failure, so the listener must already be bound.
  socket.connect({asio::ip::address_v4::loopback(), port});
  if (!bytes.empty()) asio::write(socket, asio::buffer(bytes.data(), bytes.size()));
  std::string out;
  asio::error_code ec;
  // The server's close ends the read with an end-of-file error, which ec takes in place of an
  // exception. A connection closed without an answer therefore gives an empty string.
  asio::read(socket, asio::dynamic_buffer(out), ec);
  return out;
}

// True only when the system refuses the connection, which shows that nothing listens on the port
// any more. Another error, or a connection, gives false.
bool refuses(std::uint16_t port) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  asio::error_code ec;
  socket.connect({asio::ip::address_v4::loopback(), port}, ec);
  return ec == asio::error::connection_refused;
}

// The target goes in unchanged, so a test can also pass a full URL, as the case with another host
// does. The empty line at the end completes the request.
std::string get(std::string_view target) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n\r\n";
}

// The user's browser: the addresses the sign-in opens go through the shell (which records them;
// the stand-in opens nothing without a desktop) and on to the test.
class Browser {
 public:
  // The function runs on the thread of the sign-in while the test waits on its own, hence the
  // mutex. It holds this, so the Browser must outlive the sign-in.
  std::function<void(const std::string&)> opener() {
    return [this](const std::string& address) {
      (void)platform::shell_open(address);
      // Locked after the shell call, so by the time wait_address returns an address the shell has
      // recorded it too.
      std::lock_guard lock(mutex_);
      opened_.push_back(address);
      cv_.notify_all();
    };
  }
  // The next address not yet taken.
  std::string wait_address() {
    // Waits without a time limit, so it belongs only where a sign-in does open an address.
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return opened_.size() > taken_; });
    // Taken addresses stay in the list and only the index moves, so opened() keeps counting every
    // address since the start.
    return opened_[taken_++];
  }
  std::size_t opened() {
    std::lock_guard lock(mutex_);
    return opened_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> opened_;
  std::size_t taken_ = 0;
};

struct Authorization {
  Pairs pairs;
  std::uint16_t port = 0;
  std::string state;
};

// Plays the part of Google's page: takes from the opened address the loopback port and the state
// that the redirect must bring back.
Authorization read_authorization(const std::string& address) {
  Authorization out;
  out.pairs = pairs_of(std::string_view(address).substr(address.find('?') + 1));
  for (const auto& [name, value] : out.pairs) {
    if (name == "redirect_uri") out.port = static_cast<std::uint16_t>(std::stoi(value.substr(17)));
    if (name == "state") out.state = value;
  }
  return out;
}

// Holds what a sign-in needs: a fake Google with good answers, a browser played by the test, and a
// clean calendar state. The path is gcal_sign_in opening an address, the test sending the redirect
// to the loopback port, the code going to /token, the calendar list giving the email, and the
// account being stored. Tests add answers to the fake to bend one of these steps.
class Gcal : public test::StandinTest {
 protected:
  Gcal() : google(ca) {
    reset_calendar_for_tests();
    platform::standin::clear_unprotect_attempts();
    // These defaults let a sign-in succeed, so a test needs to set up only what differs.
    google.answer("/token", 200, R"({"access_token":"a1","refresh_token":"r1","expires_in":3599})");
    google.answer(std::string(kList), 200, kTwoCalendars);
  }
  ~Gcal() override { reset_calendar_for_tests(); }

  // Tests that expect nobody to come back pass a short timeout; the default leaves ample time for
  // the redirect.
  GcalSignInSetup setup(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    GcalSignInSetup s;
    s.client = GoogleClient{"client-1.apps.test", "secret-1"};
    s.endpoints = gcal_endpoints();
    s.timeout = timeout;
    s.open = browser.opener();
    return s;
  }

  // A sign-in whose browser comes back with the right state and the code "c1".
  std::expected<std::string, std::string> sign_in_through_browser() {
    // gcal_sign_in blocks until the redirect arrives, so it runs on another thread while this one
    // plays the browser. The lambda refers to the fixture, and flow.get() below ends the thread
    // before the helper returns.
    auto flow = std::async(std::launch::async, [&] { return gcal_sign_in(setup()); });
    const auto auth = read_authorization(browser.wait_address());
    send_to_loopback(auth.port, get("/?state=" + auth.state + "&code=c1&scope=x"));
    return flow.get();
  }

  // A missing file reads as empty text; where that difference matters, tests use exists().
  std::string file(const std::string& name) {
    std::ifstream in(machine.velmoth(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string& name) { return std::filesystem::exists(machine.velmoth(name)); }

  test::TestCa ca;
  test::FakeGoogle google;
  Browser browser;
};

// Follows one sign-in through its steps and checks what crosses each border: the address opened,
// the redirect, the token request, the list request and the files left behind.
TEST_F(Gcal, SignInFromTheAddressToTheStoredAccount) {
  auto flow = std::async(std::launch::async, [&] { return gcal_sign_in(setup()); });
  const std::string address = browser.wait_address();
  ASSERT_FALSE(platform::standin::shell_opened_urls().empty());
  EXPECT_EQ(platform::standin::shell_opened_urls().back(), address);
  EXPECT_TRUE(
      address.starts_with("https://accounts.google.com/o/oauth2/v2/auth?client_id=client-1.apps.test&"));
  const auto auth = read_authorization(address);

  // Compares the names in order, so an added, missing or moved parameter fails here, and the
  // indexes used below stay right.
  EXPECT_EQ(names_of(auth.pairs),
            (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope", "access_type",
                                      "prompt", "code_challenge", "code_challenge_method", "state"}));
  EXPECT_EQ(auth.pairs[0].second, "client-1.apps.test");
  EXPECT_EQ(auth.pairs[1].second, "http://127.0.0.1:" + std::to_string(auth.port));
  EXPECT_EQ(auth.pairs[3].second, "https://www.googleapis.com/auth/calendar.readonly");
  EXPECT_EQ(auth.pairs[4].second, "offline");
  EXPECT_EQ(auth.pairs[5].second, "consent");
  EXPECT_EQ(auth.pairs[7].second, "S256");
  const std::string challenge = auth.pairs[6].second;
  EXPECT_EQ(challenge.size(), 43u);
  // 22 characters are the length of 16 bytes in unpadded base64url.
  EXPECT_EQ(auth.state.size(), 22u);

  // A second sign-in while the browser is open is refused; the first goes on.
  const auto second = gcal_sign_in(setup());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Sign-in is already open in your browser.");
  // The refused sign-in opened no second address.
  EXPECT_EQ(browser.opened(), 1u);

  // The code comes in escaped. It must be decoded here and encoded again for the token request,
  // where it reads "4/0Ab x": %2F is a slash and + a space.
  EXPECT_EQ(send_to_loopback(auth.port, get("/?state=" + auth.state + "&code=4%2F0Ab+x")), kLoopbackPage);
  const auto result = flow.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, "ana@example.test");

  const auto token = google.requests_to("/token");
  ASSERT_EQ(token.size(), 1u);
  EXPECT_EQ(token[0].content_type, "application/x-www-form-urlencoded");
  const Pairs fields = pairs_of(token[0].body);
  EXPECT_EQ(names_of(fields), (std::vector<std::string>{"grant_type", "code", "redirect_uri", "client_id",
                                                        "client_secret", "code_verifier"}));
  EXPECT_EQ(fields[0].second, "authorization_code");
  EXPECT_EQ(fields[1].second, "4/0Ab x");
  // OAuth requires the redirect address in the token request to equal the one in the authorization
  // request, port included.
  EXPECT_EQ(fields[2].second, auth.pairs[1].second);
  EXPECT_EQ(fields[4].second, "secret-1");
  EXPECT_EQ(fields[5].second.size(), 43u);
  // The core of PKCE: the challenge went out through the browser, and the verifier sent now must
  // hash to it. The hash comes from the test's own s256, so the program is not compared with
  // itself.
  EXPECT_EQ(s256(fields[5].second), challenge);
  const auto list = google.requests_to(std::string(kList));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].authorization, "Bearer a1");
  EXPECT_TRUE(refuses(auth.port));

  // The account is stored sealed, switched on, and shown.
  const std::string sealed = file("secrets.bin");
  // The file must have content, must not parse as JSON and must not show the refresh token.
  EXPECT_FALSE(sealed.empty());
  EXPECT_FALSE(parse_json(sealed));
  EXPECT_EQ(sealed.find("r1"), std::string::npos);
  const auto keys = load_saved_keys(secrets_bin_path());
  ASSERT_TRUE(keys);
  // The account is JSON stored as text inside the JSON of all keys, hence the escaped quotes. It
  // holds the refresh token and the email, not the access token.
  EXPECT_EQ(saved_keys_text(*keys), R"({"gcal":"{\"refresh\":\"r1\",\"email\":\"ana@example.test\"}"})");
  EXPECT_NE(file("connections.json").find("\"gcal\": \""), std::string::npos);
  EXPECT_EQ(dump_json(gcal_state_answer(true)),
            R"({"available":true,"email":"ana@example.test","error":null})");
  const auto credential = load_gcal_credential();
  ASSERT_TRUE(credential);
  EXPECT_EQ(credential->refresh, "r1");
}

// Runs whole sign-ins against unhelpful answers and checks three things: the text returned, the
// list requests made, and whether anything was stored.
TEST_F(Gcal, TokenAndListFailures) {
  struct Case {
    const char* name;
    // Answers for /token in the order they are given out. An empty list means the one good reply
    // set in the loop below.
    std::vector<std::pair<int, std::string>> token;
    std::vector<std::pair<int, std::string>> list;
    std::expected<std::string, std::string> answer;
    std::vector<std::string> bearers;  // the list requests' Authorization, in order
  };
  // Carries another refresh token on purpose: the check of the second token request shows that r1
  // was the one sent.
  const std::string refresh_reply = R"({"access_token":"a2","refresh_token":"other"})";
  const std::vector<Case> cases = {
      {"401 twice: one refresh, one retry",
       {{200, R"({"access_token":"a1","refresh_token":"r1","expires_in":3599})"}, {200, refresh_reply}},
       {{401, "{}"}, {401, "{}"}},
       std::unexpected("Could not connect. Sign in again."),
       {"Bearer a1", "Bearer a2"}},
      {"403", {}, {{403, "{}"}}, std::unexpected("Could not connect. Sign in again."), {"Bearer a1"}},
      {"no refresh token",
       {{200, R"({"access_token":"a1"})"}},
       {},
       std::unexpected("Google gave no lasting sign-in. Try again."),
       {}},
      {"the code refused",
       {{400, R"({"error":"invalid_grant"})"}},
       {},
       std::unexpected("Could not connect. Sign in again."),
       {}},
      {"no primary calendar",
       {},
       {{200, R"({"items":[{"id":"x@group.test","selected":true}]})"}},
       "",
       {"Bearer a1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server per case, so the request counts and prepared answers of one case do not reach
    // the next. The requests checked below are read from this one, not from the fixture's.
    test::FakeGoogle fresh(ca);
    for (const auto& [status, body] : c.token) fresh.answer("/token", status, body);
    if (c.token.empty()) fresh.answer("/token", 200, R"({"access_token":"a1","refresh_token":"r1"})");
    for (const auto& [status, body] : c.list) fresh.answer(std::string(kList), status, body);
    // Failing cases check that these files do not exist, so none may be left from before.
    std::filesystem::remove(machine.velmoth("secrets.bin"));
    std::filesystem::remove(machine.velmoth("connections.json"));

    EXPECT_EQ(sign_in_through_browser(), c.answer);
    std::vector<std::string> bearers;
    for (const auto& r : fresh.requests_to(std::string(kList))) bearers.push_back(r.authorization);
    EXPECT_EQ(bearers, c.bearers);
    // Two list requests mark the 401 case. The first token request traded the code and the second
    // must be a refresh, with r1 and without a redirect address or verifier.
    if (c.bearers.size() == 2) {
      const auto token = fresh.requests_to("/token");
      ASSERT_EQ(token.size(), 2u);
      EXPECT_EQ(names_of(pairs_of(token[1].body)),
                (std::vector<std::string>{"grant_type", "refresh_token", "client_id", "client_secret"}));
      EXPECT_EQ(pairs_of(token[1].body)[1].second, "r1");
    }
    // Having no primary calendar is not a failure: the account is stored with an empty email.
    if (c.answer) {
      const auto keys = load_saved_keys(secrets_bin_path());
      ASSERT_TRUE(keys);
      EXPECT_EQ(keys->at("gcal"), R"({"refresh":"r1","email":""})");
    } else {
      // A sign-in that fails late, even after a refresh token has arrived, leaves no file and no
      // connected account.
      EXPECT_FALSE(exists("secrets.bin"));
      EXPECT_FALSE(exists("connections.json"));
      EXPECT_EQ(dump_json(gcal_state_answer(true)), R"({"available":true,"email":null,"error":null})");
    }
  }
}

TEST(GcalTokens, RepliesReadStrictly) {
  using K = TokenError::Kind;
  // The time is passed in, so the expected expiry can be worked out exactly.
  constexpr std::int64_t now = 1'700'000'000;
  struct Case {
    int status;
    std::string body;
    std::expected<std::int64_t, K> expiry;  // or the error kind
  };
  // The expiry is now plus the lifetime less 60 seconds: 100 gives now + 40. A lifetime that is
  // missing, fractional, text or one past the largest 64-bit value counts as 3600, giving now +
  // 3540. The largest value itself must not overflow the sum, which stops at INT64_MAX before the
  // 60 come off. invalid_grant wins even over status 200 with a token, while other error statuses
  // are reported without regard to the body.
  const std::vector<Case> cases = {
      {200, R"({"access_token":"a"})", now + 3540},
      {200, R"({"access_token":"a","expires_in":100})", now + 40},
      {200, R"({"access_token":"a","expires_in":1.5})", now + 3540},
      {200, R"({"access_token":"a","expires_in":9223372036854775808})", now + 3540},
      {200, R"({"access_token":"a","expires_in":"100"})", now + 3540},
      {200, R"({"access_token":"a","expires_in":9223372036854775807})", INT64_MAX - 60},
      {400, R"({"error":"invalid_grant"})", std::unexpected(K::InvalidGrant)},
      {200, R"({"error":"invalid_grant","access_token":"a"})", std::unexpected(K::InvalidGrant)},
      {401, R"({"error":"invalid_client"})", std::unexpected(K::HttpStatus)},
      {500, "<html>", std::unexpected(K::HttpStatus)},
      {200, "<html>", std::unexpected(K::BadReply)},
      {200, R"({"access_token":7})", std::unexpected(K::BadReply)},
      {200, R"([])", std::unexpected(K::BadReply)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto read = read_token_reply(c.status, c.body, now);
    if (c.expiry) {
      ASSERT_TRUE(read);
      EXPECT_EQ(read->expiry, *c.expiry);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().kind, c.expiry.error());
    }
  }
}

TEST(GcalEvents, RecordsOfOneReply) {
  // Seven items, of which three survive. The malformed date, hour 24, the cancelled event and the
  // bare string are skipped without failing the reply. The first event also has an offset, a
  // fraction of a second, a place of two lines, and attendees who are the user or have declined.
  const std::string reply = R"({"items":[
    {"summary":"Offset","start":{"dateTime":"2026-12-14T09:00:00+01:00"},"end":{"dateTime":"2026-12-14T10:00:00.5+01:00"},
     "location":"Room 1\nFloor 2","hangoutLink":"https://meet.google.com/abc-defg-hij",
     "attendees":[{"email":"me@example.test","self":true},{"email":"bo.berg@example.test"},
                  {"email":"cy@example.test","displayName":"Cy","responseStatus":"declined"}]},
    {"summary":"Day off","start":{"date":"2026-12-24"},"end":{"date":"2026-12-27"}},
    {"summary":"Backwards","start":{"dateTime":"2026-12-14T10:00:00Z"},"end":{"dateTime":"2026-12-14T09:00:00Z"}},
    {"summary":"Bad date","start":{"dateTime":"2026-1--14T10:00:00+01:00"}},
    {"summary":"Hour 24","start":{"dateTime":"2026-12-14T24:00:00Z"}},
    {"summary":"Cancelled","status":"cancelled","start":{"date":"2026-12-25"}},
    "not an event"],"nextPageToken":"p2"})";
  std::optional<std::string> next;
  const auto events =
      read_events_reply(reply, 1u << 20, berlin_local(), "me@example.test", "g1", "#123abc", &next);
  ASSERT_TRUE(events);
  EXPECT_EQ(next, "p2");
  std::vector<std::string> seen;
  for (const auto& e : *events)
    seen.push_back(e.title + " " + iso(e.start) + " " + iso(e.end) + (e.all_day ? " all-day" : "") + " " +
                   e.place + " " + e.join.value_or("-") + " " + std::to_string(e.people.size()) + " " +
                   e.cal + " " + e.colour.value_or("-"));
  // 09:00+01:00 becomes 08:00Z and the half second is dropped. The place keeps its first line. The
  // all-day dates become Berlin midnights, 23:00Z of the day before, with the end date exclusive
  // as Google sends it. An end before the start is moved to the start.
  EXPECT_EQ(
      seen,
      (std::vector<std::string>{
          "Offset 2026-12-14T08:00:00Z 2026-12-14T09:00:00Z Room 1 https://meet.google.com/abc-defg-hij 1 "
          "g1 #123abc",
          "Day off 2026-12-23T23:00:00Z 2026-12-26T23:00:00Z all-day  - 0 g1 #123abc",
          "Backwards 2026-12-14T10:00:00Z 2026-12-14T10:00:00Z  - 0 g1 #123abc"}));
  // The self entry and the declined guest are left out. Bo has no display name, so the name is
  // made from the address: "bo.berg" gives "Bo Berg".
  EXPECT_EQ((*events)[0].people, std::vector<std::string>{"Bo Berg"});
  // Text cut off in the middle, and below a reply over the size limit of 100 bytes, fail as a
  // whole instead of giving a partial list.
  EXPECT_FALSE(read_events_reply(reply.substr(0, 100), 1u << 20, berlin_local(), "", "g0", std::nullopt));
  EXPECT_FALSE(read_events_reply(reply, 100, berlin_local(), "", "g0", std::nullopt));
}

TEST(GcalCredential, OnlyBothTextsOnce) {
  // Both fields must be present as text. Key order and extra keys do not matter, but a repeated
  // key or anything after the object spoils the text.
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"refresh":"r","email":"e"})", true},
      {R"({"email":"e","refresh":"r","other":1})", true},
      {R"({"refresh":"r"})", false},
      {R"({"refresh":"r","email":null})", false},
      {R"({"refresh":"r","email":"e","email":"f"})", false},
      {R"({"refresh":"r","email":"e"} x)", false},
      {"refresh", false},
  };
  for (const auto& [text, good] : cases) EXPECT_EQ(read_gcal_credential(text).has_value(), good) << text;
}

// Runs the loopback server alone, expecting the state "s1", and compares what it returns for a
// single browser request.
TEST(GcalLoopback, AnswersOneGetAndReadsItsTarget) {
  struct Case {
    const char* name;
    std::vector<std::string> before;  // connections that send these and are closed unanswered
    std::string request;
    std::expected<std::string, std::string> result;
  };
  // The POST is closed without an answer and does not use up the wait. Of two states the last
  // counts, so s1 followed by s0 fails. "s%31" decodes to s1 and matches, and + in the code
  // becomes a space. A full URL as target fails even with the right state.
  const std::vector<Case> cases = {
      {"a POST first", {"POST /?state=s1&code=c HTTP/1.1\r\n\r\n"}, get("/?state=s1&code=c2"), "c2"},
      {"no query", {}, get("/"), std::unexpected("Sign-in did not match. Try again.")},
      {"another state", {}, get("/?state=s2&code=c"), std::unexpected("Sign-in did not match. Try again.")},
      {"the state twice, last wins",
       {},
       get("/?state=s1&state=s0&code=c"),
       std::unexpected("Sign-in did not match. Try again.")},
      {"cancelled", {}, get("/?error=access_denied&state=s1"), std::unexpected("Sign-in was cancelled.")},
      {"escapes decoded", {}, get("/?code=4%2Fab+c%3D&state=s%31"), "4/ab c="},
      {"another host",
       {},
       get("http://evil.test/?state=s1&code=c"),
       std::unexpected("Sign-in did not match. Try again.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto listener = bind_loopback();
    ASSERT_TRUE(listener);
    // The port has to be read here, as the listener is moved into the server thread next.
    const auto port = loopback_port(**listener);
    ASSERT_TRUE(port);
    // The lambda is mutable because it moves the listener on out of its capture.
    auto server = std::async(std::launch::async, [l = std::move(*listener)]() mutable {
      return gcal_loopback_server(std::move(l), "s1", std::chrono::seconds(30));
    });
    for (const auto& bytes : c.before) EXPECT_EQ(send_to_loopback(*port, bytes), "");
    // The page is the same whether the sign-in worked, was cancelled or did not match; the outcome
    // goes only to the caller.
    EXPECT_EQ(send_to_loopback(*port, c.request), kLoopbackPage);
    EXPECT_EQ(server.get(), c.result);
    // Checked after server.get(), when the server has returned and its listener must be closed.
    EXPECT_TRUE(refuses(*port));
  }
}

TEST(GcalLoopback, ASilentConnectionKeepsTheDeadline) {
  auto listener = bind_loopback();
  ASSERT_TRUE(listener);
  const auto port = *loopback_port(**listener);
  // Taken before the server starts, so the measured time cannot come out shorter than the server's
  // own wait.
  const auto began = std::chrono::steady_clock::now();
  auto server = std::async(std::launch::async, [l = std::move(*listener)]() mutable {
    // Longer than the 5 s a silent connection is given, so the close comes first and about one
    // second of the deadline is left.
    return gcal_loopback_server(std::move(l), "s1", std::chrono::seconds(6));
  });
  // Sends nothing: closed without an answer after 5 s.
  EXPECT_EQ(send_to_loopback(port, ""), "");
  const auto closed = std::chrono::steady_clock::now() - began;
  // 100 ms less than the 5 s, as slack for timers.
  EXPECT_GE(closed, std::chrono::milliseconds(4900));
  EXPECT_EQ(server.get(), std::unexpected(std::string("Sign-in timed out. Try again.")));
  // The deadline stayed at 6 s (a fresh one would end after 11).
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(9));
  EXPECT_TRUE(refuses(port));
}

TEST_F(Gcal, NobodyComesBack) {
  const auto answer = gcal_sign_in(setup(std::chrono::milliseconds(300)));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Sign-in timed out. Try again.");
  // The address was recorded before the time-out, so this returns at once and gives the port to
  // test.
  const auto auth = read_authorization(browser.wait_address());
  EXPECT_TRUE(refuses(auth.port));
  // Without a code there is nothing to trade, so Google's API is not contacted.
  EXPECT_TRUE(google.requests().empty());
  // The flag is down again: the next sign-in starts.
  EXPECT_EQ(gcal_sign_in(setup(std::chrono::milliseconds(1))).error(), "Sign-in timed out. Try again.");
}

TEST_F(Gcal, SignOutRevokesAndForgets) {
  ASSERT_EQ(sign_in_through_browser(), "ana@example.test");
  // A second key keeps secrets.bin alive through the sign-out, to show that just the Google entry
  // is removed.
  ASSERT_TRUE(save_service_key("other", "k"));
  // nullopt means success here; a failed sign-out returns its message.
  ASSERT_TRUE(gcal_sign_out(gcal_endpoints()) == std::nullopt);
  const auto revoke = google.requests_to("/revoke");
  ASSERT_EQ(revoke.size(), 1u);
  EXPECT_EQ(revoke[0].body, "token=r1");
  EXPECT_EQ(revoke[0].content_type, "application/x-www-form-urlencoded");
  EXPECT_EQ(file("connections.json").find("gcal"), std::string::npos);
  EXPECT_EQ(saved_keys_text(*load_saved_keys(secrets_bin_path())), R"({"other":"k"})");
  EXPECT_EQ(dump_json(gcal_state_answer(true)), R"({"available":true,"email":null,"error":null})");

  // The last key gone: no file. Without a stored key nothing is sent, and the state resets.
  {
    std::lock_guard lock(connections_lock());
    // Called while connections_lock() is held. Switching the last connection off also removes its
    // key, and the file with it.
    ASSERT_TRUE(set_connection(connections_json_path(), secrets_bin_path(), "other", false));
  }
  EXPECT_FALSE(exists("secrets.bin"));
  {
    // Makes the state in memory claim an account that has no stored key. The inner block lets go
    // of access before gcal_sign_out has to work on the same state.
    auto access = lock_gcal_state();
    access.state.email = "left@example.test";
    access.state.connected = GcalConnected::Yes;
  }
  ASSERT_TRUE(gcal_sign_out(gcal_endpoints()) == std::nullopt);
  // Still the one request from the first sign-out: without a stored token there is nothing to
  // revoke.
  EXPECT_EQ(google.requests_to("/revoke").size(), 1u);
  EXPECT_EQ(dump_json(gcal_state_answer(true)), R"({"available":true,"email":null,"error":null})");
}

TEST_F(Gcal, AFailedSwitchKeepsTheAccount) {
  ASSERT_EQ(sign_in_through_browser(), "ana@example.test");
  // Makes the next rename onto connections.json fail, which stops the sign-out at the step that
  // switches the connection off.
  const auto fault =
      platform::standin::fail_next_rename_onto(machine.win("AppData/Roaming/VelMoth/connections.json"));
  const auto answer = gcal_sign_out(gcal_endpoints());
  // Removed before the checks, since a failing ASSERT leaves the test at once and would leave the
  // fault in place.
  platform::standin::remove_file_fault(fault);
  ASSERT_TRUE(answer.has_value());
  EXPECT_NE(answer->find("connections.json"), std::string::npos) << *answer;
  // A sign-out that failed must not look done: the state still shows the email, and the connection
  // is still in the file.
  EXPECT_EQ(dump_json(gcal_state_answer(true)),
            R"({"available":true,"email":"ana@example.test","error":null})");
  EXPECT_NE(file("connections.json").find("gcal"), std::string::npos);
}

TEST_F(Gcal, KeysOfAnotherAccountDoNotUnlock) {
  const auto as_user = [&](const std::string& name) {
    std::ofstream(machine.host("machine/session-user"), std::ios::trunc) << name;
  };
  as_user("ana");
  ASSERT_TRUE(save_service_key("gcal", R"({"refresh":"r1","email":"ana@example.test"})"));
  as_user("ben");
  // Cleared so that the attempts counted below belong to the load that follows.
  platform::standin::clear_unprotect_attempts();
  const auto keys = load_saved_keys(secrets_bin_path());
  ASSERT_FALSE(keys);
  EXPECT_EQ(
      keys.error(),
      "Larkspan could not unlock its saved keys (Key not valid for use in specified state.). Try again.");
  const auto attempts = platform::standin::unprotect_attempts();
  // Two attempts at least 300 ms apart: the load tries once more after a pause before it reports
  // the failure.
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_GE(attempts[1] - attempts[0], std::chrono::milliseconds(300));
  EXPECT_FALSE(load_gcal_credential());
  // A failed unlock must not delete the file. Back in the first session the same file opens, so
  // nothing was lost.
  EXPECT_TRUE(exists("secrets.bin"));
  as_user("ana");
  EXPECT_TRUE(load_gcal_credential());
}

// The calendar pass with a client: the account stays and its events join the ICS events.
class GcalPass : public Gcal {
 protected:
  // The fetch outlet returns the ics text whatever the link, so no web server is needed. Setting
  // google is what brings the account into the pass.
  CalFeedOutlets outlets() {
    CalFeedOutlets out;
    out.fetch = [](const std::string&) -> std::expected<std::string, IcsFetchError> { return ics; };
    out.emit_cal = [] {};
    out.google = GoogleClient{"client-1.apps.test", "secret-1"};
    return out;
  }
  // The address is not contacted, but without a saved link the pass would have no ICS calendar to
  // read.
  void save_link() {
    TopPrefs prefs;
    prefs.ics = {"https://cal.test/a.ics"};
    ASSERT_TRUE(save_top_prefs(prefs));
  }
  // Static, so the fetch lambda needs no capture. It also outlives a test, so a test that runs a
  // pass sets it first.
  static inline std::string ics;
};

// One item of an events reply with three attendees. The user and the meeting room are there to be
// filtered out, leaving Bo Berg.
std::string event_json(const std::string& summary, std::int64_t start, std::int64_t end) {
  return R"({"summary":")" + summary + R"(","start":{"dateTime":")" + iso(start) +
         R"("},"end":{"dateTime":")" + iso(end) +
         R"("},"attendees":[{"email":"ana@example.test","self":true},{"email":"bo.berg@example.test"},)"
         R"({"email":"room@resource.test","resource":true}]})";
}

TEST_F(GcalPass, ThePassAfterSignInReadsTheEvents) {
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  // The next full hour, 1 to 3600 seconds ahead: a time 100 s past the hour gives 3500 s. The pass
  // works with the real clock, so the events are placed relative to it.
  const std::int64_t soon = now - now % 3600 + 3600;
  // Cuts iso() text into the compact ICS form: "2024-03-10T08:30:00Z" gives 2024, 03, 10T08 and
  // 30, and with the fixed ending 20240310T083000Z. The event starts half an hour after Team and
  // before Own.
  ics = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:i\r\nSUMMARY:Local\r\nDTSTART:" +
        iso(soon + 1800).substr(0, 4) + iso(soon + 1800).substr(5, 2) + iso(soon + 1800).substr(8, 5) +
        iso(soon + 1800).substr(14, 2) + "00Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  save_link();
  google.answer("/calendar/v3/calendars/team@group.test/events", 200,
                R"({"items":[)" + event_json("Team", soon, soon + 3600) + "]}");
  google.answer("/calendar/v3/calendars/ana@example.test/events", 200,
                R"({"items":[)" + event_json("Own", soon + 7200, soon + 9000) +
                    R"(,{"status":"cancelled","start":{"dateTime":"2030-01-01T00:00:00Z"}}]})");
  ASSERT_EQ(sign_in_through_browser(), "ana@example.test");

  calendar_pass(outlets());
  EXPECT_EQ(dump_json(gcal_state_answer(true)),
            R"({"available":true,"email":"ana@example.test","error":null})");
  const Json month = cal_month_answer(soon - 86400, soon + 86400, system_zone(), 1);
  std::vector<std::string> seen;
  for (const auto& e : month["events"])
    seen.push_back(e["title"].get<std::string>() + " " + e["cal"].get<std::string>() + " " +
                   (e["colour"].is_null() ? "-" : e["colour"].get<std::string>()));
  // Sorted by start time across both sources, which puts the ICS event between the Google ones.
  // ICS events have no colour, and the hidden calendar adds nothing.
  EXPECT_EQ(seen, (std::vector<std::string>{"Team g0 #9fe1e7", "Local i0 -", "Own g1 #7986cb"}));
  const Json state = cal_state_answer(now, system_zone());
  EXPECT_EQ(state["loaded"], true);
  EXPECT_EQ(state["error"], nullptr);
  ASSERT_FALSE(state["next"].is_null());
  // Of the three coming events, the one that starts first is next.
  EXPECT_EQ(state["next"]["title"], "Team");
  EXPECT_EQ(state["next"]["people"], Json::array({"Bo Berg"}));

  const auto events = google.requests_to("/calendar/v3/calendars/team@group.test/events");
  // The reply had no nextPageToken, so one request is enough and the query has no page parameter.
  ASSERT_EQ(events.size(), 1u);
  const Pairs query = pairs_of(events[0].query);
  EXPECT_EQ(names_of(query),
            (std::vector<std::string>{"singleEvents", "orderBy", "timeMin", "timeMax", "maxResults"}));
  EXPECT_EQ(query[1].second, "startTime");
}

TEST_F(GcalPass, ARefusedRefreshTokenEndsTheSignIn) {
  ASSERT_EQ(sign_in_through_browser(), "ana@example.test");
  // Replaces the good token answer from the fixture, so the refresh made by the pass is refused.
  google.answer_only("/token", 400,
                     R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})");
  ics = "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";
  calendar_pass(outlets());
  const Json state = cal_state_answer(static_cast<std::int64_t>(std::time(nullptr)), system_zone());
  // A refused refresh token needs the user, so the calendar state reports it as an error. The
  // account keeps its email, and gcal_state shows the same text.
  EXPECT_EQ(state["google_auth"], true);
  EXPECT_EQ(state["error"], "Google sign-in ended. Sign in again.");
  EXPECT_EQ(
      dump_json(gcal_state_answer(true)),
      R"({"available":true,"email":"ana@example.test","error":"Google sign-in ended. Sign in again."})");
}

TEST_F(GcalPass, OtherFailuresKeepTheEvents) {
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  google.answer("/calendar/v3/calendars/team@group.test/events", 200,
                R"({"items":[)" + event_json("Team", now + 3600, now + 7200) + "]}");
  google.answer("/calendar/v3/calendars/ana@example.test/events", 200, R"({"items":[]})");
  ASSERT_EQ(sign_in_through_browser(), "ana@example.test");
  ics = "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";
  calendar_pass(outlets());
  // The first pass has read the events; now the calendar list fails with a server error.
  google.answer_only(std::string(kList), 500, "{}");
  calendar_pass(outlets());
  // Asked with the time taken at the start, so the event an hour later still counts as next.
  const Json state = cal_state_answer(now, system_zone());
  // A server error may pass by itself, so no error is shown and the events of the earlier pass
  // stay.
  EXPECT_EQ(state["error"], nullptr);
  ASSERT_FALSE(state["next"].is_null());
  EXPECT_EQ(state["next"]["title"], "Team");
}

// The default build has no client: nothing is offered, bound or opened.
class GcalCommands : public test::CommandTest {};

TEST_F(GcalCommands, TheDefaultBuildOffersNothing) {
  // The test rests on a build without a client and stops here if there is one.
  ASSERT_FALSE(built_in_google_client());
  change_handlers([](CommandHandlers& h) { install_gcal_commands(h); });
  // Asked twice: had the first call left a sign-in marked as open, the second answer would differ.
  for (int i = 0; i < 2; ++i) {
    const Reply reply = call("gcal_sign_in");
    ASSERT_TRUE(std::holds_alternative<CommandError>(reply));
    EXPECT_EQ(std::get<CommandError>(reply).text, "not available in this build");
  }
  EXPECT_TRUE(platform::standin::shell_executed().empty());
  EXPECT_EQ(dump_json(std::get<Json>(call("gcal_state"))),
            R"({"available":false,"email":null,"error":null})");
}

}  // namespace
}  // namespace velmoth::day
