#include "services/local_usage.hpp"

#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "services_fixture.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;

std::string stamp(std::int64_t secs) {
  return date::format("%FT%TZ", date::sys_seconds{std::chrono::seconds(secs)});
}

std::string claude_line(std::int64_t secs, const std::string& model, const std::string& id, int in, int out) {
  return R"({"type":"assistant","timestamp":")" + stamp(secs) + R"(","message":{"id":")" + id +
         R"(","model":")" + model + R"(","usage":{"input_tokens":)" + std::to_string(in) +
         R"(,"output_tokens":)" + std::to_string(out) + "}}}\n";
}
std::string codex_line(std::int64_t secs, const std::string& model) {
  return R"({"timestamp":")" + stamp(secs) + R"(","type":"turn_context","payload":{"model":")" + model +
         "\"}}\n";
}

TEST(ModelNames, ShortenClaudeIds) {
  const struct {
    const char* id;
    const char* shown;
  } cases[] = {
      {"claude-opus-4-1-20250805", "Opus 4.1"},        {"claude-sonnet-4-20250514", "Sonnet 4"},
      {"claude-3-5-haiku-20241022", "3 5.haiku"},      {"claude-haiku", "Haiku"},
      {"claude-20250805", "claude-20250805"},          {"gpt-5-codex", "gpt-5-codex"},
      {"claude-opus-4-1-2025080", "Opus 4.1.2025080"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_model_name(c.id), c.shown) << c.id;
}

TEST(ModelSummary, NamesTheMostUsedModelWithItsRoundedShare) {
  EXPECT_EQ(model_summary({}, "today"), "");
  EXPECT_EQ(model_summary({{"claude-opus-4-1-20250805", 8}, {"claude-sonnet-4-20250514", 2}}, "this week"),
            "Mostly Opus 4.1 this week, 80%");
  EXPECT_EQ(model_summary({{"b", 7}, {"a", 1}}, "today"), "Mostly b today, 88%");
  EXPECT_EQ(model_summary({{"b", 1}, {"a", 1}}, "today"), "Mostly a today, 50%");
  EXPECT_EQ(model_summary({{"x", 1}, {"y", 1}, {"z", 1}, {"w", 3}, {"v", 2}}, "today"),
            "Mostly w today, 38%");
}

TEST(ModelCountsTest, CountsOnlyTheLinesThatQualify) {
  const std::int64_t now = 1'797'249'600;
  const ScanPeriod period{now - 604'800, now - 3600};
  ModelCounts counts;
  std::string text =
      claude_line(now, "claude-opus-4-1-20250805", "m1", 10, 5) +              // today
      claude_line(now, "claude-opus-4-1-20250805", "m1", 10, 5) +              // streamed again
      claude_line(now - 7200, "claude-opus-4-1-20250805", "m2", 1000, 1000) +  // earlier this week
      claude_line(now - 700'000, "claude-opus-4-1-20250805", "m3", 1, 1) +     // before the week
      claude_line(now, "", "m4", 1, 1) + claude_line(now, "<synthetic>", "m5", 1, 1) +
      R"({"type":"user","timestamp":")" + stamp(now) +
      R"(","message":{"model":"x"}})"
      "\n" +
      R"({"type":"assistant","timestamp":"bad","message":{"model":"x"}})"
      "\n" +
      R"({"type":"assistant","timestamp":")" + stamp(now) +
      R"(","message":{"model":"y","usage":{"input_tokens":-4,"output_tokens":3}}})"
      "\n" +
      "not json \"type\":\"assistant\"\n";
  count_log_lines(Agent::claude, text, period, counts);
  EXPECT_EQ(counts.week, (std::map<std::string, std::uint64_t>{{"claude-opus-4-1-20250805", 2}, {"y", 1}}));
  EXPECT_EQ(counts.today, (std::map<std::string, std::uint64_t>{{"claude-opus-4-1-20250805", 1}, {"y", 1}}));
  EXPECT_EQ(counts.tokens_today, 18u);
  EXPECT_EQ(counts.sessions_today, 1u);
  // The ids are shared by every log of a scan.
  count_log_lines(Agent::claude, claude_line(now, "claude-opus-4-1-20250805", "m1", 10, 5), period, counts);
  EXPECT_EQ(counts.tokens_today, 18u);
  EXPECT_EQ(counts.sessions_today, 1u);
}

class LocalUsageTest : public test::ServicesTest {
 protected:
  void SetUp() override { model_use_cache().put(false, false, {}, std::chrono::steady_clock::time_point{}); }
  std::string codex_day(std::int64_t secs) {
    const auto local = date::current_zone()->to_local(date::sys_seconds{std::chrono::seconds(secs)});
    return date::format("%Y/%m/%d", date::floor<date::days>(local));
  }
};

TEST_F(LocalUsageTest, ScansTheAgentsLogsOfThisWeek) {
  const std::int64_t now = test::wall_secs();
  std::string a;
  for (int i = 0; i < 7; ++i)
    a += claude_line(now - 2 * 86'400, "claude-opus-4-1-20250805", "w" + std::to_string(i), 1, 1);
  for (int i = 0; i < 3; ++i)
    a += claude_line(now, "claude-opus-4-1-20250805", "s", 100, 20);  // one streamed reply
  a += claude_line(now, "claude-sonnet-4-20250514", "t1", 1, 2) +
       claude_line(now, "claude-sonnet-4-20250514", "t2", 3, 4);
  put("home/.claude/projects/p1/a.jsonl", a);
  put("home/.claude/projects/p1/notes.txt", claude_line(now, "x", "n", 1, 1));
  // Written eight days ago: never read, whatever its lines say.
  put_aged("home/.claude/projects/p2/old.jsonl", claude_line(now, "old-model", "o", 5000, 5000), 8 * 24h);
  put("home/.codex/sessions/" + codex_day(now) + "/rollout-1.jsonl",
      codex_line(now, "gpt-5-codex") + codex_line(now, "gpt-5-codex") + codex_line(now, "o3"));
  const Json answer = ai_models_answer(true, true);
  EXPECT_EQ(answer, Json::parse(R"([
    {"service":"Claude","week":"Mostly Opus 4.1 this week, 80%","today":"Mostly Sonnet 4 today, 67%",
     "tokens_today":130,"sessions_today":1},
    {"service":"Codex","week":"Mostly gpt-5-codex this week, 67%","today":"Mostly gpt-5-codex today, 67%",
     "tokens_today":0,"sessions_today":1}])"));
}

TEST_F(LocalUsageTest, AnEntryForEachSwitchThatIsOnEvenWithoutLogs) {
  EXPECT_EQ(ai_models_answer(false, false), Json::array());
  EXPECT_EQ(ai_models_answer(true, false), Json::parse(R"([{"service":"Claude","week":"","today":"",
    "tokens_today":0,"sessions_today":0}])"));
}

TEST_F(LocalUsageTest, OnlyTheLastMebibyteOfALogIsRead) {
  const std::int64_t now = test::wall_secs();
  const std::string filler = std::string(1000, 'x') + "\n";
  std::string text = claude_line(now, "early-model", "e", 1, 1);
  while (text.size() < 2 * 1'048'576) text += filler;
  // The last mebibyte begins inside this line: it is dropped up to its line feed.
  const std::string cut = claude_line(now, "cut-model", "c", 1, 1);
  std::string tail = claude_line(now, "late-model", "l", 1, 1);
  while (tail.size() + filler.size() < 1'048'576 - cut.size() / 2) tail += filler;
  tail += std::string(1'048'576 - cut.size() / 2 - tail.size() - 1, 'y') + "\n";
  put("home/.claude/projects/p/a.jsonl", text + cut + tail);
  EXPECT_EQ(local_usage_scan(true, false).at(0).week, "Mostly late-model this week, 100%");
}

TEST_F(LocalUsageTest, AnAnswerIsKeptForTenMinutesPerPairOfSwitches) {
  const std::int64_t now = test::wall_secs();
  put("home/.claude/projects/p/a.jsonl", claude_line(now, "first", "1", 1, 1));
  const Json first = ai_models_answer(true, false);
  put("home/.claude/projects/p/a.jsonl", claude_line(now, "second", "2", 1, 1));
  std::filesystem::remove_all(machine.host("home/.claude"));
  EXPECT_EQ(ai_models_answer(true, false), first);
  EXPECT_EQ(ai_models_answer(true, true).at(0)["week"], "");  // other switches: a new scan
  ModelUseCache cache;
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  cache.put(true, false, {ModelUse{"Claude", "w", "", 0, 0}}, t0);
  EXPECT_TRUE(cache.get(true, false, t0 + 599s).has_value());
  EXPECT_FALSE(cache.get(true, false, t0 + 600s).has_value());
  EXPECT_FALSE(cache.get(true, true, t0 + 1s).has_value());
}

}  // namespace
}  // namespace velmoth
