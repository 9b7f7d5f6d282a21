// top.json on disk: what loads, what is written, and what damage does.
#include "day/top_store.hpp"

#include <gtest/gtest.h>

#include "core/notices.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth::day {
namespace {

// Checks how top.json is loaded, saved and put aside when damaged. put and on_disk handle the raw
// bytes, while load_top_store and save_top_prefs turn them into TopPrefs and back. A damaged file
// is moved away by the load that reports it, so a second load finds nothing and answers the
// defaults.
class TopStore : public test::StandinTest {
 protected:
  void put(const std::string& text) {
    std::filesystem::create_directories(machine.velmoth());
    std::ofstream(machine.velmoth("top.json"), std::ios::binary) << text;
  }
  std::string on_disk() {
    std::ifstream in(machine.velmoth("top.json"), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The dot after json in the prefix keeps top.json itself out of the count.
  int bad_copies() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(machine.velmoth()))
      if (e.path().filename().string().starts_with("top.json.") && e.path().extension() == ".bad") ++n;
    return n;
  }
};

TEST_F(TopStore, LoadsWhatIsThereAndWritesItsOwnLayout) {
  EXPECT_EQ(load_top_store(top_json_path()), TopPrefs{});  // no file: the defaults
  // Both leading marks are skipped, the unknown key is ignored, and a null place loads as none.
  put("\xEF\xBB\xBF\xEF\xBB\xBF{\"ics\":[\"https://a/x\"],\"units\":\"metric\",\"place\":null,\"other\":1}");
  const auto loaded = load_top_store(top_json_path());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->ics, std::vector<std::string>{"https://a/x"});
  EXPECT_EQ(loaded->units, "metric");
  EXPECT_FALSE(loaded->place);

  TopPrefs prefs;
  prefs.city = "Berlin";
  prefs.ics = {"https://cal.test/team.ics"};
  prefs.place = Place{"Berlin", "DE", 52.52, 13.0};
  ASSERT_TRUE(save_top_prefs(prefs));
  EXPECT_EQ(on_disk(),
            "{\n  \"city\": \"Berlin\",\n  \"ics\": [\n    \"https://cal.test/team.ics\"\n  ],\n  \"units\": "
            "null,\n"
            "  \"place\": {\n    \"name\": \"Berlin\",\n    \"country\": \"DE\",\n    \"latitude\": 52.52,\n"
            "    \"longitude\": 13.0\n  }\n}");
  EXPECT_EQ(load_top_store(top_json_path()), prefs);
  ASSERT_TRUE(save_top_prefs(TopPrefs{}));
  // An unset unit is written as null, but an unset place is left out.
  EXPECT_EQ(on_disk(), "{\n  \"city\": \"\",\n  \"ics\": [],\n  \"units\": null\n}");
}

TEST_F(TopStore, DamageIsMovedAsideOnce) {
  // A repeated key is damage here. The other rows have a null city, a string for the list, a place
  // without latitude, and text after the value.
  const std::string damaged[] = {
      R"({"city":"a","city":"b"})",
      R"({"city":null})",
      R"({"ics":"https://a"})",
      R"({"place":{"name":"x","country":"y","longitude":1}})",
      R"({} x)",
  };
  for (const auto& text : damaged) {
    put(text);
    const auto loaded = load_top_store(top_json_path());
    ASSERT_FALSE(loaded) << text;
    EXPECT_TRUE(loaded.error().starts_with("top.json was damaged and moved aside: ")) << loaded.error();
    EXPECT_FALSE(std::filesystem::exists(machine.velmoth("top.json"))) << text;
    EXPECT_EQ(load_top_store(top_json_path()), TopPrefs{});  // the repeat finds no file
  }
  // Each of the five rows leaves a copy of its own, so no copy overwrites another.
  EXPECT_EQ(bad_copies(), 5);
  const auto notice = read_notice_file(platform::to_windows_path(machine.velmoth()), false);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->code, "store_damaged");
}

}  // namespace
}  // namespace velmoth::day
