// Version precedence as the updater compares releases, and the updater's notice.
#include "maint/update_state.hpp"

#include <gtest/gtest.h>

#include "maint/semver.hpp"

namespace velmoth {
namespace {

TEST(Versions, NewerByPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;  // a is newer than b
  };
  const Case cases[] = {
      {"0.2.0", "0.1.0", true},
      {"0.1.0", "0.1.0", false},
      {"0.1.10", "0.1.9", true},  // numbers, not text
      {"1.0.0", "0.99.99", true},
      {"0.1.0", "0.1.0-rc.1", true},  // a release ranks above its pre-releases
      {"0.1.0-rc.1", "0.1.0", false},
      {"0.1.0-rc.2", "0.1.0-rc.1", true},
      {"0.1.0-rc.10", "0.1.0-rc.9", true},     // numeric identifiers as numbers
      {"0.1.0-alpha", "0.1.0-1", true},        // alphanumeric above numeric
      {"0.1.0-alpha.1", "0.1.0-alpha", true},  // a longer list that matches so far
      {"0.1.0-beta", "0.1.0-alpha.9", true},
      {"0.1.0+build5", "0.1.0", false},  // build metadata does not count
      {"0.1.0+build5", "0.1.0+build4", false},
      {"0.1.1+a", "0.1.0+z", true},
      {"0.1.0-rc.1+b2", "0.1.0-rc.1+b1", false},
      {"latest", "0.1.0", false},  // not versions: never newer
      {"0.2.0", "latest", false},
      {"v0.2.0", "0.1.0", false},
      {"0.2", "0.1.0", false},
      {"0.2.0.1", "0.1.0", false},
      {"01.2.0", "0.1.0", false},  // leading zero
      {"0.2.0-01", "0.1.0", false},
      {"0.2.0-", "0.1.0", false},
      {"0.2.0+", "0.1.0", false},
      {"0.2.0-a..b", "0.1.0", false},
      {" 0.2.0", "0.1.0", false},
      {"0.2.0 ", "0.1.0", false},
      {"99999999999999999999.0.0", "0.1.0", false},  // does not fit
      {"0.2.0+001", "0.1.0", true},                  // build metadata may have leading zeros
  };
  for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(UpdateNotice, ReplacesTheUpdaterNoticesAndKeepsTheOthers) {
  StatusList status;
  status.set(make_notice("weather", NoticeCause::network, "w", {}));
  status.set(make_notice("update_refused", NoticeCause::bug, "r", {}));
  status.set(make_notice("updater-x", NoticeCause::bug, "x", {}));
  status.set(make_notice("autostart", NoticeCause::windows, "a", {}));
  raise_update_notice(status, "install failed");
  std::vector<std::string> codes;
  for (const auto& e : status.snapshot()) codes.push_back(e.notice.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"weather", "autostart", "update_install"}));
}

}  // namespace
}  // namespace velmoth
