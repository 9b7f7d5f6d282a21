// The browser's messages read without a JSON tree: routed by the right members whatever their
// order and whatever the strings inside hold, a page's text read as a JSON reader reads it,
// and our own texts written so that the browser reads them back unchanged.
#include "platform/standin/webview/cdp_message.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.hpp"

namespace velmoth::platform::cdp {
namespace {

TEST(CdpEnvelope, RoutingMembersWhateverTheOrderAndTheStringsHold) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> id;
    const char* method;
    const char* session;
    const char* params;
    bool error;
  };
  // In the first row the payload string holds an escaped id and a closing brace. Neither may
  // count: the id stays empty and params runs to its real end. Params comes back as the raw text
  // of the member, escapes untouched, and an absent member reads as empty. For an error only its
  // presence is reported.
  const Case cases[] = {
      {R"({"method":"Runtime.bindingCalled","params":{"name":"p","payload":"{\"id\":1,\"cmd\":\"}\\\"\"}"},"sessionId":"AB"})",
       {},
       "Runtime.bindingCalled",
       "AB",
       R"({"name":"p","payload":"{\"id\":1,\"cmd\":\"}\\\"\"}"})",
       false},
      {R"( { "sessionId" : "S1", "id" : 12 , "result" : {"a":[1,{"b":"}]"}, true, null, -1.5e3]} } )", 12, "",
       "S1", "", false},
      {R"({"id":5,"error":{"code":-32700,"message":"x"}})", 5, "", "", "", true},
      {R"({"method":"Target.targetCrashed","params":{"targetId":"T"}})",
       {},
       "Target.targetCrashed",
       "",
       R"({"targetId":"T"})",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto e = read_envelope(c.text);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->id, c.id);
    EXPECT_EQ(e->method, c.method);
    EXPECT_EQ(e->session, c.session);
    EXPECT_EQ(e->params, c.params);
    EXPECT_EQ(e->error, c.error);
  }
  // Refused are members of the wrong type, such as an id that is a string or a fraction, a top
  // level that is not an object, text after the object, anything left unclosed, and the empty
  // text.
  for (const char* bad : {R"({"id":"7"})", R"({"id":1.5})", R"({"method":1})", R"({"a":1)", R"([1])",
                          R"({"a":1} {})", R"({"a":"open})", R"({"a":{"b":1})", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(read_envelope(bad));
  }
}

TEST(CdpBindingCall, ThePagesTextReadsAsAJsonReaderReadsIt) {
  // These are the characters between the quotes of a JSON string, already escaped. In the raw
  // literals \n is a backslash and an n, which the reader has to decode.
  const char* payloads[] = {
      "plain",
      R"({\"id\":1,\"cmd\":\"echo\",\"args\":{\"s\":\"a\\\"b\"}})",
      R"(back\\\\slash at the end\\)",
      R"(\n\t\r\b\f\/ and \u0001)",
      R"(caf\u00e9 \ud83d\ude00 and café as it came)",
  };
  for (const char* raw : payloads) {
    SCOPED_TRACE(raw);
    // The payload is spliced in as it stands, since escaping it here would double its backslashes.
    // The general JSON parser then reads the same params and gives the expected text.
    const std::string params =
        std::string(R"({"name":"__velmothPost","payload":")") + raw + R"(","executionContextId":7})";
    auto call = read_binding_call(params);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->name, "__velmothPost");
    EXPECT_EQ(call->context, 7);
    EXPECT_EQ(call->payload, (*parse_json(params))["payload"].get<std::string>());
  }
  // Half a surrogate pair, as the browser writes a page's broken string, reads as U+FFFD; so
  // do bytes that are not UTF-8.
  const std::pair<const char*, const char*> mended[] = {
      {R"(a\ud800b)",
       "a\xEF\xBF\xBD"
       "b"},
      {R"(a\udc00)", "a\xEF\xBF\xBD"},
      {R"(\ud800\u0041)",
       "\xEF\xBF\xBD"
       "A"},
      {"a\xFF", "a\xEF\xBF\xBD"},
  };
  for (const auto& [raw, text] : mended) {
    SCOPED_TRACE(raw);
    auto call =
        read_binding_call(std::string(R"({"executionContextId":1,"payload":")") + raw + R"(","name":"n"})");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->payload, text);
  }
  for (const char* bad : {R"({"name":"n","payload":"bad \x escape","executionContextId":1})",
                          R"({"name":"n","payload":"\u12","executionContextId":1})",
                          R"({"name":"n","executionContextId":1})", R"({"name":"n","payload":"x")"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(read_binding_call(bad));
  }
}

TEST(CdpJsonText, ReadsBackAsTheSameTextAndIsValidUtf8) {
  // The control text has 13 characters, and the length 14 takes in the literal's closing zero, so
  // a NUL must survive as well. In the last pair \xFF and the lone lead byte \xC3 are replaced one
  // by one, giving two U+FFFD.
  const std::pair<std::string, std::string> cases[] = {
      {"window.__velmoth&&window.__velmoth.reply(7,true,{\"a\":\"b\\\\c\"})",
       "window.__velmoth&&window.__velmoth.reply(7,true,{\"a\":\"b\\\\c\"})"},
      {std::string("ctl \x01\x1f\n\r\t end", 14), std::string("ctl \x01\x1f\n\r\t end", 14)},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"broken \xFF\xC3", "broken \xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& [text, reads] : cases) {
    SCOPED_TRACE(text);
    // The text is appended to what out already holds and brings its own quotes, so the brackets
    // alone make it a complete array for the strict parser.
    std::string out = "[";
    append_json_text(out, text);
    out += "]";
    auto parsed = parse_json_strict(out);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ((*parsed)[0].get<std::string>(), reads);
  }
}

// A page's long text in pieces reaches the host as one call, joined per session and context;
// pieces that cannot end whole are dropped without taking anything else along. Only the page
// binding's calls come in pieces: another binding's calls pass as they are.
TEST(CdpPieceJoiner, JoinsEachContextsPiecesAndDropsWhatCannotEndWhole) {
  // Only the payload is escaped. Session and binding go into the message as they are, so they must
  // not hold quotes or backslashes.
  auto call = [](const std::string& session, int context, const std::string& payload,
                 const std::string& binding = kPageBinding) {
    std::string text = R"({"method":"Runtime.bindingCalled","sessionId":")" + session +
                       R"(","params":{"name":")" + binding + R"(","executionContextId":)" +
                       std::to_string(context) + R"(,"payload":)";
    append_json_text(text, payload);
    return text + "}}";
  };
  // Here params is JSON text already and is inserted without quotes.
  auto event = [](const std::string& session, const std::string& method, const std::string& params) {
    return R"({"method":")" + method + R"(","sessionId":")" + session + R"(","params":)" + params + "}";
  };
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::vector<std::string> calls;  // "session/context:payload" of each call handed on
  };
  // A payload starting with + is held as a piece, one starting with a dot ends it, and both marks
  // are removed when joining: "+{"id":2," and "."x":"é"}" give one object. A whole text drops the
  // piece held for its own context, so id 1 never arrives in the first row while A/2 and B/1 still
  // complete. In the last row the detach event has an empty session of its own and names the one
  // that goes in its params; all three ends then find no start.
  const Case cases[] = {
      {"contexts and sessions interleaved",
       {call("A", 1, "+{\"id\":1,"), call("A", 2, "+{\"id\":2,"), call("B", 1, "+{\"id\":3,"),
        call("A", 1, "{\"id\":4}"), call("A", 2, ".\"x\":\"\u00e9\"}"), call("B", 1, ".\"y\":0}")},
       {"A/1:{\"id\":4}", "A/2:{\"id\":2,\"x\":\"\u00e9\"}", "B/1:{\"id\":3,\"y\":0}"}},
      {"another binding's call between the pieces, whatever it holds",
       {call("A", 1, "+{\"id\":1,"), call("A", 1, "copied", "other"), call("A", 1, "+x", "other"),
        call("A", 1, ".\"w\":1}")},
       {"A/1:copied", "A/1:+x", "A/1:{\"id\":1,\"w\":1}"}},
      {"an end without its start",
       {call("A", 1, ".{\"id\":1}"), call("A", 1, "{\"id\":2}")},
       {"A/1:{\"id\":2}"}},
      {"a whole text between the pieces of another",
       {call("A", 1, "+{\"id\":1,"), call("A", 1, "{\"id\":2}"), call("A", 1, "+{\"id\":3,"),
        call("A", 1, ".\"z\":1}")},
       {"A/1:{\"id\":2}", "A/1:{\"id\":3,\"z\":1}"}},
      {"a context that goes, then its contexts cleared, then its session detached",
       {call("A", 1, "+{\"id\":1,"),
        event("A", "Runtime.executionContextDestroyed", R"({"executionContextId":1})"),
        call("A", 1, ".\"a\":1}"), call("A", 2, "+{\"id\":2,"),
        event("A", "Runtime.executionContextsCleared", "{}"), call("A", 2, ".\"b\":1}"),
        call("A", 3, "+{\"id\":3,"), event("", "Target.detachedFromTarget", R"({"sessionId":"A"})"),
        call("A", 3, ".\"c\":1}")},
       {}},
  };
  for (const auto& c : cases) {
    // The joiner keeps pieces from one take to the next, so each row gets its own, or an
    // unfinished piece could reach the next row.
    PieceJoiner joiner;
    std::vector<std::string> calls;
    for (const auto& text : c.texts)
      if (auto in = joiner.take(read_incoming(text)); in && in->call)
        calls.push_back(in->session + "/" + std::to_string(in->call->context) + ":" + in->call->payload);
    EXPECT_EQ(calls, c.calls) << c.name;
  }
}

}  // namespace
}  // namespace velmoth::platform::cdp
