/*
 * Writes JSON with its own recursive writer and reads it through nlohmann's SAX parser, whose
 * callbacks build the value here. In a read the size limit comes first; then each opened array or
 * object becomes a frame on a stack, and a closed one is handed to the frame below it. The value
 * that finds the stack empty is the result. A callback that returns false stops the parser, and
 * the first reason noted becomes the error. A lighter handler builds nothing and looks for one
 * integer. Surrogate mending works on the raw text, without the parser.
 */
#include "base/json.hpp"

#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <unordered_map>
#include <vector>

#include "base/text.hpp"

namespace velmoth {
namespace {

void write_string(std::string& out, const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // A text taken from the system's bytes may not be UTF-8: it is written as base's conversion
  // reads it, so that every written text is valid UTF-8 (and valid JSON).
  std::string mended;
  // The reference may point into `mended`, which is therefore declared outside this expression and
  // lives as long as the loop.
  const std::string& s = is_valid_utf8(text) ? text : (mended = to_valid_utf8(text));
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  std::size_t plain = 0;  // the start of the run not yet copied
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Bytes from 0x80 up stay in the run: the text is valid UTF-8 by now and needs no escapes for
    // them.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s, plain, i - plain);
    // For the three characters a, quote, b: the run "a" is copied at i = 1, and the next run
    // starts at 2, past the quote.
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(s, plain, s.size() - plain);
  out.push_back('"');
}

// A negative indent means compact output without line breaks. Zero still breaks lines but adds no
// spaces; 2 at depth 3 gives six.
void newline(std::string& out, int indent, int depth) {
  if (indent < 0) return;
  out.push_back('\n');
  out.append(static_cast<std::size_t>(indent * depth), ' ');
}

// Calls itself once per nesting level. Items go at depth + 1, and the closing bracket returns to
// depth, so it lines up with the line that opened the container.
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
    // Neither kind has a JSON form; null keeps the written text valid.
    case Json::value_t::binary:
    case Json::value_t::discarded: out += "null"; break;
  }
}

std::string too_deep_text() { return "nesting deeper than " + std::to_string(kJsonMaxDepth) + " levels"; }

// Builds the value as the reader reports it, each member appended in constant time: an
// ordered object's own insert looks the key up among all members before it, which made an
// object of n keys cost n squared. Duplicate keys are found through a hash index per open
// object; the lenient reader lets the later value replace the earlier one in its place, as
// the ordered object's insert does. The first fault (too deep, too many members, a duplicate
// key for the strict reader) stops the reading.
class Builder final : public nlohmann::json_sax<Json> {
 public:
  Builder(const JsonLimits& limits, bool refuse_duplicates)
      : limits_(limits), refuse_duplicates_(refuse_duplicates) {}

  std::optional<Json> result;
  std::string error;

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool key(string_t& k) override {
    Frame& f = open_.back();
    auto& members = *f.value.get_ptr<Json::object_t*>();
    // Checked before the key is looked up, so in a full object even a repeated key is refused.
    if (members.size() >= limits_.max_members)
      return fail("an object with more than " + std::to_string(limits_.max_members) + " members");
    // The key waits in its own frame until the value is complete. A nested object has another
    // frame, so its keys cannot overwrite this one.
    f.key = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    if (error.empty()) error = e.what();
    return false;
  }

 private:
  struct Frame {
    Json value;                                       // the array or object being read
    std::string key;                                  // an object's member being read
    std::unordered_map<std::string, std::size_t> at;  // an object's member positions
  };

  // Callbacks return this false straight to the parser, which then stops. A reason already noted
  // is kept.
  bool fail(std::string why) {
    if (error.empty()) error = std::move(why);
    return false;
  }
  // Counts the containers already open: with kJsonMaxDepth of them on the stack, one more is
  // refused before it is pushed.
  bool open(Json empty) {
    if (open_.size() >= static_cast<std::size_t>(kJsonMaxDepth)) return fail(too_deep_text());
    open_.push_back(Frame{std::move(empty), {}, {}});
    return true;
  }
  // The value is moved out before its frame is popped, because put must see the parent on top, or
  // an empty stack for the outermost container.
  bool close() {
    Json done = std::move(open_.back().value);
    open_.pop_back();
    return put(std::move(done));
  }
  // Takes both scalars and closed containers: the value becomes the result, an array's next item,
  // or the member named by the frame's key.
  bool put(Json v) {
    if (open_.empty()) {
      result = std::move(v);
      return true;
    }
    Frame& f = open_.back();
    if (f.value.is_array()) {
      f.value.get_ptr<Json::array_t*>()->push_back(std::move(v));
      return true;
    }
    auto& members = *f.value.get_ptr<Json::object_t*>();
    if (auto earlier = find_member(f, members)) {
      if (refuse_duplicates_) return fail("duplicate key `" + f.key + "`");
      // The member keeps its first position: {"a":1,"b":2,"a":3} reads as a = 3, then b = 2.
      std::next(members.begin(), static_cast<std::ptrdiff_t>(*earlier))->second = std::move(v);
      return true;
    }
    // Must come before the append, which moves the key away and changes the size. An empty index
    // means the object is still searched directly.
    if (!f.at.empty()) f.at.emplace(f.key, members.size());
    members.Json::object_t::Container::emplace_back(std::move(f.key), std::move(v));
    return true;
  }

  // The position of the member named f.key: a small object is searched, a larger one indexed
  // (from its kIndexFrom-th member on).
  static std::optional<std::size_t> find_member(Frame& f, const Json::object_t& members) {
    if (members.size() < kIndexFrom) {
      for (auto it = members.begin(); it != members.end(); ++it)
        if (it->first == f.key) return static_cast<std::size_t>(it - members.begin());
      return std::nullopt;
    }
    // Built once, when a key arrives with 16 members already present; from then on put adds each
    // new member to it.
    if (f.at.empty())
      for (auto it = members.begin(); it != members.end(); ++it)
        f.at.emplace(it->first, static_cast<std::size_t>(it - members.begin()));
    if (auto it = f.at.find(f.key); it != f.at.end()) return it->second;
    return std::nullopt;
  }
  static constexpr std::size_t kIndexFrom = 16;

  // Held by reference, so the limits must outlive the builder; parse_checked keeps both within one
  // call.
  const JsonLimits& limits_;
  bool refuse_duplicates_;
  std::vector<Frame> open_;
};

// Reads with the limits, and for the strict reader the duplicate-key check.
std::expected<Json, std::string> parse_checked(std::string_view text, bool refuse_duplicates,
                                               const JsonLimits& limits) {
  if (text.size() > limits.max_bytes)
    return std::unexpected("a text longer than " + std::to_string(limits.max_bytes) + " bytes");
  Builder builder(limits, refuse_duplicates);
  try {
    const bool read = Json::sax_parse(text.begin(), text.end(), &builder);
    if (read && builder.result) return std::move(*builder.result);
  } catch (const Json::exception& e) {
    if (builder.error.empty()) builder.error = e.what();
  }
  // Makes sure that a failed read does not return an empty reason.
  if (builder.error.empty()) builder.error = "not a JSON text";
  return std::unexpected(std::move(builder.error));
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
    // The parser reports non-negative integers as unsigned, so ordinary values come this way. One
    // too large for int64 is passed over like any other scalar.
    if (v > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) return scalar();
    return integer(static_cast<std::int64_t>(v));
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t& k) override {
    // Depth 1 is the inside of the outermost container, so the same key in a nested object does
    // not match.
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
    // Not a failure: false ends the parse, since the rest of the text no longer matters.
    return false;
  }
  bool open() {
    // Without this, {"id":[5]} would give 5 as the value of id.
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

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The UTF-16 unit of a "\uXXXX" escape starting at `at`, when there is one.
std::optional<unsigned> unit_at(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    if (!is_hex(text[i])) return std::nullopt;
    const char c = text[i];
    // Setting bit 0x20 lower-cases a letter, so A and a both give 10; e9 becomes 14 * 16 + 9 =
    // 233.
    unit = unit * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return unit;
}

}  // namespace

std::string mend_lone_surrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (!in_string || c != '\\') {
      if (c == '"') in_string = !in_string;
      out.push_back(c);
      ++i;
      continue;
    }
    auto unit = unit_at(text, i);
    if (!unit) {  // another escape: copied as a pair, so an escaped quote does not end the string
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      auto low = unit_at(text, i + 6);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        out.append(text.substr(i, 12));
        i += 12;
        continue;
      }
    }
    if (*unit >= 0xD800 && *unit <= 0xDFFF)
      out += "\\ufffd";
    else
      out.append(text.substr(i, 6));
    i += 6;
  }
  return out;
}

std::string format_double(double value) {
  // JSON has no infinity or NaN.
  if (!std::isfinite(value)) return "null";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, end);
  // 5.0 is printed as "5", which would read back as an integer; the suffix keeps it a
  // floating-point number.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

std::string dump_json(const Json& value, int indent) {
  std::string out;
  write_value(out, value, indent, 0);
  return out;
}

std::expected<Json, std::string> parse_json_strict(std::string_view text, const JsonLimits& limits) {
  // Tested here as well, so that an overlong text is refused before its UTF-8 is scanned.
  if (text.size() > limits.max_bytes)
    return std::unexpected("a text longer than " + std::to_string(limits.max_bytes) + " bytes");
  if (!is_valid_utf8(text)) return std::unexpected(std::string("invalid UTF-8"));
  return parse_checked(text, true, limits);
}

// Accepts repeated keys and, unlike the strict reader, does not check the whole text's UTF-8
// beforehand.
std::expected<Json, std::string> parse_json(std::string_view text, const JsonLimits& limits) {
  return parse_checked(text, false, limits);
}

Json json_object_of(std::vector<std::pair<std::string, Json>> members) {
  Json out = Json::object();
  auto& object = *out.get_ptr<Json::object_t*>();
  object.reserve(members.size());
  // Appends without a search, which keeps the cost linear; the caller must give distinct keys,
  // since a repeated one would stay in the object twice.
  for (auto& [key, value] : members)
    object.Json::object_t::Container::emplace_back(std::move(key), std::move(value));
  return out;
}

// The parser's verdict is ignored because a successful find also stops it with false. An integer
// met before the text turns out malformed therefore still counts: {"id":7,] gives 7 for id.
std::optional<std::int64_t> peek_integer_member(std::string_view text, std::string_view key) {
  IntegerMemberPeek peek(key);
  try {
    (void)Json::sax_parse(text.begin(), text.end(), &peek);
  } catch (const Json::exception&) {
  }
  return peek.found;
}

}  // namespace velmoth
