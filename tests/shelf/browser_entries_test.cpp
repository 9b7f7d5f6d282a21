// The entries the program leaves in Windows for outside callers of the shelf: the browser
// host's manifest and keys, Explorer's verb and the Send To shortcut, their roll-back on a
// refused key, and the heal steps after the executable moved.
#include "shelf/browser_entries.hpp"

#include <filesystem>

#include "base/text.hpp"
#include "platform/env.hpp"
#include "platform/known_folders.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "platform/shell.hpp"
#include "platform/shell_link.hpp"
#include "platform/shell_notify.hpp"
#include "platform/standin/own_exe_control.hpp"
#include "platform/standin/registry_control.hpp"
#include "platform/standin/shell_control.hpp"
#include "platform/standin/shell_notify_control.hpp"
#include "shelf/app_registry.hpp"
#include "shelf/browser_host.hpp"
#include "shelf_fixture.hpp"

namespace velmoth::test {
namespace {

namespace fs = std::filesystem;

// Reads one string value below HKEY_CURRENT_USER; an empty name means the key's default value. A
// missing value, another type or text beyond the 4096-byte buffer gives nullopt, so a comparison
// with the expected text then fails.
std::optional<std::string> reg_text(std::string_view key, std::string_view name) {
  std::uint8_t buf[4096];
  std::uint32_t size = sizeof buf, type = 0;
  if (platform::reg_get_value(platform::kHKEY_CURRENT_USER, key, name, platform::kRRF_RT_REG_SZ, &type, buf,
                              &size) != platform::kERROR_SUCCESS)
    return std::nullopt;
  // The size comes back in bytes and counts the closing null: "ab" gives 6, so 3 units, of which
  // the loop below drops the last.
  std::u16string text(reinterpret_cast<const char16_t*>(buf), size / 2);
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return from_utf16_lossy(text);
}

// A shortcut in Send To as another program (or ours) would leave it.
void put_shortcut(const std::string& path, const std::string& target, const std::string& args) {
  // COM is entered and left on a thread of its own, which leaves the test thread's apartment state
  // alone. The join means the shortcut is on disk when this returns.
  std::thread([&] {
    platform::co_initialize_ex(platform::kCOINIT_APARTMENTTHREADED);
    auto link = platform::ShellLink::create();
    ASSERT_TRUE(link);
    link->set_path(to_utf16(target));
    link->set_arguments(to_utf16(args));
    ASSERT_GE(link->save(path), 0);
    platform::co_uninitialize();
  }).join();
}

class BrowserEntriesTest : public ShelfTest {
 protected:
  BrowserEntriesTest() {
    platform::standin::registry_reset();
    platform::standin::clear_shell_executed();
    change_handlers([this](CommandHandlers& h) {
      shelf::install_entry_commands(h, [this](bool on) -> std::expected<void, std::string> {
        // Noted before the refusal, so a refused request is counted as well.
        switched.push_back(on);
        if (switch_error) return std::unexpected(*switch_error);
        return {};
      });
    });
    // The program's own name, which its Send To shortcut is known by.
    platform::standin::set_own_exe_path("C:\\Program Files\\Larkspan\\velmoth.exe");
    // Read back rather than repeated as a literal, so the tests expect the very path the code
    // under test sees.
    exe = platform::own_exe_path();
    sendto = platform::known_folder_path(platform::KnownFolder::SendTo).value();
    fs::create_directories(platform::to_host_path(sendto));
  }
  ~BrowserEntriesTest() override {
    platform::standin::registry_reset();
    platform::standin::set_own_exe_path(std::nullopt);
  }

  std::string manifest() const { return shelf::manifest_path(shelf::manifest_base()); }
  std::string in_sendto(const std::string& name) const { return sendto + "\\" + name; }
  bool exists(const std::string& win) const { return fs::exists(platform::to_host_path(win)); }

  std::string exe, sendto;
  std::vector<bool> switched;
  std::optional<std::string> switch_error;
};

TEST_F(BrowserEntriesTest, BrowserSetWritesTheManifestAndBothKeys) {
  EXPECT_EQ(json_of(call("browser_set", {{"on", true}}, "settings")), Json(nullptr));
  EXPECT_EQ(switched, std::vector<bool>{true});
  // The manifest is compared as whole text, layout included. Dumping the path as JSON quotes it
  // and doubles its backslashes, as in "C:\\Program Files\\Larkspan\\velmoth.exe".
  const std::string expected =
      "{\n  \"name\": \"studio.quorl.velmoth\",\n"
      "  \"description\": \"Larkspan: save a picture from a web page to the vask\",\n"
      "  \"path\": " +
      Json(exe).dump() +
      ",\n  \"type\": \"stdio\",\n"
      "  \"allowed_origins\": [\n    \"" +
      shelf::browser_extension_origin() + "\"\n  ]\n}";
  EXPECT_EQ(read_host(platform::to_host_path(manifest())), expected);
  EXPECT_EQ(reg_text(shelf::kChromeHostKey, ""), manifest());
  EXPECT_EQ(reg_text(shelf::kEdgeHostKey, ""), manifest());
  EXPECT_EQ(shelf::get_app_reg_binary("browser_exe"), exe);
  EXPECT_EQ(json_of(call("browser_state", Json::object(), "settings"))["on"], true);

  // With Edge's key gone the host is still on; with both gone it is off though the manifest stays.
  shelf::delete_registry_tree(shelf::kEdgeHostKey);
  EXPECT_EQ(json_of(call("browser_state", Json::object(), "settings"))["on"], true);
  shelf::delete_registry_tree(shelf::kChromeHostKey);
  EXPECT_EQ(json_of(call("browser_state", Json::object(), "settings"))["on"], false);

  // The second round finds nothing left to remove and must still succeed.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(json_of(call("browser_set", {{"on", false}}, "settings")), Json(nullptr));
  EXPECT_FALSE(exists(manifest()));
  EXPECT_FALSE(exists(platform::parent_path(manifest())));
  EXPECT_EQ(switched, std::vector<bool>{true});  // off leaves the channel running
}

TEST_F(BrowserEntriesTest, ARefusedKeyLeavesNothingBehind) {
  // Only Edge's key is refused, yet Chrome's key, the manifest and the recorded path must be
  // absent too: a registration holds as a whole or not at all.
  platform::standin::registry_refuse_write(platform::kHKEY_CURRENT_USER, shelf::kEdgeHostKey, "", true);
  EXPECT_EQ(error_of(call("browser_set", {{"on", true}}, "settings")),
            "Windows would not take the browser entry.");
  EXPECT_FALSE(shelf::registry_key_exists(shelf::kChromeHostKey));
  EXPECT_FALSE(shelf::registry_key_exists(shelf::kEdgeHostKey));
  EXPECT_FALSE(exists(manifest()));
  EXPECT_FALSE(shelf::get_app_reg_binary("browser_exe"));

  // When the switch refuses, its own text reaches the caller unchanged from both commands, and no
  // verb key is written.
  switch_error = "Larkspan is still starting";
  EXPECT_EQ(error_of(call("browser_set", {{"on", true}}, "settings")), "Larkspan is still starting");
  EXPECT_EQ(error_of(call("rclick_set", {{"on", true}}, "settings")), "Larkspan is still starting");
  EXPECT_FALSE(shelf::registry_key_exists(shelf::kVerbKey));
}

TEST_F(BrowserEntriesTest, TheExtensionProbeReadsTheProfiles) {
  const std::string local = machine.host("AppData/Local");
  const std::string chrome = local + "/Google/Chrome/User Data";
  const std::string edge = local + "/Microsoft/Edge/User Data";
  // The probe looks for the extension's id as a key under extensions.settings; an empty object as
  // its value is enough.
  const Json with = {
      {"extensions", {{"settings", {{std::string(shelf::browser_extension_id()), Json::object()}}}}}};
  // Asks anew on each call, so files written between the checks are seen.
  auto ext = [&] { return json_of(call("browser_state", Json::object(), "settings"))["ext"]; };
  EXPECT_EQ(ext(), false);
  write_host(chrome + "/Default/Secure Preferences", R"({"extensions":{"settings":{}}})");
  write_host(chrome + "/Profile 1/Secure Preferences", "{damaged");
  // One profile lacks the extension and the other cannot be parsed, so the answer is null for
  // unknown, not false.
  EXPECT_EQ(ext(), nullptr);
  write_host(edge + "/Default/Secure Preferences", with.dump());
  // One profile that has the extension settles it, even with the damaged one still there.
  EXPECT_EQ(ext(), true);
}

TEST_F(BrowserEntriesTest, RclickWritesTheVerbAndTheShortcut) {
  EXPECT_EQ(json_of(call("rclick_set", {{"on", true}}, "settings")), Json(nullptr));
  const std::string verb(shelf::kVerbKey);
  EXPECT_EQ(reg_text(verb, ""), "Save to vask");
  EXPECT_EQ(reg_text(verb, "Icon"), "\"" + exe + "\",0");
  EXPECT_EQ(reg_text(verb, "MultiSelectModel"), "Player");
  // Both the program and %1 are quoted because either path may hold spaces, as "C:\Program
  // Files\Larkspan\velmoth.exe" does. Explorer puts the chosen file's path in place of %1.
  EXPECT_EQ(reg_text(verb + "\\command", ""), "\"" + exe + "\" shelf \"%1\"");
  EXPECT_EQ(shelf::get_app_reg_binary("rclick_exe"), exe);
  EXPECT_TRUE(shelf::is_own_sendto_shortcut("Larkspan.lnk"));
  // The list must match exactly: turning the entry on tells Explorer once that associations
  // changed.
  EXPECT_EQ(platform::standin::shell_change_notifies(),
            (std::vector<std::pair<std::int32_t, std::uint32_t>>{
                {platform::kSHCNE_ASSOCCHANGED, platform::kSHCNF_IDLIST}}));
  EXPECT_EQ(json_of(call("rclick_state", Json::object(), "settings")),
            (Json{{"on", true}, {"sendto", true}}));
  EXPECT_EQ(json_of(call("rclick_set", {{"on", true}}, "settings")), Json(nullptr));  // again: rewritten

  EXPECT_EQ(json_of(call("rclick_set", {{"on", false}}, "settings")), Json(nullptr));
  EXPECT_FALSE(shelf::registry_key_exists(shelf::kVerbKey));
  EXPECT_FALSE(exists(in_sendto("Larkspan.lnk")));
  EXPECT_EQ(json_of(call("rclick_state", Json::object(), "settings")),
            (Json{{"on", false}, {"sendto", false}}));
}

TEST_F(BrowserEntriesTest, ForeignShortcutsStayAndOurOldOnesGo) {
  // Three cases: our shortcut name with a foreign target, another name with our program as target,
  // and one foreign in both. What marks a shortcut as ours is its target's file name and its
  // argument, not its own name or folder: VELMOTH.EXE in C:\Apps with "  shelf " counts, so case
  // and outer blanks are ignored.
  put_shortcut(in_sendto("Larkspan.lnk"), "C:\\Other\\other.exe", "shelf");
  put_shortcut(in_sendto("Pelto.lnk"), "C:\\Apps\\VELMOTH.EXE", "  shelf ");
  put_shortcut(in_sendto("Brisleaf.lnk"), "C:\\Other\\brisleaf.exe", "shelf");
  const auto foreign = read_host(platform::to_host_path(in_sendto("Larkspan.lnk")));
  EXPECT_EQ(error_of(call("rclick_set", {{"on", true}}, "settings")),
            "A Send to shortcut named Larkspan already exists, so Larkspan left it alone.");
  // The error covers the shortcut alone: the verb stays written, and the state below reports the
  // two separately.
  EXPECT_TRUE(shelf::registry_key_exists(shelf::kVerbKey));
  EXPECT_EQ(read_host(platform::to_host_path(in_sendto("Larkspan.lnk"))), foreign);
  EXPECT_FALSE(exists(in_sendto("Pelto.lnk")));
  EXPECT_TRUE(exists(in_sendto("Brisleaf.lnk")));
  EXPECT_EQ(json_of(call("rclick_state", Json::object(), "settings")),
            (Json{{"on", true}, {"sendto", false}}));
  EXPECT_EQ(json_of(call("rclick_set", {{"on", false}}, "settings")), Json(nullptr));
  // Turning the entry off spares the foreign shortcut too, though it bears the name ours would
  // have.
  EXPECT_TRUE(exists(in_sendto("Larkspan.lnk")));
}

TEST_F(BrowserEntriesTest, ARefusedVerbValueRollsTheVerbBack) {
  // The refusal hits the command subkey and not the verb key above it, so the verb must not be
  // left behind without a command.
  platform::standin::registry_refuse_write(platform::kHKEY_CURRENT_USER,
                                           std::string(shelf::kVerbKey) + "\\command", "", true);
  EXPECT_EQ(error_of(call("rclick_set", {{"on", true}}, "settings")),
            "Windows would not take the right-click entry.");
  EXPECT_FALSE(shelf::registry_key_exists(shelf::kVerbKey));
  EXPECT_FALSE(exists(in_sendto("Larkspan.lnk")));
}

TEST_F(BrowserEntriesTest, HealRewritesOnlyWhatWasTurnedOnForAnotherPath) {
  // Nothing was turned on yet, so both heals return an empty optional and must not create entries
  // the user never asked for.
  EXPECT_FALSE(shelf::rclick_heal());
  EXPECT_FALSE(shelf::heal_browser_host());
  EXPECT_FALSE(shelf::registry_key_exists(shelf::kVerbKey));

  // Registers directly, past the commands, to record a path other than the running executable's,
  // as if the program had since moved.
  ASSERT_TRUE(shelf::rclick_set_entries("C:\\Old\\velmoth.exe").has_value());
  ASSERT_TRUE(shelf::browser_host_register("C:\\Old\\velmoth.exe").has_value());
  EXPECT_EQ(shelf::rclick_heal(), "right-click Save to pelto: the entries point at this exe");
  EXPECT_EQ(shelf::heal_browser_host(), "browser Save to pelto: the host points at this exe");
  EXPECT_EQ(reg_text(std::string(shelf::kVerbKey) + "\\command", ""), "\"" + exe + "\" shelf \"%1\"");
  EXPECT_EQ(shelf::get_app_reg_binary("browser_exe"), exe);
  // The recorded path now matches, so a second heal has nothing to do and reports nothing.
  EXPECT_FALSE(shelf::rclick_heal());
  EXPECT_FALSE(shelf::heal_browser_host());

  // An old shortcut of ours makes the entries be written again.
  put_shortcut(in_sendto("Pelto.lnk"), "C:\\Old\\velmoth.exe", "shelf");
  // The recorded path is already right here; the leftover shortcut alone sets off the rewrite,
  // which also removes it.
  EXPECT_TRUE(shelf::rclick_heal());
  EXPECT_FALSE(exists(in_sendto("Pelto.lnk")));
}

}  // namespace
}  // namespace velmoth::test
