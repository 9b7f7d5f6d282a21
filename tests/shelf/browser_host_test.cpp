// The browser's native-messaging host: framing, the picture's pieces, what is saved where, the
// refusals, the download relay; and the process as a browser starts it.
#include "shelf/browser_host.hpp"

#include <filesystem>

#include "base/base64.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"
#include "platform/standin/file_streams_control.hpp"
#include "platform/standin/files_control.hpp"
#include "shelf_fixture.hpp"
#include "support/exe_run.hpp"
#include "support/picture_files.hpp"

namespace velmoth::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Puts a length of four bytes, lowest byte first, before the body: a body of 5 bytes starts with
// 05 00 00 00. The body is not checked, so the refusal cases can send text that is not JSON.
std::string raw_frame(std::string_view body) {
  std::string out;
  const auto n = static_cast<std::uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  return out + std::string(body);
}
std::string frame(const Json& message) { return raw_frame(message.dump()); }

// The messages in the host's output.
std::vector<Json> unframe(std::string_view out) {
  // Takes whole frames from the front until fewer than four bytes remain, so empty output gives an
  // empty list. A body that is not JSON makes the parse throw, which fails the test that called
  // it.
  std::vector<Json> messages;
  while (out.size() >= 4) {
    // Each byte passes through unsigned char because plain char may be signed: a length byte of
    // 0x80 or more would otherwise spread ones into the higher bits. The top byte is widened to 32
    // bits before its shift, so it cannot land in the sign bit of an int.
    const std::uint32_t n = static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8) |
                            (static_cast<unsigned char>(out[2]) << 16) |
                            (static_cast<std::uint32_t>(static_cast<unsigned char>(out[3])) << 24);
    messages.push_back(Json::parse(out.substr(4, n)));
    out.remove_prefix(4 + n);
  }
  return messages;
}

// The first bytes of a JPEG, then filler. The host judges a picture by its leading bytes, so
// nothing after them has to decode. A size under 4 would cut the marker itself.
std::string jpeg_bytes(std::size_t size) {
  std::string b = "\xFF\xD8\xFF\xE0";
  b.resize(size, 'j');
  return b;
}

// The begin, the pieces and the end of a picture, each piece at most `piece` bytes.
std::string picture_messages(const std::string& bytes, std::size_t piece, Json begin) {
  // The caller's object carries the optional fields such as mime, name and page; the type and size
  // are set here over whatever it held. The size counts the raw bytes, not their longer base64
  // text.
  begin["t"] = "begin";
  begin["size"] = bytes.size();
  std::string in = frame(begin);
  // 3000 bytes in pieces of 1000 give i = 0, 1, 2 at offsets 0, 1000, 2000; a last piece may be
  // shorter. Each piece is encoded by itself and so carries its own padding. The piece size must
  // be above zero or the loop would not advance, and an empty picture gives a begin and an end
  // with no chunk between.
  for (std::size_t i = 0, at = 0; at < bytes.size(); ++i, at += piece)
    in += frame(Json{{"t", "chunk"}, {"i", i}, {"data", base64_encode(bytes.substr(at, piece))}});
  return in + frame(Json{{"t", "end"}});
}

// Drives the host's loop inside the test process, over strings instead of pipes. Saved files, the
// recorded requests and the pause count carry over from one run to the next within a test, so a
// test that checks them per run has to reset them itself.
class BrowserHostTest : public StandinTest {
 protected:
  // The loop is given the Windows form of the path, while host() gives the same folder in the form
  // std::filesystem can open.
  BrowserHostTest() { folder = platform::to_windows_path(machine.host("Pictures/Larkspan")); }

  struct Run {
    int code = -1;
    std::vector<Json> out;
  };
  // The loop over `input`, with an instance that answers `answer` (none: not reachable).
  Run run(const std::string& input, std::function<std::optional<Json>(const Json&)> answer = ok) {
    std::size_t at = 0;
    std::string written;
    shelf::HostIo io{[&](char* buf, std::size_t n) -> std::expected<std::size_t, std::string> {
                       // At the end of the input this comes to 0 bytes, which is how the loop
                       // learns that the browser has closed its side. In a cut message the read
                       // returns what is left, less than was asked for.
                       const std::size_t k = std::min(n, input.size() - at);
                       std::memcpy(buf, input.data() + at, k);
                       at += k;
                       return k;
                     },
                     [&](std::string_view bytes) {
                       written += bytes;
                       return true;
                     },
                     [&] { ++pauses; }};
    // The request is recorded before it is answered, so requests that are refused or told to slow
    // down are in the list too, each resend as its own element.
    shelf::HostSignal signal = [&](const Json& request) {
      requests.push_back(request);
      return answer(request);
    };
    Run r;
    r.code = shelf::browser_host_loop(io, folder, signal);
    // The output is taken apart after the loop has returned, so the tests compare whole messages
    // in the order written.
    r.out = unframe(written);
    return r;
  }
  static std::optional<Json> ok(const Json&) { return Json{{"v", 1}, {"ok", true}}; }
  std::string host(const std::string& name) const { return machine.host("Pictures/Larkspan/" + name); }

  std::string folder;
  std::vector<Json> requests;
  int pauses = 0;
};

// The declared type only has to be an allowed one, in any case and with parameters after it; the
// bytes decide the ending. Here PNG is declared and a JPEG is sent, so the name's .jpeg is dropped
// and .jpg is added.
TEST_F(BrowserHostTest, AJpegDeclaredAsPngIsSavedAsJpgMarkedAndShelved) {
  const std::string bytes = jpeg_bytes(3000);
  const Run r = run(picture_messages(bytes, 1000,
                                     {{"mime", "Image/PNG; charset=binary"},
                                      {"name", "cat photo.jpeg"},
                                      {"page", "https://example.com/cats"}}));
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(r.out.size(), 2u);
  EXPECT_EQ(r.out[0].dump(), R"({"t":"ready"})");
  EXPECT_EQ(r.out[1].dump(), R"({"t":"saved","name":"cat photo.jpg","shelf":true})");
  EXPECT_EQ(read_host(host("cat photo.jpg")), bytes);
  // ZoneId 3 is the Windows mark for a file from the internet, and the referrer is the page given
  // in the begin message.
  EXPECT_EQ(platform::standin::read_file_stream(folder + "\\cat photo.jpg", "Zone.Identifier"),
            "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://example.com/cats\r\n");
  // Two requests for one picture: the ping that must succeed before "ready" is written, then the
  // shelf request, which names the file by its full Windows path and so can come only once the
  // file is saved.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].dump(), R"({"v":1,"op":"clear","id":"vm-host-ping"})");
  EXPECT_EQ(requests[1], (Json{{"v", 1}, {"op", "shelf"}, {"paths", {folder + "\\cat photo.jpg"}}}));
  // The stream stays out of the folder's listing.
  EXPECT_EQ(std::distance(fs::directory_iterator(host("")), fs::directory_iterator()), 1);

  // The same name again takes the next number; a shelf that refuses makes "shelf" false.
  const Run again = run(picture_messages(bytes, 3000, {{"name", "cat photo.jpeg"}}), [](const Json& q) {
    // The ping is still answered well, otherwise the begin would be refused and nothing saved.
    // Only the shelf request fails, and the file stays in the folder all the same.
    return q["op"] == "shelf" ? std::optional<Json>(Json{{"error", "shelf unavailable"}}) : ok(q);
  });
  ASSERT_EQ(again.out.size(), 2u);
  EXPECT_EQ(again.out[1].dump(), R"({"t":"saved","name":"cat photo 2.jpg","shelf":false})");
  // This picture came without a page, and no mark is found on it.
  EXPECT_FALSE(platform::standin::read_file_stream(folder + "\\cat photo 2.jpg", "Zone.Identifier"));
}

TEST_F(BrowserHostTest, RefusalsAnswerTheirTextAndEndTheRun) {
  // 108 bytes: the 8 of the PNG signature and 100 of filler. begin_png declares all 108 and piece0
  // holds the first 50, which leaves room for the cases where a picture stops early or runs over.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'p');
  const std::string begin_png = frame(Json{{"t", "begin"}, {"size", png.size()}});
  const std::string piece0 =
      frame(Json{{"t", "chunk"}, {"i", 0}, {"data", base64_encode(png.substr(0, 50))}});
  struct Case {
    std::string what, input, text;
  };
  // A header alone, with no body behind it. The answer is "too big" and not the "not valid" of a
  // cut body, so the length is judged before the body is read.
  std::string too_big(4, '\0');
  too_big[0] = 0x01;
  too_big[2] = 0x10;  // 1,048,577
  // Strings with zero bytes are given their length, or they would end at the first zero. 1.0 is
  // refused as a size although it is whole, and 52,428,801 is 50 x 1,048,576 + 1. "past size"
  // sends 109 bytes against 108 declared, and "cut short" ends after 50. "not a picture" declares
  // no type and has the right size, so only its bytes can refuse it.
  const std::vector<Case> cases = {
      {"too big", too_big, "A message was too big"},
      {"header cut", std::string("\x05\x00", 2), "A message was not valid"},
      {"body cut", std::string("\x05\x00\x00\x00{}", 6), "A message was not valid"},
      {"not json", raw_frame("{nope"), "A message was not valid"},
      {"not an object", raw_frame("[1]"), "Unknown message"},
      {"unknown t", raw_frame(R"({"t":"Begin"})"), "Unknown message"},
      {"svg", raw_frame(R"({"t":"begin","size":5,"mime":"image/svg+xml"})"),
       "SVG pictures are not saved (they can hold script)"},
      {"html", raw_frame(R"({"t":"begin","size":5,"mime":"text/html"})"),
       "Only PNG, JPEG, WebP, GIF and AVIF pictures are saved"},
      {"fraction", raw_frame(R"({"t":"begin","size":1.0})"), "No size"},
      {"negative", raw_frame(R"({"t":"begin","size":-1})"), "No size"},
      {"empty", raw_frame(R"({"t":"begin","size":0})"), "The picture is empty"},
      {"over 50 MB", raw_frame(R"({"t":"begin","size":52428801})"), "The picture is over 50 MB"},
      {"second begin", begin_png + begin_png, "A picture is already on its way"},
      {"chunk first", piece0, "No picture was started"},
      {"end first", raw_frame(R"({"t":"end"})"), "No picture was started"},
      {"out of order", begin_png + piece0 + piece0, "A piece of the picture was out of order"},
      {"no data", begin_png + raw_frame(R"({"t":"chunk","i":0})"), "A piece had no data"},
      {"bad base64", begin_png + raw_frame(R"({"t":"chunk","i":0,"data":"QUJD="})"), "A piece was not valid"},
      {"padding inside", begin_png + raw_frame(R"({"t":"chunk","i":0,"data":"QQ==QUJD"})"),
       "A piece was not valid"},
      {"empty piece", begin_png + raw_frame(R"({"t":"chunk","i":0,"data":""})"),
       "A piece of the picture was the wrong size"},
      {"past size", begin_png + frame(Json{{"t", "chunk"}, {"i", 0}, {"data", base64_encode(png + "x")}}),
       "A piece of the picture was the wrong size"},
      {"cut short", begin_png + piece0 + raw_frame(R"({"t":"end"})"), "The picture was cut short"},
      {"not a picture", picture_messages("GIF90a-not", 10, Json::object()),
       "Only PNG, JPEG, WebP, GIF and AVIF pictures are saved"},
  };
  for (const auto& c : cases) {
    requests.clear();
    const Run r = run(c.input);
    EXPECT_EQ(r.code, 1) << c.what;
    ASSERT_FALSE(r.out.empty()) << c.what;
    // The last message is compared because a case that gets past its begin has a "ready" before
    // the error.
    EXPECT_EQ(r.out.back(), (Json{{"t", "error"}, {"error", c.text}})) << c.what;
  }
  // Checked once after all the cases: either the folder was not made or it is empty, so pieces
  // received before a refusal leave no file behind.
  EXPECT_FALSE(fs::exists(host("")) && !fs::is_empty(host("")));

  // A header of exactly 1 MiB is read.
  std::string one_mib = "{\"t\":\"x\",\"p\":\"" + std::string(1'048'576 - 16, 'a') + "\"}";
  EXPECT_EQ(run(raw_frame(one_mib)).out.back()["error"], "Unknown message");
  // An input that ends at once ends the run cleanly with nothing written.
  const Run nothing = run("");
  EXPECT_EQ(nothing.code, 0);
  EXPECT_TRUE(nothing.out.empty());
}

// The begin also declares an SVG, which would be refused by itself. That the not-running text
// comes back shows the instance is asked before the type is looked at.
TEST_F(BrowserHostTest, WithoutTheInstanceBeginIsRefusedFirst) {
  const Run r = run(raw_frame(R"({"t":"begin","size":5,"mime":"image/svg+xml"})"),
                    [](const Json&) { return std::optional<Json>(); });
  EXPECT_EQ(r.out.back()["error"], "Larkspan is not running, or its scripts switch is off in Settings");
}

TEST_F(BrowserHostTest, AllNamesTakenIsRefusedAndNothingIsReplaced) {
  // image.png and image 2.png to image 999.png make 999 names, every one the host will try. The
  // name "..." has nothing usable in it, so the stem falls back to "image".
  fs::create_directories(host(""));
  write_host(host("image.png"), "old");
  for (int n = 2; n <= 999; ++n) write_host(host("image " + std::to_string(n) + ".png"), "old");
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "data";
  const Run r = run(picture_messages(png, 100, {{"name", "..."}}));
  EXPECT_EQ(r.out.back()["error"], "The picture could not be saved in its folder");
  EXPECT_EQ(read_host(host("image.png")), "old");
  // Freeing one name in the middle shows that the host takes the first free number and does not
  // count on from the highest.
  fs::remove(host("image 500.png"));
  EXPECT_EQ(run(picture_messages(png, 100, Json::object())).out.back()["name"], "image 500.png");
}

TEST_F(BrowserHostTest, DownloadReportsRelayTheInstancesCommands) {
  // The instance's answer holds a list of commands, and each becomes a message of its own to the
  // browser. An empty command is still passed on, with null for its id and op.
  const Run r = run(raw_frame(R"({"t":"dl","id":3,"state":"in_progress"})"), [](const Json&) {
    return std::optional<Json>(Json::parse(R"({"v":1,"ok":true,"cmds":[{"id":7,"op":"cancel"},{}]})"));
  });
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(r.out.size(), 2u);
  EXPECT_EQ(r.out[0].dump(), R"({"t":"cmd","id":7,"op":"cancel"})");
  EXPECT_EQ(r.out[1].dump(), R"({"t":"cmd","id":null,"op":null})");
  // The browser's report travels whole under "dl", so fields the host does not know reach the
  // instance as well.
  EXPECT_EQ(requests[0].dump(), R"({"v":1,"op":"dl","dl":{"t":"dl","id":3,"state":"in_progress"}})");
  const Run gone = run(raw_frame(R"({"t":"dl"})"), [](const Json&) { return std::optional<Json>(); });
  EXPECT_EQ(gone.out.back()["error"], "Larkspan is not running, or its scripts switch is off in Settings");
}

// A busy instance answers "slow down" (a browser's host processes share one rate window): the
// request is sent again after a pause, up to 7 times, and only then is the answer taken.
TEST_F(BrowserHostTest, AnInstanceThatAsksToSlowDownIsAskedAgain) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "data";
  const std::string dl = raw_frame(R"({"t":"dl","id":3})");
  struct Case {
    const char* what;
    std::string input;
    std::string slow_op;  // the op answered "slow down"
    int slow_times;
    std::string last;  // the last message written
  };
  // Seven slow answers are survived because the eighth sending succeeds; with eight, the last
  // answer taken is still "slow down". What that means depends on the request: a failed ping
  // refuses the picture, while a failed shelf request comes after the save and only turns "shelf"
  // to false.
  const Case cases[] = {
      {"ping", picture_messages(png, 100, {{"name", "a"}}), "clear", 7,
       R"({"t":"saved","name":"a.png","shelf":true})"},
      {"shelf", picture_messages(png, 100, {{"name", "b"}}), "shelf", 3,
       R"({"t":"saved","name":"b.png","shelf":true})"},
      {"dl", dl, "dl", 2, R"({"t":"cmd","id":1,"op":"pause"})"},
      {"ping always", picture_messages(png, 100, {{"name", "c"}}), "clear", 8,
       R"({"t":"error","error":"Larkspan is not running, or its scripts switch is off in Settings"})"},
      {"shelf always", picture_messages(png, 100, {{"name", "d"}}), "shelf", 8,
       R"({"t":"saved","name":"d.png","shelf":false})"},
  };
  for (const auto& c : cases) {
    requests.clear();
    pauses = 0;
    int slowed = 0;
    const Run r = run(c.input, [&](const Json& q) -> std::optional<Json> {
      // Only the op under test is slowed, and only the first slow_times askings of it, so the
      // other requests of the same picture add no pauses to the count.
      if (q["op"] == c.slow_op && slowed < c.slow_times) {
        ++slowed;
        return Json{{"v", 1}, {"error", "slow down"}};
      }
      if (q["op"] == "dl") return Json::parse(R"({"v":1,"ok":true,"cmds":[{"id":1,"op":"pause"}]})");
      return ok(q);
    });
    ASSERT_FALSE(r.out.empty()) << c.what;
    EXPECT_EQ(r.out.back().dump(), c.last) << c.what;
    // One pause goes before each resend, so the count equals the slow answers up to the limit of
    // 7: for 8 slow answers the host pauses 7 times and then gives up.
    EXPECT_EQ(pauses, std::min(c.slow_times, 7)) << c.what;
  }
}

TEST(BrowserHostRules, StemsReferrersAndSniffing) {
  // A picture's ending is dropped but .backup stays, a leading dot goes, and names with nothing of
  // their own, "file" among them, become "image". Long stems are cut at 80 characters.
  const std::vector<std::pair<std::string, std::string>> stems = {
      {"cat photo.jpeg", "cat photo"},
      {"notes.backup", "notes.backup"},
      {".hidden", "hidden"},
      {"file", "image"},
      {"", "image"},
      {"...", "image"},
      {std::string(100, 'a'), std::string(80, 'a')},
  };
  for (const auto& [name, stem] : stems) EXPECT_EQ(shelf::picture_stem(name), stem) << name;

  EXPECT_EQ(shelf::referrer_url("https://a.example/x"), "https://a.example/x");
  EXPECT_EQ(shelf::referrer_url("http://a.example/"), "http://a.example/");
  for (const std::string& bad :
       std::vector<std::string>{"https://a b", "ftp://a", "HTTPS://a", "https://a\x7f",
                                "https://a\xC2\xA0"
                                "b",
                                "https://" + std::string(1993, 'a')})
    EXPECT_FALSE(shelf::referrer_url(bad)) << bad;
  EXPECT_TRUE(shelf::referrer_url("https://" + std::string(1992, 'a')));

  EXPECT_EQ(shelf::sniff_picture("GIF89a"), "gif");
  EXPECT_EQ(shelf::sniff_picture(std::string("RIFF\0\0\0\0WEBP", 12)), "webp");
  // The brand after "ftyp" decides: "avis" counts as AVIF and "avix" does not. The explicit 12
  // keeps the leading zero bytes, and the split keeps the "f" out of the hex escape.
  EXPECT_EQ(shelf::sniff_picture(std::string("\0\0\0\x1c"
                                             "ftypavis",
                                             12)),
            "avif");
  // Two bytes of a JPEG's start are not enough to tell.
  EXPECT_FALSE(shelf::sniff_picture("\xFF\xD8"));
  EXPECT_FALSE(
      shelf::sniff_picture(std::string("\0\0\0\x1c"
                                       "ftypavix",
                                       12)));
}

// The host as the browser starts it: its own process with the origin as first argument.
class BrowserHostProcess : public StandinTest {
 protected:
  // The exit code means something only if the process ended by itself, so that is checked for
  // every run. It is an EXPECT because an ASSERT cannot be used in a function that returns a
  // value.
  static ExeRun run(std::vector<std::string> args, std::string_view input) {
    ExeRun r = run_exe(VELMOTH_EXE, std::move(args), input);
    EXPECT_EQ(r.wait, platform::WaitResult::Exited);
    return r;
  }
};

TEST_F(BrowserHostProcess, OnlyTheExtensionsOriginIsServed) {
  const std::string origin = shelf::browser_extension_origin();
  // One argument is no origin at all, the other is a well-formed origin of a different extension.
  // Both get exit code 3 with the reason on the error stream; standard output carries frames for
  // the browser and stays empty.
  for (const std::string& other :
       {std::string("browser-host"), std::string("chrome-extension://") + std::string(32, 'a') + "/"}) {
    const ExeRun r = run({other}, raw_frame(R"({"t":"begin","size":5})"));
    EXPECT_EQ(r.code, 3u) << other;
    EXPECT_EQ(r.err, "refused: not the Larkspan extension\n");
    EXPECT_EQ(r.out, "");
  }
  // The origin is accepted with and without its final slash. An empty input then ends the run with
  // code 0, which tells acceptance from the refusal's 3.
  const std::string bare = origin.substr(0, origin.size() - 1);
  for (const std::string& ours : {origin, bare}) {
    const ExeRun r = run({ours}, "");
    EXPECT_EQ(r.code, 0u) << ours;
    EXPECT_EQ(r.out, "");
  }
  // With no instance running, a picture is refused with the not-running text.
  const ExeRun r = run({origin}, raw_frame(R"({"t":"begin","size":5})"));
  // The loop's own result for a refusal, 1, becomes the exit code of the process.
  EXPECT_EQ(r.code, 1u);
  EXPECT_EQ(
      unframe(r.out),
      std::vector<Json>{Json::parse(
          R"({"t":"error","error":"Larkspan is not running, or its scripts switch is off in Settings"})")});
}

}  // namespace
}  // namespace velmoth::test
