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
    // The pump's quick way agrees: a batch sent as it is, or left to the repair.
    const std::size_t keep = c.in.size() - c.carry.size();
    EXPECT_EQ(clean_cut(c.in), c.in.substr(0, keep) == c.text ? keep : std::string_view::npos) << c.in;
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
  for (const auto& entry : std::filesystem::directory_iterator(std::string(VELMOTH_SOURCE_DIR) +
                                                               "/tests/fuzz/terminal_text_seeds")) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t cut = 0; cut <= text.size(); ++cut)
      EXPECT_EQ(fuzz::terminal_text_property_failure(std::string_view(text).substr(0, cut)), "")
          << entry.path();
    ++files;
  }
  EXPECT_GE(files, 4);
}

std::uint32_t next_id() {
  static std::atomic<std::uint32_t> id{1000};
  return ++id;
}

// A receiver of one session's output; a paced one counts what it got and has not yet reported
// taken, and remembers the most that was ever outstanding.
struct Sink {
  std::mutex m;
  std::condition_variable cv;
  std::vector<Json> messages;
  bool ended = false;
  bool paced = false;
  std::uint64_t outstanding = 0, most_outstanding = 0;
  OutputChannel channel() {
    return {[this](const Json& j) {
              std::lock_guard l(m);
              messages.push_back(j);
              if (j.contains("data")) outstanding += utf16_units(j["data"].get<std::string>());
              most_outstanding = std::max(most_outstanding, outstanding);
              cv.notify_all();
              return true;
            },
            [this] {
              std::lock_guard l(m);
              ended = true;
              cv.notify_all();
            },
            paced};
  }
  // Reports everything received so far as taken.
  void take_all(std::uint32_t id) {
    std::uint64_t n = 0;
    {
      std::lock_guard l(m);
      n = std::exchange(outstanding, 0);
    }
    term_output_taken(id, n);
  }
  // The page: takes all it got whenever a cap's worth waits, until the end.
  void take_until_end(std::uint32_t id) {
    for (;;) {
      {
        std::unique_lock l(m);
        cv.wait(l, [&] { return ended || outstanding >= kInFlightCap; });
        if (ended) return;
      }
      take_all(id);
    }
  }
  template <typename Pred>
  void wait(Pred pred) {
    std::unique_lock l(m);
    cv.wait(l, [&] { return pred(); });
  }
  void wait_end() {
    wait([&] { return ended; });
  }
  std::string text() {
    std::lock_guard l(m);
    std::string data;
    for (const auto& j : messages)
      if (j.contains("data")) data += j["data"].get<std::string>();
    return data;
  }
};

TEST(OutputPump, SendsTheLastBytesBeforeTheExitCode) {
  auto pipe = platform::create_pipe();
  ASSERT_TRUE(pipe);
  Sink sink;
  auto cell = std::make_shared<std::atomic<std::uint32_t>>(0);
  ASSERT_TRUE(term_start(next_id(), sink.channel(), cell, std::move(pipe->read)));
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
  ASSERT_TRUE(term_start(next_id(), sink.channel(), cell, std::move(pipe->read)));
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

// A paced receiver that reports what it took only now and then: the pump never runs further
// ahead than its cap (and one message), and everything arrives, in order.
TEST(OutputPump, NeverRunsFurtherAheadOfAPacedReceiverThanItsCap) {
  auto pipe = platform::create_pipe();
  ASSERT_TRUE(pipe);
  Sink sink;
  sink.paced = true;
  const std::uint32_t id = next_id();
  auto cell = std::make_shared<std::atomic<std::uint32_t>>(0);
  ASSERT_TRUE(term_start(id, sink.channel(), cell, std::move(pipe->read)));
  std::string big;
  while (big.size() < 6 * kInFlightCap) big += "line of output " + kEmoji + "\r\n";
  std::thread writer([&] {
    (void)pipe->write.write(big);
    pipe->write.close();
  });
  sink.take_until_end(id);
  writer.join();
  EXPECT_EQ(sink.text(), big);
  EXPECT_LE(sink.most_outstanding, kInFlightCap + kMessageCap);
}

// A receiver that stops taking: the shell's end still lets the reader take all the console
// holds, and what was held back arrives once the receiver takes again; a given-up session drops
// its output and ends though nobody takes anything.
TEST(OutputPump, AStalledReceiverHoldsTheOutputUntilItTakesOrGivesUp) {
  for (const bool give_up : {false, true}) {
    auto pipe = platform::create_pipe();
    ASSERT_TRUE(pipe);
    Sink sink;
    sink.paced = true;
    const std::uint32_t id = next_id();
    auto cell = std::make_shared<std::atomic<std::uint32_t>>(0);
    ASSERT_TRUE(term_start(id, sink.channel(), cell, std::move(pipe->read)));
    std::string big;
    while (big.size() < 4 * (kQueueCap + kInFlightCap)) big += "0123456789abcdef";
    std::atomic<bool> written{false};
    std::thread writer([&] {
      (void)pipe->write.write(big);
      written = true;
      pipe->write.close();
    });
    sink.wait([&] { return sink.outstanding >= kInFlightCap; });
    EXPECT_FALSE(written.load()) << "the shell should wait while nobody takes its output";
    if (give_up)
      term_output_abandon(id);
    else
      term_output_ending(id);
    writer.join();
    if (!give_up) {
      sink.take_until_end(id);
      EXPECT_EQ(sink.text(), big);
    } else {
      sink.wait_end();
      EXPECT_LT(sink.text().size(), big.size());
    }
    EXPECT_EQ(sink.messages.back(), (Json{{"exit", 0}}));
  }
}

}  // namespace
}  // namespace velmoth
