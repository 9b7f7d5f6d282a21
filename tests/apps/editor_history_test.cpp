// The editors' own history (storage.json) as recent items, and file URIs as Windows paths.
#include "apps/editor_history.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "apps_fixture.hpp"

namespace velmoth {
namespace {

// Checks how file URIs become Windows paths and how an editor's storage.json becomes a list of
// recent items. The helpers of the fixture make real files and folders, turn their paths into the
// URI forms that editors write, and store the JSON under APPDATA. After that editor_history is
// given a program path and finds the matching file by the program's name. Files and folders have
// to exist before the call, because entries that lead nowhere are dropped.
TEST(FileUriToPath, LocalNetworkAndRefusedForms) {
  // The drive letter comes out in upper case and slashes become backslashes; a host turns into a
  // network path. A path without a scheme is accepted when it starts with a slash, as in /d:/src,
  // because location objects carry that form, but c:/x is refused.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"file:///c%3A/Users/me/notes%20old.md", "C:\\Users\\me\\notes old.md"},
      {"file:///c:/Work/app", "C:\\Work\\app"},
      {"FILE:///d:/x", "D:\\x"},
      {"file://server/share/doc.txt", "\\\\server\\share\\doc.txt"},
      {"file://server", "\\\\server"},
      {"/d:/src", "D:\\src"},
      {"file:///c:/100%25/%zz/%4", "C:\\100%\\%zz\\%4"},  // only % with two hex digits decodes
      {"ftp://host/x", std::nullopt},
      {"file:/c:/x", std::nullopt},
      {"file:///Users/me", std::nullopt},  // no drive letter
      {"file:///1:/x", std::nullopt},
      {"file:///c", std::nullopt},
      {"file:///c:/bad%FF", std::nullopt},  // not UTF-8 once decoded
      {"c:/x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(file_uri_to_path(uri), path) << uri;
}

class EditorHistoryTest : public test::AppsTest {
 protected:
  // A folder or file under the test's machine, made on disk, and its file URI.
  std::string folder(const std::string& name) {
    const std::string path = machine.win("w\\" + name);
    std::filesystem::create_directories(platform::to_host_path(path));
    return path;
  }
  std::string file(const std::string& name) {
    const std::string path = machine.win("w\\" + name);
    make_file(path, "x");
    return path;
  }
  static std::string uri(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return "file:///" + std::string(1, ascii_lower(path[0])) + "%3A" + path.substr(2);
  }
  void storage(const std::string& editor, const Json& content) {
    make_file(env("APPDATA") + "\\" + editor + "\\User\\globalStorage\\storage.json", content.dump());
  }
  // A path as a URI path ("/C:/w/x"), the form location objects carry.
  static std::string inner_path(std::string path) {
    // Forward slashes also let the result be pasted into raw JSON text, where a backslash would
    // start an escape.
    std::replace(path.begin(), path.end(), '\\', '/');
    return "/" + path;
  }
  static std::vector<std::string> paths(const std::vector<RecentItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.path);
    return out;
  }
};

TEST_F(EditorHistoryTest, FoldersAndWorkspacesFirstThenFiles) {
  const auto proj = folder("proj"), ws = file("team.code-workspace"), a = file("a.md"), b = file("b.md"),
             c = file("c.md");
  // The file a.md is listed first yet must come out after the folder and the workspace. The bare 7
  // is skipped as no entry at all, and the suffix added to the URI of gone.md makes it name a file
  // that was never created.
  storage("Code", {{"openedPathsList",
                    {{"entries", Json::array({{{"fileUri", uri(a)}},
                                              {{"folderUri", uri(proj)}},
                                              {{"workspace", {{"id", "x"}, {"configPath", uri(ws)}}}},
                                              7})},
                     {"files2", Json::array({uri(b), uri(c), uri(file("gone.md")) + "-deleted"})}}}});
  const auto items = editor_history("C:\\Apps\\Code\\Code.EXE");
  EXPECT_EQ(paths(items), (std::vector<std::string>{proj, ws, a, b, c}));
  EXPECT_TRUE(items[0].is_dir);
  // The name of the containing folder alone, not its full path.
  EXPECT_EQ(items[0].dir, "w");
  EXPECT_TRUE(editor_history("C:\\Apps\\notepad.exe").empty());
  // This editor is known but has not written a storage file in this test, which gives an empty
  // list just as an unknown program does.
  EXPECT_TRUE(editor_history("C:\\Apps\\cursor.exe").empty());  // no file of its own
}

TEST_F(EditorHistoryTest, AtMostEightOnePerPath) {
  Json workspaces = Json::array();
  // Nine folders, one more than the list can hold.
  for (int i = 0; i < 9; ++i) workspaces.push_back({{"folderUri", uri(folder("f" + std::to_string(i)))}});
  const auto dup = folder("Dup");
  // The same folder spelled with a small drive letter and DUP in capitals. Both spellings must
  // count as one path, and the first one seen is the one shown.
  std::string other_case = dup;
  other_case[0] = 'c';
  other_case.replace(other_case.size() - 3, 3, "DUP");
  storage("Cursor", {{"openedPathsList",
                      {{"workspaces3", Json::array({uri(dup), {{"configURIPath", "/" + other_case}}})},
                       {"files2", Json::array({uri(file("x.md"))})}}}});
  EXPECT_EQ(paths(editor_history("cursor.exe")), (std::vector<std::string>{dup, machine.win("w\\x.md")}));

  // Folders are taken first, so eight of the nine fill the list and y.md finds no room.
  storage("Code - Insiders",
          {{"openedPathsList", {{"workspaces3", workspaces}, {"files2", Json::array({uri(file("y.md"))})}}}});
  const auto items = editor_history("code - insiders.exe");
  ASSERT_EQ(items.size(), 8u);
  for (const auto& item : items) EXPECT_TRUE(item.is_dir) << item.path;
}

TEST_F(EditorHistoryTest, MenuBarItemsAndLocationObjects) {
  const auto menu_file = file("menu.txt"), inner = folder("inner"), plain = folder("plain");
  // Two sources are mixed in one file, with broken entries among them: an item without a URI, a
  // foreign scheme, a null, a number, plain text, and an object where an array is expected. Each
  // of these is skipped without losing the good entries around it.
  storage("Code", Json::parse(R"({
    "lastKnownMenubarData": {"menus": {"File": {"items": [
      {"id": "submenuitem.Recent", "submenu": {"items": [
        {"id": "openRecentFolder", "uri": {"scheme": "file", "path": ")" +
                              inner_path(inner) + R"("}},
        {"id": "openRecentFile", "uri": ")" +
                              uri(menu_file) + R"("},
        {"id": "openRecentFolder"},
        {"id": "openRecentWorkspace", "uri": {"scheme": "ftp", "path": "/c:/x"}}
      ]}}
    ]}}},
    "openedPathsList": {"entries": [{"folderUri": {"path": ")" +
                              inner_path(plain) + R"("}}, {"folderUri": null},
                                    {"fileUri": 5}, "text"],
                        "files2": {"not": "an array"}}
  })"));
  // The folder from openedPathsList comes before the one from the menu, although the menu stands
  // first in the text, and the menu's file comes after both folders.
  EXPECT_EQ(paths(editor_history("code.exe")), (std::vector<std::string>{plain, inner, menu_file}));
}

TEST_F(EditorHistoryTest, UnreadableFilesGiveNothing) {
  // In turn a syntax error, two valid documents that are not objects, and a string with a byte
  // that is not UTF-8. They are written with make_file because storage can only write well-formed
  // JSON.
  for (const std::string& bad :
       std::vector<std::string>{"{not json", "[1, 2]", "\"text\"", "{\"a\": \"\xFF\"}"}) {
    make_file(env("APPDATA") + "\\Code\\User\\globalStorage\\storage.json", bad);
    EXPECT_TRUE(editor_history("code.exe").empty()) << bad;
  }
}

}  // namespace
}  // namespace velmoth
