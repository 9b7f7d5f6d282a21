// The permission hook's asks, answers and activities, with the instance played by a recording
// send; the built executable's runs are in modes_test.cpp and the end-to-end suite.
#include "agents/permission_hook.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "signal/signal_request.hpp"
#include "signal/signal_text.hpp"

namespace velmoth {
namespace {

// Agent input built here goes straight into the hook's functions, with no process started. Asks
// and activity requests are compared as JSON, while run_permission_hook and run_hook_mode get the
// send of an Instance. That object notes each request and makes up the reply, so a test can check
// what was sent as well as what the agent is told.
Json hook_input(const std::string& tool, const Json& input, const std::string& event = "PermissionRequest") {
  return json_object_of({{"session_id", "s-1"},
                         {"cwd", "C:\\code\\proj"},
                         {"hook_event_name", event},
                         {"tool_name", tool},
                         {"tool_input", input}});
}

// A send that records the requests and answers with `reply(request)`.
struct Instance {
  std::vector<Json> requests;
  std::function<std::expected<Json, SendFailure>(const Json&)> reply =
      [](const Json& r) -> std::expected<Json, SendFailure> {
    // A moved request has no id, so value with a default is used here; at would throw on it.
    return Json{{"id", r.value("id", "")}, {"answer", "allow"}};
  };
  // The returned function keeps a pointer to this Instance, which must outlive it. A request is
  // stored before reply runs, so sends that fail are counted too.
  HookSend send() {
    return [this](const Json& request, std::uint32_t) {
      requests.push_back(request);
      return reply(request);
    };
  }
};

TEST(ToolCallKey, IsFnv1aOfToolNulAndCompactInput) {
  // Fixed keys pin the result, because the same key must come out when the call is asked about and
  // again when it has run. A null input is allowed and has its own key.
  EXPECT_EQ(tool_call_key("Bash", Json::parse(R"({"command":"git push","description":"Push"})")),
            "3d09cc585b2b947a");
  EXPECT_EQ(tool_call_key("Bash", nullptr), "1e0cbcae88f13a5c");
  // Member order is part of the call: the same members in another order are another call.
  EXPECT_NE(tool_call_key("Bash", Json::parse(R"({"description":"Push","command":"git push"})")),
            "3d09cc585b2b947a");
}

TEST(ToolPreview, ShowsEachToolTheWayItsUserReadsIt) {
  // For a shell tool the command comes first and other members follow as name and value lines,
  // without description and nulls. Edit and Write treat a text member that is not a string as
  // empty, so a new_string of 7 adds no + line. Input that fits no such form, like a command given
  // as a list, is shown whole as indented JSON.
  struct Case {
    const char* tool;
    const char* input;
    std::string preview;
  } cases[] = {
      {"Bash", R"({"command":"git push","description":"Push"})", "git push"},
      {"Bash", R"({"command":"git push","description":"Push","timeout":60000,"x":null})",
       "git push\ntimeout: 60000"},
      {"PowerShell", R"({"command":"dir","run_in_background":true})", "dir\nrun_in_background: true"},
      {"apply_patch", R"({"command":"*** Begin","workdir":"C:\\w"})", "*** Begin\nworkdir: C:\\w"},
      {"Edit", R"({"file_path":"a.txt","old_string":"x","new_string":"y\n"})", "a.txt\n- x\n+ y"},
      {"Edit", R"({"file_path":"a.txt","old_string":"1\r\n2","new_string":7})", "a.txt\n- 1\n- 2\n"},
      {"Write", R"({"file_path":"a.txt","content":"hi"})", "a.txt\n\nhi"},
      {"Write", R"({"file_path":3})", "\n\n"},
      {"Bash", R"({"command":["ls"]})", "{\n  \"command\": [\n    \"ls\"\n  ]\n}"},
      {"Read", R"({"file_path":"a","limit":2})", "{\n  \"file_path\": \"a\",\n  \"limit\": 2\n}"},
      {"Read", "null", "null"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tool_preview(c.tool, Json::parse(c.input)), c.preview) << c.tool << c.input;
  // A line break at the end closes its line and opens no new one, so these two breaks give two
  // lines; empty text gives none.
  EXPECT_EQ(prefix_lines("a\r\nb\n", "+ "), (std::vector<std::string>{"+ a", "+ b"}));
  EXPECT_TRUE(prefix_lines("", "- ").empty());
}

TEST(PermissionAsk, CarriesItsMembersInOrder) {
  const Json tool_input =
      Json::parse(R"({"command":"git push","description":"Push","workdir":"C:\\code\\proj\\sub"})");
  const std::string input = dump_json(hook_input("Bash", tool_input));
  for (const auto& [agent, title] :
       {std::pair<std::string, std::string>{"", "Claude Code: Bash"}, {"codex", "Codex: Bash"}}) {
    const auto ask = permission_ask(input, agent, "7-1");
    ASSERT_TRUE(ask);
    // The description is absent from detail yet counts in the key, which is taken over the full
    // tool_input. dir follows workdir, while cwd stays the session's folder.
    EXPECT_EQ(dump_json(*ask),
              R"({"v":1,"op":"ask","id":"7-1","title":")" + title +
                  R"(","detail":"git push\nworkdir: C:\\code\\proj\\sub","allow":"Allow once",)"
                  R"("deny":"Deny","timeout":120,"cut":false,"claude":{"session":"s-1",)"
                  R"("cwd":"C:\\code\\proj","tool":"Bash","key":")" +
                  tool_call_key("Bash", tool_input) + R"(","agent":")" + agent +
                  R"(","dir":"C:\\code\\proj\\sub"}})");
  }
}

TEST(PermissionAsk, LongPreviewsAreCutToFitTheFrame) {
  // A command of 6,000 characters: the first 5,000 go, marked cut.
  const auto ask =
      permission_ask(dump_json(hook_input("Bash", {{"command", std::string(6000, 'a')}})), "", "1-1");
  ASSERT_TRUE(ask);
  EXPECT_EQ((*ask)["detail"], std::string(5000, 'a'));
  EXPECT_EQ((*ask)["cut"], true);
  // 5,000 characters written as six bytes each, beside a session and folders of four-byte
  // characters, pass 32,768 bytes: the detail is cut further by tenths.
  std::string wide;
  // 400 characters of 4 bytes make 1,600 bytes, carried three times as session, cwd and dir. With
  // 5,000 escapes of 6 bytes that is 4,800 + 30,000 = 34,800 before the other members.
  for (int i = 0; i < 400; ++i) wide += "\xF0\x9D\x84\x9E";
  Json write = hook_input(
      "Write", {{"file_path", "a.txt"}, {"content", std::string(40000, '\x01')}, {"workdir", wide}});
  write["cwd"] = wide;
  write["session_id"] = wide;
  const auto cut = permission_ask(dump_json(write), "", "1-1");
  ASSERT_TRUE(cut);
  const std::string frame = encode_frame(dump_json(*cut));
  EXPECT_LE(frame.size(), kMaxFrameBytes);
  // The lower bound fails a detail cut far more than needed, such as one dropped altogether, which
  // would leave little but the session and folders.
  EXPECT_GT(frame.size(), kMaxFrameBytes * 8 / 10);
  EXPECT_TRUE(parse_signal_request(frame));
  EXPECT_EQ((*cut)["cut"], true);
  EXPECT_LT(char_count((*cut)["detail"].get<std::string>()), 5000u);
}

// A decision is passed on only when the reply has the id of this ask and says allow or deny. An
// answer of gone, a reply for 9-9, an error or a failed send gives std::nullopt, so the hook
// neither allows nor denies.
TEST(PermissionHook, AnswersTheAgentOnlyForItsOwnAllowOrDeny) {
  const std::string input = dump_json(hook_input("Bash", {{"command", "git push"}}));
  struct Case {
    const char* name;
    std::function<std::expected<Json, SendFailure>(const Json&)> reply;
    std::optional<std::string> out;
  } cases[] = {
      {"allow",
       [](const Json& r) -> std::expected<Json, SendFailure> {
         return Json{{"id", r.at("id")}, {"answer", "allow"}};
       },
       hook_allow_output()},
      {"deny",
       [](const Json& r) -> std::expected<Json, SendFailure> {
         return Json{{"id", r.at("id")}, {"answer", "deny"}};
       },
       hook_deny_output()},
      {"gone",
       [](const Json& r) -> std::expected<Json, SendFailure> {
         return Json{{"id", r.at("id")}, {"answer", "gone"}};
       },
       std::nullopt},
      {"other id",
       [](const Json&) -> std::expected<Json, SendFailure> {
         return Json{{"id", "9-9"}, {"answer", "allow"}};
       },
       std::nullopt},
      {"refused",
       [](const Json&) -> std::expected<Json, SendFailure> {
         return Json{{"error", "slow down"}};
       },
       std::nullopt},
      {"not running",
       [](const Json&) -> std::expected<Json, SendFailure> {
         return std::unexpected(SendFailure::NotRunning);
       },
       std::nullopt},
  };
  for (auto& c : cases) {
    Instance instance;
    instance.reply = c.reply;
    EXPECT_EQ(run_permission_hook(input, "", instance.send()), c.out) << c.name;
    EXPECT_EQ(instance.requests.size(), 1u) << c.name;
  }
  EXPECT_EQ(
      hook_deny_output(),
      R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny","message":"Denied from Larkspan"}}})");
}

TEST(PermissionHook, InputThatIsNoPermissionRequestNeverReachesTheInstance) {
  // Beyond broken JSON, the rows cover an event other than PermissionRequest, the tools
  // AskUserQuestion and ExitPlanMode, an empty tool name, and names that are not strings. Each
  // must be dropped before the send, not only left unanswered.
  const std::string cases[] = {
      "",
      "not json",
      "[1,2]",
      dump_json(hook_input("Bash", {{"command", "ls"}}, "Notification")),
      dump_json(hook_input("AskUserQuestion", {{"questions", Json::array()}})),
      dump_json(hook_input("ExitPlanMode", {{"plan", "x"}})),
      dump_json(hook_input("", {{"command", "ls"}})),
      R"({"hook_event_name":"PermissionRequest","tool_name":7})",
      R"({"hook_event_name":["PermissionRequest"],"tool_name":"Bash"})",
      // The instance refuses a working folder holding a control character: not sent.
      R"({"hook_event_name":"PermissionRequest","tool_name":"Bash","cwd":"C:\\a\u0007b"})",
  };
  for (const auto& input : cases) {
    Instance instance;
    EXPECT_EQ(run_permission_hook(input, "", instance.send()), std::nullopt) << input;
    EXPECT_TRUE(instance.requests.empty()) << input;
  }
  // Members of other types count as empty: still an ask.
  Instance instance;
  // Session 5 and folder [] become empty and the ask goes on, unlike a wrong type in tool_name,
  // which stops it. With no tool_input the detail is the JSON text null.
  EXPECT_EQ(run_permission_hook(
                R"({"hook_event_name":"PermissionRequest","tool_name":"Bash","session_id":5,"cwd":[]})", "",
                instance.send()),
            hook_allow_output());
  ASSERT_EQ(instance.requests.size(), 1u);
  EXPECT_EQ(instance.requests[0]["claude"]["session"], "");
  EXPECT_EQ(instance.requests[0]["detail"], "null");
}

TEST(ActivityRequest, WithdrawsTheCallThatRanOrTheWholeSession) {
  const Json input = Json::parse(R"({"command":"git push","description":"Push"})");
  // The ask is built first for its key: the same tool and input after the run must give that key
  // again, or the moved request would name another call.
  const auto ask = permission_ask(dump_json(hook_input("Bash", input)), "", "1-1");
  ASSERT_TRUE(ask);
  for (const char* event : {"PostToolUse", "PostToolUseFailure"}) {
    const auto moved = activity_request(dump_json(hook_input("Bash", input, event)));
    ASSERT_TRUE(moved) << event;
    EXPECT_EQ(dump_json(*moved), R"({"v":1,"op":"moved","session":"s-1","key":")" +
                                     (*ask)["claude"]["key"].get<std::string>() + "\"}");
  }
  // These events concern the session and not one call, so key is null.
  for (const char* event : {"Stop", "SessionEnd", "UserPromptSubmit"})
    EXPECT_EQ(dump_json(*activity_request(
                  json_object_of({{"session_id", "s-1"}, {"hook_event_name", event}}).dump())),
              R"({"v":1,"op":"moved","session":"s-1","key":null})");
  // There is no request without a session that is not empty, an event that counts as activity and,
  // for a tool event, a tool name that is a string.
  for (const char* input : {R"({"session_id":"s-1","hook_event_name":"Notification"})",
                            R"({"hook_event_name":"Stop"})", R"({"session_id":"","hook_event_name":"Stop"})",
                            R"({"session_id":"s-1","hook_event_name":"PostToolUse","tool_name":1})", "[]"})
    EXPECT_EQ(activity_request(input), std::nullopt) << input;
  // The activity word sends the request and writes nothing, whatever comes back.
  Instance instance;
  EXPECT_EQ(run_hook_mode(R"({"session_id":"s-1","hook_event_name":"Stop"})", {"activity"}, instance.send()),
            std::nullopt);
  EXPECT_EQ(instance.requests.size(), 1u);
  // An unknown word and no word at all are dropped before the send, so the count stays at 1 from
  // the activity above.
  EXPECT_EQ(run_hook_mode(dump_json(hook_input("Bash", input)), {"other"}, instance.send()), std::nullopt);
  EXPECT_EQ(run_hook_mode(dump_json(hook_input("Bash", input)), {}, instance.send()), std::nullopt);
  EXPECT_EQ(instance.requests.size(), 1u);
}

}  // namespace
}  // namespace velmoth
