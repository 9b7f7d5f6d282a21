// The output pump's cut at character boundaries, and the pump itself over a real pipe.
#include "terminal/output_pump.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "../fuzz/terminal_text_property.hpp"
#include "base/text.hpp"
#include "platform/pseudo_console.hpp"

namespace velmoth {
namespace {

const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, four bytes
const std::string kFffd = "\xEF\xBF\xBD";

TEST(Utf8Cut, CarriesOnlyAnUnfinishedCharacter) {
  struct Case {
    std::string in, text, carry;
  };
  const Case cases[] = {
      {"hi", "hi", ""},
      {"a" + kEmoji.substr(0, 2), "a", kEmoji.substr(0, 2)},
      {"\xE2\x82", "", "\xE2\x82"},  // 2 of 3 bytes: nothing sent
      {"a\xFF"
       "b",
       "a" + kFffd + "b", ""},  // stray byte
      {"a\xFF"
       "b" +
           kEmoji.substr(0, 3),
       "a" + kFffd + "b", kEmoji.substr(0, 3)},
      {"\xFF\xE2", kFffd, "\xE2"},
      {"x\xE2\x28", "x" + kFffd + "(", ""},  // a broken sequence is not carried
      {"\xC0\x80", kFffd + kFffd, ""},       // never a lead byte
      {"\xED\xA0", kFffd + kFffd, ""},       // a surrogate half
  };
  for (const auto& c : cases) {
    const Utf8Cut cut = cut_utf8(c.in);
    EXPECT_EQ(cut.text, c.text) << c.in;
    EXPECT_EQ(cut.carry, c.carry) << c.in;
  }
}

TEST(Utf8Cut, ACharacterSplitAcrossWindowsArrivesWhole) {
  const Utf8Cut first = cut_utf8("ok " + kEmoji.substr(0, 1));
  EXPECT_EQ(first.text, "ok ");
  const Utf8Cut second = cut_utf8(first.carry + kEmoji.substr(1) + "!");
  EXPECT_EQ(second.text, kEmoji + "!");
  EXPECT_TRUE(second.carry.empty());
}

TEST(Utf8Cut, MessagesAreCutBetweenCharacters) {
  const std::string text = "ab" + kEmoji + "cd";
  const auto pieces = split_at_characters(text, 4);
  std::string joined;
  for (auto p : pieces) {
    EXPECT_LE(p.size(), 4u);
    EXPECT_TRUE(is_valid_utf8(p));
    joined += p;
  }
  EXPECT_EQ(joined, text);
}

TEST(TerminalTextFuzzSeeds, HoldTheProperties) {
  int files = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(VELMOTH_SOURCE_DIR "/tests/fuzz/terminal_text_seeds")) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t cut = 0; cut <= text.size(); ++cut)
      EXPECT_EQ(fuzz::terminal_text_property_failure(std::string_view(text).substr(0, cut)), "")
          << entry.path();
    ++files;
  }
  EXPECT_GE(files, 4);
}

struct Sink {
  std::mutex m;
  std::condition_variable cv;
  std::vector<Json> messages;
  bool ended = false;
  OutputChannel channel() {
    return {[this](const Json& j) {
              std::lock_guard l(m);
              messages.push_back(j);
              cv.notify_all();
              return true;
            },
            [this] {
              std::lock_guard l(m);
              ended = true;
              cv.notify_all();
            }};
  }
  void wait_end() {
    std::unique_lock l(m);
    cv.wait(l, [&] { return ended; });
  }
};

TEST(OutputPump, SendsTheLastBytesBeforeTheExitCode) {
  auto pipe = platform::create_pipe();
  ASSERT_TRUE(pipe);
  Sink sink;
  auto cell = std::make_shared<std::atomic<std::uint32_t>>(0);
  ASSERT_TRUE(term_start(sink.channel(), cell, std::move(pipe->read)));
  ASSERT_TRUE(pipe->write.write("one " + kEmoji.substr(0, 2)));
  ASSERT_TRUE(pipe->write.write(kEmoji.substr(2) + " \xFF last"));
  cell->store(3);
  pipe->write.close();
  sink.wait_end();
  std::string data;
  for (std::size_t i = 0; i + 1 < sink.messages.size(); ++i)
    data += sink.messages[i].at("data").get<std::string>();
  EXPECT_EQ(data, "one " + kEmoji + " " + kFffd + " last");
  EXPECT_EQ(sink.messages.back(), (Json{{"exit", 3}}));
}

TEST(OutputPump, ABatchBeyondTheMessageCapGoesInPieces) {
  auto pipe = platform::create_pipe();
  ASSERT_TRUE(pipe);
  Sink sink;
  auto cell = std::make_shared<std::atomic<std::uint32_t>>(0);
  ASSERT_TRUE(term_start(sink.channel(), cell, std::move(pipe->read)));
  std::string big;
  while (big.size() < 3 * kMessageCap) big += kEmoji + "abc";
  std::thread writer([&] {
    (void)pipe->write.write(big);
    pipe->write.close();
  });
  sink.wait_end();
  writer.join();
  std::string data;
  for (std::size_t i = 0; i + 1 < sink.messages.size(); ++i) {
    const auto piece = sink.messages[i].at("data").get<std::string>();
    EXPECT_LE(piece.size(), kMessageCap);
    data += piece;
  }
  EXPECT_EQ(data, big);
}

}  // namespace
}  // namespace velmoth
