// The Wi-Fi list and joins on the simulated adapter: the merge, drop and sort rules, each status
// of the list, the join answers, and the bounds of a hung scan and a hung join.
#include "quick/wifi.hpp"

#include <gtest/gtest.h>

#include "platform/standin/desk/wifi_control.hpp"
#include "quick_fixture.hpp"

namespace velmoth::test {
namespace {

namespace wifi = platform::desk::wifi;
using platform::NetworkAuthenticationType;

// A nullopt for auth is a network whose security type is not reported. The password is what a join
// must supply, and an empty one leaves the network without.
wifi::SimNetwork net(std::string ssid, std::int32_t bars, std::optional<NetworkAuthenticationType> auth,
                     std::string password = "") {
  wifi::SimNetwork n;
  n.ssid = std::move(ssid);
  n.bars = bars;
  n.auth = auth;
  n.password = std::move(password);
  return n;
}

constexpr auto kPsk = NetworkAuthenticationType::rsna_psk;
constexpr auto kOpen = NetworkAuthenticationType::open80211;

class WifiTest : public QuickTest {
 protected:
  // The base SetUp resets the radios, so the Wi-Fi radio has to be added after it. Adapter and
  // radio are separate here: without the adapter the list says "none", with the radio off it says
  // "off".
  void SetUp() override {
    QuickTest::SetUp();
    wifi::reset_wifi();
    wifi::set_adapter(true);
    radios::add_radio(radio("Wi-Fi", platform::RadioKind::wifi));
  }
  void TearDown() override {
    // The bounds are kept outside the fixture, so the short ones of the hang test must not reach
    // the tests after it.
    set_wifi_bounds(std::chrono::seconds(30), std::chrono::seconds(60));
    wifi::reset_wifi();
    QuickTest::TearDown();
  }
  // Without a scan the list is built from the adapter's last report.
  Json list(bool scan = false) { return json_of(call("wifi_list", {{"scan", scan}})); }
  static std::vector<std::string> names(const Json& l) {
    std::vector<std::string> out;
    for (const auto& n : l["nets"]) out.push_back(n["ssid"]);
    return out;
  }
};

TEST_F(WifiTest, AccessPointsOfOneNameMergeAndTheListSorts) {
  // After the name come the flags secure, known and connected, and then the bars.
  const WifiNetwork home{"home", true, true, true, 1};
  // The blank name is dropped, but " lead" keeps its space. The 7 bars of loud are cut to 4. The
  // stronger twin supplies bars and security, the weaker one the connection. For even, known is
  // taken from the second entry while security stays with the first. Beta after alpha shows that
  // case is ignored, since a capital B would sort before a small a.
  const std::vector<WifiNetwork> in = {{"beta2", false, false, false, 3}, {"   ", false, false, false, 4},
                                       {"Beta", true, false, false, 3},   home,
                                       {"alpha", false, false, false, 3}, {" lead", false, false, false, 2},
                                       {"twin", false, false, true, 2},   {"twin", true, false, false, 3},
                                       {"even", true, false, false, 2},   {"even", false, true, false, 2},
                                       {"loud", false, false, false, 7}};
  // Connected first (the 1-bar home before the 4-bar loud; twin is connected through its other
  // access point), then bars, then the lower-cased name; equal bars keep the first one's security.
  const std::vector<WifiNetwork> want = {{"twin", true, false, true, 3},    home,
                                         {"loud", false, false, false, 4},  {"alpha", false, false, false, 3},
                                         {"Beta", true, false, false, 3},   {"beta2", false, false, false, 3},
                                         {" lead", false, false, false, 2}, {"even", true, true, false, 2}};
  EXPECT_EQ(merge_and_sort(in), want);
}

TEST_F(WifiTest, TheListMarksSecurityKnownAndConnected) {
  // Open and OWE networks count as not secured, while an unreported type counts as secured. Home
  // is marked connected because its name equals the SSID of the internet profile, and it is not
  // known because it has no saved profile.
  wifi::set_networks({net("Home", 3, kPsk), net("Cafe", 2, kOpen),
                      net("Owe", 2, NetworkAuthenticationType::owe), net("Odd", 1, std::nullopt)});
  wifi::set_known_profiles({"Cafe"});
  radios::set_internet_profile(profile("Home", true, "Home", 3));
  EXPECT_EQ(
      dump_json(list()),
      R"J({"status":"ok","nets":[{"ssid":"Home","bars":3,"secure":true,"known":true,"connected":true},)J"
      R"J({"ssid":"Cafe","bars":2,"secure":false,"known":true,"connected":false},)J"
      R"J({"ssid":"Owe","bars":2,"secure":false,"known":false,"connected":false},)J"
      R"J({"ssid":"Odd","bars":1,"secure":true,"known":false,"connected":false}]})J");
}

TEST_F(WifiTest, EachStatusOfTheList) {
  // The scans field is how many scans the adapter must have seen, which shows whether a status was
  // reached before or after scanning.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool scan;
    const char* status;
    std::size_t scans;
  };
  // A radio that is off stops the list before the scan, but a missing radio does not. "denied" has
  // two sources: refused access, with no scan made, and a refused scan. The last two cases share
  // the same failing scan result and differ only in whether a scan is asked for.
  const Case cases[] = {
      {"no adapter", [] { wifi::set_adapter(false); }, false, "none", 0},
      {"access denied", [] { wifi::set_wifi_access(platform::WifiAccessStatus::denied_by_user); }, false,
       "denied", 0},
      {"radio off", [] { radios::switch_radio(platform::RadioKind::wifi, false); }, true, "off", 0},
      {"no radio", [] { radios::remove_radio(platform::RadioKind::wifi); }, true, "ok", 1},
      {"scan refused", [] { wifi::set_scan_result(platform::kE_ACCESSDENIED); }, true, "denied", 1},
      {"scan fails", [] { wifi::set_scan_result(platform::kE_FAIL); }, true, "error", 1},
      {"the last report, no scan", [] { wifi::set_scan_result(platform::kE_FAIL); }, false, "ok", 0},
  };
  for (const auto& c : cases) {
    // Everything is rebuilt for each case to the state that would answer "ok", and arrange then
    // breaks one thing. Running arrange earlier would let the set-up undo it.
    wifi::reset_wifi();
    wifi::set_adapter(true);
    wifi::set_networks({net("Home", 3, kPsk)});
    radios::reset_radios();
    radios::add_radio(radio("Wi-Fi", platform::RadioKind::wifi));
    c.arrange();
    const Json l = list(c.scan);
    EXPECT_EQ(l["status"], c.status) << c.what;
    // The one network is on the air in all cases, so an empty list comes from the status and not
    // from a lack of networks.
    EXPECT_EQ(l["nets"].size(), std::string(c.status) == "ok" ? 1u : 0u) << c.what;
    EXPECT_EQ(wifi::scans(), c.scans) << c.what;
  }
}

TEST_F(WifiTest, JoiningAnswersPasswordThenOkAndTheStateFollows) {
  wifi::set_networks({net("Home", 3, kPsk, "hunter22"), net("Cafe", 2, kOpen)});
  // Starting on a cable makes the change visible: the state below must name Home instead of
  // Ethernet.
  radios::set_internet_profile(profile("Ethernet"));
  // A missing password and a wrong one get the same answer, so the caller can ask for it again in
  // both cases.
  EXPECT_EQ(json_of(call("wifi_connect", {{"ssid", "Home"}})), "password");
  EXPECT_EQ(json_of(call("wifi_connect", {{"ssid", "Home"}, {"password", "wrong"}})), "password");
  EXPECT_EQ(json_of(call("wifi_connect", {{"ssid", "Home"}, {"password", "hunter22"}})), "ok");
  // The join is not reported to the state separately; quick_state reads the new connection from
  // the machine.
  const Json state = json_of(call("quick_state"));
  EXPECT_EQ(state["wifi_text"], "Home");
  EXPECT_EQ(state["net"], (Json{{"name", "Home"}, {"wifi", true}, {"bars", 3}}));
  // Home is the first entry because it is now the connected one, and the join has also saved it as
  // known.
  EXPECT_EQ(list()["nets"][0]["known"], true);
  // A known network needs no password again; an empty password is none.
  EXPECT_EQ(json_of(call("wifi_connect", {{"ssid", "Home"}, {"password", ""}})), "ok");
  EXPECT_EQ(json_of(call("wifi_connect", {{"ssid", "Cafe"}, {"password", nullptr}})), "ok");
}

TEST_F(WifiTest, JoinsOfNetworksNotInTheReport) {
  wifi::set_networks({net("Home", 3, kOpen), net("Away", 3, kOpen)});
  // Away is still in the adapter's networks but cannot be reached, and its join gets the same
  // answer as a name that is not found.
  wifi::set_out_of_range("Away", true);
  // Names are matched with their case, so "home" does not find "Home".
  EXPECT_EQ(json_of(call("wifi_connect", {{"ssid", "home"}})), "gone");
  EXPECT_EQ(json_of(call("wifi_connect", {{"ssid", "Away"}})), "gone");
  // With no adapter there is no report to search, and the answer is "failed" rather than "gone".
  wifi::set_adapter(false);
  EXPECT_EQ(json_of(call("wifi_connect", {{"ssid", "Home"}})), "failed");
}

TEST_F(WifiTest, OfTwoEqualMatchesTheLastListedIsJoined) {
  // The different passwords reveal which entry was joined. The third is last in the list but has
  // fewer bars, so bars decide first and the position settles the tie between the other two.
  wifi::set_networks(
      {net("Twin", 2, kPsk, "first"), net("Twin", 2, kPsk, "second"), net("Twin", 1, kPsk, "third")});
  EXPECT_EQ(json_of(call("wifi_connect", {{"ssid", "Twin"}, {"password", "first"}})), "password");
  EXPECT_EQ(json_of(call("wifi_connect", {{"ssid", "Twin"}, {"password", "second"}})), "ok");
}

TEST_F(WifiTest, AHungScanAndAHungJoinAnswerAtTheirBounds) {
  // The first bound is for the scan and the second for the join; both are short so that the two
  // hangs cost well under a second.
  set_wifi_bounds(std::chrono::milliseconds(200), std::chrono::milliseconds(200));
  wifi::set_networks({net("Home", 3, kOpen)});
  // The result itself is a success; the second argument makes the scan hang, so the error can come
  // only from the bound.
  wifi::set_scan_result(platform::kS_OK, true);
  EXPECT_EQ(list(true)["status"], "error");
  wifi::hang_joins(true);
  EXPECT_EQ(json_of(call("wifi_connect", {{"ssid", "Home"}})), "failed");
  // After two abandoned operations the list still answers from the last report, so neither of them
  // blocks later requests.
  EXPECT_EQ(list(false)["status"], "ok");
}

}  // namespace
}  // namespace velmoth::test
