// The app catalogue: the classification's word lists and order of tests, the versions and
// 32-bit copies, and a whole scan over real shortcut files and Applications-folder items.
#include "apps/app_catalogue.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps_fixture.hpp"
#include "platform/standin/shell_image_control.hpp"

namespace velmoth {
namespace {

using test::json_of;

// Checks how program entries are sorted into app, tool and junk, how names break into variants,
// and what list comes out. The first tests feed hand-built items straight to classify, variant_of,
// version_greater and build_catalogue. The scan tests write shortcut files into the two Start Menu
// folders, script the shell's Applications folder, and read the JSON that the start_apps and
// app_entry commands answer. Shortcuts and folder items must be in place before the command is
// called, because the reply is compared with what the machine holds at that moment.
struct KindCase {
  const char* name;
  const char* path;  // the shortcut's own path
  const char* target;
  const char* aumid;
  bool no_icon;
  const char* kind;
};

// The order of the tests is what these rows pin down, since many of them match more than one.
// Notepad has no icon and sits in Windows Tools, either of which makes other rows a tool, yet its
// name makes it an app. Likewise the packaged Reader stays an app although its target is a PDF,
// which makes the row below it junk.
TEST(CatalogueKinds, EachEntryTakesTheKindOfTheFirstTestThatMatches) {
  const char* menu = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\";
  // Several rows are near misses that guard against loose matching. Helpdesk must not count as the
  // word help, the target's extension is compared without regard to case (site.URL, run.BAT), and
  // the Windows PowerShell folder counts at whatever depth it stands in the path.
  const KindCase cases[] = {
      {"Uninstall Editor", "", "C:\\Apps\\unins000.exe", "", false, "junk"},
      {"Editor Help", "", "C:\\Apps\\editor.exe", "", false, "junk"},
      {"Editor Helpdesk", "", "C:\\Apps\\helpdesk.exe", "", false, "app"},
      {"Editor Manual", "", "C:\\Apps\\manual.pdf", "", false, "junk"},
      {"Vendor site", "", "C:\\Apps\\site.URL", "", false, "junk"},
      {"Reader", "", "C:\\Apps\\guide.pdf", "Vendor.Reader_abc!App", false, "app"},  // a packaged app
      {"Reader", "", "C:\\Apps\\guide.pdf", "C:\\Apps\\reader!x", false, "junk"},    // not one: a backslash
      {"Release Notes 2024", "", "C:\\Apps\\notes.exe", "", false, "junk"},
      {"Notepad", "Windows Tools\\Notepad.lnk", "C:\\Windows\\notepad.exe", "", true, "app"},
      {"Terminal Help", "", "", "", false, "junk"},  // an always-app name counts only as the whole name
      {" terminal ", "", "C:\\Apps\\readme.txt", "", false, "app"},
      {"Shell", "Windows PowerShell\\Shell.lnk", "C:\\Apps\\shell.exe", "", false, "tool"},
      {"Shell", "Tools\\Windows PowerShell\\x\\Shell.lnk", "C:\\Apps\\shell.exe", "", false, "tool"},
      {"Accessibility", "", "C:\\Apps\\a.exe", "", false, "tool"},
      {"Prompt", "", "C:\\Windows\\System32\\cmd.exe", "", false, "tool"},
      {"Services", "", "C:\\Windows\\System32\\services.msc", "", false, "tool"},
      {"Launcher", "", "C:\\Apps\\run.BAT", "", false, "tool"},
      {"Python 3.12", "", "C:\\Python\\python.exe", "", false, "tool"},
      {"Web Installer", "", "C:\\Apps\\setup.exe", "", false, "tool"},
      {"Developer Command Prompt", "", "C:\\Apps\\vs.exe", "", false, "tool"},
      {"Debugging Tools for Windows", "", "C:\\Apps\\dbg.exe", "", false, "tool"},
      {"Console thing", "", "C:\\Apps\\thing.exe", "", true, "tool"},
      {"Console thing", "", "C:\\Apps\\thing.exe", "Vendor.Thing", true, "app"},
      {"Editor", "Vendor\\Editor.lnk", "C:\\Apps\\editor.exe", "", false, "app"},
      {"Éditeur Aide", "", "C:\\Apps\\e.exe", "", false, "app"},
      {"UNINSTALL", "", "", "", false, "junk"},
  };
  for (const auto& c : cases) {
    CatalogueItem item;
    item.entry.name = c.name;
    // A row without a path of its own gets one directly in the Programs folder, so Vendor site
    // becomes Programs\Vendor site.lnk and no folder name can influence its kind.
    item.entry.path = std::string(menu) + (*c.path ? c.path : std::string(c.name) + ".lnk");
    item.entry.aumid = c.aumid;
    item.from_shortcut = true;
    item.target = c.target;
    // Set by hand here, so the no-icon rule is tested without a program on disk. The two Console
    // thing rows differ just in the app id, and having one turns the tool into an app.
    item.no_icon = c.no_icon;
    EXPECT_EQ(classify(item), c.kind) << c.name << " / " << c.path << " / " << c.target;
  }
}

TEST(CatalogueKinds, NamesSplitIntoVariantsWithVersionsAndArchitectures) {
  struct Case {
    const char* name;
    const char* key;
    std::vector<std::string> version;
    bool is_32_bit;
  };
  // The key is what is left of the lower-cased name once one version and the architecture mark are
  // taken out. In Studio 2019 16.0 Preview the first number, 2019, becomes the version and 16.0
  // stays in the key, so it is grouped apart from a plain Studio. Empty parts between dots are
  // dropped, which is why 1..2 gives 1 and 2.
  const Case cases[] = {
      {"Tool 2.0", "tool", {"2", "0"}, false},
      {"Tool 3.1 (x64)", "tool", {"3", "1"}, false},
      {"Tool (x86)", "tool", {}, true},
      {"Studio 2019 16.0 Preview", "studio 16.0 preview", {"2019"}, false},
      {"Editor  (ARM64)  1..2", "editor", {"1", "2"}, false},
      {"(WOW) Thing", "thing", {}, true},
  };
  for (const auto& c : cases) {
    const Variant v = variant_of(c.name);
    EXPECT_EQ(v.key, c.key) << c.name;
    EXPECT_EQ(v.version, c.version) << c.name;
    EXPECT_EQ(v.is_32_bit, c.is_32_bit) << c.name;
  }
  // Parts are compared as numbers from the left: 10 beats 9.9 although it sorts lower as text, and
  // 2.0.1 beats 2.0 because it has a part more. The 24-digit part does not fit in 64 bits and must
  // still compare correctly. A leading zero adds nothing, so 02 is not greater than 2.
  EXPECT_TRUE(version_greater({"3", "1"}, {"2", "0"}));
  EXPECT_TRUE(version_greater({"10"}, {"9", "9"}));
  EXPECT_TRUE(version_greater({"2", "0", "1"}, {"2", "0"}));
  EXPECT_TRUE(version_greater({"123456789012345678901234"}, {"99"}));
  EXPECT_FALSE(version_greater({"2", "0"}, {"2", "0"}));
  EXPECT_FALSE(version_greater({"02"}, {"2"}));
}

// The default target matches none of the tool or junk rules, so the kind of such an item depends
// on its name and on the other items in the list.
CatalogueItem shortcut(const std::string& name, const std::string& target = "C:\\Apps\\x.exe") {
  CatalogueItem item;
  item.entry.name = name;
  item.entry.path = "C:\\Menu\\Programs\\" + name + ".lnk";
  item.entry.args = "";
  item.from_shortcut = true;
  item.target = target;
  return item;
}

// The versions are given in both orders, Tool newest first and Paint oldest first, because the
// newest must win wherever it stands. The 32-bit Player becomes a tool because a plain Player is
// there too. Readme is junk and drops out of the result.
TEST(CatalogueBuild, SortedOncePerNameWithOlderAndThirtyTwoBitCopiesAsTools) {
  CatalogueItem folder_item;
  folder_item.entry.name = "zeta";
  folder_item.entry.path = "shell:AppsFolder\\Z!App";
  folder_item.entry.aumid = "Z!App";
  std::vector<CatalogueItem> shortcuts{shortcut("Tool 3.1"),  shortcut("beta"),         shortcut("Tool 2.0"),
                                       shortcut("Beta"),      shortcut("Player (x86)"), shortcut("Player"),
                                       shortcut("Paint 1.0"), shortcut("Paint 2.0"),    shortcut("Readme")};
  // Marks the item named Beta, the second of the two that differ in case alone. The expected
  // beta=app carries no /second, which proves that the first one given is kept.
  shortcuts[3].entry.exe = "second";
  std::vector<std::string> got;
  for (const auto& e : build_catalogue(std::move(shortcuts), {folder_item}))
    got.push_back(e.name + "=" + e.kind + (e.exe.empty() ? "" : "/" + e.exe));
  // The order ignores case: beta comes before Paint, where a plain byte comparison would put the
  // capital letters first.
  EXPECT_EQ(got,
            (std::vector<std::string>{"beta=app", "Paint 1.0=tool", "Paint 2.0=app", "Player=app",
                                      "Player (x86)=tool", "Tool 2.0=tool", "Tool 3.1=app", "zeta=app"}));
}

class CatalogueScanTest : public test::AppsTest {};

TEST_F(CatalogueScanTest, StartAppsListsBothMenusAndTheAppsFolderItemsNoShortcutStandsFor) {
  // The same name stands in both menus. The common one must win, which the path check near the end
  // confirms, and its app id is also what keeps Editor Store out of the list.
  make_link(common_menu() + "\\Editor.lnk", {"C:\\Apps\\editor.exe", "", "Vendor.Editor", ""});
  make_link(user_menu() + "\\Editor.lnk", {"C:\\Apps\\other-editor.exe", "", "", ""});
  make_link(user_menu() + "\\Games\\Chess.lnk", {"C:\\Games\\chess.exe", "-full", "", ""});
  // The help file is junk and must be missing from the result, while Chess beside it stays.
  make_link(user_menu() + "\\Games\\Chess Help.lnk", {"C:\\Games\\chess.chm", "", "", ""});
  make_link(user_menu() + "\\Windows Tools\\Disk Thing.lnk", {"C:\\Windows\\thing.exe", "", "", ""});
  // A console program on disk that holds no icon, and one the shell has a picture for.
  make_file(machine.win("bin\\console.exe"), "x");
  make_file(machine.win("bin\\windowed.exe"), "x");
  // Gives this one program a picture, so Windowed comes out as an app and Console, whose file is
  // just as empty of icons, as a tool.
  platform::standin::set_shell_item_picture(machine.win("bin\\windowed.exe"), {1, 1, {0, 0, 0, 255}});
  make_link(user_menu() + "\\Console.lnk", {machine.win("bin\\console.exe"), "", "", ""});
  make_link(user_menu() + "\\Windowed.lnk", {machine.win("bin\\windowed.exe"), "", "", ""});
  // Points at the same iconless program as Console but names an icon of its own, and that is
  // enough to make it an app.
  make_link(user_menu() + "\\Iconic.lnk", {machine.win("bin\\console.exe"), "", "", "C:\\icons\\i.ico"});
  // Each row holds the item's own id, the id from its property and its display name. The
  // PowerShell id contains backslashes, so it does not count as a packaged app and the program
  // name at its end makes it a tool.
  platform::standin::set_apps_folder_items({
      {u"Vendor.Calc_1!App", u"", u"Calculator"},
      {u"Vendor.Editor", u"", u"Editor Store"},  // the shortcut's id: left out
      {u"Other.Id!App", u"", u"CHESS"},          // a shortcut's name: left out
      {u"", u"Vendor.Mail!App", u"Mail"},        // the id from the property
      {u"", u"", u"Nameless"},                   // no id at all: left out
      {u"{1AC14E77}\\WindowsPowerShell\\v1.0\\powershell.exe", u"", u"PowerShell"},
  });

  const Json apps = json_of(call("start_apps"));
  std::vector<std::string> got;
  for (const auto& e : apps) got.push_back(e["name"].get<std::string>() + "=" + e["kind"].get<std::string>());
  EXPECT_EQ(got, (std::vector<std::string>{"Calculator=app", "Chess=app", "Console=tool", "Disk Thing=tool",
                                           "Editor=app", "Iconic=app", "Mail=app", "PowerShell=tool",
                                           "Windowed=app"}));
  // These checks run just for names that are found. The comparison above has already failed the
  // test if one of them is missing.
  for (const auto& e : apps) {
    if (e["name"] == "Editor") {
      EXPECT_EQ(e["path"], common_menu() + "\\Editor.lnk");
    }
    if (e["name"] == "Chess") {
      EXPECT_EQ(e["args"], "-full");
    }
    if (e["name"] == "Mail") {
      // The whole object is compared, so this also shows that a folder item carries no args key,
      // while a shortcut does.
      EXPECT_EQ(e, Json::parse(R"({"name": "Mail", "path": "shell:AppsFolder\\Vendor.Mail!App", "exe": "",
                                   "aumid": "Vendor.Mail!App", "kind": "app"})"));
    }
  }
}

// The shortcut must still be listed when the shell's folder cannot be read; the command answers
// with what it has and not with an error.
TEST_F(CatalogueScanTest, AnUnreachableAppsFolderOnlyShortensTheList) {
  make_link(user_menu() + "\\Editor.lnk", {"C:\\Apps\\editor.exe", "", "", ""});
  platform::standin::break_apps_folder();
  EXPECT_EQ(json_of(call("start_apps")).size(), 1u);
}

TEST_F(CatalogueScanTest, AppEntryOfAProgramOrAShortcut) {
  // The program is not made on disk, so the answer comes from the path alone: the name is the file
  // name without its extension, and there is no args key. The kind stays empty because a single
  // entry is not classified here.
  EXPECT_EQ(json_of(call("app_entry", {{"path", "C:\\Apps\\Editor.exe"}})),
            Json::parse(R"({"name": "Editor", "path": "C:\\Apps\\Editor.exe", "exe": "C:\\Apps\\Editor.exe",
                            "aumid": "", "kind": ""})"));
  // The extension is in capitals on purpose, since a shortcut must be recognised in either case
  // and then resolved to its target, arguments and app id.
  const std::string link =
      make_link(user_menu() + "\\Mail.LNK", {"C:\\Apps\\mail.exe", "-n", "Vendor.Mail", ""});
  EXPECT_EQ(json_of(call("app_entry", {{"path", link}})), (Json{{"name", "Mail"},
                                                                {"path", link},
                                                                {"exe", "C:\\Apps\\mail.exe"},
                                                                {"aumid", "Vendor.Mail"},
                                                                {"kind", ""},
                                                                {"args", "-n"}}));
}

}  // namespace
}  // namespace velmoth
