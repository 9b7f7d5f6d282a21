// The signal channel's request check: each frame read into its operation or refused with the
// first failing check's fixed text.
#include "signal/signal_request.hpp"

#include <gtest/gtest.h>

#include "fuzz/signal_frame_property.hpp"
#include "signal/signal_text.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

std::string frame(const std::string& json) { return encode_frame(json); }

// The answer for a frame: "" when read, else the refusal.
std::string verdict(const std::string& bytes) {
  const auto r = parse_signal_request(bytes);
  return r ? std::string() : r.error();
}

std::string signal_with(const std::string& members) {
  return R"({"v":1,"op":"signal","id":"build","title":"Tests")" + members + "}";
}
std::string ask_with(const std::string& members) {
  return R"({"v":1,"op":"ask","id":"1-2","title":"Deploy")" + members + "}";
}

TEST(SignalRequest, EachBadFrameGetsItsText) {
  const std::string valid = signal_with("");
  std::string one_short = frame(valid);
  one_short[0] = static_cast<char>(one_short[0] - 1);
  std::string one_long = frame(valid);
  one_long[0] = static_cast<char>(one_long[0] + 1);
  const std::string pad(4096, ' ');
  struct Case {
    const char* name;
    std::string bytes;
    const char* answer;
  };
  const Case cases[] = {
      {"three bytes", "\x01\x00\x00", "size"},
      {"an empty body", std::string("\0\0\0\0", 4), "not json"},
      {"a prefix one too small", one_short, "length"},
      {"a prefix one too large", one_long, "length"},
      {"bytes after the text", frame(valid) + "x", "length"},
      {"a valid signal", frame(valid), ""},
      {"white space around the object", frame("  " + valid + "\n"), ""},
      {"a byte-order mark", frame("\xEF\xBB\xBF" + valid), "not json"},
      {"no op", frame(R"({"v":1})"), "unknown op"},
      {"no v", frame(R"({"op":"signal"})"), "version"},
      {"v 2", frame(R"({"v":2,"op":"signal"})"), "version"},
      {"v 1.0", frame(R"({"v":1.0,"op":"signal"})"), "not json"},
      {"op Signal", frame(R"({"v":1,"op":"Signal"})"), "unknown op"},
      {"title twice", frame(signal_with(R"(,"title":"again")")), "not json"},
      {"an unknown key twice, holding anything", frame(signal_with(R"(,"x":{"a":1,"a":2},"x":[1,{}])")), ""},
      {"text after the object", frame(valid + "{}"), "not json"},
      {"not UTF-8", frame(signal_with(",\"value\":\"\xFF\"")), "not json"},
      {"a title of the wrong type", frame(R"({"v":1,"op":"signal","id":"a","title":5})"), "not json"},
      {"ttl 1.5", frame(signal_with(R"(,"ttl":1.5)")), "not json"},
      {"ttl -1", frame(signal_with(R"(,"ttl":-1)")), "not json"},
      {"ttl 1e3", frame(signal_with(R"(,"ttl":1e3)")), "not json"},
      {"ttl 0", frame(signal_with(R"(,"ttl":0)")), "bad ttl"},
      {"ttl 86400", frame(signal_with(R"(,"ttl":86400)")), ""},
      {"ttl null", frame(signal_with(R"(,"ttl":null)")), ""},
      {"state Info", frame(signal_with(R"(,"state":"Info")")), "bad state"},
      {"bad state before bad id", frame(R"({"v":1,"op":"signal","id":"a b","title":"T","state":"x"})"),
       "bad state"},
      {"a capital scheme", frame(signal_with(R"(,"link":"HTTPS://example.com/x")")), ""},
      {"only the scheme", frame(signal_with(R"(,"link":"https://")")), "bad link"},
      {"a host beginning with a slash", frame(signal_with(R"(,"link":"https:///x")")), "bad link"},
      {"ftp", frame(signal_with(R"(,"link":"ftp://x")")), "bad link"},
      {"a blank inside", frame(signal_with(R"(,"link":"https://x y")")), "bad link"},
      {"an empty link", frame(signal_with(R"(,"link":"")")), "bad link"},
      {"a 501-byte link", frame(signal_with(R"(,"link":"https://)" + std::string(493, 'a') + "\"")),
       "bad link"},
      {"an id of 64", frame(R"({"v":1,"op":"clear","id":")" + std::string(64, 'a') + "\"}"), ""},
      {"an id of 65", frame(R"({"v":1,"op":"clear","id":")" + std::string(65, 'a') + "\"}"), "bad id"},
      {"an id of every allowed kind", frame(R"({"v":1,"op":"clear","id":"aZ9._-:"})"), ""},
      {"an id with a slash", frame(R"({"v":1,"op":"clear","id":"a/b"})"), "bad id"},
      {"a title of blanks and zero-width spaces",
       frame(R"({"v":1,"op":"signal","id":"a","title":"  \u200b "})"), "missing text"},
      {"a value of 201", frame(signal_with(R"(,"value":")" + std::string(201, 'v') + "\"")), "text too long"},
      {"a valid signal of 4,097 bytes",
       frame(signal_with(R"(,"pad":")" + std::string(4097 - 4 - valid.size() - 9, 'p') + "\"")), "size"},
      {"a valid ask of 20,000 bytes", frame(ask_with(R"(,"pad":")" + std::string(20000, 'p') + "\"")), ""},
      {"32,769 bytes", std::string(32769, ' '), "size"},
      {"timeout 601", frame(ask_with(R"(,"timeout":601)")), "bad timeout"},
      {"timeout 600", frame(ask_with(R"(,"timeout":600)")), ""},
      {"bad timeout before no title", frame(R"({"v":1,"op":"ask","id":"a","timeout":0})"), "bad timeout"},
      {"agent claude", frame(ask_with(R"(,"claude":{"agent":"claude"})")), "bad claude fields"},
      {"a cwd with a leading blank", frame(ask_with(R"(,"claude":{"cwd":" C:\\x"})")), "bad claude fields"},
      {"a key of 65 bytes", frame(ask_with(R"(,"claude":{"key":")" + std::string(65, 'k') + "\"}")),
       "bad claude fields"},
      {"a null claude member", frame(ask_with(R"(,"claude":{"tool":null})")), "not json"},
      {"a claude member twice", frame(ask_with(R"(,"claude":{"tool":"a","tool":"b"})")), "not json"},
      {"an empty allow", frame(ask_with(R"(,"allow":"")")), "missing text"},
      {"a detail of 5,001", frame(ask_with(R"(,"detail":")" + std::string(5001, 'd') + "\"")),
       "detail too long"},
      {"a detail of 5,001 with one CR LF",
       frame(ask_with(R"(,"detail":")" + std::string(4999, 'd') + "\\r\\n\"")), ""},
      {"a moved without session", frame(R"({"v":1,"op":"moved"})"), "missing text"},
      {"no paths", frame(R"({"v":1,"op":"shelf"})"), "bad paths"},
      {"a shelf path \\\\?\\C:\\x", frame(R"({"v":1,"op":"shelf","paths":["\\\\?\\C:\\x"]})"), "bad path"},
      {"a path that is a number", frame(R"({"v":1,"op":"shelf","paths":[1]})"), "not json"},
      {"no dl", frame(R"({"v":1,"op":"dl","dl":null})"), "no dl"},
      {"dl ev Start", frame(R"({"v":1,"op":"dl","dl":{"ev":"Start","id":1}})"), "bad ev"},
      {"a deep unknown key",
       frame(signal_with(R"(,"deep":)" + std::string(600, '[') + std::string(600, ']'))), "not json"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict(c.bytes), c.answer) << c.name;
}

TEST(SignalRequest, DefaultsAndCleaningReachTheRequest) {
  auto signal =
      parse_signal_request(frame(R"({"v":1,"op":"signal","id":"s","title":"  a\tb  ","state":null})"));
  ASSERT_TRUE(signal);
  const auto& s = std::get<SignalRequest::Signal>(signal->op);
  EXPECT_EQ(s.title, "a b");
  EXPECT_EQ(s.state, "info");
  EXPECT_EQ(s.ttl, 3600u);
  EXPECT_FALSE(s.link);

  auto ask =
      parse_signal_request(frame(ask_with(R"(,"detail":"a\r\nb\u0007\r\u200b","deny":"  No  ","cut":true)")));
  ASSERT_TRUE(ask);
  const auto& a = std::get<SignalRequest::Ask>(ask->op);
  EXPECT_EQ(a.detail, "a\nb<U+0007><U+000D><U+200B>");
  EXPECT_EQ(a.allow, "Allow");
  EXPECT_EQ(a.deny, "No");
  EXPECT_EQ(a.timeout, 120u);
  EXPECT_TRUE(a.cut);
  EXPECT_FALSE(a.claude);

  auto moved = parse_signal_request(
      frame(R"({"v":1,"op":"moved","session":"s","key":")" + std::string(65, 'k') + "\"}"));
  ASSERT_TRUE(moved);
  EXPECT_FALSE(std::get<SignalRequest::Moved>(moved->op).key);
}

TEST(ShelfPaths, AbsoluteWindowsPathsOnly) {
  struct Case {
    std::string path;
    bool ok;
  };
  const Case cases[] = {
      {"C:\\Users\\me\\a.txt", true},
      {"\\\\server\\share\\a.txt", true},
      {"a.txt", false},
      {"\\a.txt", false},
      {"C:a.txt", false},
      {"C:\\" + std::string(518, 'a'), false},
      {"\\\\?\\C:\\x", false},
      {"\\\\.\\pipe\\x", false},
      {"C:\\a\tb", false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_shelf_path(c.path), c.ok) << c.path;
  EXPECT_EQ(check_shelf_paths(std::vector<std::string>(33, "C:\\x")).error(), "bad paths");
  std::vector<std::string> relative_first(33, "C:\\x");
  relative_first[0] = "x";
  EXPECT_EQ(check_shelf_paths(relative_first).error(), "bad paths");
}

TEST(SignalFrameSeeds, HoldTheReadersPropertiesWholeAndCutShort) {
  int read = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(VELMOTH_SOURCE_DIR "/tests/fuzz/signal_frame_seeds")) {
    const std::string bytes = test::read_host(entry.path().string());
    if (parse_signal_request(bytes)) ++read;
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut)
      EXPECT_EQ(fuzz::signal_frame_property_failure(std::string_view(bytes).substr(0, cut)), "")
          << entry.path() << " cut at " << cut;
  }
  EXPECT_GE(read, 6);  // the seeds reach past the frame checks
  EXPECT_EQ(dump_json(*read_reply_frame(encode_frame(R"({"v":1,"ok":true})") + "extra")),
            R"({"v":1,"ok":true})");
  EXPECT_FALSE(read_reply_frame(encode_frame(R"({"v":1})").substr(0, 8)));
}

}  // namespace
}  // namespace velmoth
