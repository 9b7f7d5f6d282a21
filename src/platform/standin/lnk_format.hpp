// Shell link (.lnk) files in the documented Shell Link Binary File Format: the header, the
// target ID list (skipped on reading, never written), LinkInfo with the local base path, the
// string data and the extra-data blocks, of which the property store is read for the app
// identity. The stand-in shell link object reads and writes shortcuts through this module.
//
// Every read is bounds-checked: a damaged file is refused with a reason, never read past its end.
// Kept to the standard library (no std::expected) so the fuzz target builds it with clang alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoth::platform::lnk {

inline constexpr std::uint16_t kVtEmpty = 0;
inline constexpr std::uint16_t kVtUi4 = 19;
inline constexpr std::uint16_t kVtLpwstr = 31;

// One property value of the link's property store (only the types the program reads).
struct Property {
  std::uint16_t vt = kVtEmpty;
  std::u16string text;       // kVtLpwstr
  std::uint32_t number = 0;  // kVtUi4
};

struct PropertyKey {
  std::uint8_t fmtid[16] = {};  // GUID in its stored byte order
  std::uint32_t pid = 0;
  bool operator==(const PropertyKey&) const = default;
};

// System.AppUserModel.ID: {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, 5.
PropertyKey app_user_model_id_key();

struct LinkData {
  std::u16string target;  // LinkInfo's local base path followed by its common path suffix
  std::u16string name;    // description
  std::u16string relative_path;
  std::u16string working_dir;
  std::u16string arguments;
  std::u16string icon_location;
  std::int32_t icon_index = 0;
  std::uint32_t show_command = 1;  // SW_SHOWNORMAL
  std::uint32_t file_attributes = 0;
  std::vector<std::pair<PropertyKey, Property>> properties;

  const Property* property(const PropertyKey& key) const;
  void set_property(const PropertyKey& key, Property value);
};

// Parses a whole .lnk file. On refusal returns none and, when given, sets `why`.
std::optional<LinkData> parse(const std::uint8_t* data, std::size_t size, std::string* why = nullptr);

// Writes a .lnk file: header, LinkInfo (when there is a target), Unicode string data and a
// property store block (when there are properties).
std::vector<std::uint8_t> write(const LinkData& link);

}  // namespace velmoth::platform::lnk
