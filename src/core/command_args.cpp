/*
 * Turns one JSON argument into a typed value, or into a text that tells what was found and what
 * was expected. The decode_arg specializations pick the shape of a kind and build on the helpers:
 * string, integer and number check single values, sequence and tuple run a reader over array
 * elements, and field reads a string out of an object. The first mismatch ends the decoding. The
 * read functions in the header then wrap its text with invalid_args_text, which adds the key and
 * the command.
 */
#include "core/command_args.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace velmoth {

// Also the answer when the call's arguments are no object at all, since no key can be found there.
std::string missing_key_text(std::string_view cmd, std::string_view key) {
  return fmt::format("command {} missing required key {}", cmd, key);
}

// Optional arguments get this error too: a call carrying raw bytes has no keys to look up.
std::string bytes_payload_text(std::string_view cmd, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", cmd,
                     key);
}

// Takes the key before the command, unlike the two texts above; both are string views, so swapped
// arguments would still compile.
std::string invalid_args_text(std::string_view key, std::string_view cmd, std::string_view why) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, cmd, why);
}

namespace {

using Err = std::unexpected<std::string>;

// How the reader names a value it did not expect.
std::string describe(const Json& v) {
  // Signed and unsigned integers are separate JSON types but read alike in the text. Arrays and
  // objects are named by shape only, so the message stays short however large the argument is.
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", format_double(v.get<double>()));
    case Json::value_t::string: return fmt::format("string {}", dump_json(v));
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

Err type_error(const Json& v, std::string_view expected) {
  return Err(fmt::format("invalid type: {}, expected {}", describe(v), expected));
}

// Refuses what T cannot hold instead of wrapping it: 300 read as u8 gives "invalid value: integer
// `300`, expected u8". A float such as 5.0 matches neither branch and ends as a type error.
template <class T>
std::expected<T, std::string> integer(const Json& v, std::string_view name) {
  // Must come before the signed test, because is_number_integer is also true for unsigned values;
  // 18446744073709551615 read as int64 would turn into -1.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return Err(fmt::format("invalid value: integer `{}`, expected {}", u, name));
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      // The sign is tested before the cast: for u64, -1 would become the type's maximum, which is
      // not above the limit, and so pass.
      if (i < 0 || static_cast<std::uint64_t>(i) > std::numeric_limits<T>::max())
        return Err(fmt::format("invalid value: integer `{}`, expected {}", i, name));
    } else {
      if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max())
        return Err(fmt::format("invalid value: integer `{}`, expected {}", i, name));
    }
    return static_cast<T>(i);
  }
  return type_error(v, name);
}

// Takes integers as well as floats, so 5 reads as 5.0; integers beyond 2^53 may be rounded.
std::expected<double, std::string> number(const Json& v, std::string_view name) {
  if (!v.is_number()) return type_error(v, name);
  return v.get<double>();
}

std::expected<std::string, std::string> string(const Json& v) {
  if (!v.is_string()) return type_error(v, "a string");
  return v.get<std::string>();
}

// Applies `each` to every element of an array, naming the element's place in an error.
template <class T, class F>
std::expected<std::vector<T>, std::string> sequence(const Json& v, F&& each) {
  if (!v.is_array()) return type_error(v, "a sequence");
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    auto r = each(e);
    if (!r) return Err(std::move(r.error()));
    out.push_back(std::move(*r));
  }
  return out;
}

// The length must match exactly: three elements for N = 2 give "invalid length 3, expected a tuple
// of size 2".
template <class T, std::size_t N, class F>
std::expected<std::array<T, N>, std::string> tuple(const Json& v, F&& each) {
  if (!v.is_array()) return type_error(v, fmt::format("a tuple of size {}", N));
  if (v.size() != N) return Err(fmt::format("invalid length {}, expected a tuple of size {}", v.size(), N));
  std::array<T, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    auto r = each(v[i]);
    if (!r) return Err(std::move(r.error()));
    out[i] = *r;
  }
  return out;
}

// Callers check that `obj` is an object first. An absent key is a missing field, while a key
// holding null fails in string() as "invalid type: null, expected a string".
std::expected<std::string, std::string> field(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return Err(fmt::format("missing field `{}`", key));
  return string(*it);
}

}  // namespace

std::string invalid_type_text(const Json& v, std::string_view expected) {
  return type_error(v, expected).error();
}

template <>
std::expected<std::string, std::string> decode_arg<ArgKind::string>(const Json& v) {
  return string(v);
}
template <>
std::expected<std::string, std::string> decode_arg<ArgKind::channel>(const Json& v) {
  return string(v);
}
template <>
std::expected<bool, std::string> decode_arg<ArgKind::boolean>(const Json& v) {
  if (!v.is_boolean()) return type_error(v, "a boolean");
  return v.get<bool>();
}
template <>
std::expected<std::int64_t, std::string> decode_arg<ArgKind::i64>(const Json& v) {
  return integer<std::int64_t>(v, "i64");
}
template <>
std::expected<std::uint8_t, std::string> decode_arg<ArgKind::u8>(const Json& v) {
  return integer<std::uint8_t>(v, "u8");
}
template <>
std::expected<std::uint16_t, std::string> decode_arg<ArgKind::u16>(const Json& v) {
  return integer<std::uint16_t>(v, "u16");
}
template <>
std::expected<std::uint32_t, std::string> decode_arg<ArgKind::u32>(const Json& v) {
  return integer<std::uint32_t>(v, "u32");
}
template <>
std::expected<std::uint64_t, std::string> decode_arg<ArgKind::u64>(const Json& v) {
  return integer<std::uint64_t>(v, "u64");
}
template <>
std::expected<double, std::string> decode_arg<ArgKind::f64>(const Json& v) {
  return number(v, "f64");
}
template <>
std::expected<float, std::string> decode_arg<ArgKind::f32>(const Json& v) {
  // Passes "f32" down so that a mismatch names the kind asked for, although the value is read as a
  // double and then narrowed.
  auto d = number(v, "f32");
  if (!d) return Err(std::move(d.error()));
  return static_cast<float>(*d);
}
// Accepts any value, null included, and copies it. The read functions move this kind out with
// take_arg instead of coming here.
template <>
std::expected<Json, std::string> decode_arg<ArgKind::json>(const Json& v) {
  return v;
}
template <>
std::expected<std::vector<std::string>, std::string> decode_arg<ArgKind::strings>(const Json& v) {
  return sequence<std::string>(v, [](const Json& e) { return string(e); });
}
// This is the JSON form, an array of integers from 0 to 255; a raw bytes payload is refused before
// decoding.
template <>
std::expected<Bytes, std::string> decode_arg<ArgKind::bytes>(const Json& v) {
  return sequence<std::uint8_t>(v, [](const Json& e) { return integer<std::uint8_t>(e, "u8"); });
}
template <>
std::expected<std::vector<std::int64_t>, std::string> decode_arg<ArgKind::hwnds>(const Json& v) {
  return sequence<std::int64_t>(v, [](const Json& e) { return integer<std::int64_t>(e, "i64"); });
}
// [[1,2],[3,4]] gives two pairs; one inner array of another length refuses the whole argument.
template <>
std::expected<std::vector<std::array<std::int64_t, 2>>, std::string> decode_arg<ArgKind::pairs>(
    const Json& v) {
  return sequence<std::array<std::int64_t, 2>>(v, [](const Json& e) {
    return tuple<std::int64_t, 2>(e, [](const Json& x) { return integer<std::int64_t>(x, "i64"); });
  });
}
template <>
std::expected<std::vector<std::array<double, 4>>, std::string> decode_arg<ArgKind::rects>(const Json& v) {
  return sequence<std::array<double, 4>>(
      v, [](const Json& e) { return tuple<double, 4>(e, [](const Json& x) { return number(x, "f64"); }); });
}
// Checks only that the elements are objects; their keys are left to the command. [5] fails with
// "invalid type: integer `5`, expected a menu item map".
template <>
std::expected<Json, std::string> decode_arg<ArgKind::menu_items>(const Json& v) {
  if (!v.is_array()) return type_error(v, "a sequence");
  for (const auto& e : v)
    if (!e.is_object()) return type_error(e, "a menu item map");
  return v;
}
template <>
std::expected<RuleArg, std::string> decode_arg<ArgKind::rule>(const Json& v) {
  RuleArg r;
  // The file's other form: an array of the four strings in order.
  if (v.is_array() && v.size() == 4) {
    // The order of these pointers defines which array position fills which field.
    std::string* out[] = {&r.agent, &r.cwd, &r.tool, &r.subject};
    for (std::size_t i = 0; i < 4; ++i) {
      if (!v[i].is_string()) return type_error(v[i], "a string");
      *out[i] = v[i].get<std::string>();
    }
    return r;
  }
  // An array of any length but four also ends here, as "invalid type: sequence, expected struct
  // AlwaysRule".
  if (!v.is_object()) return type_error(v, "struct AlwaysRule");
  // All four keys are required and extra keys are ignored; with several missing, the first in this
  // order is reported.
  for (auto [key, out] :
       {std::pair{"agent", &r.agent}, {"cwd", &r.cwd}, {"tool", &r.tool}, {"subject", &r.subject}}) {
    auto s = field(v, key);
    if (!s) return Err(std::move(s.error()));
    *out = std::move(*s);
  }
  return r;
}
template <>
std::expected<Json, std::string> decode_arg<ArgKind::array>(const Json& v) {
  if (!v.is_array()) return type_error(v, "a sequence");
  return v;
}
template <>
std::expected<std::vector<StatusItemArg>, std::string> decode_arg<ArgKind::status_items>(const Json& v) {
  return sequence<StatusItemArg>(v, [](const Json& e) -> std::expected<StatusItemArg, std::string> {
    if (!e.is_object()) return type_error(e, "struct StatusItem");
    StatusItemArg item;
    auto service = field(e, "service");
    if (!service) return Err(std::move(service.error()));
    auto note = field(e, "note");
    if (!note) return Err(std::move(note.error()));
    // Read by hand because field() yields strings only; 1 or "true" is refused, not converted.
    auto ok = e.find("ok");
    if (ok == e.end()) return Err(std::string("missing field `ok`"));
    if (!ok->is_boolean()) return type_error(*ok, "a boolean");
    item.service = std::move(*service);
    item.note = std::move(*note);
    item.ok = ok->get<bool>();
    return item;
  });
}

}  // namespace velmoth
