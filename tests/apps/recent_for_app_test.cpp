// The pinned and recent documents of one app: the app ids tried, the order and limits of the
// answer, the cache, and the fallbacks (an editor's history, the Recent folder by file type).
#include "apps/recent_for_app.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "apps/jump_lists.hpp"
#include "apps/shortcut_app_ids.hpp"
#include "apps/window_list.hpp"
#include "apps_fixture.hpp"
#include "platform/known_folders.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/desk/document_lists_control.hpp"
#include "platform/standin/desk/jump_list_control.hpp"
#include "platform/standin/registry_control.hpp"

namespace velmoth {
namespace {

namespace control = platform::desk::control;
using control::DocumentListEntry;
using test::json_of;

// The tests set up what an app's documents can come from (jump lists, document lists, shortcuts,
// an editor's history and file types), then ask for the candidate app ids or for the finished
// list. The desk, the document lists, the published shortcut ids and the cache outlive a single
// test, so they are reset on the way in, and all but the desk again on the way out. Without that,
// an answer kept by one test could be given in the next.
class RecentForAppTest : public test::AppsTest {
 protected:
  RecentForAppTest() {
    control::set_machine_dir(machine.host("machine"));
    control::reset(platform::desk::empty_scenario());
    // The program's window list keeps what it learnt of each window while the window stays listed,
    // and a new desk hands out the same handles again: one build of the empty desk forgets the
    // windows of the tests before.
    (void)window_list().list_top_windows(platform::current_process_id());
    control::reset_document_lists();
    clear_recent_cache();
    // An empty map is not the same as none: with nullptr published, candidates are not cacheable
    // and no answer is kept. The tests therefore start as if a scan had finished and found
    // nothing.
    publish_shortcut_app_ids(std::make_shared<const ShortcutAppIds>());
  }
  ~RecentForAppTest() override {
    control::reset_document_lists();
    publish_shortcut_app_ids(nullptr);
    clear_recent_cache();
  }

  // A folder that cannot be found becomes "?", so the test fails on a visibly wrong path.
  static std::string folder(platform::KnownFolder f) { return platform::known_folder_path(f).value_or("?"); }
  // Share paths are not probed for existence, so these documents never have to be created.
  static std::string net(const std::string& name) { return "\\\\server\\docs\\" + name; }
  static std::vector<DocumentListEntry> files(const std::vector<std::string>& names) {
    std::vector<DocumentListEntry> out;
    for (const auto& n : names) out.push_back({DocumentListEntry::Kind::file, net(n)});
    return out;
  }
  static void pin(const std::string& app_id, const std::vector<std::string>& names) {
    std::vector<control::JumpDestination> entries;
    // The index rises from 0 in the order of the names, and the tests expect the pins back in that
    // order.
    for (std::size_t i = 0; i < names.size(); ++i)
      entries.push_back({to_utf16(net(names[i])), static_cast<std::int32_t>(i), {}});
    // A failed assertion leaves only this helper; the calling test carries on with the failure
    // recorded.
    ASSERT_TRUE(control::write_jump_list(app_id, control::dest_list_bytes(4, entries)));
  }
  static std::vector<std::string> listed(const std::vector<RecentItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back((i.win_pin ? "pin " : "") + i.name);
    return out;
  }
};

TEST_F(RecentForAppTest, CandidateAppIds) {
  const std::string program = folder(platform::KnownFolder::ProgramFiles) + "\\Vendor\\App\\app.exe";
  const std::string explorer = folder(platform::KnownFolder::Windows) + "\\explorer.exe";
  const std::string chrome = folder(platform::KnownFolder::ProgramFiles) + "\\Browser\\chrome_proxy.exe";
  make_link(machine.win("l\\App.lnk"), {program, "", "", ""});
  make_link(machine.win("l\\Web app.lnk"),
            {chrome, "--profile-directory=Default --app-id=abcdef", "Browser._crx_abcdef", ""});
  make_link(machine.win("l\\Script.lnk"),
            {"C:\\Python\\pythonw.exe", "  \"C:\\Scripts\\My Tool.py\" --flag", "", ""});
  // The map is keyed by the lower-case program path. Two of its three ids differ only in case, so
  // one of them has to vanish from the candidates, and the first spelling stays.
  publish_shortcut_app_ids(std::make_shared<const ShortcutAppIds>(
      ShortcutAppIds{{lower_case(program), {"Vendor.App", "vendor.app", "Vendor.App.Beta"}}}));
  control::FakeWindow w;
  w.exe = program;
  w.title = "App";
  w.aumid = "Vendor.App.Package";
  // This window carries two different ids, and both are expected, the package's ahead of the
  // window's own.
  control::set_window_app_id(control::open_window(w), "Vendor.App.Window");
  control::FakeWindow shell;
  shell.exe = explorer;
  shell.title = "Files";
  // This id must not turn up among the candidates for Explorer, although the window belongs to
  // explorer.exe.
  control::set_window_app_id(control::open_window(shell), "Not.Asked");

  const std::string programs_id = "{6D809377-6AF0-444B-8957-A3773F02200E}";
  struct Case {
    const char* what;
    RecentRequest request;
    std::vector<std::string> ids;
    std::string key;
  };
  // The order is the given id, the window's ids, the ids from the shortcut map, the path written
  // from a known folder's id, and the plain path last. In the second case the given
  // "vendor.app.beta" leads and the map's "Vendor.App.Beta" is dropped as a repeat. The web app's
  // key is its first argument in lower case, without the --app-id that follows. The script's key
  // is the text between the quotes, so the leading spaces and --flag do not count.
  const Case cases[] = {
      {"the program from a shortcut without an app id",
       {"", machine.win("l\\App.lnk"), ""},
       {"Vendor.App.Package", "Vendor.App.Window", "Vendor.App", "Vendor.App.Beta",
        programs_id + "\\Vendor\\App\\app.exe", program},
       ""},
      {"a given app id leads and is not repeated",
       {program, "", "vendor.app.beta"},
       {"vendor.app.beta", "Vendor.App.Package", "Vendor.App.Window", "Vendor.App",
        programs_id + "\\Vendor\\App\\app.exe", program},
       ""},
      {"Explorer: no window is asked",
       {explorer, "", ""},
       {"Microsoft.Windows.Explorer", "{F38BF404-1D43-42F2-9305-67DE0B28FC23}\\explorer.exe", explorer},
       ""},
      {"a browser's web app: its own app id only",
       {chrome, machine.win("l\\Web app.lnk"), ""},
       {"Browser._crx_abcdef"},
       "--profile-directory=default"},
      {"a script: the quoted script is the key",
       {"", machine.win("l\\Script.lnk"), ""},
       {"C:\\Python\\pythonw.exe"},
       "c:\\scripts\\my tool.py"},
      {"nothing to go by", {"", "C:\\x\\not-a-link.txt", ""}, {}, ""},
  };
  for (const auto& c : cases) {
    const auto got = recent_candidates(c.request);
    EXPECT_EQ(got.app_ids, c.ids) << c.what;
    EXPECT_EQ(got.argument_key, c.key) << c.what;
    // Even the request that yields no ids is cacheable, because this depends on the map having
    // been published.
    EXPECT_TRUE(got.cacheable) << c.what;
  }
  publish_shortcut_app_ids(nullptr);
  EXPECT_FALSE(recent_candidates({program, "", ""}).cacheable);
}

TEST_F(RecentForAppTest, KnownFolderFormsDeepestFirst) {
  // The profile is set two levels above LocalAppData, so that the program lies under it as well
  // and the third form can be built.
  platform::set_env("USERPROFILE", platform::parent_path(
                                       platform::parent_path(folder(platform::KnownFolder::LocalAppData))));
  const std::string exe = folder(platform::KnownFolder::LocalAppData) + "\\Programs\\Tool\\tool.exe";
  const auto ids = recent_candidates({exe, "", ""}).app_ids;
  // Each known folder that contains the program gives one form, and the one with the shortest
  // remainder comes first: Tool\tool.exe, then Programs\Tool\tool.exe, then
  // AppData\Local\Programs\Tool\tool.exe. The plain path closes the list.
  const std::vector<std::string> expected = {
      "{5CD7AEE2-2219-4A67-B85D-6C9CE15660CB}\\Tool\\tool.exe",
      "{F1B32785-6FBA-4FCF-9D55-7B8E7F157091}\\Programs\\Tool\\tool.exe",
      "{5E6C858F-0E22-4760-9AFE-EA3317B67173}\\AppData\\Local\\Programs\\Tool\\tool.exe", exe};
  EXPECT_EQ(ids, expected);
}

TEST_F(RecentForAppTest, PinnedFirstThenRecentAndFrequentWithinTheirLimits) {
  const std::string exe = "C:\\Tools\\writer.exe";
  // The first candidate (the given id) has nothing; the path, the last one, answers.
  control::set_document_list(exe, false, files({"r1", "r2", "p2", "r3", "r4", "r5", "r6", "r7", "r8"}));
  control::set_document_list(exe, true, files({"f1", "f2", "f3"}));
  pin(exe, {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9"});
  const auto items = recent_for_window({exe, "", "Writer.Unused"});
  // Nine pins are cut to eight, so p9 is missing. Of the nine recent documents p2 is already
  // pinned and is skipped, and the other eight fill the second part, which leaves no room for f1
  // to f3.
  const std::vector<std::string> expected = {"pin p1", "pin p2", "pin p3", "pin p4", "pin p5", "pin p6",
                                             "pin p7", "pin p8", "r1",     "r2",     "r3",     "r4",
                                             "r5",     "r6",     "r7",     "r8"};
  EXPECT_EQ(listed(items), expected);

  // Few recent ones: the frequent ones follow; links are read, items without a path skipped.
  const std::string other = "C:\\Tools\\reader.exe";
  control::set_document_list(other, false,
                             {{DocumentListEntry::Kind::no_path, "Library"},
                              {DocumentListEntry::Kind::link, net("linked")},
                              {DocumentListEntry::Kind::file, net("r1")}});
  // R1 is r1 in other letters and is dropped, so only f1 is added after the recent ones.
  control::set_document_list(other, true, files({"R1", "f1"}));
  EXPECT_EQ(listed(recent_for_window({other, "", ""})), (std::vector<std::string>{"linked", "r1", "f1"}));
  // A null lnk is taken as not given. The directory is empty because the document lies directly in
  // the share, with no folder between.
  EXPECT_EQ(
      json_of(call("recent_for_app", {{"exe", other}, {"lnk", nullptr}}))[2],
      Json::parse(R"({"name":"f1","path":"\\\\server\\docs\\f1","dir":"","isDir":false,"winPin":false})"));
}

TEST_F(RecentForAppTest, AnswersAreKeptUntilTheShortcutScan) {
  const std::string exe = "C:\\Tools\\cached.exe";
  control::set_document_list(exe, false, files({"a"}));
  EXPECT_EQ(listed(recent_for_window({exe, "", ""})), std::vector<std::string>{"a"});
  const auto asked = control::document_list_requests();
  control::set_document_list(exe, false, files({"b"}));
  EXPECT_EQ(listed(recent_for_window({exe, "", ""})), std::vector<std::string>{"a"});
  // The unchanged request count shows that the second answer came from the cache, without asking
  // the lists again.
  EXPECT_EQ(control::document_list_requests(), asked);
  clear_recent_cache();
  EXPECT_EQ(listed(recent_for_window({exe, "", ""})), std::vector<std::string>{"b"});

  // Before the map is built nothing is kept.
  publish_shortcut_app_ids(nullptr);
  // The answer "b" was kept while the map was published, so it has to go before the next part.
  // After that "c" gives way to "d" with no clearing, which shows that nothing was kept.
  clear_recent_cache();
  control::set_document_list(exe, false, files({"c"}));
  EXPECT_EQ(listed(recent_for_window({exe, "", ""})), std::vector<std::string>{"c"});
  control::set_document_list(exe, false, files({"d"}));
  EXPECT_EQ(listed(recent_for_window({exe, "", ""})), std::vector<std::string>{"d"});
}

TEST_F(RecentForAppTest, FallsBackToTheEditorThenToTheRecentFolderByFileType) {
  // No document lists anywhere, and they fail outright: the editor's own history answers.
  control::fail_document_lists(true);
  make_file(env("APPDATA") + "\\Code\\User\\globalStorage\\storage.json",
            R"({"openedPathsList": {"files2": ["file://server/docs/edited.md"]}})");
  EXPECT_EQ(listed(recent_for_window({"C:\\Editor\\Code.exe", "", ""})),
            std::vector<std::string>{"edited.md"});

  // The types are tied to programs in two ways: .rfa1 through the class Tool.Doc, the others by a
  // command of their own. The two .rfpy types share one interpreter and differ only in the script
  // it runs.
  ASSERT_EQ(platform::standin::registry_seed(Json::parse(R"({
    "HKCU\\Software\\Classes\\.rfa1": {"": "Tool.Doc"},
    "HKCU\\Software\\Classes\\Tool.Doc\\shell\\open\\command": {"": "\"C:\\Tools\\tool.exe\" \"%1\""},
    "HKCU\\Software\\Classes\\.rfa2\\shell\\open\\command": {"": "C:\\Tools\\other.exe %1"},
    "HKCU\\Software\\Classes\\.rfpy1\\shell\\open\\command": {"": "\"C:\\Python\\pythonw.exe\" \"C:\\Scripts\\My Tool.py\" \"%1\""},
    "HKCU\\Software\\Classes\\.rfpy2\\shell\\open\\command": {"": "\"C:\\Python\\pythonw.exe\" \"C:\\Scripts\\other.py\" \"%1\""}
  })")),
            0);
  for (const char* name : {"a.rfa1", "b.rfa2", "c.RFA1", "d.rfpy1", "e.rfpy2", "noext"})
    make_link(recent_folder() + "\\" + name + ".lnk", {net(name), "", "", ""});
  auto by_tool = listed(recent_for_window({"C:\\Tools\\TOOL.exe", "", ""}));
  // The shortcuts are made in quick succession without set ages, so their order by time is not
  // fixed and the names are sorted before comparing.
  std::sort(by_tool.begin(), by_tool.end());
  EXPECT_EQ(by_tool, (std::vector<std::string>{"a.rfa1", "c.RFA1"}));
  make_link(machine.win("l\\Script.lnk"), {"C:\\Python\\pythonw.exe", "\"C:\\Scripts\\My Tool.py\"", "", ""});
  // Both .rfpy types open with pythonw.exe, so the program alone would match d and e. The script
  // from the shortcut's arguments narrows it to d.
  EXPECT_EQ(listed(recent_for_window({"", machine.win("l\\Script.lnk"), ""})),
            std::vector<std::string>{"d.rfpy1"});
  // With no program to match, the shortcuts in the Recent folder are not offered.
  EXPECT_TRUE(recent_for_window({"", "", ""}).empty());
}

TEST_F(RecentForAppTest, CommandArguments) {
  EXPECT_EQ(json_of(call("recent_for_app", {{"exe", ""}, {"aumid", nullptr}})), Json::array());
  for (const Json& args : {Json::object(), Json{{"exe", 5}}, Json{{"exe", "x"}, {"lnk", 3}}})
    EXPECT_FALSE(test::error_of(call("recent_for_app", args)).empty()) << args.dump();
}

}  // namespace
}  // namespace velmoth
