// What the end and the start of Claude Code transcripts and Codex rollouts say, and how a hook
// event changes a session: one row per case.
#include "agents/transcripts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmoth {
namespace {

// Feeds small hand-written transcripts and hook lines to the parsers and compares the whole answer
// with an expected row. Claude tails and heads come first, then the merging of hook events into a
// session's state, then the same questions for Codex rollouts and their index. The helpers build
// one JSON line each, and join ends every line with a newline, so rows that need a cut or CRLF
// line pass raw text instead. The rows share nothing but constants, so they can be added or
// reordered freely; a failing row is named by its trace or by the printed text.
std::string join(std::initializer_list<std::string> lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// In a raw string the doubled backslashes reach the parser as JSON escapes, so the folder read
// back is C:\work\shop with single backslashes.
const std::string kBashNpmTest =
    R"({"type":"assistant","cwd":"C:\\work\\shop","message":{"id":"m1","stop_reason":"tool_use","content":[{"type":"tool_use","name":"Bash","input":{"command":"npm test"}}]}})";
// Neither this result nor the calls above carry a tool id. One such line clears the activity of a
// single Bash call, yet after three Task calls the activity is still expected to say 3 agents.
const std::string kOneResult =
    R"({"type":"user","message":{"content":[{"type":"tool_result","content":"ok"}]}})";
// Each line carries a single Task call, and the id decides which message it belongs to. Three
// lines with the id m are therefore one message with three calls, which is what makes the expected
// activity count 3.
std::string task_line(const char* id) {
  return std::string(R"({"type":"assistant","message":{"id":")") + id +
         R"(","content":[{"type":"tool_use","name":"Task","input":{}}]}})";
}

// A row that leaves out the title still asserts that no title is found, while a row that leaves
// out the folder asserts nothing about it.
struct TailCase {
  const char* name;
  std::string text;
  TurnState state;
  std::optional<std::string> activity;
  std::optional<std::string> title = std::nullopt;
  std::optional<std::string> cwd = std::nullopt;
};

// A state of Undetermined is expected only where no user, assistant or system line was given: an
// empty text, or titles and summaries alone. A sidechain's end_turn must not end the main turn, so
// that row stays Working after the user's line.
TEST(ClaudeTranscript, TailStateActivityTitleAndFolder) {
  // Titles are cut to their first line and trimmed, so "  Tidy the shop\nmore" becomes "Tidy the
  // shop". A custom title beats an AI title even when the AI title comes later, and a blank custom
  // title gives no title at all instead of falling back to "A". In the damaged row the only
  // complete line with a text type is the assistant one whose stop_reason is the number 7; it must
  // neither throw nor count as an ended turn, hence Working.
  const TailCase cases[] = {
      {"pending Bash", join({kBashNpmTest}), TurnState::Working, "Running npm test", std::nullopt,
       "C:\\work\\shop"},
      {"answered Bash", join({kBashNpmTest, kOneResult}), TurnState::Working, std::nullopt, std::nullopt,
       "C:\\work\\shop"},
      {"three Tasks, one result", join({task_line("m"), task_line("m"), task_line("m"), kOneResult}),
       TurnState::Working, "Running 3 agents"},
      {"only the later message counts",
       join(
           {R"({"type":"assistant","message":{"id":"a","content":[{"type":"tool_use","name":"Read","input":{"file_path":"x.txt"}}]}})",
            R"({"type":"assistant","message":{"id":"b","content":[{"type":"tool_use","name":"Grep","input":{}}]}})"}),
       TurnState::Working, "Searching the code"},
      {"end_turn", join({R"({"type":"assistant","message":{"stop_reason":"end_turn","content":[]}})"}),
       TurnState::Waiting, std::nullopt},
      {"turn_duration",
       join({R"({"type":"user","message":{"content":"hi"}})",
             R"({"type":"system","subtype":"turn_duration"})"}),
       TurnState::Waiting, std::nullopt},
      {"sidechain end_turn after a main user line",
       join({R"({"type":"user","message":{"content":"go"}})",
             R"({"type":"assistant","isSidechain":true,"message":{"stop_reason":"end_turn"}})"}),
       TurnState::Working, std::nullopt},
      {"only summaries", join({R"({"type":"summary","summary":"  Tidy the shop\nmore"})"}),
       TurnState::Undetermined, std::nullopt, "Tidy the shop"},
      {"custom title wins over a later AI title",
       join({R"({"type":"custom-title","customTitle":"Mine"})", R"({"type":"ai-title","aiTitle":"Theirs"})"}),
       TurnState::Undetermined, std::nullopt, "Mine"},
      {"a blank custom title ends the search",
       join({R"({"type":"ai-title","aiTitle":"A"})", R"({"type":"custom-title","customTitle":" "})"}),
       TurnState::Undetermined, std::nullopt, std::nullopt},
      {"damaged, typed wrong and half-written lines",
       "not "
       "json\n[1]\n{\"type\":5}\n{\"type\":\"assistant\",\"message\":{\"stop_reason\":7}}\n{\"type\":"
       "\"user\",\"mes",
       TurnState::Working, std::nullopt},
      {"tool_use without a name",
       join({R"({"type":"assistant","message":{"content":[{"type":"tool_use"}]}})"}), TurnState::Working,
       "Using "},
      {"CRLF lines",
       R"({"type":"assistant","message":{"stop_reason":"end_turn"}})"
       "\r\n",
       TurnState::Waiting, std::nullopt},
      {"empty", "", TurnState::Undetermined, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TailInfo t = claude_tail(c.text);
    EXPECT_EQ(t.state, c.state);
    EXPECT_EQ(t.activity, c.activity);
    EXPECT_EQ(t.title, c.title);
    if (c.cwd) {
      EXPECT_EQ(t.cwd, c.cwd);
    }
  }
}

// Lines marked isMeta or isSidechain are passed over, and so is text that opens with a command
// tag. Within one message the parts are tried in turn: the image has no text, "# heading" is
// rejected, and "Fix it" is taken. A line cut before its closing quote gives no prompt instead of
// half of one.
TEST(ClaudeTranscript, HeadFindsTheFirstRealPrompt) {
  // Seventy characters are more than a prompt may keep. The expected result is 59 of them and an
  // ellipsis, 60 characters together, so the ellipsis counts towards the limit.
  const std::string long_prompt(70, 'p');
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {join({R"({"type":"user","message":{"content":"<command-name>/init</command-name>"}})",
             R"({"type":"user","message":{"content":")" + long_prompt + R"("}})"}),
       std::string(59, 'p') + "\u2026"},
      {join(
           {R"({"type":"user","isMeta":true,"message":{"content":"meta"}})",
            R"({"type":"user","isSidechain":true,"message":{"content":"side"}})",
            R"({"type":"user","message":{"content":[{"type":"image"},{"text":"# heading"},{"text":"Fix it"}]}})"}),
       "Fix it"},
      {"{\"type\":\"user\",\"message\":{\"content\":\"cut", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(claude_head(text).first_prompt, want) << text;
}

// The event's braces are filled in the order event, notification type, background task count and
// time in seconds. transcript_time is the last write that the event's time is weighed against.
struct HookCase {
  const char* name;
  HookEvent event;
  std::uint64_t transcript_time;
  TurnState state_in;
  // When this is set the row's remaining expectations are not looked at, so their values in such a
  // row mean nothing.
  bool drop;
  bool applied;
  TurnState state;
  std::optional<std::string> activity;
};

// Covers which events still count when the transcript was written after them, and which ignore the
// times altogether.
TEST(ClaudeTranscript, HookEventsMergeByTheirTimes) {
  const TurnState W = TurnState::Working, Q = TurnState::Waiting;
  // Each row starts with this activity, so seeing it again means the merge left it alone. An
  // applied Stop does so too: it changes the state to Waiting but not the activity.
  const std::optional<std::string> running = "Running npm test";
  // An event slightly older than the transcript still applies: a Stop at 98 against 100 does, one
  // at 95 does not, and a prompt at 97 does. Two cases ignore age. A Stop with 2 background tasks
  // applies at 10 against 1000 and means Working, and an idle prompt applies 300 seconds late,
  // where a permission prompt of the same age is refused. SessionStart changes nothing even at an
  // equal time.
  const HookCase cases[] = {
      {"Stop 2 s before the write", {"Stop", "", 0, 98}, 100, W, false, true, Q, running},
      {"Stop 5 s before the write", {"Stop", "", 0, 95}, 100, W, false, false, W, running},
      {"Stop with background tasks", {"Stop", "", 2, 10}, 1000, Q, false, true, W, "Background tasks"},
      {"SessionEnd", {"SessionEnd", "", 0, 1}, 1000, W, true, false, W, running},
      {"Notification after the write",
       {"Notification", "permission_prompt", 0, 101},
       100,
       W,
       false,
       true,
       Q,
       "Needs you"},
      {"Notification without a type", {"Notification", "", 0, 100}, 100, W, false, true, Q, "Needs you"},
      {"old idle prompt", {"Notification", "idle_prompt", 0, 100}, 400, W, false, true, Q, "Waiting for you"},
      {"old other notification",
       {"Notification", "permission_prompt", 0, 100},
       400,
       W,
       false,
       false,
       W,
       running},
      {"prompt submitted", {"UserPromptSubmit", "", 0, 97}, 100, Q, false, true, W, running},
      {"old prompt", {"UserPromptSubmit", "", 0, 50}, 100, Q, false, false, Q, running},
      {"SessionStart", {"SessionStart", "", 0, 100}, 100, Q, false, false, Q, running},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HookMerge m = merge_hook_event(c.event, c.transcript_time, c.state_in, running);
    EXPECT_EQ(m.drop, c.drop);
    if (c.drop) continue;
    EXPECT_EQ(m.applied, c.applied);
    EXPECT_EQ(m.state, c.state);
    EXPECT_EQ(m.activity, c.activity);
    // An applied merge must carry the event's own time, 98 in the first row, and not the
    // transcript's 100.
    if (c.applied) {
      EXPECT_EQ(m.event_time, c.event.time);
    }
  }
}

// Session a appears twice and its later line replaces the earlier one entirely. The blank line,
// the numeric session id, the line without an event and the text that is not JSON are each skipped
// without stopping the lines around them.
TEST(ClaudeTranscript, HookLinesKeepTheLastLineOfEachSession) {
  const std::string text =
      "{\"session_id\":\"a\",\"event\":\"Stop\",\"time\":1000}\n\n"
      "{\"session_id\":\"b\",\"event\":\"Notification\",\"notification_type\":\"idle_prompt\",\"time\":2500,"
      "\"bg\":3}\n"
      "{\"session_id\":\"a\",\"event\":\"UserPromptSubmit\",\"time\":4000,\"bg\":-1}\n"
      "{\"session_id\":7,\"event\":\"Stop\"}\n{\"session_id\":\"c\"}\nnot json\n";
  const auto events = read_hook_lines(text);
  // Stops the test here on a wrong count, because the at() calls below throw when a session is
  // missing.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events.at("a").event, "UserPromptSubmit");
  // The lines give milliseconds and the result holds whole seconds, rounded down: 4000 becomes 4,
  // and 2500 for session b becomes 2.
  EXPECT_EQ(events.at("a").time, 4u);
  // The line says -1. A negative count must become 0 and not wrap round to a huge unsigned number,
  // which would look like running background tasks.
  EXPECT_EQ(events.at("a").bg, 0u);
  EXPECT_EQ(events.at("b").notification_type, "idle_prompt");
  EXPECT_EQ(events.at("b").bg, 3u);
  EXPECT_EQ(events.at("b").time, 2u);
}

// The payload is pasted in unquoted, so it must itself be valid JSON text, usually an object with
// its own type.
std::string item(const std::string& payload) {
  return R"({"type":"response_item","payload":)" + payload + "}";
}
// The two closing braces end the payload and then the line; kind goes between quotes without
// escaping.
std::string event_msg(const char* kind) {
  return std::string(R"({"type":"event_msg","payload":{"type":")") + kind + "\"}}";
}

// The last telling line decides. A token_count after task_complete leaves the turn ended, while a
// reasoning item after turn_aborted makes it Working again.
TEST(CodexRollout, TailStateAndActivity) {
  // Shell wrappers are peeled off and the command is shortened: bash -lc "git status" gives git
  // status, npm run lint gives npm run, and ls -l gives ls because an option is dropped. A patch
  // shows only the file's last path part, without quotes. The namespace outranks the tool name in
  // the click row. Arguments that are not JSON leave the tool's name or a bare "Reading ". Some
  // rows use the raw string delimiter j because their text contains a parenthesis followed by a
  // quote, which would end a plain raw string early.
  const std::pair<std::string, std::pair<TurnState, std::optional<std::string>>> cases[] = {
      {join({event_msg("task_started"), event_msg("task_complete"), event_msg("token_count")}),
       {TurnState::Waiting, std::nullopt}},
      {join({item(R"({"type":"message","role":"assistant","phase":"final_answer"})")}),
       {TurnState::Waiting, std::nullopt}},
      {join({item(R"({"type":"message","role":"assistant","phase":"commentary"})")}),
       {TurnState::Working, std::nullopt}},
      {join({item(
           R"({"type":"function_call","name":"shell","arguments":"{\"command\":[\"bash\",\"-lc\",\"git status\"]}"})")}),
       {TurnState::Working, "Running git status"}},
      {join({item(
           R"({"type":"custom_tool_call","name":"apply_patch","input":"*** Begin Patch\n*** Update File: docs/notes.md\n@@"})")}),
       {TurnState::Working, "Editing notes.md"}},
      {join({item(
           R"({"type":"custom_tool_call","name":"apply_patch","input":"*** Add File: 'src/new.ts'"})")}),
       {TurnState::Working, "Editing new.ts"}},
      {join({item(
           R"j({"type":"custom_tool_call","name":"js","input":"exec_command({cmd:\"npm run lint\"})"})j")}),
       {TurnState::Working, "Running npm run"}},
      {join({item(R"j({"type":"custom_tool_call","name":"exec","input":"print(1)"})j")}),
       {TurnState::Working, "Running code"}},
      {join({item(R"({"type":"custom_tool_call","name":"Read","input":"x"})")}),
       {TurnState::Working, "Reading "}},
      {join(
           {item(R"({"type":"function_call","name":"click","namespace":"mcp__cua_repl","arguments":"{}"})")}),
       {TurnState::Working, "Using the computer"}},
      {join({item(
           R"({"type":"function_call","name":"exec_command","arguments":"{\"cmd\":\"cargo test\"}"})")}),
       {TurnState::Working, "Running cargo test"}},
      {join({item(R"({"type":"function_call","name":"update_plan","arguments":"not json"})")}),
       {TurnState::Working, "Using update_plan"}},
      {join({item(R"({"type":"local_shell_call","action":{"command":["bash","-lc","ls -l"]}})")}),
       {TurnState::Working, "Running ls"}},
      {join({event_msg("task_started"), item(R"({"type":"web_search_call"})")}),
       {TurnState::Working, "Browsing"}},
      {join({event_msg("turn_aborted"), item(R"({"type":"reasoning"})"), "garbage"}),
       {TurnState::Working, std::nullopt}},
      {join({R"({"type":"response_item","payload":"text"})"}), {TurnState::Undetermined, std::nullopt}},
  };
  for (const auto& [text, want] : cases) {
    const TailInfo t = codex_tail(text);
    EXPECT_EQ(t.state, want.first) << text;
    EXPECT_EQ(t.activity, want.second) << text;
  }
}

TEST(CodexRollout, HeadFolderAndFirstPrompt) {
  // The folder holds escaped backslashes and escaped quotes, so finding it by looking for the next
  // quote would stop too soon. The first user message is context wrapped in a tag and must not be
  // taken for the prompt.
  const std::string text = join({
      R"({"type":"session_meta","payload":{"id":"x","cwd":"C:\\work\\\"odd\" shop"}})",
      R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"<environment_context>cwd</environment_context>"}]}})",
      R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"Add a cart page"}]}})",
  });
  const HeadInfo h = codex_head(text);
  EXPECT_EQ(h.cwd, "C:\\work\\\"odd\" shop");
  EXPECT_EQ(h.first_prompt, "Add a cart page");
  // The text ends inside the folder's string. A partial path could name a different folder, so
  // nothing is expected.
  EXPECT_EQ(codex_head(R"({"cwd":"C:\\cut)").cwd, std::nullopt);
}

// A repeated id takes the name from its later line, cut to the first line. Blank names and names
// that are not text add no entry, which leaves one of the four lines' results.
TEST(CodexRollout, IndexTitlesAndSessionKeys) {
  const std::string id = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  const auto index = read_codex_index(join({
      R"({"id":")" + id + R"(","thread_name":"Old"})",
      R"({"id":")" + id + R"(","thread_name":"Ship the cart\nsecond line"})",
      R"({"id":"other","thread_name":"  "})",
      R"({"id":"x","thread_name":5})",
  }));
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index.at(id), "Ship the cart");
  // The key is the last 36 bytes of the file name, the length of the id, so the date in front
  // falls away. A shorter name such as "short" is its own key.
  EXPECT_EQ(codex_session_key("rollout-2025-01-08T10-00-00-" + id), id);
  EXPECT_EQ(codex_session_key("short"), "short");
  // The first character takes two bytes in UTF-8, so the name has 37 bytes and the last 36 would
  // begin in the middle of it. The answer is empty because that cut would not be valid text.
  EXPECT_EQ(codex_session_key("\u00e9" + std::string(35, 'a')), "") << "a cut inside a character";
}

}  // namespace
}  // namespace velmoth
