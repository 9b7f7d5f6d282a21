// Finished downloads: the change records, which names count, the folding of messages, and the
// watcher on a real folder (inotify) stepped by a manual clock; the browser's reports.
#include "media/downloads.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "apps/window_commands.hpp"
#include "core/events.hpp"
#include "fuzz/dl_report_property.hpp"
#include "manual_clock.hpp"
#include "media/download_progress.hpp"
#include "platform/env.hpp"
#include "platform/paths.hpp"
#include "signal/signal_request.hpp"
#include "support/command_fixture.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using platform::kFILE_ACTION_ADDED;
using platform::kFILE_ACTION_REMOVED;
using platform::kFILE_ACTION_RENAMED_NEW_NAME;
using platform::kFILE_ACTION_RENAMED_OLD_NAME;

// FILE_NOTIFY_INFORMATION records with UTF-16 names, aligned to 4 bytes.
std::vector<std::uint8_t> records(const std::vector<std::pair<std::uint32_t, std::u16string>>& list) {
  std::vector<std::uint8_t> out;
  std::size_t last = 0;
  // Writes a 32-bit value low byte first, the order in which Windows stores these fields. The room
  // for it must already be there, because nothing is resized here.
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  for (const auto& [action, name] : list) {
    // Rounds up to the next multiple of 4. A first record named "a.zip" takes 12 + 10 = 22 bytes,
    // so the second starts at 24, and 24 is then written back into the first record as its
    // distance to the next. The last record keeps 0 there, which ends the walk.
    const std::size_t at = (out.size() + 3) & ~std::size_t{3};
    if (!out.empty()) put(last, static_cast<std::uint32_t>(at - last));
    out.resize(at + 12 + name.size() * 2, 0);
    put(at + 4, action);
    // The length field counts bytes and not characters, hence the doubling.
    put(at + 8, static_cast<std::uint32_t>(name.size() * 2));
    for (std::size_t i = 0; i < name.size(); ++i) {
      out[at + 12 + 2 * i] = static_cast<std::uint8_t>(name[i]);
      out[at + 13 + 2 * i] = static_cast<std::uint8_t>(name[i] >> 8);
    }
    last = at;
  }
  return out;
}

TEST(DownloadRecords, TheWalkStaysInsideTheBytes) {
  const auto two = records({{kFILE_ACTION_ADDED, u"a.zip"}, {kFILE_ACTION_REMOVED, u"b"}});
  auto next_past_end = two;
  // The two records take 24 + 14 = 38 bytes, so an offset of 200 leads outside them. The first
  // record is still whole and must be returned before the walk stops.
  next_past_end[0] = 200;  // the first record's NextEntryOffset points past the end
  auto cut_name = records({{kFILE_ACTION_ADDED, u"report.pdf"}});
  // Keeps the 12-byte header and 6 bytes of the name, while the length field still says 20. The
  // reader has to limit the name to the bytes that are there, which are the three characters
  // "rep".
  cut_name.resize(12 + 6);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::vector<ChangeRecord> want;
  };
  const Case cases[] = {
      {"two records", two, {{kFILE_ACTION_ADDED, "a.zip"}, {kFILE_ACTION_REMOVED, "b"}}},
      {"a next record beyond the bytes", next_past_end, {{kFILE_ACTION_ADDED, "a.zip"}}},
      {"a name cut short", cut_name, {{kFILE_ACTION_ADDED, "rep"}}},
      {"under a header", std::vector<std::uint8_t>(11, 0), {}},
      {"a lone surrogate",
       records({{kFILE_ACTION_ADDED, std::u16string(u"x") + char16_t(0xD800)}}),
       {{kFILE_ACTION_ADDED, "x\xEF\xBF\xBD"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_change_records(c.bytes), c.want);
  }
}

TEST(DownloadRecords, OnlyFinalNamesCount) {
  struct Case {
    const char* name;
    std::vector<ChangeRecord> records;
    std::vector<std::string> want;
  };
  // An added file counts when its name is not a partial one, whatever the case of the ending
  // (".PART"). A rename counts when it leads from a partial name to a final one, so the reader has
  // to remember the old name until the new one arrives. Renaming a finished file is no download.
  const Case cases[] = {
      {"a file added", {{kFILE_ACTION_ADDED, "photo.jpg"}}, {"photo.jpg"}},
      {"a partial file added",
       {{kFILE_ACTION_ADDED, "setup.exe.crdownload"}, {kFILE_ACTION_ADDED, "x.PART"}},
       {}},
      {"a partial file renamed to its final name",
       {{kFILE_ACTION_RENAMED_OLD_NAME, "setup.exe.crdownload"},
        {kFILE_ACTION_RENAMED_NEW_NAME, "setup.exe"}},
       {"setup.exe"}},
      {"a file renamed",
       {{kFILE_ACTION_RENAMED_OLD_NAME, "a.txt"}, {kFILE_ACTION_RENAMED_NEW_NAME, "b.txt"}},
       {}},
      {"partial to partial",
       {{kFILE_ACTION_RENAMED_OLD_NAME, "a.tmp"}, {kFILE_ACTION_RENAMED_NEW_NAME, "a.aria2"}},
       {}},
      {"removed", {{kFILE_ACTION_REMOVED, "gone.zip"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(downloaded_names(c.records), c.want);
  }
}

// The application's events as the vask would receive them, with a latch on their number.
class Vask : public EventSink {
 public:
  void deliver(const EventTarget& target, std::string name,
               std::shared_ptr<const std::string> payload) override {
    std::lock_guard lock(mutex_);
    // The target is kept along with the payload so that a test can check which window was
    // addressed.
    events_.push_back({target, std::move(name), Json::parse(*payload)});
    cv_.notify_all();
  }
  std::vector<std::string> window_labels() const override { return {"bar", "top"}; }
  std::vector<Json> named(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    for (const auto& e : events_)
      if (e.name == name) out.push_back(e.payload);
    return out;
  }
  std::vector<test::SentEvent> all() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Events may come from the watcher's and folding threads, so tests wait here before they read.
  // The count is taken afresh at each wake, under the lock that deliver() holds, so an event that
  // arrived before the call is not missed. After 10 s of real time the result is false.
  bool await(const std::string& name, std::size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] {
      return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(),
                                                    [&](const auto& e) { return e.name == name; })) >= n;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<test::SentEvent> events_;
};

class DownloadsTest : public test::StandinTest {
 protected:
  test::ManualClock clock;
  std::shared_ptr<Vask> vask = std::make_shared<Vask>();
  EventOutlet events;
  // Holds a reference to the clock, which is therefore declared above it and destroyed after it.
  Downloads downloads{clock};
  std::string folder;  // host path of the Downloads folder

  DownloadsTest() {
    events.connect(vask);
    std::filesystem::create_directories(machine.host("profile/Downloads"));
    // The Downloads folder is found through USERPROFILE, so the variable is set before the
    // environment is read and before any test starts the watcher.
    platform::set_env("USERPROFILE", machine.host("profile"));
    platform::init_environment();
    folder = machine.host("profile/Downloads");
  }
  // Stops the background work before the members it uses, such as the clock and the outlet, are
  // destroyed.
  ~DownloadsTest() override { downloads.stop(); }

  void write(const std::string& name, std::size_t bytes) {
    std::ofstream(folder + "/" + name) << std::string(bytes, 'x');
  }
  std::string win(const std::string& name) { return platform::to_windows_path(folder + "/" + name); }
  // The fields are name, path, size, runnable and count, so this is a file of 2 MiB that is not
  // runnable, in a message for one download.
  DownloadDone done(const std::string& name) { return {name, win(name), 2 << 20, false, 1}; }
  // Moves the clock on by one check and waits until the checker waits again.
  void check() {
    // The number of waits is read before the clock moves. Read afterwards, it could already
    // include the checker's next wait, and the test would then stand waiting for one more.
    const auto n = clock.waits();
    clock.advance(1'500);
    ASSERT_TRUE(clock.await_waits(n + 1));
  }
  void start_watching() {
    downloads.watch(events);
    // Files written before the folder is open for watching would cause no change record, so the
    // test does not go on until it is.
    ASSERT_TRUE(downloads.await_opened(1, std::chrono::seconds(10)));
  }
  // Runs checks until `done`, at most `checks` of them; after each, waits until the checker waits
  // again, has ended, or `done` holds.
  void check_until(const std::function<bool()>& done, int checks = 12) {
    for (int i = 0; i < checks && !done(); ++i) {
      const auto n = clock.waits();
      clock.advance(1'500);
      // The clock in `clock` stands still unless a test moves it, so this limit uses real time.
      // Running out of it returns without a failure here, and the caller's next assertion reports
      // what did not happen.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (clock.waits() == n && downloads.checking() && !done())
        if (std::chrono::steady_clock::now() > deadline)
          return;
        else
          std::this_thread::yield();
    }
  }
};

// Paths are compared without regard to case. The second call comes 599'999 ms after the first and
// is refused; the last comes exactly 600'000 ms after and is accepted, which also shows that a
// refused attempt does not start the ten minutes again. Another path has its own time.
TEST_F(DownloadsTest, APathIsAnnouncedOnceInTenMinutes) {
  EXPECT_TRUE(downloads.recently_announced("C:\\Users\\me\\Downloads\\A.zip", 1'000));
  EXPECT_FALSE(downloads.recently_announced("c:\\users\\ME\\downloads\\a.ZIP", 600'999));
  EXPECT_TRUE(downloads.recently_announced("C:\\Users\\me\\Downloads\\b.zip", 601'000));
  EXPECT_TRUE(downloads.recently_announced("C:\\Users\\me\\Downloads\\A.zip", 601'000));
}

// The downloads come at 0, 1, 2, 3 and 4 s. The first is sent at once and the other four are held
// until 10 s after it. The loop leaves the clock at 5 s, so the advance of 5 s further down
// reaches that moment exactly.
TEST_F(DownloadsTest, FiveWithinTenSecondsGiveTheFirstAtOnceAndOneMessageCountingTheRest) {
  const std::string names[] = {"1.zip", "2.zip", "3.zip", "4.zip", "5.zip"};
  for (const auto& name : names) {
    downloads.announce_download(done(name), events);
    // The second starts the folding thread. It must wait before the clock moves: a wait that
    // began later would count its 9 s from a later time and outlast the test's 10 s.
    if (name == names[1]) {
      ASSERT_TRUE(clock.await_waits(1));
    }
    clock.advance(1'000);
  }
  auto sent = vask->named("download-done");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], download_done_json(done("1.zip")));
  clock.advance(5'000);  // 10 s after the first message
  ASSERT_TRUE(vask->await("download-done", 2));
  sent = vask->named("download-done");
  // The folded message carries the name, path and size of the first download that was held, with
  // the count raised to all four.
  DownloadDone folded = done("2.zip");
  folded.count = 4;
  EXPECT_EQ(sent[1], download_done_json(folded));
  for (const auto& e : vask->all()) EXPECT_EQ(e.target, "top");
}

TEST_F(DownloadsTest, AFileWrittenSlowlyIsAnnouncedOnceWritingStops) {
  start_watching();
  // Counted before the file exists: its new name wakes the checker, which may wait before the
  // next line of this test runs.
  const auto n = clock.waits();
  // The stream stays open across the checks on purpose: a size that has stopped growing is not
  // enough while the writer still holds the file.
  std::ofstream file(folder + "/big.iso", std::ios::binary);
  file << std::string(600'000, 'a') << std::flush;
  ASSERT_TRUE(clock.await_waits(n + 1));
  for (int i = 0; i < 3; ++i) {
    check();
    file << std::string(300'000, 'b') << std::flush;
  }
  check();  // the size last seen
  check();  // the same size again
  check();  // and a third time: complete, but still open: tried again 10 s later
  EXPECT_TRUE(vask->named("download-done").empty());
  file.close();
  // Six checks of 1.5 s make 9 s, still short of the 10 s retry, so nothing may be sent yet. The
  // seventh reaches 10.5 s. It moves the clock directly and waits for the event, because check()
  // would expect the checker to wait once more and it may have nothing left to check.
  for (int i = 0; i < 6; ++i) check();  // 9 s
  EXPECT_TRUE(vask->named("download-done").empty());
  clock.advance(1'500);
  ASSERT_TRUE(vask->await("download-done", 1));
  const auto sent = vask->named("download-done");
  ASSERT_EQ(sent.size(), 1u);
  // 600'000 bytes and three times 300'000 make the 1'500'000 expected here, so the size told is
  // the final one and not the one first seen.
  EXPECT_EQ(sent[0], download_done_json({"big.iso", win("big.iso"), 1'500'000, false, 1}));
}

TEST_F(DownloadsTest, ABrowsersRenamedPartialFileIsAnnouncedAsRunnableAndNotTwice) {
  start_watching();
  write("setup.exe.crdownload", 2 << 20);  // a partial name: nothing to check yet
  const auto n = clock.waits();
  // The rename gives an old name that is partial and a new one that is final, the pair that makes
  // a file count. Three checks then see the same size and, as no one has it open, it is announced
  // on the third. Its ending makes it runnable.
  std::filesystem::rename(folder + "/setup.exe.crdownload", folder + "/setup.exe");
  ASSERT_TRUE(clock.await_waits(n + 1));
  check();
  check();
  clock.advance(1'500);
  ASSERT_TRUE(vask->await("download-done", 1));
  EXPECT_EQ(vask->named("download-done")[0],
            download_done_json({"setup.exe", win("setup.exe"), 2 << 20, true, 1}));

  // The same file again within 10 minutes, a small one and another: only the other one, folded
  // because it comes within 10 s of the last message.
  std::filesystem::remove(folder + "/setup.exe");
  const auto m = clock.waits();
  write("setup.exe", 2 << 20);
  write("small.txt", 700'000);
  write("other.bin", 3 << 20);
  ASSERT_TRUE(clock.await_waits(m + 1));
  check_until([&] { return vask->named("download-done").size() >= 2; });
  ASSERT_TRUE(vask->await("download-done", 2));
  // Up to eight more checks cover 12 s, longer than the 10 s in which messages are folded, so a
  // wrongly held third message would have come out by then.
  check_until([&] { return vask->named("download-done").size() >= 3; }, 8);
  const auto sent = vask->named("download-done");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], download_done_json({"other.bin", win("other.bin"), 3 << 20, false, 1}));
}

TEST_F(DownloadsTest, AMovedDownloadsFolderIsWatchedAfterTheNextChange) {
  start_watching();
  std::filesystem::create_directories(machine.host("elsewhere/Downloads"));
  // The watcher still has the old folder open and learns of the move when it looks again after a
  // batch of changes. The small file written next supplies that batch and is itself too small to
  // be announced, so the first message must be the one for new.bin.
  platform::set_env("USERPROFILE", platform::to_windows_path(machine.host("elsewhere")));
  write("last-in-old.txt", 10);  // the batch after which the move is noticed
  ASSERT_TRUE(downloads.await_opened(2, std::chrono::seconds(10)));  // at once, not after 60 s
  // write() and win() build their paths from this member, so from here on they work in the new
  // folder.
  folder = machine.host("elsewhere/Downloads");
  const auto n = clock.waits();
  write("new.bin", 2 << 20);
  ASSERT_TRUE(clock.await_waits(n + 1));
  check_until([&] { return !vask->named("download-done").empty(); });
  ASSERT_TRUE(vask->await("download-done", 1));
  EXPECT_EQ(vask->named("download-done")[0]["path"], win("new.bin"));
}

// ---- the browser's reports ----

// The report as it comes off the wire (numbers without a sign read as unsigned).
std::expected<DlEvent, std::string> read_wire(const Json& request) {
  return read_dl_event(Json::parse(request.dump()));
}

// A report as the signal channel reads it from a browser host of process `src`.
DlEvent dl(const Json& request, std::uint32_t src) {
  auto read = read_wire(request);
  EXPECT_TRUE(read) << read.error();
  // A refused report is marked as a failure by the line above, and the empty event then lets the
  // test run on instead of throwing. The source is filled in afterwards because the request does
  // not carry it.
  DlEvent event = read.value_or(DlEvent{});
  event.src = src;
  return event;
}

class DownloadReports : public DownloadsTest {
 protected:
  DownloadProgress progress{downloads};
  // Sends one report as source `src` and gives back the operations queued for that source, as the
  // browser would receive them. A null `app` means the fixture's own outlet; the case of no
  // application calls dl_event directly.
  Json report(std::uint32_t src, const Json& request, EventOutlet* app = nullptr) {
    return progress.dl_event(app ? app : &events, dl(request, src));
  }
};

TEST_F(DownloadReports, ReportsBecomeProgressEventsInOrder) {
  // The name arrives as a full path with a zero-width space and a control character. Just the last
  // part is passed on, with both characters removed, so the event says "big.iso".
  report(100, {{"ev", "start"}, {"id", 7}, {"name", "C:\\tmp\\big\u200b.iso\x07"}});
  report(100, {{"ev", "progress"},
               {"items",
                {{{"id", 7}, {"got", 10}, {"total", 100}, {"paused", false}},
                 {{"id", 8}, {"got", 0}, {"total", 0}, {"paused", true}},
                 {{"id", 9}, {"got", 5}, {"total", 5}, {"paused", false}}}}});
  report(100, {{"ev", "end"}, {"id", 7}, {"ok", false}, {"failed", true}});
  const Json cmds = report(100, {{"ev", "poll"}});
  EXPECT_EQ(cmds, Json::array());
  const auto sent = vask->named("download-progress");
  // One event for each report, the poll included, though it carries nothing but its source.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].dump(), R"({"src":100,"ev":"start","id":7,"name":"big.iso"})");
  EXPECT_EQ(sent[1].dump(),
            R"({"src":100,"ev":"progress","items":[{"id":7,"got":10,"total":100,"paused":false},)"
            R"({"id":8,"got":0,"total":0,"paused":true},{"id":9,"got":5,"total":5,"paused":false}]})");
  EXPECT_EQ(sent[2].dump(), R"({"src":100,"ev":"end","id":7,"failed":true})");
  EXPECT_EQ(sent[3].dump(), R"({"src":100,"ev":"poll"})");
  for (const auto& e : vask->all()) EXPECT_EQ(e.target, "top");
}

TEST_F(DownloadReports, QueuedOperationsGoBackToTheirOwnSourceOnly) {
  ASSERT_TRUE(progress.download_control(100, 1, "pause"));
  ASSERT_TRUE(progress.download_control(200, 1, "cancel"));
  ASSERT_TRUE(progress.download_control(100, 1, "resume"));  // the latest choice stays
  ASSERT_TRUE(progress.download_control(100, 2, "cancel"));
  // An unknown operation is refused and not queued, so the poll below has no entry for id 3.
  EXPECT_EQ(progress.download_control(100, 3, "stop").error(), "unknown op");

  // Operations are matched by source and id together: id 1 of source 200 is a different download
  // and stays queued. "resume" has replaced the earlier "pause". Taking the list empties it for
  // that source, as the second poll shows.
  EXPECT_EQ(report(100, {{"ev", "poll"}}).dump(), R"([{"id":1,"op":"resume"},{"id":2,"op":"cancel"}])");
  EXPECT_EQ(report(100, {{"ev", "poll"}}), Json::array());
  // Without the application the report sends nothing, but still takes its operations.
  EXPECT_EQ(progress.dl_event(nullptr, dl({{"ev", "poll"}}, 200)).dump(), R"([{"id":1,"op":"cancel"}])");
  EXPECT_EQ(vask->named("download-progress").size(), 2u);

  // Fills the queue with ids 0 to 63; the earlier operations have all been taken by polls. The
  // 65th does not make it longer: ids 0 to 62 stay where they were, and 99 stands in the last
  // place instead of 63.
  for (std::uint64_t id = 0; id < 64; ++id) ASSERT_TRUE(progress.download_control(300, id, "pause"));
  ASSERT_TRUE(progress.download_control(300, 99, "cancel"));
  const auto queued = progress.pending();
  ASSERT_EQ(queued.size(), 64u);
  EXPECT_EQ(queued[62].id, 62u);
  EXPECT_EQ(queued[63], (DlOp{99, 300, "cancel"}));
}

// A browser saves where the user tells it; its report of a finished file is announced wherever
// that is, when the file is large enough and was not announced in the last 10 minutes.
TEST_F(DownloadReports, AFinishedDownloadIsAnnouncedWhenLargeAndNewWhereverItWasSaved) {
  struct Case {
    const char* name;
    std::string file;  // under the machine's folder; empty: a report without a path
    std::size_t bytes;
    bool announced;
  };
  // The cases share one Downloads object and build on each other. "the same file again" is refused
  // because the case before it announced that path 10 s earlier, well inside ten minutes. The ten
  // cases together move the clock by 100 s, so the order matters but the total does not reach the
  // limit.
  const Case cases[] = {
      {"in Downloads", "profile/Downloads/big.zip", 5 << 20, true},
      {"the same file again", "profile/Downloads/big.zip", 5 << 20, false},
      {"in a folder under Downloads", "profile/Downloads/Sets/set.7z", 5 << 20, true},
      {"in Documents", "profile/Documents/report.pdf", 5 << 20, true},
      {"on the Desktop, runnable", "profile/Desktop/setup.exe", 5 << 20, true},
      {"on another drive", "data/Projects/builds/image.iso", 5 << 20, true},
      {"500 KB", "profile/Documents/small.zip", 500'000, false},
      {"a folder", "profile/Documents/Folder.zip", 0, false},
      {"gone", "profile/Documents/gone.zip", 5 << 20, false},
      {"failed", "", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string host = machine.host(c.file);
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    // The name ends in .zip but a folder stands there, so the path alone must not be enough for an
    // announcement.
    if (std::string_view(c.name) == "a folder")
      std::filesystem::create_directories(host);
    else if (c.bytes > 0)
      std::ofstream(host) << std::string(c.bytes, 'x');
    const std::string path = platform::to_windows_path(host);
    // The file goes after it was written and before the report, as when someone deletes or moves
    // it at once. The report then names a path where nothing is.
    if (std::string_view(c.name) == "gone") std::filesystem::remove(host);
    const auto before = vask->named("download-done").size();
    if (c.file.empty())
      report(100, {{"ev", "end"}, {"id", 1}, {"ok", false}, {"failed", true}});
    else
      report(100, {{"ev", "end"}, {"id", 1}, {"ok", true}, {"path", path}});
    const auto done = vask->named("download-done");
    ASSERT_EQ(done.size(), before + (c.announced ? 1 : 0));
    if (c.announced) {
      const std::string name = std::filesystem::path(host).filename().string();
      EXPECT_EQ(done.back(), download_done_json({name, path, c.bytes, is_runnable_name(path), 1}));
    }
    clock.advance(10'000);  // past the folding of messages that follow each other within 10 s
  }
  // Progress events are sent for each report, also where the file was not announced, so the two
  // are independent.
  EXPECT_EQ(vask->named("download-progress").size(), std::size(cases));
}

TEST(DownloadReportReader, ReadsEachFieldAsItsType) {
  struct Case {
    const char* name;
    Json request;
    const char* refusal;  // "" when read
  };
  // One list of 41 well-formed items, so the refusal can come from the number alone. An empty list
  // is refused with the same message.
  Json forty_one = Json::array();
  for (int i = 0; i < 41; ++i) forty_one.push_back({{"id", i}, {"got", 0}, {"total", 0}, {"paused", false}});
  // Numbers that identify or measure must be there and be whole and not negative; 3.0 is refused
  // because it arrives as a fraction even though its value is whole. Lesser fields are lenient: a
  // name that is not text, a numeric `paused` or an absent `ok` does not refuse the report.
  const Case cases[] = {
      {"no ev", Json::object(), "bad ev"},
      {"an unknown ev", {{"ev", "pause"}}, "bad ev"},
      {"a capital ev", {{"ev", "Start"}, {"id", 1}}, "bad ev"},
      {"a negative id", {{"ev", "start"}, {"id", -1}, {"name", "a"}}, "bad id"},
      {"a fractional id", {{"ev", "start"}, {"id", 3.0}}, "bad id"},
      {"a name that is not text", {{"ev", "start"}, {"id", 1}, {"name", 5}}, ""},
      {"41 items", {{"ev", "progress"}, {"items", forty_one}}, "bad items"},
      {"no items", {{"ev", "progress"}, {"items", Json::array()}}, "bad items"},
      {"an item that is a number", {{"ev", "progress"}, {"items", {1}}}, "bad id"},
      {"an item without total", {{"ev", "progress"}, {"items", {{{"id", 1}, {"got", 0}}}}}, "bad item"},
      {"paused as a number",
       {{"ev", "progress"}, {"items", {{{"id", 1}, {"got", 0}, {"total", 0}, {"paused", 0}}}}},
       ""},
      {"an end without ok", {{"ev", "end"}, {"id", 1}}, ""},
      {"an end with a path but no id", {{"ev", "end"}, {"ok", true}, {"path", "C:\\x.zip"}}, "bad id"},
      {"not an object", Json::array(), "bad ev"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_wire(c.request);
    // A report that was read gives an empty string here, so one comparison covers both outcomes.
    EXPECT_EQ(read ? std::string() : read.error(), c.refusal);
  }
  // A failure is told only by a report that did not end well; a path only by one that did.
  const auto failed =
      read_wire({{"ev", "end"}, {"id", 1}, {"ok", false}, {"failed", true}, {"path", "C:\\x.zip"}});
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->failed);
  EXPECT_FALSE(failed->path);
  const auto well =
      read_wire({{"ev", "end"}, {"id", 1}, {"ok", true}, {"failed", true}, {"path", "C:\\x.zip"}});
  ASSERT_TRUE(well);
  EXPECT_FALSE(well->failed);
  EXPECT_EQ(well->path, "C:\\x.zip");

  // Dereferences the result without a check, so it is meant for names in reports that are
  // otherwise valid.
  const auto name = [](const Json& n) { return read_wire({{"ev", "start"}, {"id", 1}, {"name", n}})->name; };
  // Both kinds of slash separate folders. U+202E, which turns the direction of the text, is
  // dropped because it can make a name's ending look like another one.
  EXPECT_EQ(name("C:/a/b\\c\u202e.exe"), "c.exe");
  EXPECT_EQ(name(std::string(250, 'n')).size(), 200u);
  // The input has 150 + 60 + 3 = 213 characters, and "xyz" lies beyond the 200th. It survives, so
  // the tabs are removed before the name is cut to 200; the other order would lose it.
  EXPECT_EQ(name(std::string(150, 'n') + std::string(60, '\t') + "xyz"), std::string(150, 'n') + "xyz");
}

TEST(DownloadReportReader, TheFuzzSeedsHoldTheReadersProperties) {
  int seeds = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(VELMOTH_SOURCE_DIR) + "/tests/fuzz/dl_report_seeds")) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty string means that the property holds for this seed; otherwise the text says what
    // failed, next to the seed's path.
    EXPECT_EQ(fuzz::dl_report_property_failure(text), "") << entry.path();
    ++seeds;
  }
  // An empty folder would run the loop zero times and pass without testing anything.
  EXPECT_GT(seeds, 0);
}

class DownloadCommands : public test::CommandTest {};

TEST_F(DownloadCommands, DownloadControlRefusesAnUnknownOp) {
  change_handlers(
      [](CommandHandlers& h) { install_download_progress_commands(h, program_download_progress()); });
  // Operations are compared with regard to case, so "Pause" is refused although "pause" is known.
  // A command that succeeds answers null.
  EXPECT_EQ(test::error_of(call("download_control", {{"src", 1}, {"id", 2}, {"op", "Pause"}}, "top")),
            "unknown op");
  EXPECT_EQ(test::json_of(call("download_control", {{"src", 1}, {"id", 2}, {"op", "pause"}}, "top")),
            Json(nullptr));
  // Polling the program's shared object proves that the command reached the queue the reports read
  // from, with just the accepted operation in it. It also takes the operation out, so nothing
  // stays queued for source 1.
  EXPECT_EQ(program_download_progress().dl_event(nullptr, dl({{"ev", "poll"}}, 1)).dump(),
            R"([{"id":2,"op":"pause"}])");
}

}  // namespace
}  // namespace velmoth
