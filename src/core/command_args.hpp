// Argument readers: one per argument kind, each taking the request, the command's name and
// the key, and answering the value or the error text the page sees.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_types.hpp"

namespace velmoth {

template <ArgKind K>
struct ArgTypeOf;
template <>
struct ArgTypeOf<ArgKind::string> {
  using type = std::string;
};
template <>
struct ArgTypeOf<ArgKind::boolean> {
  using type = bool;
};
template <>
struct ArgTypeOf<ArgKind::i64> {
  using type = std::int64_t;
};
template <>
struct ArgTypeOf<ArgKind::u8> {
  using type = std::uint8_t;
};
template <>
struct ArgTypeOf<ArgKind::u16> {
  using type = std::uint16_t;
};
template <>
struct ArgTypeOf<ArgKind::u32> {
  using type = std::uint32_t;
};
template <>
struct ArgTypeOf<ArgKind::u64> {
  using type = std::uint64_t;
};
template <>
struct ArgTypeOf<ArgKind::f64> {
  using type = double;
};
template <>
struct ArgTypeOf<ArgKind::f32> {
  using type = float;
};
template <>
struct ArgTypeOf<ArgKind::json> {
  using type = Json;
};
template <>
struct ArgTypeOf<ArgKind::strings> {
  using type = std::vector<std::string>;
};
template <>
struct ArgTypeOf<ArgKind::bytes> {
  using type = Bytes;
};
template <>
struct ArgTypeOf<ArgKind::channel> {
  using type = std::string;
};
template <>
struct ArgTypeOf<ArgKind::hwnds> {
  using type = std::vector<std::int64_t>;
};
template <>
struct ArgTypeOf<ArgKind::pairs> {
  using type = std::vector<std::array<std::int64_t, 2>>;
};
template <>
struct ArgTypeOf<ArgKind::rects> {
  using type = std::vector<std::array<double, 4>>;
};
template <>
struct ArgTypeOf<ArgKind::menu_items> {
  using type = Json;
};
template <>
struct ArgTypeOf<ArgKind::rule> {
  using type = RuleArg;
};
template <>
struct ArgTypeOf<ArgKind::array> {
  using type = Json;
};
template <>
struct ArgTypeOf<ArgKind::status_items> {
  using type = std::vector<StatusItemArg>;
};

template <ArgKind K>
using ArgType = typename ArgTypeOf<K>::type;

// The three texts of a refused argument.
std::string missing_key_text(std::string_view cmd, std::string_view key);
std::string bytes_payload_text(std::string_view cmd, std::string_view key);
std::string invalid_args_text(std::string_view key, std::string_view cmd, std::string_view why);
// The reader's description of a mismatch ("invalid type: integer `5`, expected a map"), for
// a body that checks the shape of a JSON argument itself.
std::string invalid_type_text(const Json& v, std::string_view expected);

// Decodes one JSON value as kind K; the error is the reader's description of the mismatch
// ("invalid type: string \"x\", expected a boolean").
template <ArgKind K>
std::expected<ArgType<K>, std::string> decode_arg(const Json& v);

// A required argument: the key must be present (and not null unless K takes any JSON). An
// argument of any JSON is moved out of the call, not copied (it may be megabytes).
template <ArgKind K>
std::expected<ArgType<K>, std::string> read_arg(Call& call, std::string_view cmd, std::string_view key) {
  if (call.body()) return std::unexpected(bytes_payload_text(cmd, key));
  const Json& args = call.args();
  if (!args.is_object()) return std::unexpected(missing_key_text(cmd, key));
  auto it = args.find(key);
  if (it == args.end()) return std::unexpected(missing_key_text(cmd, key));
  if constexpr (K == ArgKind::json) return call.take_arg(key);
  auto v = decode_arg<K>(*it);
  if (!v) return std::unexpected(invalid_args_text(key, cmd, v.error()));
  return v;
}

// An optional argument: a missing key and null both mean "not given".
template <ArgKind K>
std::expected<std::optional<ArgType<K>>, std::string> read_optional_arg(Call& call, std::string_view cmd,
                                                                        std::string_view key) {
  if (call.body()) return std::unexpected(bytes_payload_text(cmd, key));
  const Json& args = call.args();
  if (!args.is_object()) return std::optional<ArgType<K>>{};
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<ArgType<K>>{};
  if constexpr (K == ArgKind::json) return std::optional<Json>(call.take_arg(key));
  auto v = decode_arg<K>(*it);
  if (!v) return std::unexpected(invalid_args_text(key, cmd, v.error()));
  return std::optional<ArgType<K>>(std::move(*v));
}

}  // namespace velmoth
