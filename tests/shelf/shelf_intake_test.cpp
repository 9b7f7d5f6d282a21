// Files coming onto the shelf: a drop on the vask, the file dialog, the cap, copies that fail.
#include <filesystem>
#include <latch>

#include "platform/standin/file_dialog_control.hpp"
#include "platform/standin/files_control.hpp"
#include "shelf_fixture.hpp"

namespace velmoth::test {
namespace {

using ::testing::HasSubstr;

// Drives intake through the window's commands, the signal channel's sink and shelf_admit itself,
// then checks the outcome in the events sent to the top window, the item folders on disk and
// velmoth.log. A command answers null while its copies may still be running, so a test waits for
// shelf-dropped, shelf-saved or the item count before it looks at the result. Admission reserves
// bytes and file counts in counters shared by the whole process, and a test that admits without
// copying has to give them back itself.
class ShelfIntakeTest : public ShelfTest {
 protected:
  // The ASSERT in this helper ends the helper, not the calling test. A null reply says the command
  // was taken; how the copies went arrives as events.
  void drop(const std::vector<std::string>& paths) {
    ASSERT_EQ(json_of(call("shelf_drop_paths", {{"paths", paths}}, "top")), Json(nullptr));
  }
  std::string log() { return read_host(machine.velmoth("velmoth.log")); }
};

TEST_F(ShelfIntakeTest, ADropHoldsTheFilesAndTellsTheVaskStepByStep) {
  // folder holds the path of a file inside dir; its parent_path is what is dropped as the folder.
  const std::string folder = file("dir/inner.txt");
  const std::string a = file("a.txt", 5, 'a'), b = file("b.txt", 7, 'b');
  drop({platform::parent_path(folder), a, b});
  ASSERT_TRUE(wait_event("shelf-dropped"));

  const auto events = top_events();
  ASSERT_GE(events.size(), 5u);
  EXPECT_EQ(events[0].name, "shelf-note");
  EXPECT_EQ(events[0].payload, "Folders are not held, only files.");
  EXPECT_EQ(events[1].name, "shelf");
  // Bytes count from admission on: 5 + 7 = 12 are held while both copies are still busy.
  EXPECT_EQ(events[1].payload["busy"], 2);
  EXPECT_EQ(events[1].payload["held"], 12);
  EXPECT_EQ(events.back().name, "shelf-dropped");
  EXPECT_EQ(events.back().payload, 2);
  const Json last = top_events("shelf").back().payload;
  EXPECT_EQ(last["busy"], 0);
  ASSERT_EQ(last["items"].size(), 2u);
  for (const auto& item : last["items"]) {
    EXPECT_EQ(item["thumb"], true) << item;
    EXPECT_EQ(item["app"], kNotepad) << item;
  }
  EXPECT_EQ(last["items"][0]["name"], "b.txt");  // newest first

  for (const auto& item : shelf::shelf_scan(shelf::shelf_dir())) {
    const std::string dir = shelf_host(item.id);
    EXPECT_TRUE(std::filesystem::exists(dir + "/.thumb.png"));
    EXPECT_EQ(read_host(dir + "/" + item.name), item.name == "a.txt" ? "aaaaa" : "bbbbbbb");
    // The whole text is compared, so key order and the null for used matter, and a dropped file's
    // record carries no from key.
    EXPECT_EQ(read_host(dir + "/.meta.json"),
              fmt::format(R"({{"id":"{}","name":"{}","size":{},"added":{},"pinned":false,"used":null}})",
                          item.id, item.name, item.size, item.added));
  }
  // The log counts the paths handed in, the folder included, so it says 3 where two files are
  // held.
  EXPECT_THAT(log(), HasSubstr("shelf: drop of 3 path(s) on the pelto"));
}

TEST_F(ShelfIntakeTest, ADropTakesTheFirst500AbsolutePathsAndKeepsSameNamesApart) {
  // The list is cut to 500 before relative paths are left out: 500 - 2 = 498 are logged. Of these,
  // the two absolute report.pdf files exist. late.txt exists too, but sits at index 500, the 501st
  // place, and so is not taken.
  std::vector<std::string> paths = {file("one/report.pdf"), "report.pdf", "one\\report.pdf",
                                    file("two/report.pdf")};
  while (paths.size() < 600)
    paths.push_back(paths.size() == 500 ? file("late.txt") : "C:\\no\\such\\file.txt");
  drop(paths);
  ASSERT_TRUE(wait_event("shelf-dropped"));
  EXPECT_EQ(top_events("shelf-dropped")[0].payload, 2);
  const auto items = shelf::shelf_scan(shelf::shelf_dir());
  ASSERT_EQ(items.size(), 2u);
  // Equal names need no renaming, because an item lives in a folder named by its id.
  EXPECT_EQ(items[0].name, "report.pdf");
  EXPECT_EQ(items[1].name, "report.pdf");
  EXPECT_THAT(log(), HasSubstr("shelf: drop of 498 path(s) on the pelto"));

  drop({});
  EXPECT_THAT(log(), HasSubstr("shelf: drop of 0 path(s) on the pelto"));
}

TEST_F(ShelfIntakeTest, TheDialogAddsSeveralFilesAndACancelSaysNothing) {
  platform::standin::reset_file_dialogs();
  platform::standin::script_file_dialog_paths(std::vector<std::string>{file("x.txt"), file("y.txt")});
  ASSERT_EQ(json_of(call("shelf_add", Json::object(), "top")), Json(nullptr));
  // The null reply does not wait for the copies, so the test polls the disk for both records.
  ASSERT_TRUE(wait_for([&] { return shelf::shelf_scan(shelf::shelf_dir()).size() == 2; }));
  const auto events = top_events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].name, "shelf-drag");
  EXPECT_EQ(events[0].payload, "drop");
  const auto shown = platform::standin::file_dialogs_shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Add files to the Shelf");
  EXPECT_EQ(shown[0].ok_label, "Add");
  EXPECT_TRUE(shown[0].options & platform::kFOS_ALLOWMULTISELECT);
  EXPECT_TRUE(shown[0].options & platform::kFOS_FORCEFILESYSTEM);

  // nullopt scripts a cancelled dialog: the command still answers null and the event count stays
  // as it was.
  platform::standin::script_file_dialog(std::nullopt);
  const auto before = top_events().size();
  ASSERT_EQ(json_of(call("shelf_add", Json::object(), "top")), Json(nullptr));
  EXPECT_EQ(top_events().size(), before);
}

// The cap, scaled: 2^31 - 500 bytes held, then files of 600, 300 and 100 bytes.
TEST_F(ShelfIntakeTest, TheCapRefusesWhatDoesNotFitAndLaterSmallerFilesStillGoIn) {
  put_item("1-0", shelf::SHELF_CAP - 500, 1);
  // Files are weighed in the order given against 500 free bytes: 600 is refused, 300 leaves 200,
  // 100 leaves 100. A refusal does not end the loop over the rest, so two files go in and
  // SHELF_CAP - 100 bytes are held.
  drop({file("big.txt", 600), file("mid.txt", 300), file("small.txt", 100)});
  ASSERT_TRUE(wait_event("shelf-dropped"));
  EXPECT_EQ(top_events("shelf-note")[0].payload,
            "The shelf holds 2 GB at most: 1 file was not held. Remove some first.");
  EXPECT_EQ(top_events("shelf-dropped")[0].payload, 2);
  EXPECT_EQ(shelf::shelf_bytes(shelf::shelf_dir()), shelf::SHELF_CAP - 100);

  struct Case {
    std::uint64_t held;
    std::size_t admitted;
  };
  // The cap itself may be reached: SHELF_CAP - 100 + 100 is admitted, while SHELF_CAP - 99 + 100
  // is one byte over and refused.
  for (const Case c : {Case{shelf::SHELF_CAP - 100, 1}, Case{shelf::SHELF_CAP - 99, 0}}) {
    std::filesystem::remove_all(shelf_host());
    put_item("2-0", c.held, 1);
    auto admitted = shelf::shelf_admit(shelf::shelf_dir(), {file("exact.txt", 100)});
    EXPECT_EQ(admitted.files.size(), c.admitted) << c.held;
    // No copy follows this admission, so nothing else releases the reservation. Left in place, it
    // would count against the next case.
    for (const auto& [path, size] : admitted.files) {
      shelf::shelf_bytes_in_flight() -= size;
      --shelf::shelf_files_in_flight();
    }
  }
  EXPECT_EQ(shelf::admission_note(3, true),
            "The shelf holds 2 GB at most: 3 files were not held. Remove some first. Folders are not held, "
            "only files.");
}

TEST_F(ShelfIntakeTest, TwoIntakesAtOnceNeverPassTheCapTogether) {
  // With 1000 bytes free and 300 per file, three fit (900) and a fourth would need 1200. Exactly 3
  // must be admitted whatever order the threads run in, which holds only if checking and reserving
  // are one step.
  put_item("1-0", shelf::SHELF_CAP - 1000, 1);
  // Admissions alone: what each one counts stays in flight, as while copies run.
  std::vector<std::string> files;
  for (int i = 0; i < 8; ++i) files.push_back(file("f" + std::to_string(i) + ".txt", 300));
  // The latch releases the eight threads together, so that their admissions overlap.
  std::latch go(8);
  std::vector<std::thread> threads;
  std::atomic<std::size_t> admitted{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      go.arrive_and_wait();
      admitted += shelf::shelf_admit(shelf::shelf_dir(), {files[i]}).files.size();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(admitted.load(), 3u);
  EXPECT_LE(shelf::shelf_bytes(shelf::shelf_dir()), shelf::SHELF_CAP);
  // The admitted files are never copied, so their reservations are cleared by hand for the tests
  // that follow.
  shelf::shelf_bytes_in_flight() = 0;
  shelf::shelf_files_in_flight() = 0;
}

TEST_F(ShelfIntakeTest, AFileHeldOpenWithoutSharingFailsAloneAndTheNextGoodCopyClearsTheNotice) {
  const std::string locked = file("locked.txt"), fine = file("fine.txt");
  // The hold has to last until shelf-dropped arrives, because the copy runs after drop has
  // returned.
  const auto fault = platform::standin::hold_open_without_sharing(locked);
  drop({fine, locked});
  ASSERT_TRUE(wait_event("shelf-dropped"));
  platform::standin::remove_file_fault(fault);
  EXPECT_EQ(top_events("shelf-note")[0].payload, "One item was not added. It may be in use.");
  EXPECT_EQ(top_events("shelf-dropped")[0].payload, 1);
  EXPECT_EQ(services->status.json()[0]["code"], "shelf_drop");
  EXPECT_THAT(log(), HasSubstr("shelf: a copy failed ("));
  // The failed item's folder is gone, and the good one has lost the .part ending it would carry
  // while unfinished.
  const auto folders = item_folders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_FALSE(folders[0].ends_with(".part"));

  drop({file("next.txt")});
  // The first drop's shelf-dropped is already recorded, so this waits for the second.
  ASSERT_TRUE(wait_event("shelf-dropped", 2));
  EXPECT_TRUE(services->status.json().empty());
}

TEST_F(ShelfIntakeTest, ACopyThreadThatCannotStartGivesEverythingBack) {
  // Stands in for a system that cannot start a thread: the files are admitted, then the start
  // fails.
  shelf::set_copy_thread_starter([](std::function<void()>) -> std::expected<void, std::string> {
    return std::unexpected(std::string("no threads"));
  });
  drop({file("a.txt"), file("b.txt")});
  // The starter is shared by the process, so the failing one is taken out as soon as the drop has
  // returned.
  shelf::set_copy_thread_starter({});
  // No wait is needed: with no thread running, the reservations are given back before the command
  // replies.
  EXPECT_EQ(shelf::shelf_files_in_flight().load(), 0u);
  EXPECT_EQ(shelf::shelf_bytes_in_flight().load(), 0u);
  // The text speaks of one item although two files were dropped; a failed start is reported once,
  // not per file.
  EXPECT_EQ(top_events("shelf-note").back().payload, "One item was not added. It may be in use.");
  EXPECT_EQ(top_events("shelf").back().payload["busy"], 0);
  EXPECT_EQ(services->status.json()[0]["code"], "shelf_drop");
  EXPECT_THAT(log(), HasSubstr("shelf: copy thread failed (no threads)"));
  EXPECT_TRUE(top_events("shelf-dropped").empty());
}

TEST_F(ShelfIntakeTest, TheSignalChannelsSinkHoldsWithTheSavedEvent) {
  // The sink takes paths without a window command and reports shelf-saved, with the number of
  // files held, where a drop reports shelf-dropped.
  auto sink_fn = shelf::make_shelf_sink(*services);
  sink_fn({file("from-browser.png")});
  ASSERT_TRUE(wait_event("shelf-saved"));
  EXPECT_EQ(top_events("shelf-saved")[0].payload, 1);
}

}  // namespace
}  // namespace velmoth::test
