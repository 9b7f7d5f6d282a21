// The fuzz targets' properties over their committed seeds, whole and cut short.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/event_records_property.hpp"
#include "fuzz/permission_hook_property.hpp"
#include "fuzz/session_file_property.hpp"
#include "fuzz/settings_text_property.hpp"
#include "fuzz/transcript_property.hpp"
#include "support/standin_fixture.hpp"

namespace velmoth {
namespace {

// Every byte prefix of each seed goes to the property its row names, and an empty string back
// means the property held. A row pairs a folder under tests/fuzz with its function, so a new
// target needs one more row.
TEST(FuzzSeeds, HoldTheirProperties) {
  struct Target {
    const char* seeds;
    std::string (*failure)(std::string_view);
  };
  for (const Target& t : {Target{"settings_text_seeds", fuzz::settings_text_property_failure},
                          Target{"event_records_seeds", fuzz::event_records_property_failure},
                          Target{"transcript_seeds", fuzz::transcript_property_failure},
                          Target{"permission_hook_seeds", fuzz::permission_hook_property_failure},

                          Target{"session_file_seeds", fuzz::session_file_property_failure}}) {
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(VELMOTH_SOURCE_DIR) + "/tests/fuzz/" + t.seeds)) {
      const std::string text = test::read_host(entry.path().string());
      // The bound is inclusive: a seed of 3 bytes gives cuts 0, 1, 2 and 3, so both empty and
      // whole text are tried. Cuts count bytes and may split a character.
      for (std::size_t cut = 0; cut <= text.size(); ++cut)
        EXPECT_EQ(t.failure(std::string_view(text).substr(0, cut)), "") << entry.path() << " cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace velmoth
