/*
 * Reads the desktop ids, the current id and the desktop names, and switches desktops by sending
 * key chords. vdesk_state finds the current id's index in the packed list of 16-byte ids, then
 * looks up each name under a key built from the id's text form. The list and the current id are
 * read separately, so they may disagree; the state is then null.
 */
#include "apps/virtual_desktops.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "apps/window_list.hpp"
#include "bar/start_commands.hpp"
#include "base/text.hpp"
#include "platform/input.hpp"
#include "platform/registry.hpp"
#include "platform/wide_text.hpp"

namespace velmoth {
namespace {

constexpr std::size_t kIdBytes = 16;
constexpr std::uint32_t kMaxSteps = 31;
constexpr std::uint32_t kNameBytes = 256;
constexpr std::string_view kDesktopsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\VirtualDesktops\\Desktops\\";

std::string desktop_name(std::span<const std::uint8_t, 16> id) {
  std::array<std::uint8_t, kNameBytes> buffer{};
  std::uint32_t size = kNameBytes, type = 0;
  const auto status =
      platform::reg_get_value(platform::kHKEY_CURRENT_USER, std::string(kDesktopsKey) + desktop_guid_text(id),
                              "Name", platform::kRRF_RT_REG_SZ, &type, buffer.data(), &size);
  // Any failure, a name too long for the buffer included, gives an empty name, so the names stay
  // in step with the ids.
  if (status != platform::kERROR_SUCCESS) return {};
  // The size is in bytes and can include the terminator, hence the halving here and the cut at the
  // first NUL below.
  std::u16string units(std::min<std::size_t>(size, kNameBytes) / 2, u'\0');
  std::memcpy(units.data(), buffer.data(), units.size() * 2);
  const std::u16string_view all(units);
  const auto text = platform::until_nul(all).value_or(all);
  return std::string(trim_white_space(from_utf16_lossy(text)));
}

}  // namespace

// The first three fields are stored little-endian and are printed in reverse; the last eight bytes
// keep their order. Bytes 00 to 0F give {03020100-0504-0706-0809-0A0B0C0D0E0F}.
std::string desktop_guid_text(std::span<const std::uint8_t, 16> b) {
  return fmt::format(
      "{{{:02X}{:02X}{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}"
      "}}",
      b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

Json vdesk_state() {
  const auto ids = current_session_info("VirtualDesktopIDs");
  const auto current = current_session_info("CurrentVirtualDesktop");
  std::size_t position = 0;
  // With a single desktop in the list a missing current id is no obstacle: the position can only
  // be 0.
  if (current.empty() && ids.size() == kIdBytes) {
    position = 0;
  } else {
    // Past this check the list holds whole ids only, so 48 bytes mean 3 desktops and each offset
    // has a full id behind it.
    if (current.size() != kIdBytes || ids.empty() || ids.size() % kIdBytes != 0) return nullptr;
    std::size_t i = 0;
    for (; i < ids.size() / kIdBytes; ++i)
      if (std::equal(current.begin(), current.end(), ids.begin() + static_cast<std::ptrdiff_t>(i * kIdBytes)))
        break;
    if (i == ids.size() / kIdBytes) return nullptr;
    position = i;
  }
  Json names = Json::array();
  for (std::size_t i = 0; i < ids.size() / kIdBytes; ++i)
    names.push_back(desktop_name(std::span<const std::uint8_t, 16>(ids.data() + i * kIdBytes, kIdBytes)));
  Json state = Json::object();
  state["count"] = ids.size() / kIdBytes;
  state["current"] = position;
  state["names"] = std::move(names);
  return state;
}

void vdesk_step(bool right, std::uint32_t steps) {
  const std::array<std::uint16_t, 3> chord{
      platform::kVK_CONTROL, platform::kVK_LWIN,
      static_cast<std::uint16_t>(right ? platform::kVK_RIGHT : platform::kVK_LEFT)};
  for (std::uint32_t i = 0; i < std::min(steps, kMaxSteps); ++i) send_key_chord(chord);
}

void install_vdesk_commands(CommandHandlers& h) {
  h.vdesk_state = [](Call&, VdeskStateArgs&) -> Outcome { return Answer(vdesk_state()); };
  h.vdesk_step = [](Call&, VdeskStepArgs& a) -> Outcome {
    vdesk_step(a.right, a.steps);
    return Answer(Json(nullptr));
  };
}

}  // namespace velmoth
