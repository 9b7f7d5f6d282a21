// The machine's microphone setting as every process reads it from the machine folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/standin/microphone_control.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

using platform::standin::Microphone;

class MicrophoneSetting : public test::StandinTest {};

// The file holds a word; white space around it (a line end written by hand or by another
// system) is not part of it, and anything else leaves the default machine's microphone.
TEST_F(MicrophoneSetting, TheFilesWordWithWhiteSpaceAroundItAndPresentOtherwise) {
  struct Case {
    std::optional<std::string> text;  // none: no file
    Microphone read;
  };
  const Case cases[] = {
      {std::nullopt, Microphone::present},    {"denied\n", Microphone::denied},
      {"absent\r\n", Microphone::absent},     {" denied \t", Microphone::denied},
      {"present", Microphone::present},       {"Denied", Microphone::present},
      {"denied absent", Microphone::present}, {"", Microphone::present},
  };
  const std::string path = machine.host("machine/microphone");
  for (const auto& c : cases) {
    std::filesystem::remove(path);
    if (c.text) test::write_host(path, *c.text);
    EXPECT_EQ(platform::standin::microphone(), c.read) << (c.text ? "'" + *c.text + "'" : "no file");
  }
}

// A setting written is what the next read finds, with no program's web views to tell.
TEST_F(MicrophoneSetting, AWrittenSettingIsReadBackAndAnUnplugNeedsARunningProgram) {
  for (const Microphone m : {Microphone::denied, Microphone::absent, Microphone::present}) {
    ASSERT_TRUE(platform::standin::set_microphone(m));
    EXPECT_EQ(platform::standin::microphone(), m);
  }
  EXPECT_FALSE(platform::standin::unplug_microphone());
}

}  // namespace
}  // namespace velmoth
