// The virtual-desktop buttons: the registry values Explorer keeps, read as the dock sees them,
// and the key chords the steps press.
#include "apps/virtual_desktops.hpp"

#include <gtest/gtest.h>

#include "apps_fixture.hpp"
#include "platform/input.hpp"
#include "platform/registry.hpp"
#include "platform/standin/desk/control.hpp"
#include "platform/window.hpp"

namespace velmoth {
namespace {

namespace control = platform::desk::control;
using test::json_of;

// Holds the list of desktop ids and the current id as binary values; the name of a desktop sits in
// a sub-key, `Desktops\{guid}`.
constexpr const char* kExplorerKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\VirtualDesktops";

// Makes a recognisable 16-byte id: the high half of each byte is n and the low half its position,
// so id(2) runs from 0x20 to 0x2F. Ids differ for n from 0 to 15; 16 would wrap round to the bytes
// of 0.
std::vector<std::uint8_t> id(std::uint8_t n) {
  std::vector<std::uint8_t> b(16);
  for (std::uint8_t i = 0; i < 16; ++i) b[i] = static_cast<std::uint8_t>(n * 16 + i);
  return b;
}
// Packs the ids end to end as the registry value holds them: three desktops make 48 bytes.
std::vector<std::uint8_t> ids(std::initializer_list<std::uint8_t> ns) {
  std::vector<std::uint8_t> out;
  for (auto n : ns) {
    auto b = id(n);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

class VirtualDesktopsTest : public test::AppsTest {
 protected:
  VirtualDesktopsTest() {
    control::set_machine_dir(machine.host("machine"));
    control::reset();
  }
  // An empty vector stands for a missing value and deletes what the previous case wrote. The
  // result of the delete is ignored because the value may not exist yet.
  static void set_binary(const char* name, const std::vector<std::uint8_t>& bytes) {
    platform::Hkey key = 0;
    ASSERT_EQ(
        platform::reg_create_key(platform::kHKEY_CURRENT_USER, kExplorerKey, platform::kKEY_ALL_ACCESS, &key),
        0u);
    if (bytes.empty())
      (void)platform::reg_delete_value(key, name);
    else
      ASSERT_EQ(platform::reg_set_value(key, name, platform::kREG_BINARY, bytes.data(),
                                        static_cast<std::uint32_t>(bytes.size())),
                0u);
    platform::reg_close_key(key);
  }
  static void set_name(std::uint8_t n, const std::string& name) {
    const auto bytes = platform::reg_sz_bytes(name);
    // The temporary vector from id(n) lives until the end of this statement, so the span into it
    // is still valid while the GUID text is built.
    const std::string sub = std::string(kExplorerKey) + "\\Desktops\\" +
                            desktop_guid_text(std::span<const std::uint8_t, 16>(id(n).data(), 16));
    platform::Hkey key = 0;
    ASSERT_EQ(platform::reg_create_key(platform::kHKEY_CURRENT_USER, sub, platform::kKEY_ALL_ACCESS, &key),
              0u);
    platform::reg_set_value(key, "Name", platform::kREG_SZ, bytes.data(),
                            static_cast<std::uint32_t>(bytes.size()));
    platform::reg_close_key(key);
  }
};

// The first three groups are stored with their lowest byte first: 5a 1e 0c 3b reads as 3B0C1E5A
// and 7d 2f as 2F7D. The last eight bytes are printed in the order they are stored.
TEST(DesktopGuid, BytesGoInTheStoredGuidOrder) {
  const std::array<std::uint8_t, 16> b{0x5a, 0x1e, 0x0c, 0x3b, 0x7d, 0x2f, 0x4e, 0x8a,
                                       0x9b, 0x6c, 0x1d, 0x0e, 0x2f, 0x3a, 0x4b, 0x5c};
  EXPECT_EQ(desktop_guid_text(b), "{3B0C1E5A-2F7D-8A4E-9B6C-1D0E2F3A4B5C}");
}

TEST_F(VirtualDesktopsTest, StateFollowsTheRegistryValuesOrIsNull) {
  struct Case {
    std::vector<std::uint8_t> all, current;
    const char* state;
  };
  std::vector<std::uint8_t> forty(40, 1);
  std::vector<std::uint8_t> many;
  // 33 ids of 16 bytes make 528, just past the limit of 512. The list does contain id(1), so only
  // its length can be the reason for null.
  for (std::uint8_t n = 0; n < 33; ++n) {
    auto b = id(n % 15);
    many.insert(many.end(), b.begin(), b.end());
  }
  set_name(2, " Work ");
  // A missing current id is accepted only when there is a single desktop, which must then be the
  // current one; with two it gives null, as does an id that is not in the list. Forty bytes are no
  // whole number of ids. The stored name " Work " comes back trimmed.
  const Case cases[] = {
      {ids({1}), {}, R"({"count": 1, "current": 0, "names": [""]})"},
      {ids({1, 2, 3}), id(3), R"({"count": 3, "current": 2, "names": ["", "Work", ""]})"},
      {ids({1, 2}), id(4), "null"},
      {ids({1, 2}), {}, "null"},
      {forty, id(1), "null"},
      {many, id(1), "null"},  // past 512 bytes the value cannot be read
  };
  for (const auto& c : cases) {
    set_binary("VirtualDesktopIDs", c.all);
    set_binary("CurrentVirtualDesktop", c.current);
    EXPECT_EQ(json_of(call("vdesk_state")), Json::parse(c.state)) << c.state;
  }
}

TEST_F(VirtualDesktopsTest, EachStepIsOneChordOfSixInputsAndStepsStopAtThirtyOne) {
  const auto sent = [] { return control::sent_inputs(); };
  call("vdesk_step", {{"right", true}, {"steps", 0}});
  EXPECT_TRUE(sent().empty());
  call("vdesk_step", {{"right", false}, {"steps", 1}});
  const auto one = sent();
  ASSERT_EQ(one.size(), 6u);
  // Three keys go down and come up in reverse order, so entries 3 to 5 mirror 0 to 2 and carry the
  // key-up flag.
  const std::uint16_t order[] = {0x11, 0x5B, 0x25, 0x25, 0x5B, 0x11};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(one[i].vk, order[i]);
    EXPECT_EQ(one[i].flags, platform::kKEYEVENTF_EXTENDEDKEY | (i >= 3 ? platform::kKEYEVENTF_KEYUP : 0u));
  }
  call("vdesk_step", {{"right", true}, {"steps", 50}});
  const auto all = sent();
  // The record keeps growing: 6 inputs from the earlier single step plus 31 chords of 6 make 192.
  // Index 8 is therefore the third key of the first chord to the right, the one that differs by
  // direction.
  ASSERT_EQ(all.size(), 6u + 31 * 6);
  EXPECT_EQ(all.back().vk, 0x11);
  EXPECT_EQ(all[8].vk, 0x27);
}

TEST_F(VirtualDesktopsTest, TheKeyChordMovesBetweenTheDesksDesktopsAndCloaksTheOthers) {
  // A window belongs to the desktop that is current when it is opened, so the current one is
  // switched between the two calls: `first` lands on desktop 0 and `second` on 1.
  control::set_virtual_desktops(3, 0);
  control::FakeWindow w;
  const platform::Hwnd first = control::open_window(w);
  control::set_virtual_desktops(3, 1);
  const platform::Hwnd second = control::open_window(w);
  control::set_virtual_desktops(3, 0);
  struct Step {
    bool right;
    std::uint32_t steps;
    int current;
    bool first_cloaked, second_cloaked;
  };
  // Starting at 0, one step right gives 1, five more stop at the last desktop, 2, where both
  // windows are cloaked. Two steps left return to 0, and one more stays there.
  const Step steps[] = {{true, 1, 1, true, false},
                        {true, 5, 2, true, true},
                        {false, 2, 0, false, true},
                        {false, 1, 0, false, true}};
  for (const auto& s : steps) {
    call("vdesk_step", {{"right", s.right}, {"steps", s.steps}});
    EXPECT_EQ(json_of(call("vdesk_state"))["current"], s.current);
    EXPECT_EQ(platform::dwm_cloaked(first).value_or(0) != 0, s.first_cloaked) << s.current;
    EXPECT_EQ(platform::dwm_cloaked(second).value_or(0) != 0, s.second_cloaked) << s.current;
  }
}

}  // namespace
}  // namespace velmoth
