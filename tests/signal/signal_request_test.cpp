// The signal channel's request check: each frame read into its operation or refused with the
// first failing check's fixed text.
#include "signal/signal_request.hpp"

#include <gtest/gtest.h>

#include "fuzz/signal_frame_property.hpp"
#include "signal/signal_text.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

// Feeds hand-built frames to parse_signal_request and compares the refusal text, or the fields of
// the request that was read. JSON text goes through framed, which puts the length prefix in front,
// and signal_with and ask_with supply a valid object to vary; verdict folds both outcomes into one
// string so that a table can hold them. Later tests call the shelf path checks directly and run
// the seed files, whole and cut, through the property shared with the fuzzing code. The tests
// share no state, so their order does not matter.
std::string framed(const std::string& json) { return encode_frame(json); }

// The answer for a frame: "" when read, else the refusal.
std::string verdict(const std::string& bytes) {
  // Success maps to the empty string, which works as a marker because the refusals in the table
  // all have a non-empty text.
  const auto r = parse_signal_request(bytes);
  return r ? std::string() : r.error();
}

// The members land after the title and before the closing brace, so a non-empty argument must
// begin with its own comma. An empty one gives the plain 50-byte object that the size case below
// counts from.
std::string signal_with(const std::string& members) {
  return R"({"v":1,"op":"signal","id":"build","title":"Tests")" + members + "}";
}
std::string ask_with(const std::string& members) {
  return R"({"v":1,"op":"ask","id":"1-2","title":"Deploy")" + members + "}";
}

// Many rows break a single rule; others break two at once to fix which check answers first, such
// as a bad state together with a bad id. Reordering the checks in the parser therefore fails here
// even if each check still works alone.
TEST(SignalRequest, EachBadFrameGetsItsText) {
  const std::string valid = signal_with("");
  std::string one_short = framed(valid);
  // The first prefix byte is the low-order one, so this turns a length of 50 into 49 while the
  // body stays 50 bytes. Neither this step nor the one up to 51 carries into the next byte.
  one_short[0] = static_cast<char>(one_short[0] - 1);
  std::string one_long = framed(valid);
  one_long[0] = static_cast<char>(one_long[0] + 1);
  const std::string pad(4096, ' ');
  struct Case {
    const char* name;
    // A std::string and not a C string, because the prefix of a short frame contains zero bytes.
    std::string bytes;
    const char* answer;
  };
  // Boundary rows sit one step past a limit. The padded signal is 4 prefix bytes + 50 + 9 for the
  // pad key's punctuation and name + 4034 p's = 4097, which is refused, while a far longer ask is
  // read: the size limit depends on the op. The link is 8 + 493 = 501 bytes. The detail with 4999
  // d's plus CR LF starts at 5001 but passes, since the pair becomes one LF before the length is
  // checked.
  const Case cases[] = {
      {"three bytes", "\x01\x00\x00", "size"},
      {"an empty body", std::string("\0\0\0\0", 4), "not json"},
      {"a prefix one too small", one_short, "length"},
      {"a prefix one too large", one_long, "length"},
      {"bytes after the text", framed(valid) + "x", "length"},
      {"a valid signal", framed(valid), ""},
      {"white space around the object", framed("  " + valid + "\n"), ""},
      {"a byte-order mark", framed("\xEF\xBB\xBF" + valid), "not json"},
      {"no op", framed(R"({"v":1})"), "unknown op"},
      {"no v", framed(R"({"op":"signal"})"), "version"},
      {"v 2", framed(R"({"v":2,"op":"signal"})"), "version"},
      {"v 1.0", framed(R"({"v":1.0,"op":"signal"})"), "not json"},
      {"op Signal", framed(R"({"v":1,"op":"Signal"})"), "unknown op"},
      {"title twice", framed(signal_with(R"(,"title":"again")")), "not json"},
      {"an unknown key twice, holding anything", framed(signal_with(R"(,"x":{"a":1,"a":2},"x":[1,{}])")), ""},
      {"text after the object", framed(valid + "{}"), "not json"},
      {"not UTF-8", framed(signal_with(",\"value\":\"\xFF\"")), "not json"},
      {"a title of the wrong type", framed(R"({"v":1,"op":"signal","id":"a","title":5})"), "not json"},
      {"ttl 1.5", framed(signal_with(R"(,"ttl":1.5)")), "not json"},
      {"ttl -1", framed(signal_with(R"(,"ttl":-1)")), "not json"},
      {"ttl 1e3", framed(signal_with(R"(,"ttl":1e3)")), "not json"},
      {"ttl 0", framed(signal_with(R"(,"ttl":0)")), "bad ttl"},
      {"ttl 86400", framed(signal_with(R"(,"ttl":86400)")), ""},
      {"ttl null", framed(signal_with(R"(,"ttl":null)")), ""},
      {"state Info", framed(signal_with(R"(,"state":"Info")")), "bad state"},
      {"bad state before bad id", framed(R"({"v":1,"op":"signal","id":"a b","title":"T","state":"x"})"),
       "bad state"},
      {"a capital scheme", framed(signal_with(R"(,"link":"HTTPS://example.com/x")")), ""},
      {"only the scheme", framed(signal_with(R"(,"link":"https://")")), "bad link"},
      {"a host beginning with a slash", framed(signal_with(R"(,"link":"https:///x")")), "bad link"},
      {"ftp", framed(signal_with(R"(,"link":"ftp://x")")), "bad link"},
      {"a blank inside", framed(signal_with(R"(,"link":"https://x y")")), "bad link"},
      {"an empty link", framed(signal_with(R"(,"link":"")")), "bad link"},
      {"a 501-byte link", framed(signal_with(R"(,"link":"https://)" + std::string(493, 'a') + "\"")),
       "bad link"},
      {"an id of 64", framed(R"({"v":1,"op":"clear","id":")" + std::string(64, 'a') + "\"}"), ""},
      {"an id of 65", framed(R"({"v":1,"op":"clear","id":")" + std::string(65, 'a') + "\"}"), "bad id"},
      {"an id of every allowed kind", framed(R"({"v":1,"op":"clear","id":"aZ9._-:"})"), ""},
      {"an id with a slash", framed(R"({"v":1,"op":"clear","id":"a/b"})"), "bad id"},
      {"a title of blanks and zero-width spaces",
       framed(R"({"v":1,"op":"signal","id":"a","title":"  \u200b "})"), "missing text"},
      {"a value of 201", framed(signal_with(R"(,"value":")" + std::string(201, 'v') + "\"")),
       "text too long"},
      {"a valid signal of 4,097 bytes",
       framed(signal_with(R"(,"pad":")" + std::string(4097 - 4 - valid.size() - 9, 'p') + "\"")), "size"},
      {"a valid ask of 20,000 bytes", framed(ask_with(R"(,"pad":")" + std::string(20000, 'p') + "\"")), ""},
      {"32,769 bytes", std::string(32769, ' '), "size"},
      {"timeout 601", framed(ask_with(R"(,"timeout":601)")), "bad timeout"},
      {"timeout 600", framed(ask_with(R"(,"timeout":600)")), ""},
      {"bad timeout before no title", framed(R"({"v":1,"op":"ask","id":"a","timeout":0})"), "bad timeout"},
      {"agent claude", framed(ask_with(R"(,"claude":{"agent":"claude"})")), "bad claude fields"},
      {"a cwd with a leading blank", framed(ask_with(R"(,"claude":{"cwd":" C:\\x"})")), "bad claude fields"},
      {"a key of 65 bytes", framed(ask_with(R"(,"claude":{"key":")" + std::string(65, 'k') + "\"}")),
       "bad claude fields"},
      {"a null claude member", framed(ask_with(R"(,"claude":{"tool":null})")), "not json"},
      {"a claude member twice", framed(ask_with(R"(,"claude":{"tool":"a","tool":"b"})")), "not json"},
      {"an empty allow", framed(ask_with(R"(,"allow":"")")), "missing text"},
      {"a detail of 5,001", framed(ask_with(R"(,"detail":")" + std::string(5001, 'd') + "\"")),
       "detail too long"},
      {"a detail of 5,001 with one CR LF",
       framed(ask_with(R"(,"detail":")" + std::string(4999, 'd') + "\\r\\n\"")), ""},
      {"a moved without session", framed(R"({"v":1,"op":"moved"})"), "missing text"},
      {"no paths", framed(R"({"v":1,"op":"shelf"})"), "bad paths"},
      {"a shelf path \\\\?\\C:\\x", framed(R"({"v":1,"op":"shelf","paths":["\\\\?\\C:\\x"]})"), "bad path"},
      {"a path that is a number", framed(R"({"v":1,"op":"shelf","paths":[1]})"), "not json"},
      {"no dl", framed(R"({"v":1,"op":"dl","dl":null})"), "no dl"},
      {"dl ev Start", framed(R"({"v":1,"op":"dl","dl":{"ev":"Start","id":1}})"), "bad ev"},
      {"a deep unknown key",
       framed(signal_with(R"(,"deep":)" + std::string(600, '[') + std::string(600, ']'))), "not json"},
  };
  // The row's name is printed on failure because the frames hold binary prefixes and can be
  // thousands of bytes long.
  for (const auto& c : cases) EXPECT_EQ(verdict(c.bytes), c.answer) << c.name;
}

TEST(SignalRequest, DefaultsAndCleaningReachTheRequest) {
  // The \t is a JSON escape, so the parser sees a real tab and turns it into a space; the blanks
  // at both ends are trimmed. A null state counts as absent and takes the default.
  auto signal =
      parse_signal_request(framed(R"({"v":1,"op":"signal","id":"s","title":"  a\tb  ","state":null})"));
  // ASSERT and not EXPECT: a refusal must end the test here, as the next line dereferences the
  // result.
  ASSERT_TRUE(signal);
  // std::get throws if the variant holds another op, so this also checks that the op was
  // recognised. The reference points into signal, which has to stay alive while s is used.
  const auto& s = std::get<SignalRequest::Signal>(signal->op);
  EXPECT_EQ(s.title, "a b");
  EXPECT_EQ(s.state, "info");
  EXPECT_EQ(s.ttl, 3600u);
  EXPECT_FALSE(s.link);

  auto ask = parse_signal_request(
      framed(ask_with(R"(,"detail":"a\r\nb\u0007\r\u200b","deny":"  No  ","cut":true)")));
  ASSERT_TRUE(ask);
  const auto& a = std::get<SignalRequest::Ask>(ask->op);
  // CR LF becomes LF, and the line break is kept, unlike in a title. The bell, the lone CR and the
  // zero-width space are spelled out as visible codes instead of being dropped.
  EXPECT_EQ(a.detail, "a\nb<U+0007><U+000D><U+200B>");
  EXPECT_EQ(a.allow, "Allow");
  EXPECT_EQ(a.deny, "No");
  EXPECT_EQ(a.timeout, 120u);
  EXPECT_TRUE(a.cut);
  EXPECT_FALSE(a.claude);

  auto moved = parse_signal_request(
      framed(R"({"v":1,"op":"moved","session":"s","key":")" + std::string(65, 'k') + "\"}"));
  ASSERT_TRUE(moved);
  // An oversized key is dropped here and the request still read, whereas the same 65 bytes inside
  // an ask's claude object refuse the whole frame.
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
  // A relative path alone would be answered "bad path"; getting "bad paths" shows that the count
  // of 33 is refused before the entries are looked at.
  relative_first[0] = "x";
  EXPECT_EQ(check_shelf_paths(relative_first).error(), "bad paths");
}

TEST(SignalFrameSeeds, HoldTheReadersPropertiesWholeAndCutShort) {
  int read = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(VELMOTH_SOURCE_DIR) +
                                                               "/tests/fuzz/signal_frame_seeds")) {
    const std::string bytes = test::read_host(entry.path().string());
    if (parse_signal_request(bytes)) ++read;
    // The bound is inclusive, so the last round tests the uncut seed and the first an empty input.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut)
      EXPECT_EQ(fuzz::signal_frame_property_failure(std::string_view(bytes).substr(0, cut)), "")
          << entry.path() << " cut at " << cut;
  }
  // Also keeps the loop from passing without testing anything when the seed directory is empty.
  EXPECT_GE(read, 6);  // the seeds reach past the frame checks
  // A reply reader tolerates bytes after the frame, where the request parser answers "length".
  EXPECT_EQ(dump_json(*read_reply_frame(encode_frame(R"({"v":1,"ok":true})") + "extra")),
            R"({"v":1,"ok":true})");
  // Eight bytes are the prefix and 4 of the 7 body bytes, so the reply is incomplete and nothing
  // is returned.
  EXPECT_FALSE(read_reply_frame(encode_frame(R"({"v":1})").substr(0, 8)));
}

}  // namespace
}  // namespace velmoth
