// The scenario seeds the other simulated facilities: the registry, the process view (package
// identity, another user's programs), the user's names and the programs' shell pictures.
#include <gmock/gmock.h>

#include <cstdlib>

#include "platform/env.hpp"
#include "platform/processes_view.hpp"
#include "platform/registry.hpp"
#include "platform/session_user.hpp"
#include "platform/shell_image.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/standin/user_display_control.hpp"
#include "platform/user_display.hpp"
#include "platform/window.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth::platform::desk {
namespace {

// The fresh machine turns TEMP into its Windows form for good; the other desk tests of this
// executable find their temporary folder through it, so it is put back afterwards.
class KeepTemp {
 public:
  // TEMP is read here, before the fixture builds its machine, so the value kept is the one the
  // test process had on entry.
  KeepTemp() {
    if (const char* temp = std::getenv("TEMP")) temp_ = temp;  // as it is: get_env would convert it
  }
  // An empty optional means TEMP was not set at all, so it is unset again; setting it to an empty
  // string would leave a different environment behind.
  ~KeepTemp() { temp_ ? platform::set_env("TEMP", *temp_) : platform::unset_env("TEMP"); }

 private:
  std::optional<std::string> temp_;
};

class ScenarioSeed : public ::testing::Test {
 protected:
  KeepTemp keep_temp_;  // before the machine: restored after it is gone
  test::FreshMachine machine;

  // The desk is pointed at this machine's folder before a test body calls reset. A display name
  // set by an earlier test is cleared because such a name wins over the scenario's.
  void SetUp() override {
    control::set_machine_dir(machine.host("machine"));
    standin::clear_user_display_name_for_tests();
  }
  // TearDown runs before the members are destroyed, so the desk returns to the empty scenario
  // while the machine and its folder still exist.
  void TearDown() override { control::reset(empty_scenario()); }

  // A failed ASSERT returns from this helper alone, not from the calling test, which then goes on
  // with the desk it had. It also keeps a failed parse from being dereferenced.
  static void load(std::string_view json) {
    auto sc = parse_scenario(json);
    ASSERT_TRUE(sc) << sc.error();
    control::reset(*sc);
  }
  // Reads a text value through the platform's registry call. Any result other than success gives
  // nullopt, so an absent value and one of another type look the same to the caller.
  static std::optional<std::string> reg_text(Hkey root, std::string_view key, std::string_view name) {
    std::uint8_t data[256];
    std::uint32_t size = sizeof data;
    if (reg_get_value(root, key, name, kRRF_RT_REG_SZ, nullptr, data, &size) != kERROR_SUCCESS)
      return std::nullopt;
    std::string out;
    // The data is UTF-16 with the low byte first, and size counts bytes. "hello" fills 12 bytes:
    // the letters at 0, 2, 4, 6 and 8 are taken and the zero pair at 10 ends the loop. Just the
    // low byte is kept, so this suits ASCII text.
    for (std::uint32_t i = 0; i + 1 < size && (data[i] || data[i + 1]); i += 2)
      out += static_cast<char>(data[i]);
    return out;
  }
  static std::optional<std::uint32_t> reg_dword(Hkey root, std::string_view key, std::string_view name) {
    std::uint32_t value = 0, size = sizeof value;
    if (reg_get_value(root, key, name, kRRF_RT_REG_DWORD, nullptr, reinterpret_cast<std::uint8_t*>(&value),
                      &size) != kERROR_SUCCESS)
      return std::nullopt;
    return value;
  }
  // A missing window is recorded as a failure but does not stop the test; the lookup then goes on
  // with handle 0.
  static std::uint32_t pid_of(const std::string& cls) {
    const Hwnd h = find_window_ex(0, 0, cls, std::nullopt);
    EXPECT_NE(h, 0) << cls;
    return get_window_thread_process_id(h).process_id;
  }
  // A refused open and a failed identity query both come back as the same integer error type, so a
  // test can compare either with one expected code.
  static std::expected<std::string, std::int32_t> aumid_of(std::uint32_t pid) {
    auto process = open_process_query(kPROCESS_QUERY_LIMITED_INFORMATION, false, pid);
    if (!process) return std::unexpected(static_cast<std::int32_t>(process.error()));
    char16_t buffer[128];
    std::uint32_t length = 128;
    if (const auto rc = get_application_user_model_id(*process, &length, buffer); rc != 0)
      return std::unexpected(rc);
    // On success length counts the terminating NUL, hence the minus one. Each UTF-16 unit is
    // narrowed to a char, which is enough for ASCII identities.
    return std::string(buffer, buffer + length - 1);
  }
};

constexpr std::string_view kPersonalize = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr std::string_view kCurrentVersion = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

TEST_F(ScenarioSeed, TheRegistrySectionIsReadableBesideTheDefaultSeed) {
  load(R"({"registry": {
    "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion": {"CurrentBuildNumber": "26100"},
    "HKCU\\Software\\Larkspan Test": {"Greeting": "hello", "Count": 7}}})");
  // The default scenario gives 22631 for this value, so 26100 can come just from the section
  // loaded above.
  EXPECT_EQ(reg_text(kHKEY_LOCAL_MACHINE, kCurrentVersion, "CurrentBuildNumber"), "26100");
  EXPECT_EQ(reg_text(kHKEY_CURRENT_USER, "Software\\Larkspan Test", "Greeting"), "hello");
  EXPECT_EQ(reg_dword(kHKEY_CURRENT_USER, "Software\\Larkspan Test", "Count"), 7u);
  EXPECT_EQ(reg_dword(kHKEY_CURRENT_USER, kPersonalize, "AppsUseLightTheme"), 1u);  // the default seed's

  // A scenario's values replace the same values of a registry in use; other values stay.
  Hkey key = 0;
  ASSERT_EQ(reg_create_key(kHKEY_CURRENT_USER, "Software\\Larkspan Test", kKEY_ALL_ACCESS, &key),
            kERROR_SUCCESS);
  const auto mine = reg_sz_bytes("kept");
  ASSERT_EQ(reg_set_value(key, "Mine", kREG_SZ, mine.data(), static_cast<std::uint32_t>(mine.size())),
            kERROR_SUCCESS);
  const auto changed = reg_sz_bytes("changed");
  // The value goes from "hello" to "changed" and then to "hello again", so the last check cannot
  // pass on a leftover from the first load.
  reg_set_value(key, "Greeting", kREG_SZ, changed.data(), static_cast<std::uint32_t>(changed.size()));
  reg_close_key(key);
  load(R"({"registry": {"HKCU\\Software\\Larkspan Test": {"Greeting": "hello again"}}})");
  EXPECT_EQ(reg_text(kHKEY_CURRENT_USER, "Software\\Larkspan Test", "Greeting"), "hello again");
  EXPECT_EQ(reg_text(kHKEY_CURRENT_USER, "Software\\Larkspan Test", "Mine"), "kept");
}

TEST_F(ScenarioSeed, TheDefaultScenarioSeedsOnlyAFreshMachine) {
  control::reset(default_scenario());
  EXPECT_EQ(reg_text(kHKEY_LOCAL_MACHINE, kCurrentVersion, "CurrentBuildNumber"), "22631");
  EXPECT_EQ(reg_dword(kHKEY_CURRENT_USER, kPersonalize, "AppsUseLightTheme"), 1u);

  // The user switched to dark apps; starting from the default again keeps that.
  Hkey key = 0;
  // Opening, not creating, requires that the first reset has already made the key.
  ASSERT_EQ(reg_open_key(kHKEY_CURRENT_USER, kPersonalize, kKEY_ALL_ACCESS, &key), kERROR_SUCCESS);
  const auto dark = reg_dword_bytes(0);
  ASSERT_EQ(reg_set_value(key, "AppsUseLightTheme", kREG_DWORD, dark.data(), 4), kERROR_SUCCESS);
  reg_close_key(key);
  control::reset(default_scenario());
  EXPECT_EQ(reg_dword(kHKEY_CURRENT_USER, kPersonalize, "AppsUseLightTheme"), 0u);
}

TEST_F(ScenarioSeed, ProgramsCarryTheirPackageIdentityAndUser) {
  // Two entries name the same program and just the first has an aumid. The checks expect one
  // process for both windows, so the identity reaches NotesB as well.
  load(R"({"windows": [
    {"exe": "C:\\Program Files\\WindowsApps\\Contoso.Notes_1.0_x64__abc\\Notes.exe", "class": "NotesA",
     "aumid": "Contoso.Notes_abc!App"},
    {"exe": "C:\\Program Files\\WindowsApps\\Contoso.Notes_1.0_x64__abc\\Notes.exe", "class": "NotesB"},
    {"exe": "C:\\Windows\\System32\\notepad.exe", "class": "Notepad"},
    {"exe": "C:\\Tools\\admin.exe", "class": "AdminTool", "other_user": true}]})");
  EXPECT_EQ(pid_of("NotesA"), pid_of("NotesB"));
  EXPECT_EQ(aumid_of(pid_of("NotesB")), "Contoso.Notes_abc!App");
  EXPECT_EQ(aumid_of(pid_of("Notepad")), std::unexpected(kAPPMODEL_ERROR_NO_APPLICATION));
  EXPECT_EQ(aumid_of(pid_of("AdminTool")), std::unexpected(static_cast<std::int32_t>(kERROR_ACCESS_DENIED)));

  control::reset(default_scenario());
  EXPECT_EQ(aumid_of(pid_of("CASCADIA_HOSTING_WINDOW_CLASS")), "Microsoft.WindowsTerminal_8wekyb3d8bbwe!App");
}

TEST_F(ScenarioSeed, TheUserComesFromTheScenarioAndOnlyWhileItNamesOne) {
  // Taken before a scenario names a user, this is whatever name the account gives, so the last
  // check holds on any host.
  const auto account_display = user_display_name_ex(256);
  load(R"({"user": {"name": "ada", "display": "Ada Lovelace"}})");
  EXPECT_EQ(user_display_name_ex(256), u"Ada Lovelace");
  EXPECT_EQ(user_display_name_ex(12), std::nullopt);  // 12 units leave no room for the NUL
  EXPECT_EQ(session_user_name(), "ada");
  standin::set_user_display_name_for_tests("Test Name");  // a test's own name still wins
  EXPECT_EQ(user_display_name_ex(256), u"Test Name");
  standin::clear_user_display_name_for_tests();

  load(R"({})");
  EXPECT_EQ(user_display_name_ex(256), account_display);
}

TEST_F(ScenarioSeed, ProgramsHaveShellPicturesOfTheirOwn) {
  load(
      R"({"windows": [{"exe": "C:\\Apps\\alpha.exe", "class": "A"}, {"exe": "C:\\Apps\\beta.exe", "class": "B"}]})");
  const auto a = shell_item_image("C:\\Apps\\alpha.exe", 32, 0);
  const auto b = shell_item_image("C:\\Apps\\beta.exe", 32, 0);
  // Both pictures must exist before they are dereferenced below.
  ASSERT_TRUE(a && b);  // no such files on the host: the programs' own pictures
  EXPECT_EQ(a->width, 32);
  EXPECT_NE(a->bgra, b->bgra);
}

}  // namespace
}  // namespace velmoth::platform::desk
