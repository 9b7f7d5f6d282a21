// The apps using the microphone or camera, read from the consent store.
#include "media/capture_use.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/registry.hpp"
#include "platform/standin/registry_control.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth::test {
namespace {

class CaptureUseTest : public StandinTest {
 protected:
  CaptureUseTest() { platform::standin::registry_reset(); }
  // An app key below the device key (`path` relative to it) with its times; none: no value.
  static void app(const std::string& device, const std::string& path, std::optional<std::uint64_t> start,
                  std::optional<std::uint64_t> stop) {
    platform::Hkey key = 0;
    ASSERT_EQ(platform::reg_create_key(platform::kHKEY_CURRENT_USER,
                                       std::string(kConsentStoreKey) + "\\" + device + "\\" + path,
                                       platform::kKEY_ALL_ACCESS, &key),
              platform::kERROR_SUCCESS);
    // A time that is not given writes no value at all, which is different from a value of 0; the
    // tests need both. Calling app() again for the same path rewrites its values, as the stopped
    // camera below does.
    for (auto [name, value] : {std::pair{"LastUsedTimeStart", start}, std::pair{"LastUsedTimeStop", stop}}) {
      if (!value) continue;
      std::uint8_t bytes[8];
      std::memcpy(bytes, &*value, 8);
      platform::reg_set_value(key, name, platform::kREG_QWORD, bytes, 8);
    }
    platform::reg_close_key(key);
  }
};

TEST(CaptureAppName, FromTheKeyName) {
  // A packaged key gives the part between the dot and the underscore. Otherwise "#" stands for the
  // path separator and the last part counts. ".exe" and ".EXE" are dropped, the mixed ".Exe"
  // stays. The first letter is upper-cased by the full Unicode rules, so one character can become
  // two: the ligature gives "FI" and the sharp s gives "SS".
  const std::pair<const char*, const char*> cases[] = {
      {"Microsoft.WindowsCamera_8wekyb3d8bbwe", "WindowsCamera"},
      {"C:#Program Files#Mozilla Firefox#firefox.exe", "Firefox"},
      {"C:#Tools#REC.EXE", "REC"},
      {"C:#Tools#rec.Exe", "Rec.Exe"},
      {"plain", "Plain"},
      {"C:#Tools#\xEF\xAC\x81le.exe", "FIle"},  // ﬁ
      {"\xC3\x9F"
       "can",
       "SScan"},
      {"C:#Tools#", ""},
  };
  for (auto [key, name] : cases) EXPECT_EQ(capture_app_name(key), name) << key;
}

// A missing stop time counts like a stop time of 0, and a start time of 0 like none, so three of
// the six keys are in use. Microphones are listed before cameras.
TEST_F(CaptureUseTest, InUseMeansAStartTimeAndNoStopTime) {
  app("webcam", "Microsoft.WindowsCamera_8wekyb3d8bbwe", 100, std::nullopt);
  app("microphone", "NonPackaged\\C:#Program Files#Mozilla Firefox#firefox.exe", 100, 0);
  app("webcam", "NonPackaged\\C:#Program Files#Mozilla Firefox#firefox.exe", 100, 0);
  app("microphone", "Vendor.Stopped_x", 100, 200);
  app("microphone", "Vendor.NeverStarted_x", 0, 0);
  app("microphone", "Vendor.NoTimes_x", std::nullopt, std::nullopt);
  EXPECT_EQ(dump_json(capture_json(capture_in_use())),
            R"([{"kind":"mic","app":"Firefox"},{"kind":"camera","app":"WindowsCamera"},)"
            R"({"kind":"camera","app":"Firefox"}])");

  // A stop time of 300 takes the camera app out, leaving two of the three.
  app("webcam", "Microsoft.WindowsCamera_8wekyb3d8bbwe", 100, 300);  // the camera app stopped
  EXPECT_EQ(capture_in_use().size(), 2u);
}

TEST_F(CaptureUseTest, WithoutTheStoreTheListIsEmptyAndTheWatchGivesUpWithItsLine) {
  EXPECT_EQ(capture_json(capture_in_use()), Json::array());
  std::filesystem::create_directories(machine.velmoth());  // where the log goes
  // The registry is empty, so there is no key to watch. The call must return by itself, since the
  // test runs it on its own thread, and it leaves the flag false so that polling goes on.
  capture_watch();                                         // nothing to watch: returns at once
  EXPECT_FALSE(capture_notices_on().load());
  const std::string log = read_host(machine.velmoth("velmoth.log"));
  const std::string line = "capture: no registry notice, the 5 s poll stays";
  ASSERT_NE(log.find(line), std::string::npos);
  // The first and the last match are the same, so the line was logged once.
  EXPECT_EQ(log.find(line), log.rfind(line));
}

}  // namespace
}  // namespace velmoth::test
