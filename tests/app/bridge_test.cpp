// The page bridge's wire form, the shell's grants and the vask's address rule.
#include <gtest/gtest.h>

#include "app/app_config.hpp"
#include "app/bridge_protocol.hpp"
#include "app/browser_args.hpp"
#include "app/builder.hpp"
#include "base/text.hpp"

namespace velmoth {
namespace {

TEST(PageCall, Reads) {
  // The label is passed in beside the text and copied into the request, so the JSON has no say in
  // which window the call belongs to.
  auto c = parse_page_call("top-2", R"({"id":7,"cmd":"windows_list","args":{"a":1}})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->id, 7);
  EXPECT_EQ(c->request.label, "top-2");
  EXPECT_TRUE(c->request.from_window);
  EXPECT_EQ(c->request.cmd, "windows_list");
  // The body is a variant of `Json` and `Bytes`. `std::get` throws on the other alternative, so
  // this line checks the kind of body as well as its content.
  EXPECT_EQ(std::get<Json>(c->request.body), (Json{{"a", 1}}));

  // A call without `args` gets an empty object, not null, so looking up a member needs no special
  // case.
  auto no_args = parse_page_call("bar", R"({"id":1,"cmd":"x"})");
  ASSERT_TRUE(no_args);
  EXPECT_EQ(std::get<Json>(no_args->request.body), Json::object());

  // A `bytes` member turns the body into `Bytes`: base64 `AAEC` gives 00 01 02, and `/w==` gives
  // the single byte ff.
  auto raw = parse_page_call("bar", R"({"id":8,"cmd":"rec_chunk","bytes":"AAEC/w=="})");
  ASSERT_TRUE(raw);
  EXPECT_EQ(std::get<Bytes>(raw->request.body), (Bytes{0x00, 0x01, 0x02, 0xff}));
}

TEST(PageCall, RefusesWhatIsNotACallAndKeepsTheCallNumberToAnswer) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> id;  // the call number the refusal is answered to
  };
  // An id counts only when it is a positive whole JSON number, so "1", 0, -3 and 1.5 leave nothing
  // to answer to. Once the id is usable, a fault in `cmd` or `bytes` is reported under it.
  const Case cases[] = {
      {"", std::nullopt},
      {"nope", std::nullopt},
      {"[]", std::nullopt},
      {R"({"cmd":"x"})", std::nullopt},
      {R"({"id":"1","cmd":"x"})", std::nullopt},
      {R"({"id":0,"cmd":"x"})", std::nullopt},
      {R"({"id":-3,"cmd":"x"})", std::nullopt},
      {R"({"id":1.5,"cmd":"x"})", std::nullopt},
      {R"({"id":1,"cmd":5})", 1},
      {R"({"id":2})", 2},
      {R"({"id":3,"cmd":"rec_chunk","bytes":"**"})", 3},
      {R"({"id":4,"cmd":"rec_chunk","bytes":7})", 4},
  };
  for (const auto& c : cases) {
    auto call = parse_page_call("bar", c.text);
    ASSERT_FALSE(call) << c.text;
    EXPECT_EQ(call.error().id, c.id) << c.text;
    EXPECT_FALSE(call.error().text.empty());
  }
}

TEST(PageScripts, AReplySettlesTheCallByItsKind) {
  EXPECT_EQ(reply_script(1, Reply(Json{{"a", 1}})), reply_json_script(1, R"({"a":1})"));
  // The length is given because the text starts with a zero byte; built from the pointer alone,
  // the string would be empty.
  EXPECT_EQ(reply_script(2, Reply(Bytes{0x00, 0xff})), reply_bytes_script(2, std::string("\x00\xff", 2)));
  EXPECT_EQ(reply_script(3, Reply(CommandError{"no"})), reply_error_script(3, "no"));
}

// A name read from the system's bytes (a shortcut's file name) that is not UTF-8 reaches the
// page as U+FFFD, one per byte that is not, inside a script the browser takes.
TEST(PageScripts, EveryScriptIsValidTextWhateverTheAnswerHolds) {
  // FF and FE never occur in UTF-8. C3 opens a two-byte character, but the dot after it cannot
  // continue one, so C3 alone is replaced and ".lnk" survives: three bad bytes, three U+FFFD.
  const Json answer = {{"name", "a\xFF\xFE\xC3.lnk"}};
  const std::string script = reply_script(6, Reply(answer));
  EXPECT_TRUE(is_valid_utf8(script));
  EXPECT_EQ(script, reply_json_script(6, "{\"name\":\"a\uFFFD\uFFFD\uFFFD.lnk\"}"));
  EXPECT_TRUE(is_valid_utf8(reply_script(7, Reply(CommandError{"bad \xC3 byte"}))));
  // `event_script` takes JSON that is already text, so the answer goes through `dump_json` first,
  // while `reply_script` turns its own value into text.
  const std::string event = event_script("x", dump_json(answer), std::nullopt);
  EXPECT_TRUE(is_valid_utf8(event));
}

TEST(PageCall, AnObjectOfTooManyMembersIsRefusedAndAnswered) {
  std::string args;
  // The bound is inclusive, which makes one member more than the limit: k0 to k20000 are 20001
  // members. The names all differ, so none can merge with another and bring the count down.
  for (int i = 0; i <= static_cast<int>(kPageCallLimits.max_members); ++i)
    args += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  auto call = parse_page_call("bar", R"({"id":9,"cmd":"test_echo","args":{)" + args + "}}");
  ASSERT_FALSE(call);
  EXPECT_EQ(call.error().id, 9);
  EXPECT_EQ(call.error().text, "invalid call: an object with more than 20000 members");
}

TEST(PageCall, ChannelArgument) {
  EXPECT_EQ(parse_channel_arg("__CHANNEL__:12"), 12u);
  // The argument must be a string with the exact prefix, then digits alone, forming a number above
  // zero. The last case has 20 digits and exceeds the 64-bit maximum of 18446744073709551615.
  for (Json bad : {Json("__CHANNEL__:"), Json("__CHANNEL__:0"), Json("__CHANNEL__:1x"), Json("CHANNEL:1"),
                   Json(12), Json("__CHANNEL__:99999999999999999999")}) {
    EXPECT_FALSE(parse_channel_arg(bad)) << bad.dump();
  }
}

// The leading `window.__velmoth&&` makes a script do nothing on a page that has no bridge object,
// where a bare call would throw. JSON travels as a string literal for `JSON.parse`, so its quotes
// are escaped once more.
TEST(PageScripts, AreGuardedCallsOnTheBridge) {
  EXPECT_EQ(reply_json_script(3, R"({"a":1})"),
            R"(window.__velmoth&&window.__velmoth.reply(3,true,JSON.parse("{\"a\":1}")))");
  EXPECT_EQ(reply_error_script(4, "Command \"x\" not found"),
            R"(window.__velmoth&&window.__velmoth.reply(4,false,"Command \"x\" not found"))");
  EXPECT_EQ(reply_bytes_script(5, std::string("\x00\xff", 2)),
            R"(window.__velmoth&&window.__velmoth.replyBytes(5,"AP8="))");
  EXPECT_EQ(event_script("kb-focus", "null", std::string("top")),
            R"(window.__velmoth&&window.__velmoth.event("kb-focus",JSON.parse("null"),"top"))");
  EXPECT_EQ(event_script("prefs", "{}", std::nullopt),
            R"(window.__velmoth&&window.__velmoth.event("prefs",JSON.parse("{}"),null))");
  EXPECT_EQ(channel_script(2, 0, "1"), R"(window.__velmoth&&window.__velmoth.channel(2,0,JSON.parse("1")))");
  EXPECT_EQ(channel_end_script(2, 3), "window.__velmoth&&window.__velmoth.channelEnd(2,3)");
}

TEST(ShellGrants, ByLabel) {
  // A number after a dash is accepted for bar and top but not for terminal. Names are matched
  // whole and by case, so "barx" and "Top" fail.
  for (const char* l : {"bar", "bar-2", "top", "top-1", "preview", "settings", "setup", "terminal"})
    EXPECT_TRUE(shell_commands_granted(l)) << l;
  for (const char* l : {"", "other", "barx", "Top", "terminal-2"})
    EXPECT_FALSE(shell_commands_granted(l)) << l;
}

// With the flag set the answer is NoDecision even for an outside address. Otherwise No needs a top
// label, an http or https address and a local host. The port plays no part, and the host is
// compared whole, so localhost.example.com is not local.
TEST(PageAddress, VaskKeepsLocalAddresses) {
  struct Case {
    const char* label;
    bool flag;
    const char* url;
    AddressDecision want;
  } cases[] = {
      {"top", true, "https://example.com/", AddressDecision::NoDecision},
      {"top", false, "https://velmoth.localhost/top.html", AddressDecision::No},
      {"top-2", false, "http://localhost:1430/x", AddressDecision::No},
      {"top", false, "http://127.0.0.1/", AddressDecision::No},
      {"top", false, "https://example.com/", AddressDecision::Yes},
      {"top", false, "ftp://localhost/", AddressDecision::Yes},
      {"top", false, "https://localhost.example.com/", AddressDecision::Yes},
      {"bar", false, "https://velmoth.localhost/index.html", AddressDecision::Yes},
  };
  for (const auto& c : cases)
    EXPECT_EQ(page_address_answer(c.label, c.flag, c.url), c.want) << c.label << " " << c.url;
}

TEST(AppConfig, DeclaredWindows) {
  auto config = make_app_config();
  // Fatal, because the lines below index both windows; their order, bar and then top, is part of
  // what is checked.
  ASSERT_EQ(config.windows.size(), 2u);
  auto bar = declared_window_spec(config, config.windows[0]);
  EXPECT_EQ(bar.label, "bar");
  EXPECT_EQ(bar.url, "https://velmoth.localhost/index.html");
  EXPECT_EQ(bar.title, "Velmoth");
  EXPECT_EQ(bar.width, 400);
  EXPECT_EQ(bar.height, 70);
  // Only the start is compared, since the rig switch can append a debugging port to the set.
  EXPECT_TRUE(bar.browser_args.starts_with(kFullBrowserArgs));
  auto top = declared_window_spec(config, config.windows[1]);
  EXPECT_EQ(top.url, "https://velmoth.localhost/top.html");
  EXPECT_EQ(top.title, "Velmoth top");
  EXPECT_EQ(top.width, 600);
  EXPECT_EQ(top.height, 44);
}

}  // namespace
}  // namespace velmoth
