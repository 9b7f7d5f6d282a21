// File search: the typed words as they go into the query, and `search_files` answered by the
// index over a real profile folder, where hostile text stays a few words to look for.
#include "apps/search_files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "apps_fixture.hpp"
#include "platform/standin/search_index_control.hpp"

namespace velmoth {
namespace {

namespace standin = platform::standin;
using test::json_of;

// An apostrophe survives only beside other text: `it's` becomes `it''s`, doubled because the word
// ends up inside a single-quoted SQL literal, while a lone `'` or `''';--` gives no word at all,
// which is nullopt and not an empty string. Wildcards, brackets, double quotes, percent signs and
// control characters are dropped; letters beyond ASCII stay as typed.
TEST(SearchWords, EachWordIsCleanedToWhatItMeans) {
  struct Case {
    std::string word;
    std::optional<std::string> cleaned;
  };
  const Case cases[] = {
      {"report", "report"},
      {"it's", "it''s"},
      {"\"quoted\"", "quoted"},
      {"re*po?rt", "report"},
      {"[draft]", "draft"},
      {"50%", "50"},
      {"a\x01"
       "b\x7f"
       "c",
       "abc"},
      {"x\xC2\x85y", "xy"},  // U+0085, a C1 control
      {"Ünïcødé", "Ünïcødé"},
      {"日本", "日本"},
      {"***", std::nullopt},
      {"?*", std::nullopt},
      {"'", std::nullopt},
      {"--", std::nullopt},
      {"''';--", std::nullopt},
      {std::string(100, 'w'), std::string(64, 'w')},
      // The cut comes before the doubling: a quote as the 64th character is kept and doubled.
      {std::string(63, 'q') + "'zz", std::string(63, 'q') + "''"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_search_word(c.word), c.cleaned) << c.word;
}

// Pieces that clean to nothing do not use up one of the four places: `* a ? b c d e` still gives
// a, b, c and d, and only e is cut. Counting the pieces before cleaning them would lose c and d as
// well.
TEST(SearchWords, TypedTextGivesAtMostFourWords) {
  struct Case {
    std::string q;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"   \t ", {}},
      {"* ?? *?", {}},
      {"a b c d e", {"a", "b", "c", "d"}},
      {"* a ? b c d e", {"a", "b", "c", "d"}},
      {"it's  done", {"it''s", "done"}},
      {"left\xE3\x80\x80right", {"left", "right"}},  // U+3000, an ideographic space
  };
  for (const auto& c : cases) EXPECT_EQ(search_words(c.q), c.words) << c.q;
}

// The scope is a file URL inside a SQL literal, so its backslashes turn into slashes and the
// apostrophe in O'Brien is doubled. Each word gets its own CONTAINS, joined by AND, with the star
// inside the double quotes so that the word matches as a prefix.
TEST(SearchWords, TheQueryQuotesEveryWordAndTheScope) {
  EXPECT_EQ(search_query_text(search_words("it's done"), "C:\\Users\\O'Brien"),
            "SELECT TOP 8 System.ItemPathDisplay, System.FileName, System.ItemType FROM SystemIndex WHERE "
            "SCOPE='file:C:/Users/O''Brien' AND CONTAINS(System.FileName, '\"it''s*\"') AND "
            "CONTAINS(System.FileName, '\"done*\"') ORDER BY System.DateModified DESC");
}

TEST(SearchHits, FolderNameAndKindComeFromThePathAndType) {
  struct Case {
    std::string path, name, type;
    std::optional<std::string> dir;  // none: no hit
    bool is_dir = false;
  };
  // The folder is only the name of the direct parent: `C:\Users\me\Photos` gives `me`. A file at
  // the drive root or without a folder is still a hit with an empty `dir`, while an empty path or
  // name gives no hit. The type `Directory` is compared without regard to case.
  const Case cases[] = {
      {"C:\\Users\\me\\Docs\\a.txt", "a.txt", ".txt", "Docs", false},
      {"C:\\Users\\me\\Photos", "Photos", "Directory", "me", true},
      {"C:\\Users\\me\\Old", "Old", "DIRECTORY", "me", true},
      {"C:\\a.txt", "a.txt", ".txt", "", false},
      {"a.txt", "a.txt", "", "", false},
      {"", "a.txt", ".txt", std::nullopt},
      {"C:\\x\\a.txt", "", ".txt", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto hit = make_search_hit(c.path, c.name, c.type);
    // Both optionals must agree here, so past the `continue` below `*hit` and `*c.dir` each hold a
    // value.
    ASSERT_EQ(hit.has_value(), c.dir.has_value()) << c.path;
    if (!hit) continue;
    EXPECT_EQ(hit->dir, *c.dir) << c.path;
    EXPECT_EQ(hit->is_dir, c.is_dir) << c.path;
  }
  EXPECT_EQ(dump_json(search_hit_json({"a.txt", "C:\\D\\a.txt", "D", false})),
            R"({"name":"a.txt","path":"C:\\D\\a.txt","dir":"D","isDir":false})");
}

// A profile folder of real files, each modified a given number of hours ago.
class SearchFilesTest : public test::AppsTest {
 protected:
  // The profile is read in the initializer, before the body points USERPROFILE at the test
  // machine's folder. The simulated index and its list of executed commands outlive a single test,
  // so each one starts with the index running and the list empty.
  SearchFilesTest() : saved_profile_(platform::get_env("USERPROFILE")) {
    change_handlers([](CommandHandlers& h) { install_search_commands(h); });
    platform::set_env("USERPROFILE", machine.win("Users/me"));
    standin::start_search_index();
    standin::clear_executed_search_commands();
  }
  // Rows are released first because a failed ASSERT in the overtaken-search test would otherwise
  // leave its readers held. The index is started again because one test stops it.
  ~SearchFilesTest() override {
    standin::release_search_rows();
    standin::start_search_index();
    if (saved_profile_) platform::set_env("USERPROFILE", *saved_profile_);
  }

  // The time is set after the file is written, since writing would set it to now. The hours decide
  // the order of the answers, because the query sorts by modification date, newest first.
  void put(const std::string& relative, int hours_ago, bool folder = false) {
    const std::string path = machine.host("Users/me/" + relative);
    if (folder)
      std::filesystem::create_directories(path);
    else
      test::write_host(path, "x");
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(hours_ago));
  }

  // The names `search_files` answers for `q`, in order.
  std::vector<std::string> names(const std::string& q) {
    std::vector<std::string> out;
    for (const auto& hit : json_of(call("search_files", {{"q", q}}))) out.push_back(hit["name"]);
    return out;
  }

  bool search_notice_raised() const {
    for (const auto& e : services->status.snapshot())
      if (e.notice.code == "search") return true;
    return false;
  }

 private:
  std::optional<std::string> saved_profile_;
};

TEST_F(SearchFilesTest, HostileTextOnlyEverNamesWords) {
  // Every entry has its own age, so a search with several hits has one right order: `REP` must
  // give the one-hour-old report before the two-hour-old draft.
  put("Documents/Quarterly report.docx", 1);
  put("Documents/report draft [v2].txt", 2);
  put("retail plan.txt", 3);
  put("it's done.md", 4);
  put("its notes.md", 5);
  put("50% off.pdf", 6);
  put("Pictures/Photos", 7, true);

  struct Case {
    std::string q;
    std::vector<std::string> found;
  };
  // `re*t` shows that a star is removed and not obeyed: it becomes `ret`, which starts `retail`
  // but not `report`. In the hostile lines `OR` is just one more word that a name would have to
  // contain, and no file here has it, so nothing is found instead of everything.
  const Case cases[] = {
      {"REP", {"Quarterly report.docx", "report draft [v2].txt"}},
      {"report quart", {"Quarterly report.docx"}},
      {"re*t", {"retail plan.txt"}},
      {"[draft]", {"report draft [v2].txt"}},
      {"\"quarterly", {"Quarterly report.docx"}},
      {"it's", {"it's done.md"}},
      {"50%", {"50% off.pdf"}},
      {"pho", {"Photos"}},
      // Text that would widen the query if it were taken as SQL or as a search condition.
      {"report' OR 'a'='a", {}},
      {"x') OR System.FileName LIKE '%", {}},
      {"\"report*\" OR \"", {}},
      {"report\" OR \"retail", {}},
      {"* %", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(c.q), c.found) << c.q;

  const Json photos = json_of(call("search_files", {{"q", "photos"}}));
  ASSERT_EQ(photos.size(), 1u);
  EXPECT_EQ(photos[0]["path"], machine.win("Users/me/Pictures/Photos"));
  EXPECT_EQ(photos[0]["dir"], "Pictures");
  EXPECT_EQ(photos[0]["isDir"], true);
}

TEST_F(SearchFilesTest, TheNewestEightComeFirstAndHiddenPlacesAreNotSearched) {
  // Note i is i hours old, so of the ten the two oldest, 9 and 10, fall outside the limit of
  // eight.
  for (int i = 1; i <= 10; ++i) put("Journal/note " + std::to_string(i) + ".txt", i);
  // These two are the newest of all and their names match, so they would head the list if AppData
  // or a dot folder were searched.
  put("AppData/Local/note cache.txt", 0);
  put(".config/note hidden.txt", 0);
  const std::vector<std::string> newest{"note 1.txt", "note 2.txt", "note 3.txt", "note 4.txt",
                                        "note 5.txt", "note 6.txt", "note 7.txt", "note 8.txt"};
  EXPECT_EQ(names("note"), newest);
  EXPECT_EQ(names("no"), newest);
  EXPECT_EQ(names("ote"), std::vector<std::string>{});  // words match from their start only

  // Nothing to look for: no query runs at all.
  standin::clear_executed_search_commands();
  for (const char* q : {"", "   ", "*?", "\"\" []"})
    EXPECT_EQ(json_of(call("search_files", {{"q", q}})), Json::array()) << q;
  EXPECT_TRUE(standin::executed_search_commands().empty());
}

TEST_F(SearchFilesTest, AnUnreachableIndexRaisesTheNoticeUntilASearchSucceeds) {
  put("report.txt", 1);
  standin::stop_search_index(static_cast<platform::HResult>(0x80070422));
  EXPECT_EQ(json_of(call("search_files", {{"q", "report"}})), Json::array());
  EXPECT_TRUE(search_notice_raised());
  // A second failure answers the same empty list but must not write a second log line, which is
  // why the count below is one after two failed searches.
  EXPECT_EQ(json_of(call("search_files", {{"q", "report"}})), Json::array());
  // Logged once per run.
  EXPECT_EQ(logged("search: Windows Search index not available (0x80070422), no file results").size(), 1u);

  standin::start_search_index();
  EXPECT_EQ(names("report"), std::vector<std::string>{"report.txt"});
  EXPECT_FALSE(search_notice_raised());
}

TEST_F(SearchFilesTest, ASearchOvertakenWhileReadingRowsAnswersNothing) {
  put("report.txt", 1);
  services->status.raise("search", "");  // an earlier search failed

  // With rows held, both searches can be stopped in the middle of reading. Waiting for one held
  // reader before sending the second request makes sure the first is really under way when it is
  // overtaken.
  standin::hold_search_rows();
  test::Caught first, second;
  dispatcher->handle_invoke(test::request("search_files", {{"q", "report"}}, first));
  ASSERT_TRUE(standin::wait_for_held_search_readers(1));
  dispatcher->handle_invoke(test::request("search_files", {{"q", "rep"}}, second));
  ASSERT_TRUE(standin::wait_for_held_search_readers(2));
  standin::release_search_rows();

  // The first search matches report.txt too, yet answers an empty list because a newer one has
  // started. The second completes normally and so clears the notice raised at the start.
  EXPECT_EQ(json_of(first.wait()), Json::array());
  const Json found = json_of(second.wait());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["name"], "report.txt");
  EXPECT_FALSE(search_notice_raised());
}

}  // namespace
}  // namespace velmoth
