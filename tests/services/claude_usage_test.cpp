/*
 * Checks how Claude's usage card is built and when the usage thread sends it. The card comes from
 * the status line's claude-usage.json in the data folder or from the Claude app's
 * plan-usage-history.json, whichever has the newer reading, with the status line winning a tie.
 * The fixture tests write those files and compare the finished card, and the command tests add the
 * switches in ai.json. The watch tests use no files: they step a ClaudeUsageWatch by hand against
 * outlets that fake the clock, the file stamp, the switch and the card.
 */
#include "services/claude_usage.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "services/ai_commands.hpp"
#include "services_fixture.hpp"
#include "support/command_fixture.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;

class ClaudeUsageTest : public test::ServicesTest {
 protected:
  void status(const std::string& json) { put(data_rel("claude-usage.json"), json); }
  // The file name is the same for the plain and the packaged app; only the folder, given relative
  // to the test's root, differs.
  void history(const std::string& where, const std::string& json) {
    put(where + "/plan-usage-history.json", json);
  }
  // The window values are passed as raw JSON, so a case can put a text where a number belongs. The
  // time is in milliseconds.
  static std::string sample(std::int64_t t, const std::string& u) {
    return R"({"t":)" + std::to_string(t) + R"(,"u":)" + u + "}";
  }
  // A comma goes before each element but the first, so an empty list gives a valid {"samples":[]}.
  static std::string samples(const std::vector<std::string>& list) {
    std::string s = R"({"samples":[)";
    for (std::size_t i = 0; i < list.size(); ++i) s += (i ? "," : "") + list[i];
    return s + "]}";
  }
};

TEST_F(ClaudeUsageTest, WithoutEitherFileTheCardSaysWhenAReadingComes) {
  EXPECT_EQ(
      usage_card_json(claude_plan_usage()),
      R"({"service":"Claude","limits":[],"note":"No reading yet: it comes with Claude Code's next reply",)"
      R"("value":"","stale":false})");
}

// A reset time in the past, or none, clears the window to 0 percent with no reset. A percentage
// that is no number becomes 0 but keeps its reset, and a window that is no object is dropped. The
// 130 passes through uncapped here, while the app's history caps it at 100.
TEST_F(ClaudeUsageTest, TheStatusLineFileGivesItsWindowsAsWritten) {
  const auto later = std::to_string(test::wall_secs() + 3600);
  const auto past = std::to_string(test::wall_secs() - 10);
  const struct {
    std::string file;
    std::string limits;  // the card's limits
    std::string tail;    // what follows "stale"
  } cases[] = {
      {R"({"time":5,"cost_usd":1.25,"five_hour":{"used_percentage":130,"resets_at":)" + later + "}}",
       R"([{"label":"5 hours","percent":130.0,"resets":")" + later + R"("}])", R"(,"cost_usd":1.25})"},
      {R"({"time":5,"five_hour":{"used_percentage":40,"resets_at":)" + past + "}}",
       R"([{"label":"5 hours","percent":0.0,"resets":""}])", "}"},
      {R"({"time":5,"five_hour":{"used_percentage":40}})",
       R"([{"label":"5 hours","percent":0.0,"resets":""}])", "}"},
      {R"({"time":5,"cost_usd":2,"seven_day":{"used_percentage":"x","resets_at":)" + later + "}}",
       R"([{"label":"Week","percent":0.0,"resets":")" + later + R"("}])", R"(,"cost_usd":2.0})"},
      {R"({"time":5,"five_hour":7,"seven_day":null})", "[]", "}"},
  };
  for (const auto& c : cases) {
    status(c.file);
    EXPECT_EQ(usage_card_json(claude_plan_usage()), R"({"service":"Claude","limits":)" + c.limits +
                                                        R"(,"note":"","value":"","as_of":5,"stale":false)" +
                                                        c.tail)
        << c.file;
  }
  // A time written as text is not taken as a time, so the card carries none.
  status(R"({"time":"5","five_hour":{"used_percentage":1,"resets_at":)" + later + "}}");
  EXPECT_FALSE(claude_plan_usage().as_of.has_value());
}

TEST_F(ClaudeUsageTest, TheAppsHistoryWinsWhenItIsNewer) {
  const auto now = test::wall_ms();
  status(R"({"time":)" + std::to_string(now - 60'000) +
         R"(,"cost_usd":3,"five_hour":{"used_percentage":1,"resets_at":1}})");
  // The newest entry, 10 s old, holds no usable number and the bare 7 is no sample, so the reading
  // comes from the one 30 s old. That is newer than the status line's 60 s, and its 130 and -5 are
  // clamped to 100 and 0.
  history("AppData/Roaming/Claude", samples({sample(now - 120'000, R"({"fh":10,"sd":20})"),
                                             sample(now - 30'000, R"({"fh":130,"sd":-5})"),
                                             sample(now - 10'000, R"({"fh":"x"})"), "7"}));
  const UsageCard card = claude_plan_usage();
  EXPECT_EQ(card.source, "the Claude app");
  EXPECT_EQ(card.as_of, now - 30'000);
  // The card comes from one source as a whole: the cost in the older status line file is not mixed
  // in.
  EXPECT_FALSE(card.cost_usd.has_value());
  ASSERT_EQ(card.limits.size(), 2u);
  EXPECT_EQ(card.limits[0].percent, 100);
  EXPECT_EQ(card.limits[1].percent, 0);
  // The samples hold no reset times, so the windows carry an empty one.
  EXPECT_EQ(card.limits[1].resets, "");

  // The same time as the status line: the status line wins.
  status(R"({"time":)" + std::to_string(now - 30'000) +
         R"(,"five_hour":{"used_percentage":1,"resets_at":1}})");
  EXPECT_FALSE(claude_plan_usage().source.has_value());
}

// A sample counts for a window only while it is younger than that window: six hours is too old for
// the five-hour one, a day is fine for the week. A sample 200 s ahead keeps its own time, while
// one 600 s ahead is pulled back to now and then ties with the sample stamped now.
TEST_F(ClaudeUsageTest, HistorySamplesCountByTheirWindowsAge) {
  const std::int64_t now = 1'797'249'600'000;
  const struct {
    std::string text;
    std::vector<std::pair<std::string, double>> want;
    std::int64_t time;
  } cases[] = {
      // The five-hour sample is too old; yesterday's weekly sample is not.
      {samples({sample(now - 6 * 3'600'000, R"({"fh":50})"), sample(now - 86'400'000, R"({"sd":33})")}),
       {{"Week", 33}},
       now - 86'400'000},
      // Ten minutes ahead counts as now; equal times take the later sample.
      {samples({sample(now + 600'000, R"({"fh":10})"), sample(now, R"({"fh":11})")}), {{"5 hours", 11}}, now},
      {samples({sample(now - 1, R"({"fh":10})"), sample(now + 200'000, R"({"fh":12})")}),
       {{"5 hours", 12}},
       now + 200'000},
      {samples({}), {}, 0},
      {R"({"samples":{}})", {}, 0},
      {"[1]", {}, 0},
  };
  for (const auto& c : cases) {
    const auto r = read_claude_history(c.text, now);
    // An empty list of wanted windows stands for no reading, so the loop goes on before r is used.
    ASSERT_EQ(r.has_value(), !c.want.empty()) << c.text;
    if (!r) continue;
    EXPECT_EQ(r->time_ms, c.time) << c.text;
    ASSERT_EQ(r->limits.size(), c.want.size()) << c.text;
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(r->limits[i].label, c.want[i].first);
      EXPECT_EQ(r->limits[i].percent, c.want[i].second);
    }
  }
}

TEST_F(ClaudeUsageTest, ThePackagedAppsHistoryIsFoundAndAnOversizedOneIsNot) {
  const auto now = test::wall_ms();
  const std::string text = samples({sample(now - 1000, R"({"fh":25})")});
  history("AppData/Local/Packages/Claude_abc/LocalCache/Roaming/Claude", text);
  // This sample is newer than Claude's, so the 25 below shows that the package folder's name
  // decides, not the age.
  history("AppData/Local/Packages/Other_abc/LocalCache/Roaming/Claude",
          samples({sample(now, R"({"fh":99})")}));
  EXPECT_EQ(claude_plan_usage().limits.at(0).percent, 25);
  std::string big = text;
  // The spaces go in before the closing brace, where JSON allows them. The text stays valid and is
  // one byte over the limit, so its size alone is what gets it refused.
  big.insert(big.size() - 1, std::string(kMaxClaudeHistoryBytes + 1 - big.size(), ' '));
  ASSERT_EQ(big.size(), kMaxClaudeHistoryBytes + 1);
  history("AppData/Local/Packages/Claude_abc/LocalCache/Roaming/Claude", big);
  EXPECT_EQ(claude_plan_usage().note, "No reading yet: it comes with Claude Code's next reply");
}

class AiUsageCommandTest : public test::CommandTest {
 protected:
  AiUsageCommandTest() {
    change_handlers([](CommandHandlers& h) { install_ai_commands(h); });
  }
};

// ai.json is rewritten between the calls and the next answer follows it, so the switches are read
// on each call. The reset lies an hour ahead because a past one would clear the 40 percent.
TEST_F(AiUsageCommandTest, AnswersTheCardsOfTheSwitchesThatAreOn) {
  std::filesystem::create_directories(data(""));
  const auto resets = std::to_string(test::wall_secs() + 3600);
  std::ofstream(data("claude-usage.json"))
      << R"({"time":1797249600000,"session_id":"s","five_hour":{"used_percentage":40,"resets_at":)" << resets
      << "}}";
  EXPECT_EQ(test::json_of(call("ai_usage")), Json::array());
  std::ofstream(data("ai.json")) << R"({"claude":true})";
  EXPECT_EQ(dump_json(test::json_of(call("ai_usage"))),
            R"([{"service":"Claude","limits":[{"label":"5 hours","percent":40.0,"resets":")" + resets +
                R"("}],"note":"","value":"","as_of":1797249600000,"stale":false}])");
  // Opening the stream again empties the file, and the temporary closes at the end of the
  // statement, so the new text is on disk before the command reads it.
  std::ofstream(data("ai.json")) << R"({"claude":false,"codex":true})";
  const Json codex = test::json_of(call("ai_usage"));
  ASSERT_EQ(codex.size(), 1u);
  EXPECT_EQ(codex[0]["service"], "Codex");
  // The terminal's card comes whatever the switch says.
  EXPECT_EQ(test::json_of(call("term_usage"))["limits"][0]["percent"], 40.0);
}

// The usage thread on a hand-moved clock: every wait returns at once, the file's stamp and the
// card are the test's.
struct Rig {
  // Moves only when the watch sleeps, so five minutes pass without any real waiting.
  std::int64_t clock_ms = 1'797'249'600'000;
  std::uint32_t idle = 0;
  bool claude = true;
  // Stands for the file's change mark; a test raises it to say that the file was rewritten.
  std::uint64_t stamp = 1;
  double percent = 40;
  int looks = 0, parks = 0;
  // Answers handed out one per call to take_refresh; once the queue is empty the answer is no.
  std::deque<bool> refresh;
  std::vector<Json> sent;

  // The callbacks hold a pointer to this Rig, so it has to outlive the watch and must not be
  // moved. The tests declare it before the watch for that reason.
  ClaudeUsageOutlets outlets() {
    ClaudeUsageOutlets o;
    o.emit = [this](const std::string& json) { sent.push_back(Json::parse(json)); };
    o.idle_ms = [this] { return idle; };
    o.load_settings = [this] { return AiSettings{claude, false}; };
    o.card = [this] {
      UsageCard c;
      c.service = "Claude";
      // The reset is 3600 s after the clock's start: 1797249600 + 3600 = 1797253200.
      c.limits = {{"5 hours", percent, "1797253200"}};
      // The card's time follows the clock, so two cards with the same percentage still differ in
      // as_of.
      c.as_of = clock_ms;
      return c;
    };
    o.stamp = [this] { return std::optional<std::uint64_t>(stamp); };
    o.sleep = [this](std::chrono::milliseconds d) { clock_ms += d.count(); };
    o.park = [this] {
      ++parks;
      claude = true;  // the user switches it back on while the thread is parked
    };
    o.take_refresh = [this] {
      if (refresh.empty()) return false;
      const bool r = refresh.front();
      refresh.pop_front();
      return r;
    };
    o.on_look = [this] { ++looks; };
    return o;
  }
};

TEST(ClaudeUsageWatchTest, ANewerTimeAloneIsHeldBackForFiveMinutes) {
  Rig rig;
  ClaudeUsageWatch watch(rig.outlets());
  watch.step();  // the file did not change: nothing worked out
  EXPECT_TRUE(rig.sent.empty());
  ++rig.stamp;
  watch.step();  // the first card is always sent
  ASSERT_EQ(rig.sent.size(), 1u);
  const auto first = rig.sent[0]["as_of"].get<std::int64_t>();
  // The status line rewrites only its time, every 5 s.
  while (rig.clock_ms - first < 300'000) {
    ++rig.stamp;
    watch.step();
    // Checked again after the step because the sleep inside it moves the clock; the step that
    // crosses the five minutes is the one allowed to send.
    if (rig.clock_ms - first < 300'000) {
      EXPECT_EQ(rig.sent.size(), 1u);
    }
  }
  EXPECT_EQ(rig.sent.size(), 2u);
  // A real change goes out at once.
  rig.percent = 55;
  // The stamp has to move along with the percentage, since an unchanged file is not worked out
  // again.
  ++rig.stamp;
  watch.step();
  ASSERT_EQ(rig.sent.size(), 3u);
  EXPECT_EQ(rig.sent[2]["limits"][0]["percent"], 55.0);
}

TEST(ClaudeUsageWatchTest, NothingIsSentWhileTheUserIsAwayAndTheCardComesWhenTheyReturn) {
  Rig rig;
  ClaudeUsageWatch watch(rig.outlets());
  ++rig.stamp;
  watch.step();
  ASSERT_EQ(rig.sent.size(), 1u);
  // More than three minutes without input counts as away. The change to 60 percent made meanwhile
  // is withheld, not lost.
  rig.idle = 200'000;
  rig.percent = 60;
  ++rig.stamp;
  watch.step();
  EXPECT_EQ(rig.sent.size(), 1u);
  rig.idle = 0;
  watch.step();  // the file is as it was, but the user came back
  ASSERT_EQ(rig.sent.size(), 2u);
  EXPECT_EQ(rig.sent[1]["limits"][0]["percent"], 60.0);
}

TEST(ClaudeUsageWatchTest, ParksWhileTheSwitchIsOffAndLooksNoMore) {
  Rig rig;
  rig.claude = false;
  ClaudeUsageWatch watch(rig.outlets());
  // The fake park turns the switch on again, so the same step goes on to its one look.
  watch.step();  // off at start: parks until the switch is on again
  EXPECT_EQ(rig.parks, 1);
  EXPECT_EQ(rig.looks, 1);
  // Switched off and told so: the next wait parks before any look.
  rig.claude = false;
  // A queued refresh is how the watch learns of a switch change during its wait; without it, the
  // watch looks first and does not park.
  rig.refresh = {true};
  const int looks = rig.looks;
  watch.step();
  EXPECT_EQ(rig.parks, 2);
  EXPECT_EQ(rig.looks, looks + 1);  // the one look after the switch came back on
  // Switched off by hand (no refresh): it keeps looking but works nothing out.
  rig.claude = false;
  ++rig.stamp;
  watch.step();
  EXPECT_EQ(rig.parks, 2);
  EXPECT_TRUE(rig.sent.empty());
}

}  // namespace
}  // namespace velmoth
