// Finding and focusing an agent's terminal: the session file reader, the ancestor chain, the
// window match, the tab pick, the claude-cli link and the window cache, then the whole search
// against real agent processes and desk windows.
#include "agents/agent_windows.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "agents/agent_commands.hpp"
#include "agents/agent_focus.hpp"

namespace velmoth {
namespace {

// Feeds literal texts, process tables, window lists and clock values to the steps that lead from a
// session file to a window. The id list that ancestor_chain builds is the kind match_window takes,
// and the WindowMatch that comes back is also what the cache expects from its search outlet. The
// cache remembers earlier calls, so the refreshes in its test must run in the order written.
TEST(SessionFile, ReadsTheFieldsAndRefusesWhatDoesNotCount) {
  struct Case {
    const char* text;
    bool counts;
    std::uint64_t pid = 0;
    std::uint64_t proc_start = 0;
    const char* name = "";
  };
  // A file counts when its top level is an object with a numeric pid and a text sessionId; a pid
  // of -1, 1.5 or "7" refuses it. Other fields are optional: a procStart of "12a" is not read as
  // 12 but gives 0, and a name of 3 gives an empty one.
  const Case cases[] = {
      {R"({"pid":42,"sessionId":"s","procStart":133000000000000000,"cwd":"C:\\w","name":"fix"})", true, 42,
       133000000000000000ULL, "fix"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{\"pid\":1,\"sessionId\":\"s\"}", true, 1},  // byte-order marks skipped
      {R"({"pid":7,"sessionId":"s","procStart":"123"})", true, 7, 123},      // digits as a text
      {R"({"pid":7,"sessionId":"s","procStart":"12a"})", true, 7, 0},        // unreadable: test off
      {R"({"pid":7,"sessionId":"s","procStart":-5})", true, 7, 0},
      {R"({"pid":7,"sessionId":"s","name":3})", true, 7, 0, ""},
      {R"({"pid":-1,"sessionId":"s"})", false},
      {R"({"pid":"7","sessionId":"s"})", false},
      {R"({"pid":1.5,"sessionId":"s"})", false},
      {R"({"pid":7})", false},
      {R"({"pid":7,"sessionId":9})", false},
      {R"([{"pid":7,"sessionId":"s"}])", false},
      {R"({"pid":7,"sessionId":"s")", false},  // damaged
      {"", false},
  };
  for (const auto& c : cases) {
    const auto f = read_session_file(c.text);
    ASSERT_EQ(f.has_value(), c.counts) << c.text;
    if (!f) continue;
    EXPECT_EQ(f->pid, c.pid) << c.text;
    EXPECT_EQ(f->proc_start, c.proc_start) << c.text;
    EXPECT_EQ(f->name, c.name) << c.text;
  }
  // The whole name has to be digits and then a lower-case .json at the end.
  EXPECT_TRUE(is_session_file_name("1234.json"));
  for (const char* bad : {".json", "12a.json", "12.json.bak", "12.JSON", "x"})
    EXPECT_FALSE(is_session_file_name(bad)) << bad;
}

TEST(SessionFile, StartTimeWithinTwoSeconds) {
  // File times count ticks of 100 nanoseconds from 1601, so this is 1,700,000,000,000 * 10,000 +
  // 116,444,736,000,000,000 = 133,444,736,000,000,000.
  const std::uint64_t created = filetime_of_unix_ms(1'700'000'000'000);
  EXPECT_EQ(filetime_of_unix_ms(0), 116444736000000000ULL);
  // 20,000,000 ticks are two seconds. The limit itself still fits on both sides; one tick more
  // does not.
  EXPECT_TRUE(start_time_fits(created + 20'000'000, created));
  EXPECT_TRUE(start_time_fits(created - 20'000'000, created));
  EXPECT_FALSE(start_time_fits(created + 20'000'001, created));
  EXPECT_FALSE(start_time_fits(created + 600'000'000, created)) << "a minute off";
  EXPECT_TRUE(start_time_fits(0, created)) << "0 turns the test off";
  EXPECT_TRUE(start_time_fits(created + 600'000'000, 0));
}

TEST(AncestorChain, ClimbsToTheShellWithoutLoopingOrOverflowing) {
  ProcessTable t;
  t[10] = {"claude.exe", 11};
  t[11] = {"cmd.exe", 12};
  t[12] = {"windowsterminal.exe", 1};
  t[1] = {"explorer.exe", 0};
  EXPECT_EQ(ancestor_chain(t, 10), (std::vector<std::uint32_t>{10, 11, 12})) << "explorer.exe is not added";
  EXPECT_EQ(ancestor_chain(t, 99), std::vector<std::uint32_t>{}) << "missing id";
  t[20] = {"a.exe", 21};
  t[21] = {"b.exe", 20};
  EXPECT_EQ(ancestor_chain(t, 20), (std::vector<std::uint32_t>{20, 21})) << "a loop ends at the first repeat";
  // Thirty processes, 100 to 129, each the child of the next. The climb stops at 12 ids, the
  // starting one included.
  for (std::uint32_t i = 100; i < 130; ++i) t[i] = {"x.exe", i + 1};
  EXPECT_EQ(ancestor_chain(t, 100).size(), 12u);
}

TEST(MatchWindow, OwnTerminalFolderTitlesAndShortNames) {
  const std::uint32_t own = 500;
  // Title, window handle, owning process id. The order counts: process 12 owns two windows, and
  // the first is the fallback when no title names the folder.
  const std::vector<TitledWindow> windows = {
      {"Notes", 1, 12}, {"C:\\work\\repo - cmd", 2, 12}, {"other", 3, 13}, {"agent", 4, own}};
  // Builds a lookup that knows a single shell process. The 7 it returns does not show in the
  // result, which carries the shell's process id, as in OwnTerminal{11}.
  const auto terminal_has = [](std::uint32_t shell) {
    return [shell](std::uint32_t pid) -> std::optional<std::uint32_t> {
      if (pid == shell) return 7;
      return std::nullopt;
    };
  };
  const auto none = terminal_has(0);
  struct Case {
    std::vector<std::uint32_t> chain;
    const char* folder;
    std::function<std::optional<std::uint32_t>(std::uint32_t)> sessions;
    WindowMatch want;
  };
  // Chains run from the agent upwards. Once own is in the chain, neither its window 4 nor the
  // windows of 12 above it are offered: the result is the terminal session or nothing.
  const Case cases[] = {
      {{10, 11, 12}, "repo", none, platform::Hwnd{2}},       // the title naming the folder
      {{10, 11, 12}, "elsewhere", none, platform::Hwnd{1}},  // none does: the first window
      {{10, 11, 12}, "ab", none, platform::Hwnd{1}},         // two characters: titles not read
      {{10, 13, 12}, "repo", none, platform::Hwnd{3}},       // the first id owning windows wins
      {{10, 11}, "repo", none, std::monostate{}},
      {{10, 11, own, 12}, "repo", terminal_has(11), OwnTerminal{11}},
      {{10, 11, own, 12}, "repo", none, std::monostate{}},  // shell gone: nothing, not the windows above
      {{own, 12}, "repo", terminal_has(11), std::monostate{}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(match_window(c.chain, own, windows, c.folder, c.sessions), c.want)
        << c.folder << " " << c.chain.size();
}

TEST(PickTab, CandidatesNarrowTheField) {
  const std::vector<std::string> tabs = {"repo", "repo-old", "notes", "fix login - repo", "ui", "REPO2"};
  struct Case {
    std::vector<std::string> tabs;
    std::vector<std::string> candidates;
    std::optional<std::size_t> want;
  };
  const std::vector<std::string> three = {"repo", "repo-old", "notes"};
  // Each candidate in turn keeps the tabs that contain it, and there is a pick only when one tab
  // is left. With "repo" then "o b", the first keeps tabs 0 and 1 and the second leaves 1. A
  // candidate under three characters, or one that matches no tab, leaves the field as it was.
  const Case cases[] = {
      {three, {"repo"}, std::nullopt},  // two match, nothing narrows
      {{"repo", "repo-old", "notes", "fix login - repo"}, {"fix login", "", "repo"}, 3},
      {three, {"  NOTES "}, 2},  // trimmed, case-insensitive
      {{"REPO", "notes"}, {"repo"}, 0},
      {{"ui", "x"}, {"ui"}, std::nullopt},                           // two characters never pick
      {three, {"zzz", "old"}, 1},                                    // no match keeps the field
      {{"repo a", "repo b", "other"}, {"repo", "b"}, std::nullopt},  // short candidate skipped
      {{"repo a", "repo b", "other"}, {"repo", "o b"}, 1},
      {{"Ärger", "x"}, {"ärg"}, 0},
      {{}, {"repo"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_tab(c.tabs, c.candidates), c.want) << c.candidates.front();
  // The second argument lists the tabs to look at, so "ab" at 0 is passed over, and the results
  // are positions in the full list.
  EXPECT_EQ(tab_names_containing({"ab", "cab", "x"}, {1, 2}, "ab"), std::vector<std::size_t>{1});
}

TEST(OpenHere, LinksAndRefusedFolders) {
  const std::pair<const char*, const char*> links[] = {
      {"C:\\Users\\dev\\my repo", "claude-cli://open?cwd=C%3A%5CUsers%5Cdev%5Cmy%20repo"},
      {"D:/x.y_z~w", "claude-cli://open?cwd=D%3A%2Fx.y_z~w"},
      {"C:\\caf\xC3\xA9", "claude-cli://open?cwd=C%3A%5Ccaf%C3%A9"},
  };
  for (const auto& [folder, link] : links) {
    EXPECT_TRUE(open_here_folder_ok(folder)) << folder;
    EXPECT_EQ(claude_cli_link(folder), link);
  }
  // Besides "..", the folder may not be a network path, lack a drive letter and separator, or hold
  // control or invisible characters: a tab, U+200B, U+202E, U+0085. The literals are split before
  // "b" because a hex escape would swallow it as another digit.
  for (const char* bad : {"C:\\repo\\..\\other", "C:/repo/..", "\\\\wsl.localhost\\Ubuntu\\home\\dev",
                          "repo\\x", "C:", "1:\\x", "C:\\a\tb",
                          "C:\\a\xE2\x80\x8B"
                          "b",
                          "C:\\a\xE2\x80\xAE"
                          "b",
                          "C:\\a\xC2\x85"})
    EXPECT_FALSE(open_here_folder_ok(bad)) << bad;
  EXPECT_TRUE(open_here_folder_ok("C:\\a..b\\...")) << "only a whole \"..\" component is refused";
}

TEST(AgentWindowCache, SearchesAWindowlessSessionOncePerThirtySeconds) {
  AgentWindowCache cache;
  std::map<std::string, int> searches;
  std::map<std::string, WindowMatch> found = {
      {"a", platform::Hwnd{5}}, {"b", std::monostate{}}, {"t", OwnTerminal{9}}};
  std::set<std::uint64_t> alive = {5, 77};
  AgentWindowCache::Outlets out;
  out.search = [&](const AgentTarget& t) {
    ++searches[t.id];
    return found[t.id];
  };
  out.window_alive = [&](std::uint64_t h) { return alive.contains(h); };
  out.terminal_window = [] { return std::uint64_t{77}; };
  const std::vector<AgentTarget> targets = {
      {"a", "C:\\a", true, {}}, {"b", "C:\\b", true, {}}, {"t", "C:\\t", true, {}}};

  // b found nothing and is left out; t gets the terminal window 77, not the 9 in its match.
  const std::map<std::string, std::uint64_t> want = {{"a", 5}, {"t", 77}};
  EXPECT_EQ(cache.refresh(targets, 1000, out), want);
  EXPECT_EQ(cache.refresh(targets, 1029, out), want);
  EXPECT_EQ(searches, (std::map<std::string, int>{{"a", 1}, {"b", 1}, {"t", 1}}));

  found["b"] = platform::Hwnd{6};
  found["a"] = std::monostate{};
  alive = {6, 77};  // a's window closed
  // 30 seconds after its empty search b is searched again and finds 6. a is searched because
  // window 5 is gone, and now has none. t keeps its live 77 without a search.
  EXPECT_EQ(cache.refresh(targets, 1030, out), (std::map<std::string, std::uint64_t>{{"b", 6}, {"t", 77}}));
  EXPECT_EQ(searches, (std::map<std::string, int>{{"a", 2}, {"b", 2}, {"t", 1}}));

  // A session that went is forgotten: when it comes back it is searched afresh.
  EXPECT_EQ(cache.refresh({targets[1]}, 1031, out), (std::map<std::string, std::uint64_t>{{"b", 6}}));
  cache.refresh(targets, 1032, out);
  EXPECT_EQ(searches["t"], 2);
}

}  // namespace
}  // namespace velmoth
