// The scenario's recent documents: what it refuses, and that a loaded scenario answers recent
// documents through the apps service without overwriting what the user already has.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/jump_lists.hpp"
#include "apps/recent_files.hpp"
#include "apps/recent_for_app.hpp"
#include "apps_fixture.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/desk/document_lists_control.hpp"
#include "platform/standin/desk/scenario.hpp"

namespace velmoth {
namespace {

namespace desk = platform::desk;
using testing::HasSubstr;

TEST(ScenarioRecent, WrongTypesAreNamed) {
  // A refusal has to say where in the scenario the problem lies, with list positions counted from
  // 0: a first link without a target is reported as recent.links[0].target. Some cases give only
  // the place, since the text is searched for within the message.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"recent": []})", "recent is not an object"},
      {R"({"recent": {"links": [{"name": "a.lnk"}]}})", "recent.links[0].target is missing"},
      {R"({"recent": {"links": [5]}})", "recent.links[0] is not an object"},
      {R"({"recent": {"jump_lists": [{"app_id": "A", "version": -1}]}})", "recent.jump_lists[0].version"},
      {R"({"recent": {"jump_lists": [{"app_id": "A", "pins": [1]}]}})", "recent.jump_lists[0].pins"},
      {R"({"recent": {"documents": [{"app_id": 3}]}})", "recent.documents[0].app_id is not text"},
      {R"({"recent": {"editors": [{"folder": "Code", "storage": []}]}})", "recent.editors[0].storage"},
  };
  for (const auto& [json, problem] : cases) {
    const auto sc = desk::parse_scenario(json);
    // The error may be read only when there is no value, so a scenario that parses ends the test
    // here.
    ASSERT_FALSE(sc.has_value()) << json;
    EXPECT_THAT(sc.error(), HasSubstr(problem)) << json;
  }
}

// Loading a scenario fills document lists that outlive the test, and asking for an app's documents
// fills the cache, so both are emptied afterwards.
class ScenarioRecentLoad : public test::AppsTest {
 protected:
  ~ScenarioRecentLoad() override {
    platform::desk::control::reset_document_lists();
    clear_recent_cache();
  }
};

TEST_F(ScenarioRecentLoad, ALoadedScenarioAnswersRecentDocumentsAndKeepsTheUsersFiles) {
  const std::string storage = env("APPDATA") + "\\Cursor\\User\\globalStorage\\storage.json";
  // The user's file is in place before the load, at the path of the scenario's own Cursor storage,
  // so the two compete for it.
  make_file(storage, "{\"mine\": true}");
  auto sc = desk::parse_scenario(R"({"recent": {
    "links": [{"name": "new.txt.lnk", "target": "\\\\srv\\s\\new.txt"},
              {"name": "old.txt.lnk", "target": "\\\\srv\\s\\old.txt"}],
    "jump_lists": [{"app_id": "Vendor.Tool", "version": 6, "pins": ["\\\\srv\\s\\pinned.txt"]}],
    "documents": [{"app_id": "vendor.tool", "recent": ["\\\\srv\\s\\doc.txt"]}],
    "editors": [{"folder": "Cursor", "storage": {"openedPathsList": {"files2": ["file://srv/s/x"]}}}]
  }})");
  ASSERT_TRUE(sc.has_value()) << sc.error();
  // The desk's first use loads the embedded default, with recent links of its own: start clean.
  desk::control::set_machine_dir(machine.host("machine"));
  desk::control::reset(desk::empty_scenario());
  (void)platform::remove_tree(recent_folder());
  // This load comes after the removal, which would otherwise delete the scenario's own shortcuts.
  desk::control::reset(*sc);

  std::vector<std::string> recent;
  for (const auto& item : recent_shortcut_items()) recent.push_back(item.name);
  EXPECT_EQ(recent, (std::vector<std::string>{"new.txt", "old.txt"}));
  // The id is spelt three ways in this test, and the lookups have to match whatever the case.
  EXPECT_EQ(jump_list_pinned("VENDOR.TOOL"), std::vector<std::string>{"\\\\srv\\s\\pinned.txt"});
  clear_recent_cache();
  const auto items = recent_for_window({"C:\\Tools\\tool.exe", "", "Vendor.Tool"});
  // One item is the pin from the jump list and the other the recent document, joined under the
  // same app id.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_TRUE(items[0].win_pin);
  EXPECT_EQ(items[1].name, "doc.txt");
  EXPECT_EQ(platform::read_file(storage, 1 << 20, platform::Links::Follow).value_or(""), "{\"mine\": true}");
}

}  // namespace
}  // namespace velmoth
