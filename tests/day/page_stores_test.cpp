// The page stores on disk: what loads answer, what damage does to the file, the log and the
// notice, what saves write and tell, and the looping alarm sound.
#include "day/page_stores.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/data_folder.hpp"
#include "core/notices.hpp"
#include "platform/sound.hpp"
#include "platform/standin/sound_control.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth::day {
namespace {

// Checks loading and saving of the page stores against files in the test machine's folder, and the
// alarm against recorded sound calls. A store test puts raw bytes in place, calls load_page_store
// or save_page_store, then looks at the folder through read, exists and bad_copies. Saves also
// take the EventOutlet, whose deliveries end up as text lines in Sink. The alarm test depends on
// state outside the fixture, the alarm_playing flag and the list of sound calls, so it resets both
// first.
class Sink : public EventSink {
 public:
  std::vector<std::string> sent;  // "target name payload"
  void deliver(const EventTarget& target, std::string name,
               std::shared_ptr<const std::string> payload) override {
    sent.push_back(target.value_or("*") + " " + name + " " + *payload);
  }
  std::vector<std::string> window_labels() const override { return {"bar", "top"}; }
};

class PageStores : public test::StandinTest {
 protected:
  // The folder has to exist before any put, because an ofstream creates files but not folders.
  PageStores() {
    events.connect(sink);
    std::filesystem::create_directories(machine.velmoth());
  }
  // Binary mode keeps line ends and byte-order marks as given. The temporary stream closes at the
  // end of the statement, so the bytes are written before the next load.
  void put(const std::string& name, const std::string& bytes) {
    std::ofstream(machine.velmoth(name), std::ios::binary) << bytes;
  }
  // A missing file also reads as an empty string, so absence is checked with exists.
  std::string read(const std::string& name) {
    std::ifstream in(machine.velmoth(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string& name) { return std::filesystem::exists(machine.velmoth(name)); }
  // Sorted because a directory is listed in no fixed order. An empty prefix matches the copies of
  // every store.
  std::vector<std::string> bad_copies(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(machine.velmoth())) {
      const auto name = e.path().filename().string();
      if (name.starts_with(prefix) && name.ends_with(".bad")) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::shared_ptr<Sink> sink = std::make_shared<Sink>();
  EventOutlet events;
};

TEST_F(PageStores, MissingFilesAnswerTheDefaultsAndCreateNothing) {
  const struct {
    const PageStore& store;
    std::string answer;
  } cases[] = {{kTasksStore, "[]"},
               {kNoteStore, R"({"text":""})"},
               {kAlarmsStore, R"({"alarms":[]})"},
               {kUsageDayStore, "{}"},
               {kUsageHistStore, "{}"}};
  for (const auto& c : cases) {
    EXPECT_EQ(load_page_store(c.store), c.answer);
    EXPECT_FALSE(exists(std::string(c.store.file)));
  }
  EXPECT_FALSE(exists("velmoth.log"));
  EXPECT_FALSE(exists("notice.json"));
}

// The answer is the file's own text, not a rewritten one: 1.50 keeps its zero and the spaces stay,
// only the leading mark goes. With a repeated key the last value decides, so the number 1 before
// the string does no harm.
TEST_F(PageStores, GoodTextsAreAnsweredAsTheyAre) {
  put("tasks.json", "\xEF\xBB\xBF [ {\"t\": 1.50} ]\n");
  EXPECT_EQ(load_page_store(kTasksStore), " [ {\"t\": 1.50} ]\n");
  put("note.json", R"({"text":1,"text":"last wins"})");
  EXPECT_EQ(load_page_store(kNoteStore), R"({"text":1,"text":"last wins"})");
  put("usagehist.json", "{}");
  EXPECT_EQ(load_page_store(kUsageHistStore), "{}");
  EXPECT_TRUE(bad_copies("").empty());
}

// The first text is valid JSON, but its field holds a number, which is enough to have the file
// renamed and the fallback answered.
TEST_F(PageStores, DamageIsKeptLoggedAndRaised) {
  put("note.json", R"({"text":5})");
  EXPECT_EQ(load_page_store(kNoteStore), R"({"text":""})");
  EXPECT_FALSE(exists("note.json"));
  EXPECT_EQ(read("note.json.bad"), R"({"text":5})");
  EXPECT_NE(read("velmoth.log").find("note.json: damaged or unreadable, copy kept as .bad, started fresh"),
            std::string::npos);
  const auto notice = read_notice_file(data_folder(), false);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->code, "store_damaged");
  EXPECT_EQ(notice->line, "Your note file was damaged. Larkspan kept a copy and started a new note.");

  // A second damage keeps the first copy: the new one takes a time-stamped name.
  put("note.json", "[]");
  EXPECT_EQ(load_page_store(kNoteStore), R"({"text":""})");
  const auto copies = bad_copies("note.json");
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(read("note.json.bad"), R"({"text":5})");
  // Where the stamped name sorts depends on its characters, so the test picks whichever copy is
  // not the plain .bad.
  const std::string second = copies[0] == "note.json.bad" ? copies[1] : copies[0];
  EXPECT_EQ(read(second), "[]");
  EXPECT_NE(read("velmoth.log")
                .find("note.json: damaged or unreadable, copy kept as " + second + ", started fresh"),
            std::string::npos);
}

TEST_F(PageStores, WhatCountsAsDamaged) {
  // The wrapping takes 7 bytes before the run of x and 3 after it, so the text is 65,537 bytes,
  // one more than 64 KiB.
  const std::string big_history = "{\"a\":[\"" + std::string(65'537 - 10, 'x') + "\"]}";
  ASSERT_EQ(big_history.size(), 65'537u);
  // The rows fail in different ways: no content, a field of the wrong type, a second value after
  // the first, a byte that is not UTF-8, too much text, one entry that is not an array, and the
  // wrong outer type.
  const struct {
    const PageStore& store;
    std::string bytes;
  } cases[] = {{kAlarmsStore, ""},
               {kAlarmsStore, "\xEF\xBB\xBF"},
               {kAlarmsStore, R"({"alarms":{}})"},
               {kTasksStore, "[1] [2]"},
               {kTasksStore, "[\"\xFF\"]"},
               {kUsageHistStore, big_history},
               {kUsageHistStore, R"({"a":[],"b":3})"},
               {kUsageDayStore, "[]"}};
  for (const auto& c : cases) {
    const std::string file(c.store.file);
    put(file, c.bytes);
    EXPECT_EQ(load_page_store(c.store), c.store.fallback) << file << " " << c.bytes.size();
    EXPECT_FALSE(exists(file)) << c.bytes.size();
    for (const auto& copy : bad_copies(file)) std::filesystem::remove(machine.velmoth(copy));
  }
  // The usage stores raise no notice.
  std::filesystem::remove(machine.velmoth("notice.json"));
  // The rows above left a notice from the other stores. It is removed first, or the check below
  // would find that one.
  put("usageday.json", "7");
  (void)load_page_store(kUsageDayStore);
  EXPECT_FALSE(exists("notice.json"));
}

TEST_F(PageStores, SavesCheckWriteAndTell) {
  EXPECT_EQ(save_page_store(kTasksStore, "{}", events), "tasks: not a JSON array");
  EXPECT_FALSE(exists("tasks.json"));
  EXPECT_TRUE(sink->sent.empty());
  EXPECT_EQ(save_page_store(kTasksStore, "[1, 2.50]", events), std::nullopt);
  EXPECT_EQ(read("tasks.json"), "[1, 2.50]");
  EXPECT_EQ(sink->sent, (std::vector<std::string>{"* tasks null"}));

  // An answer of nullopt means saved. The history text is 65,528 + 10 = 65,538 bytes and is
  // refused, while the unpadded day 2026-1-2 passes.
  const struct {
    const PageStore& store;
    std::string text;
    std::optional<std::string> answer;
  } cases[] = {
      {kNoteStore, R"({"text":null})", "note: not a JSON object with a text"},
      {kAlarmsStore, R"({"alarms":"x"})", "alarms: not a JSON object with an alarms list"},
      {kUsageDayStore, "[]", "usageday: not a JSON object"},
      {kUsageHistStore, "{\"a\":[\"" + std::string(65'528, 'x') + "\"]}",
       "usagehist: not a bounded JSON object of arrays"},
      {kUsageDayStore, R"({"claude":{"day":"2026-1-2","p":3}})", std::nullopt},
      {kAlarmsStore, R"({"alarms":[]})", std::nullopt},
  };
  sink->sent.clear();
  for (const auto& c : cases)
    EXPECT_EQ(save_page_store(c.store, c.text, events), c.answer) << c.text.substr(0, 20);
  EXPECT_EQ(read("usageday.json"), R"({"claude":{"day":"2026-1-2","p":3}})");
  EXPECT_EQ(sink->sent, (std::vector<std::string>{"* alarms null"}));  // the usage stores send nothing

  // A file that begins with a byte-order mark loads without it; the next save writes none.
  put("note.json", "\xEF\xBB\xBF{\"text\":\"hi\"}");
  EXPECT_EQ(load_page_store(kNoteStore), R"({"text":"hi"})");
  ASSERT_EQ(save_page_store(kNoteStore, R"({"text":"hi"})", events), std::nullopt);
  EXPECT_EQ(read("note.json"), R"({"text":"hi"})");
}

TEST_F(PageStores, TheAlarmLoopsOnceAndStopsOnce) {
  platform::standin::clear_sound_calls();
  alarm_playing() = false;
  alarm_sound(false);  // nothing plays: nothing to stop
  EXPECT_TRUE(platform::standin::sound_calls().empty());
  alarm_sound(true);
  alarm_sound(true);
  auto calls = platform::standin::sound_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].alias, "Notification.Looping.Alarm");
  // Looping needs the asynchronous flag: a synchronous call would not return while the sound
  // plays.
  EXPECT_EQ(calls[0].flags, platform::kSND_ALIAS | platform::kSND_LOOP | platform::kSND_ASYNC);
  EXPECT_EQ(platform::standin::looping_sound(), "Notification.Looping.Alarm");
  EXPECT_TRUE(alarm_playing());
  alarm_sound(false);
  alarm_sound(false);
  // calls is a copy, so the list is fetched again to see the stop.
  calls = platform::standin::sound_calls();
  ASSERT_EQ(calls.size(), 2u);
  // The stop is a call without a sound name, and the second alarm_sound(false) adds none.
  EXPECT_EQ(calls[1].alias, std::nullopt);
  EXPECT_EQ(calls[1].flags, 0u);
  EXPECT_EQ(platform::standin::looping_sound(), std::nullopt);
}

}  // namespace
}  // namespace velmoth::day
