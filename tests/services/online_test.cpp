// The GitHub line and build messages, and the provider cards, read from local HTTPS servers that
// stand in for GitHub, DeepSeek, xAI and Google, with a fake GitHub CLI for the token.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/text.hpp"
#include "services/ai_commands.hpp"
#include "services/connections.hpp"
#include "services/github.hpp"
#include "services/provider_usage.hpp"
#include "services/service_servers.hpp"
#include "support/command_fixture.hpp"

namespace velmoth {
namespace {

class Online : public test::CommandTest {
 protected:
  test::ServiceServers servers;

  Online() {
    std::filesystem::create_directories(machine.host("home"));
    platform::set_env("USERPROFILE", machine.host("home"));
    platform::init_environment();
    change_handlers([](CommandHandlers& h) { install_ai_commands(h); });
    test::fake_gh(machine, "tok-1\n");
    forget_github_token();
  }
  void turn_on(const std::string& id) {
    ASSERT_EQ(test::json_of(call("connect_set", {{"id", id}, {"on", true}})), Json(nullptr)) << id;
  }
  void save_key(const std::string& id, const std::string& key) {
    ASSERT_EQ(test::json_of(call("connect_key", {{"id", id}, {"key", key}})), Json(nullptr)) << id;
  }
  static std::string notifications(int unread, int read) {
    Json page = Json::array();
    for (int i = 0; i < unread; ++i) page.push_back(i % 2 ? Json::object() : Json{{"unread", true}});
    for (int i = 0; i < read; ++i) page.push_back({{"unread", false}});
    return dump_json(page);
  }
  std::string cards() { return dump_json(test::json_of(call("ai_usage_more"))); }
};

TEST_F(Online, GithubInbox) {
  EXPECT_EQ(test::json_of(call("gh_inbox")), Json(nullptr));  // github is off
  turn_on("github");
  const struct {
    int status;
    std::string page;
    const char* want;
  } cases[] = {
      {200, notifications(50, 0), R"({"unread":50,"more":true,"reviews":3,"note":""})"},
      {200, notifications(49, 1), R"({"unread":49,"more":false,"reviews":3,"note":""})"},
      {200, "{}", R"({"unread":0,"more":false,"reviews":3,"note":""})"},
      {401, "[]", R"({"unread":0,"more":false,"reviews":3,"note":"GitHub answered 401"})"},
      {200, "not json", R"({"unread":0,"more":false,"reviews":3,"note":"Unexpected answer from GitHub"})"},
  };
  servers.github.on("/search/issues", 200, R"({"total_count":3,"items":[]})");
  for (const auto& c : cases) {
    servers.github.on("/notifications", c.status, c.page);
    EXPECT_EQ(dump_json(test::json_of(call("gh_inbox"))), c.want) << c.page.substr(0, 40);
  }
  const auto seen = servers.github.log();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].line, "GET /notifications?per_page=50");
  EXPECT_EQ(seen[0].authorization, "Bearer tok-1");
  EXPECT_EQ(seen[1].line, "GET /search/issues?q=is:open+is:pr+review-requested:@me&per_page=1");

  test::fake_gh(machine, "", 1);  // signed out
  EXPECT_EQ(
      dump_json(test::json_of(call("gh_inbox"))),
      R"({"unread":0,"more":false,"reviews":0,"note":"Not signed in to the GitHub CLI: run gh auth login once"})");
}

TEST_F(Online, CliOutputGivesOneWordOrNoToken) {
  EXPECT_EQ(token_from_output("  gho_abc \r\n"), "gho_abc");
  EXPECT_EQ(token_from_output("gho abc\n"), std::nullopt);
  EXPECT_EQ(token_from_output(" \n"), std::nullopt);
  EXPECT_EQ(token_from_output("gho_\xff"), std::nullopt);
}

TEST_F(Online, BuildsAreFollowedUntilTheyFinish) {
  turn_on("github");
  servers.github.on("/user/repos", 200, R"([{"full_name":"ana/app"},{"full_name":"ana/site"},{"name":"x"}])");
  servers.github.on("/repos/ana/app/actions/runs", 200, R"({"workflow_runs":[{"id":7}]})");
  servers.github.on("/repos/ana/site/actions/runs", 200, R"({"workflow_runs":[]})");
  const auto actions = [&](Json prev) {
    return dump_json(test::json_of(call("gh_actions", {{"prev", prev}})));
  };
  EXPECT_EQ(actions(Json::array()), R"({"running":[{"repo":"ana/app","id":7}],"done":[]})");

  // Run 7 has finished; run 5 of the site (given as a pair) failed; a queued one stays followed.
  servers.github.on("/repos/ana/app/actions/runs", 200, R"({"workflow_runs":[]})");
  servers.github.on("/repos/ana/app/actions/runs/7", 200, R"({"status":"completed","conclusion":"success"})");
  servers.github.on("/repos/ana/site/actions/runs/5", 200,
                    R"({"status":"completed","conclusion":"failure"})");
  servers.github.on("/repos/ana/site/actions/runs/6", 200, R"({"status":"queued"})");
  servers.github.clear_log();
  EXPECT_EQ(actions(Json::array({{{"repo", "ana/app"}, {"id", 7}, {"name", "extra"}},
                                 Json::array({"ana/site", 5}),
                                 {{"repo", "ana/site"}, {"id", 6}},
                                 {{"repo", "a/../../user"}, {"id", 1}}})),
            R"({"running":[{"repo":"ana/site","id":6}],"done":[{"repo":"ana/app","id":7,"passed":true},)"
            R"({"repo":"ana/site","id":5,"passed":false}]})");
  for (const auto& line : servers.github.lines()) EXPECT_EQ(line.find(".."), std::string::npos) << line;
  EXPECT_EQ(test::gh_runs(machine), 1u);  // the second call used the cached token

  EXPECT_NE(test::error_of(call("gh_actions", {{"prev", Json::array({{{"repo", "ana/app"}}})}})).find("prev"),
            std::string::npos);
  servers.github.on("/user/repos", 500, "");
  EXPECT_EQ(actions(Json::array()), "null");
}

TEST_F(Online, EveryProviderCard) {
  EXPECT_EQ(cards(), "[]");
  for (const char* id : {"copilot", "gemini"}) turn_on(id);
  save_key("deepseek", "sk-deep-0123456789");
  save_key("xai", "xai-mgmt-0123456789");
  // Saved without the reading a pasted key starts: the spend cards stay unread here.
  ASSERT_TRUE(save_service_key("anthropic", "sk-ant-admin01-0123456789"));
  ASSERT_TRUE(save_service_key("openai", "sk-admin-0123456789"));

  servers.github.on("/user", 200, R"({"login":"ana"})");
  servers.github.on("/users/ana/settings/billing/premium_request/usage", 200,
                    R"({"usageItems":[{"grossQuantity":40.2,"netAmount":0},{"grossQuantity":1.8},"x"]})");
  test::write_host(machine.host("home/.gemini/settings.json"),
                   R"({"security":{"auth":{"selectedType":"oauth-personal"}}})");
  test::write_host(machine.host("home/.gemini/oauth_creds.json"),
                   R"({"access_token":"g-1","expiry_date":1.5})");
  servers.google.on("/v1internal:loadCodeAssist", 200, R"({"cloudaicompanionProject":"p-1"})");
  servers.google.on(
      "/v1internal:retrieveUserQuota", 200,
      R"({"buckets":[{"modelId":"gemini-2.5-flash-lite","remainingFraction":0.75,"resetTime":"R"},)"
      R"({"modelId":"gemini-2.5-flash-lite","remainingFraction":0.5,"resetTime":"S"},)"
      R"({"modelId":"gemini-2.5-pro","remainingFraction":1.2},{"modelId":""}]})");
  servers.deepseek.on("/user/balance", 200,
                      R"({"is_available":true,"balance_infos":[{"currency":"CNY","total_balance":"88"},)"
                      R"({"currency":"USD","total_balance":"12.34"}]})");
  servers.xai.on("/auth/management-keys/validation", 200, R"({"scope":"SCOPE_TEAM","scopeId":"team-1"})");
  servers.xai.on("/v1/billing/teams/team-1/prepaid/balance", 200, R"({"total":{"val":"-1250"}})");

  EXPECT_EQ(
      cards(),
      R"([{"service":"Copilot","limits":[],"note":"Premium requests this month","value":"42 requests","stale":false},)"
      R"({"service":"Gemini","limits":[{"label":"2.5 Flash Lite","percent":50.0,"resets":"S"},)"
      R"({"label":"2.5 Pro","percent":0.0,"resets":""}],"note":"","value":"","stale":false},)"
      R"({"service":"DeepSeek","limits":[],"note":"Balance","value":"12.34 USD","stale":false},)"
      R"({"service":"xAI","limits":[],"note":"Prepaid credit","value":"12.50 USD","stale":false},)"
      R"({"service":"Anthropic API","limits":[],"note":"No reading yet","value":"","stale":false},)"
      R"({"service":"OpenAI API","limits":[],"note":"No reading yet","value":"","stale":false}])");
  const auto google = servers.google.log();
  ASSERT_EQ(google.size(), 2u);
  EXPECT_EQ(google[0].authorization, "Bearer g-1");
  EXPECT_EQ(
      google[0].body,
      R"({"metadata":{"ideType":"IDE_UNSPECIFIED","platform":"PLATFORM_UNSPECIFIED","pluginType":"GEMINI"}})");
  EXPECT_EQ(google[1].body, R"({"project":"p-1"})");
  EXPECT_EQ(servers.deepseek.log()[0].authorization, "Bearer sk-deep-0123456789");
  EXPECT_EQ(provider_status("xai"), (ProviderStatus{"connected", ""}));
}

TEST_F(Online, ARefusedKeyShowsInTheCardTheListAndTheNotices) {
  save_key("deepseek", "sk-deep-0123456789");
  servers.deepseek.on("/user/balance", 401, "{}");
  EXPECT_EQ(
      cards(),
      R"([{"service":"DeepSeek","limits":[],"note":"DeepSeek answered 401","value":"","stale":false}])");
  Json row;
  const Json list = test::json_of(call("connect_list"));
  for (const auto& r : list["services"])
    if (r["id"] == "deepseek") row = r;
  EXPECT_EQ(dump_json(row["status"]), R"({"state":"error","text":"DeepSeek answered 401"})");
  const Json notices = test::json_of(
      call("ai_status",
           {{"items",
             Json::array({{{"service", "DeepSeek"}, {"note", "DeepSeek answered 401"}, {"ok", false}}})}}));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0]["code"], "ai:deepseek");
  EXPECT_EQ(notices[0]["line"], "DeepSeek refused the key. Paste it again.");

  // A new key clears what the old one left.
  save_key("deepseek", "sk-deep-new-0123456789");
  EXPECT_EQ(provider_status("deepseek"), std::nullopt);
}

TEST_F(Online, PathPartsFromAServerStayOneSegment) {
  save_key("xai", "xai-mgmt-0123456789");
  servers.xai.on("/auth/management-keys/validation", 200, R"({"teamId":"t/1?x=2"})");
  (void)cards();
  const auto lines = servers.xai.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "GET /v1/billing/teams/t%2F1%3Fx%3D2/prepaid/balance");

  turn_on("copilot");
  servers.github.on("/user", 200, R"({"login":".."})");
  EXPECT_NE(cards().find("No personal Copilot usage found"), std::string::npos);
  EXPECT_EQ(servers.github.lines().back(), "GET /users/%2E%2E/settings/billing/premium_request/usage");
}

TEST_F(Online, GeminiNotes) {
  turn_on("gemini");
  const auto note = [&] { return test::json_of(call("ai_usage_more"))[0]["note"].get<std::string>(); };
  EXPECT_EQ(note(), "Preview: not signed in to the Gemini CLI");
  test::write_host(machine.host("home/.gemini/settings.json"), R"({"selectedAuthType":"vertex-ai"})");
  EXPECT_EQ(note(), "Preview: the Gemini CLI signs in with vertex-ai, which has no quota to read");
  test::write_host(machine.host("home/.gemini/settings.json"), "{}");
  test::write_host(machine.host("home/.gemini/oauth_creds.json"), R"({"access_token":"g","expiry_date":-1})");
  EXPECT_EQ(note(), "Sign-in expired: open the Gemini CLI once to refresh it");
  test::write_host(machine.host("home/.gemini/oauth_creds.json"), R"({"access_token":"g"})");
  servers.google.on("/v1internal:loadCodeAssist", 403, "{}");
  EXPECT_EQ(note(), "Google answered 403");
  EXPECT_EQ(provider_status("gemini"), (ProviderStatus{"error", "Google answered 403"}));
  servers.google.on("/v1internal:loadCodeAssist", 200, "{}");
  EXPECT_EQ(note(), "Preview: Google gave no quota project");
  EXPECT_EQ(provider_status("gemini"), (ProviderStatus{"pending", "Preview: Google gave no quota project"}));
  EXPECT_EQ(gemini_model_label("gemini-gemini--2.5-flash-lite-"), "2.5 Flash Lite");
}

}  // namespace
}  // namespace velmoth
