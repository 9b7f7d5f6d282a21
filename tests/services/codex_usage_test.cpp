/*
 * Checks how Codex usage is read, from single values up to the finished card. The first tests
 * cover the parts: times, window labels, the tool's answer, one session log line and the bounded
 * answer reader. The fixture tests then lay out session logs and a fake codex.exe, a shell script,
 * under the test's folders. A fresh reading from the logs is used without starting the tool;
 * otherwise the tool is asked, and if it is not there an old reading is shown as stale or a note
 * says why. The last tests read one log directly, with their own map of read positions.
 */
#include "services/codex_usage.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "platform/process.hpp"
#include "services_fixture.hpp"

namespace velmoth {
namespace {

using namespace std::chrono_literals;

// 2026-12-14T12:00:00Z
constexpr std::int64_t kNoon = 1797249600;

// The timestamp is put in as raw JSON: a text has to bring its own quotes, a number of seconds
// goes in bare.
std::string token_line(const std::string& timestamp, const std::string& limits) {
  return R"({"timestamp":)" + timestamp +
         R"(,"type":"event_msg","payload":{"type":"token_count","info":null,"rate_limits":)" + limits + "}}";
}
std::string window(double used, std::int64_t resets_at, int minutes) {
  return R"({"used_percent":)" + std::to_string(used) + R"(,"window_minutes":)" + std::to_string(minutes) +
         R"(,"resets_at":)" + std::to_string(resets_at) + "}";
}
// Builds a five-hour and a weekly window (10080 minutes) with the same reset, the second at half
// the use: both(40, t) gives 40 and 20 percent.
std::string both(double used, std::int64_t resets_at) {
  return R"({"primary":)" + window(used, resets_at, 300) + R"(,"secondary":)" +
         window(used / 2, resets_at, 10080) + "}";
}

// A text needs the T, in either case, and a zone; a fraction is cut off, but a dot without digits
// is refused. With the offset, 13:30+01:30 is 12:00Z. Numbers are cut towards zero and held at the
// largest 64-bit value, NaN gives 0, and a boolean is no number.
TEST(CodexTime, ReadsTextsAndNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    Json value;
    std::optional<std::int64_t> want;
  } cases[] = {
      {"2026-12-14T12:00:00Z", kNoon},
      {"2026-12-14T12:00:00.987654321Z", kNoon},
      {"2026-12-14T13:30:00+01:30", kNoon},
      {"2026-12-14t12:00:00z", kNoon},
      {"2026-12-14 12:00:00Z", std::nullopt},
      {"2026-12-14T12:00:00", std::nullopt},
      {"2026-12-14T12:00:00.Z", std::nullopt},
      {"soon", std::nullopt},
      {42, 42},
      {-7, -7},
      {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int64_t>::max()},
      {1.9, 1},
      {-1.9, -1},
      {1e30, std::numeric_limits<std::int64_t>::max()},
      {nan, 0},
      {true, std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(time_value_secs(&c.value), c.want) << c.value.dump();
  // A null pointer, as for an absent member, gives the same result as a JSON null.
  EXPECT_EQ(time_value_secs(nullptr), std::nullopt);
}

// The two label functions differ on purpose in the table: 240 minutes is "5 hours" in a session
// log but "4 hours" in the tool's answer. In the logs 9500 is near enough to a week, 20160 / 1440
// gives 14 days, and 90 rounds up to 2 hours. In the answer, lengths under an hour, negative ones
// and texts get the plain "Limit".
TEST(CodexLabels, NameEachWindowLength) {
  const struct {
    std::int64_t minutes;
    const char* session;
    Json answer_minutes;
    const char* answer;
  } cases[] = {
      {300, "5 hours", 300, "5 hours"},     {240, "5 hours", 240, "4 hours"},
      {1440, "24 hours", 1440, "24 hours"}, {10080, "Week", 10080, "Week"},
      {9500, "Week", 45, "Limit"},          {20160, "14 days", 59.5, "Limit"},
      {0, "Limit", -300, "Limit"},          {90, "2 hours", "300", "Limit"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codex_session_label(c.minutes), c.session) << c.minutes;
    Json result = {
        {"rateLimits", {{"primary", {{"windowDurationMins", c.answer_minutes}, {"usedPercent", 1}}}}}};
    EXPECT_EQ(app_server_windows(result).at(0).label, c.answer) << c.answer_minutes.dump();
  }
}

// The order is fixed, although the JSON names secondary first, and "other" is passed over. A
// percentage that is no number becomes 0 and its window stays.
TEST(CodexAnswer, TakesPrimaryThenSecondaryAsTheToolWritesThem) {
  const Json result = Json::parse(
      R"({"rateLimits":{"secondary":{"usedPercent":"x","resetsAt":"2026-12-20T00:00:00Z","windowDurationMins":10080},
          "primary":{"windowDurationMins":300,"usedPercent":12.5,"resetsAt":1797260000},"other":{}}})");
  const auto w = app_server_windows(result);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].label, "5 hours");
  EXPECT_EQ(w[0].percent, 12.5);
  EXPECT_EQ(w[0].resets, "1797260000");
  EXPECT_EQ(w[1].label, "Week");
  EXPECT_EQ(w[1].percent, 0);
  // The reset text is handed on as it came, unlike in session lines, where a date is turned into
  // seconds.
  EXPECT_EQ(w[1].resets, "2026-12-20T00:00:00Z");
  EXPECT_TRUE(app_server_windows(Json::parse(R"({"rateLimits":{"primary":5}})")).empty());
}

// A window without a length takes its place's default, so a bare primary is "5 hours". Percentages
// are clamped to 0 and 100, a reset can be given as a span (noon + 3600 = 1797253200), and a reset
// already past clears the window. A limit_id that names something other than codex drops the line,
// while one that is no text is ignored. A percentage written as text or an unreadable timestamp
// gives no reading.
TEST(CodexLine, ReadsTheWindowsOfATokenCountLine) {
  const std::int64_t now = kNoon * 1000;
  const std::string ts = R"("2026-12-14T12:00:00Z")";
  const struct {
    std::string line;
    std::vector<UsageLimit> want;  // empty: no reading
  } cases[] = {
      {token_line(ts, both(40, kNoon + 3600)), {{"5 hours", 40, "1797253200"}, {"Week", 20, "1797253200"}}},
      {token_line(ts, R"({"primary":{"used_percent":130,"resets_in_seconds":3600}})"),
       {{"5 hours", 100, "1797253200"}}},
      {token_line(
           ts,
           R"({"secondary":{"used_percent":-3,"resets_at":"2026-12-15T00:00:00Z","window_minutes":20160}})"),
       {{"14 days", 0, "1797292800"}}},
      {token_line(ts, R"({"primary":{"used_percent":50,"resets_at":1797249000}})"), {{"5 hours", 0, ""}}},
      {token_line(ts, R"({"primary":{"used_percent":50}})"), {{"5 hours", 0, ""}}},
      {token_line(ts, R"({"limit_id":"codex","primary":{"used_percent":1,"resets_at":1797253200}})"),
       {{"5 hours", 1, "1797253200"}}},
      {token_line(ts, R"({"limit_id":7,"primary":{"used_percent":1,"resets_at":1797253200}})"),
       {{"5 hours", 1, "1797253200"}}},
      {token_line(ts, R"({"limit_id":"other","primary":{"used_percent":1,"resets_at":1797253200}})"), {}},
      {token_line(ts, R"({"primary":{"used_percent":"1"}})"), {}},
      {token_line(R"("yesterday")", both(1, kNoon + 60)), {}},
      {R"({"payload":{"type":"agent_message","rate_limits":{"primary":{"used_percent":1}}},"timestamp":1,"x":"token_count"})",
       {}},
      {R"({"token_count":)", {}},
  };
  for (const auto& c : cases) {
    const auto r = codex_line_reading(c.line, now);
    ASSERT_EQ(r.has_value(), !c.want.empty()) << c.line;
    if (!r) continue;
    EXPECT_EQ(r->time_ms, now);
    ASSERT_EQ(r->limits.size(), c.want.size()) << c.line;
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(r->limits[i].label, c.want[i].label) << c.line;
      EXPECT_EQ(r->limits[i].percent, c.want[i].percent) << c.line;
      EXPECT_EQ(r->limits[i].resets, c.want[i].resets) << c.line;
    }
  }
  // A line stamped an hour ahead counts as now; five minutes ahead is taken as written.
  EXPECT_EQ(codex_line_reading(token_line(R"("2026-12-14T13:00:00Z")", both(1, kNoon + 7200)), now)->time_ms,
            now);
  EXPECT_EQ(codex_line_reading(token_line(R"("2026-12-14T12:04:00Z")", both(1, kNoon + 7200)), now)->time_ms,
            now + 240'000);
}

TEST(CodexAnswerReader, StopsAtTheAnswerAndAtItsBounds) {
  // Plays the tool's output. Without endless_from it returns an empty string once the text is used
  // up, which stands for the end of the output; with it, reads are filled with that byte for ever.
  // The served count shows how far the reader went.
  struct Source {
    std::string text;
    std::size_t served = 0;
    std::size_t endless_from = std::string::npos;  // past the text: this byte for ever
    std::optional<std::string> read(std::size_t n) {
      if (served >= text.size() && endless_from == std::string::npos) return std::string();
      std::string out;
      while (out.size() < n) {
        if (served < text.size())
          out += text[served];
        else if (endless_from != std::string::npos)
          out += static_cast<char>(endless_from);
        else
          break;
        ++served;
      }
      return out;
    }
  };
  // The source is taken by reference so that its served count can be checked after the run.
  auto run = [](Source& s) { return read_app_server_answer([&](std::size_t n) { return s.read(n); }); };

  // The answer is the object with id 2. Text that is no JSON, the reply to another id and an array
  // are stepped over on the way.
  Source good{
      "noise\n{\"id\":1,\"result\":{}}\n[2]\n{\"id\":2,\"result\":{\"rateLimits\":{}}}\n{\"id\":3}\n"};
  EXPECT_EQ(run(good), Json::parse(R"({"rateLimits":{}})"));
  // An error for id 2 settles the matter: the result that follows under the same id is not taken.
  Source error{"{\"id\":2,\"error\":{\"message\":\"no\"}}\n{\"id\":2,\"result\":{}}\n"};
  EXPECT_EQ(run(error), std::nullopt);
  Source silent{""};
  EXPECT_EQ(run(silent), std::nullopt);

  Source endless_line{"", 0, 'a'};
  EXPECT_EQ(run(endless_line), std::nullopt);
  // One line may grow to 256 KiB (262,144 bytes); the bound is noticed after a read, so up to one
  // read of 8192 bytes may lie beyond it.
  EXPECT_LE(endless_line.served, 262'144u + 8192u);
  Source endless_lines{"", 0, '\n'};
  EXPECT_EQ(run(endless_lines), std::nullopt);
  // Empty lines do not trip the line bound, so here the total of 2 MiB (2,097,152 bytes) ends the
  // reading, again with at most one read of overshoot.
  EXPECT_GT(endless_lines.served, 2'097'152u);
  EXPECT_LE(endless_lines.served, 2'097'152u + 8192u);
}

class CodexUsageTest : public test::ServicesTest {
 protected:
  // The cache outlives a single test, so readings from an earlier one would be found here. It is
  // emptied under its own lock.
  void SetUp() override {
    std::lock_guard lock(session_limit_cache().mutex);
    session_limit_cache().map.clear();
  }
  std::string rollout(const std::string& day, const std::string& name, const std::string& lines,
                      std::chrono::seconds age = 0s) {
    return put_aged("home/.codex/sessions/" + day + "/" + name, lines, age);
  }
  // A Codex tool at LOCALAPPDATA\OpenAI\Codex\bin\<v>\codex.exe running `script` (sh).
  void fake_cli(const std::string& script) {
    // The folder 1.0 stands for an installed version. The script needs the execute bit, because it
    // is started as a program.
    const auto path = put("AppData/Local/OpenAI/Codex/bin/1.0/codex.exe", "#!/bin/sh\n" + script);
    ::chmod(path.c_str(), 0755);
  }
  static std::string now_stamp(std::chrono::seconds ago) {
    return std::to_string(test::wall_secs() - ago.count());
  }
};

TEST_F(CodexUsageTest, AFreshSessionReadingIsUsedAndNothingIsStarted) {
  // If the tool were started it would leave the file "ran", which the last check looks for.
  fake_cli("touch '" + machine.host("ran") + "'\n");
  const auto two_min_ago = test::wall_secs() - 120;
  // The later line wins within the file, at two minutes old against twelve. The reading in
  // rollout-b is three minutes old and loses, although it shows more use.
  rollout("2026/12/13", "rollout-a.jsonl",
          token_line(std::to_string(two_min_ago - 600), both(10, test::wall_secs() + 3600)) + "\n" +
              token_line(std::to_string(two_min_ago), both(40, test::wall_secs() + 3600)) + "\n");
  rollout("2026/12/12", "rollout-b.jsonl",
          token_line(std::to_string(two_min_ago - 60), both(90, test::wall_secs() + 3600)) + "\n");
  // This reading is the newest of all, but the file name does not start with "rollout-", so it is
  // not counted.
  rollout("2026/12/13", "notes.jsonl",
          token_line(std::to_string(two_min_ago + 60), both(70, test::wall_secs() + 3600)) + "\n");
  const UsageCard card = codex_usage();
  EXPECT_EQ(card.service, "Codex");
  EXPECT_EQ(card.source, "Codex session files");
  EXPECT_EQ(card.as_of, two_min_ago * 1000);
  EXPECT_FALSE(card.stale);
  ASSERT_EQ(card.limits.size(), 2u);
  EXPECT_EQ(card.limits[0].percent, 40);
  EXPECT_FALSE(exists("ran"));
}

TEST_F(CodexUsageTest, WithoutAFreshReadingTheToolAnswersOrTheCardSaysWhy) {
  // No logs, no tool.
  EXPECT_EQ(codex_usage().note, "Codex CLI not found");
  // An old reading and no tool: shown as stale, with an expired window cleared.
  const auto old = test::wall_secs() - 600;
  // Ten minutes is too old to be fresh, where two minutes was still accepted above. The weekly
  // window's reset, old + 10, has passed, so its 50 percent is cleared, while the other window
  // keeps its 30.
  rollout("2026/12/14", "rollout-a.jsonl",
          token_line(std::to_string(old), R"({"primary":)" + window(30, test::wall_secs() + 60, 300) +
                                              R"(,"secondary":)" + window(50, old + 10, 10080) + "}") +
              "\n");
  UsageCard stale = codex_usage();
  EXPECT_TRUE(stale.stale);
  EXPECT_EQ(stale.source, "Codex session files");
  EXPECT_EQ(stale.as_of, old * 1000);
  ASSERT_EQ(stale.limits.size(), 2u);
  EXPECT_EQ(stale.limits[0].percent, 30);
  EXPECT_EQ(stale.limits[1].percent, 0);
  EXPECT_EQ(stale.limits[1].resets, "");
  // A tool that answers the three lines gives its windows, without a time or a source.
  fake_cli(
      "read a; read b; read c\n"
      "[ \"$c\" = '{\"id\":2,\"method\":\"account/rateLimits/read\"}' ] || exit 3\n"
      "echo '{\"id\":1,\"result\":{\"userAgent\":\"x\"}}'\n"
      "echo "
      "'{\"id\":2,\"result\":{\"rateLimits\":{\"primary\":{\"usedPercent\":12.5,\"windowDurationMins\":300,"
      "\"resetsAt\":1797260000},\"secondary\":{\"usedPercent\":3,\"windowDurationMins\":10080,\"resetsAt\":"
      "1797800000}}}}'\n"
      "sleep 60\n");
  // The old log is still there, so this also shows that the tool's answer goes before a stale
  // reading. The script answers only if the third line it reads is exactly the rate limits
  // request, and it then sleeps, so the answer has to be taken while the output is still open.
  const UsageCard asked = codex_usage();
  EXPECT_EQ(usage_card_json(asked),
            R"({"service":"Codex","limits":[{"label":"5 hours","percent":12.5,"resets":"1797260000"},)"
            R"({"label":"Week","percent":3.0,"resets":"1797800000"}],"note":"","value":"","stale":false})");
}

// The script starts a background sleep, notes both process ids and waits without a word. Ending
// just the shell would leave the sleep running, which is why both ids are checked.
TEST_F(CodexUsageTest, ASilentToolIsEndedWithEveryProcessItStarted) {
  fake_cli("sleep 300 &\necho $! > '" + machine.host("child") + "'\necho $$ > '" + machine.host("self") +
           "'\nwait\n");
  CodexUsageOptions options;
  // Leaves the script time to write both id files before it is ended, since they are read below.
  options.answer_wait = 1500ms;  // the program waits 15 s
  const UsageCard card = codex_usage(options);
  EXPECT_EQ(card.note, "Codex did not answer (signed in?)");
  EXPECT_TRUE(card.limits.empty());
  for (const char* who : {"self", "child"}) {
    const auto pid = static_cast<platform::ProcessId>(std::stoul(read(who)));
    // The tree was killed before codex_usage returned; a grandchild may still be reaped by init.
    for (int i = 0; i < 500 && platform::process_alive(pid); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(platform::process_alive(pid)) << who;
  }
}

TEST_F(CodexUsageTest, AnEndlessLineEndsTheExchangeWithoutAnAnswer) {
  // tr turns the endless zero bytes into the letter a and never writes a line end. With exec it
  // takes the shell's place, so the tool itself is the one writing.
  fake_cli("read a\nexec tr '\\0' a < /dev/zero\n");
  CodexUsageOptions options;
  options.answer_wait = 60s;  // the reader stops at its line bound long before
  EXPECT_EQ(codex_usage(options).note, "Codex did not answer (signed in?)");
}

TEST_F(CodexUsageTest, ASessionLogIsReadOnAndAShorterOneFromItsStart) {
  SessionLimitMap map;
  const std::int64_t now = kNoon * 1000;
  const std::string path = machine.win("log.jsonl");
  const std::string a = token_line("1797249000", both(10, kNoon + 3600)) + "\n";
  const std::string b = token_line("1797249100", both(20, kNoon + 3600)) + "\n";
  // The second line is cut after 40 characters and has no line end, so it must not count, nor be
  // skipped over for good.
  put("log.jsonl", a + b.substr(0, 40));
  EXPECT_EQ(read_codex_session_limits(map, now, path)->limits[0].percent, 10);
  put("log.jsonl", a + b);  // the partial line is complete now
  EXPECT_EQ(read_codex_session_limits(map, now, path)->limits[0].percent, 20);
  // The stored position is the end of the last complete line, here the whole file, and the next
  // read goes on from there.
  EXPECT_EQ(map[path].position, (a + b).size());
  // The file is now shorter than the stored position, which is the sign to begin at its start. The
  // old reading goes too: the new one replaces it although its time, 1797248000, is earlier than
  // 1797249100.
  put("log.jsonl", token_line("1797248000", both(5, kNoon + 3600)) + "\n");  // truncated and rewritten
  const auto reread = read_codex_session_limits(map, now, path);
  EXPECT_EQ(reread->limits[0].percent, 5);
  EXPECT_EQ(reread->time_ms, 1797248000'000);
}

// The line at the front has the later time and would win if it were read. The filler makes the
// file over three times as long as one read, so only the line at the end is within reach.
TEST_F(CodexUsageTest, ALongLogIsReadFromItsLastBytesOnly) {
  SessionLimitMap map;
  const std::int64_t now = kNoon * 1000;
  std::string text = token_line("1797249000", both(99, kNoon + 3600)) + "\n";
  const std::string filler = std::string(200, 'x') + "\n";
  while (text.size() < 3 * kSessionReadBytes) text += filler;
  text += token_line("1797248000", both(7, kNoon + 3600)) + "\n";
  put("big.jsonl", text);
  const auto r = read_codex_session_limits(map, now, machine.win("big.jsonl"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->limits[0].percent, 7);  // the newer line early in the file was never read
}

}  // namespace
}  // namespace velmoth
