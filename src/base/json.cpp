#include "base/json.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "base/text.hpp"

namespace velmoth {
namespace {

void write_string(std::string& out, const std::string& s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

void newline(std::string& out, int indent, int depth) {
  if (indent < 0) return;
  out.push_back('\n');
  out.append(static_cast<std::size_t>(indent * depth), ' ');
}

void write_value(std::string& out, const Json& v, int indent, int depth) {
  switch (v.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
    case Json::value_t::number_float: out += format_double(v.get<double>()); break;
    case Json::value_t::string: write_string(out, v.get_ref<const std::string&>()); break;
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        break;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& item : v) {
        if (!first) out.push_back(',');
        first = false;
        newline(out, indent, depth + 1);
        write_value(out, item, indent, depth + 1);
      }
      newline(out, indent, depth);
      out.push_back(']');
      break;
    }
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        break;
      }
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : v.items()) {
        if (!first) out.push_back(',');
        first = false;
        newline(out, indent, depth + 1);
        write_string(out, key);
        out += indent < 0 ? ":" : ": ";
        write_value(out, item, indent, depth + 1);
      }
      newline(out, indent, depth);
      out.push_back('}');
      break;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded: out += "null"; break;
  }
}

std::string too_deep_text() { return "nesting deeper than " + std::to_string(kJsonMaxDepth) + " levels"; }

// Parses with the depth limit, and for the strict reader the duplicate-key check. The reader
// itself keeps its nesting on the heap; a container past the limit is dropped unbuilt (with
// everything inside it) and the whole text refused once it is read.
std::expected<Json, std::string> parse_checked(std::string_view text, bool refuse_duplicates) {
  // One key set per open object; the parser reports each key before its value.
  std::vector<std::set<std::string>> keys;
  std::string duplicate;
  bool too_deep = false;
  auto check = [&](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        if (depth >= kJsonMaxDepth) {
          too_deep = true;
          return false;
        }
        if (event == Json::parse_event_t::object_start && refuse_duplicates) keys.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (refuse_duplicates && !keys.empty()) keys.pop_back();
        break;
      case Json::parse_event_t::key:
        if (refuse_duplicates && !keys.empty() && !keys.back().insert(parsed.get<std::string>()).second &&
            duplicate.empty())
          duplicate = parsed.get<std::string>();
        break;
      default: break;
    }
    return true;
  };
  try {
    Json v = Json::parse(text.begin(), text.end(), check);
    if (too_deep) return std::unexpected(too_deep_text());
    if (!duplicate.empty()) return std::unexpected("duplicate key `" + duplicate + "`");
    return v;
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// Follows the nesting by count only and keeps the first integer found at `key` of the
// top-level object; stops there.
class IntegerMemberPeek final : public nlohmann::json_sax<Json> {
 public:
  explicit IntegerMemberPeek(std::string_view key) : key_(key) {}
  std::optional<std::int64_t> found;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t v) override { return integer(v); }
  bool number_unsigned(number_unsigned_t v) override {
    if (v > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) return scalar();
    return integer(static_cast<std::int64_t>(v));
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t& k) override {
    at_key_ = depth_ == 1 && k == key_;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool scalar() {
    at_key_ = false;
    return true;
  }
  bool integer(std::int64_t v) {
    if (!at_key_) return true;
    found = v;
    return false;
  }
  bool open() {
    at_key_ = false;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::string_view key_;
  std::size_t depth_ = 0;
  bool at_key_ = false;
};

}  // namespace

std::string format_double(double value) {
  if (!std::isfinite(value)) return "null";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, end);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

std::string dump_json(const Json& value, int indent) {
  std::string out;
  write_value(out, value, indent, 0);
  return out;
}

std::expected<Json, std::string> parse_json_strict(std::string_view text) {
  if (!is_valid_utf8(text)) return std::unexpected(std::string("invalid UTF-8"));
  return parse_checked(text, true);
}

std::expected<Json, std::string> parse_json(std::string_view text) { return parse_checked(text, false); }

std::optional<std::int64_t> peek_integer_member(std::string_view text, std::string_view key) {
  IntegerMemberPeek peek(key);
  try {
    (void)Json::sax_parse(text.begin(), text.end(), &peek);
  } catch (const Json::exception&) {
  }
  return peek.found;
}

}  // namespace velmoth
