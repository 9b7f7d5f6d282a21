// The saved keys (secrets.bin) and the service switches (connections.json): what is on disk,
// what a damaged or foreign file gives, and how switching a service off takes its key along.
#include "services/connections.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "core/data_folder.hpp"
#include "core/notices.hpp"
#include "services/ai_settings.hpp"
#include "services/saved_keys.hpp"
#include "services/services_fixture.hpp"

namespace velmoth {
namespace {

class Connections : public test::ServicesTest {
 protected:
  std::string read(const std::string& name) {
    std::ifstream in(machine.velmoth(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string& name) { return std::filesystem::exists(machine.velmoth(name)); }
  void write_sealed(const std::string& plain) {
    std::filesystem::create_directories(machine.velmoth());
    std::ofstream(machine.velmoth("secrets.bin"), std::ios::binary) << *dpapi_protect(plain, Protect::Seal);
  }
  std::size_t bad_copies(const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(machine.velmoth()))
      if (e.path().filename().string().starts_with(prefix) && e.path().extension() == ".bad") ++n;
    return n;
  }
};

TEST_F(Connections, SavedKeysOnDisk) {
  EXPECT_EQ(load_saved_keys(secrets_bin_path()), SavedKeys{});
  ASSERT_TRUE(save_saved_keys(secrets_bin_path(), {{"xai", "k2"}, {"deepseek", "k1 \"q\""}}));
  EXPECT_EQ(read(("secrets.bin")).find("k1"), std::string::npos);
  EXPECT_EQ(saved_keys_text(*load_saved_keys(secrets_bin_path())), R"({"deepseek":"k1 \"q\"","xai":"k2"})");
  ASSERT_TRUE(save_saved_keys(secrets_bin_path(), {}));
  EXPECT_FALSE(exists("secrets.bin"));
  EXPECT_TRUE(save_saved_keys(secrets_bin_path(), {}));  // nothing to delete is fine
}

TEST_F(Connections, DamagedPlainTextIsSetAside) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"( {"b":"2","a":"1","a":"3"} )", R"({"a":"3","b":"2"})"},
      {"", std::nullopt},
      {"[]", std::nullopt},
      {R"({"a":1})", std::nullopt},
      {"\xEF\xBB\xBF{}", std::nullopt},
      {R"({"a":"1"} x)", std::nullopt},
  };
  for (const auto& [plain, kept] : cases) {
    SCOPED_TRACE(plain);
    write_sealed(plain);
    const std::size_t bad_before = bad_copies("secrets");
    const auto keys = load_saved_keys(secrets_bin_path());
    ASSERT_TRUE(keys);
    if (kept) {
      EXPECT_EQ(saved_keys_text(*keys), *kept);
      EXPECT_TRUE(exists("secrets.bin"));
    } else {
      EXPECT_TRUE(keys->empty());
      EXPECT_FALSE(exists("secrets.bin"));
      EXPECT_EQ(bad_copies("secrets"), bad_before + 1);
      const auto notice = read_notice_file(data_folder(), true);
      ASSERT_TRUE(notice);
      EXPECT_EQ(notice->code, "store_damaged");
    }
  }
}

TEST_F(Connections, SwitchingOnAndOff) {
  std::lock_guard lock(connections_lock());
  ASSERT_TRUE(save_saved_keys(secrets_bin_path(), {{"deepseek", "k1"}, {"github", "kept"}, {"gcal", "g"}}));
  for (const char* id : {"deepseek", "github", "gcal"})
    ASSERT_TRUE(set_connection(connections_json_path(), secrets_bin_path(), id, true));
  EXPECT_TRUE(std::regex_search(
      read("connections.json"),
      std::regex(
          R"(^\{\n  "on": \{\n    "deepseek": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?Z",\n    "gcal": )")));
  EXPECT_TRUE(service_on("gcal"));
  EXPECT_EQ(load_service_key("gcal"), "g");
  EXPECT_FALSE(service_on("xai"));

  // A local sign-in keeps its key; another service loses it.
  ASSERT_TRUE(set_connection(connections_json_path(), secrets_bin_path(), "github", false));
  ASSERT_TRUE(set_connection(connections_json_path(), secrets_bin_path(), "gcal", false));
  EXPECT_EQ(saved_keys_text(*load_saved_keys(secrets_bin_path())), R"({"deepseek":"k1","github":"kept"})");
  EXPECT_FALSE(load_service_key("gcal"));
  EXPECT_FALSE(load_service_key("github"));  // off: no key, though one is saved

  // Keys that do not open: switching off fails and connections.json stays as it was.
  std::ofstream(machine.velmoth("secrets.bin"), std::ios::binary | std::ios::trunc)
      << "not sealed at all, no";
  const std::string before = read("connections.json");
  const auto off = set_connection(connections_json_path(), secrets_bin_path(), "deepseek", false);
  ASSERT_FALSE(off);
  EXPECT_TRUE(off.error().starts_with("Larkspan could not unlock its saved keys (")) << off.error();
  EXPECT_EQ(read("connections.json"), before);

  // A damaged connections.json is set aside and read as none.
  std::ofstream(machine.velmoth("connections.json"), std::ios::trunc) << R"({"on":{"deepseek":1}})";
  EXPECT_FALSE(service_on("deepseek"));
  EXPECT_FALSE(exists("connections.json"));
  EXPECT_EQ(bad_copies("connections"), 1u);
}

TEST(ConsentTime, Texts) {
  EXPECT_EQ(consent_time_text(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(consent_time_text(1'765'000'000'500'000'000), "2025-12-06T05:46:40.5Z");
  EXPECT_EQ(consent_time_text(951'782'400'000'000'001), "2000-02-29T00:00:00.000000001Z");
}

}  // namespace
}  // namespace velmoth
