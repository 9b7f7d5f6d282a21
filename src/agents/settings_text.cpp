/*
 * Turns settings text into a JSON value plus its layout, and back into text. Reading takes two
 * passes: the first builds the value, the second collects the source text of each floating-point
 * number, and the two are then paired by position. A number whose double would not write back as
 * the same number is replaced by a binary value holding its text, which the writer copies out
 * unchanged. The pairing holds only while both passes meet the numbers in the same order.
 */
#include "agents/settings_text.hpp"

#include <algorithm>
#include <cstdlib>

#include "base/text.hpp"

namespace velmoth {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Must match the wording used for errors in settings_file.cpp, or for_codex finds nothing to
// replace.
constexpr std::string_view kClaudeFile = "Claude Code's settings.json";

// The texts of the numbers the reader took as floating point, in file order.
class FloatTexts final : public nlohmann::json_sax<Json> {
 public:
  std::vector<std::string> texts;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  // The parser also reports integers too large for 64 bits here, with their source text, which is
  // how they come to be kept verbatim.
  bool number_float(number_float_t, const string_t& s) override {
    texts.push_back(s);
    return true;
  }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }
};

// A decimal number's sign, significant digits (no leading or trailing zeros) and the power of
// ten of the last of them: "-12.50e1" -> {true, "125", -1}.
struct Decimal {
  bool negative = false;
  // Empty for zero, whatever its spelling.
  std::string digits;
  long long exponent = 0;
  bool operator==(const Decimal&) const = default;
};

// Brings different spellings of a number to one form. "-12.50e1" gathers the digits "1250" with
// power 1 and two fraction digits, so the exponent starts at -1; dropping the trailing zero leaves
// "125" and exponent 0.
Decimal decimal_of(std::string_view text) {
  Decimal d;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) d.negative = text[i++] == '-';
  long long fraction_digits = 0;
  bool in_fraction = false;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      in_fraction = true;
      continue;
    }
    d.digits.push_back(text[i]);
    if (in_fraction) ++fraction_digits;
  }
  long long power = 0;
  if (i < text.size()) power = std::strtoll(std::string(text.substr(i + 1)).c_str(), nullptr, 10);
  d.exponent = power - fraction_digits;
  const auto first = d.digits.find_first_not_of('0');
  // Zeros all become the same form except for the sign, so 0.00 equals 0e5 but not -0.0. Returning
  // here also keeps the loop below from calling back() on an empty string.
  if (first == std::string::npos) return Decimal{d.negative, "", 0};
  d.digits.erase(0, first);
  while (d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.exponent;
  }
  return d;
}

// Whether writing the parsed double gives the number the text names.
bool double_keeps(std::string_view text, double value) {
  // Compares numbers, not spellings: 1e3 and 1000.0 both come to digit "1" with exponent 3, so 1e3
  // need not be kept as text.
  return decimal_of(text) == decimal_of(format_double(value));
}

// `next` is shared by the whole recursion and moves on at every float, kept or not; skipping one
// would give each later number its neighbour's text.
void keep_inexact_numbers(Json& v, const std::vector<std::string>& texts, std::size_t& next) {
  if (v.is_number_float()) {
    if (next < texts.size()) {
      const std::string& text = texts[next++];
      if (!double_keeps(text, v.get<double>()))
        v = Json::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kVerbatimNumber);
    }
  } else if (v.is_array()) {
    for (auto& item : v) keep_inexact_numbers(item, texts, next);
  } else if (v.is_object()) {
    for (auto& [key, item] : v.items()) keep_inexact_numbers(item, texts, next);
  }
}

void line_break(std::string& out, std::string_view indent, int depth) {
  // An empty unit means compact output, so neither line feeds nor indentation are written.
  if (indent.empty()) return;
  out.push_back('\n');
  for (int i = 0; i < depth; ++i) out += indent;
}

void write_value(std::string& out, const Json& v, std::string_view indent, int depth) {
  // This test must come before the next one, because is_primitive is true for binary values too
  // and the number's text would then go through dump_json instead of being copied raw.
  if (v.is_binary()) {
    const auto& bytes = v.get_binary();
    out.append(bytes.begin(), bytes.end());
    return;
  }
  if (v.is_primitive() || v.empty()) {
    out += dump_json(v);
    return;
  }
  const bool object = v.is_object();
  out.push_back(object ? '{' : '[');
  bool first = true;
  // For an array, items() gives the indexes as keys; they are not written.
  for (const auto& [key, item] : v.items()) {
    if (!first) out.push_back(',');
    first = false;
    line_break(out, indent, depth + 1);
    if (object) {
      out += dump_json(Json(key));
      out += indent.empty() ? ":" : ": ";
    }
    write_value(out, item, indent, depth + 1);
  }
  line_break(out, indent, depth);
  out.push_back(object ? '}' : ']');
}

// The first indented line's unit: a tab when its run of blanks and tabs begins with one, else
// the run itself; two blanks when no line is indented.
std::string indent_of(std::string_view text) {
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    const std::size_t run = line.find_first_not_of(" \t");
    // A line of nothing but blanks or tabs counts as indented with its full length, while an empty
    // line is passed over.
    const std::size_t length = run == std::string_view::npos ? line.size() : run;
    if (length > 0) return line.front() == '\t' ? std::string("\t") : std::string(line.substr(0, length));
    at = end + 1;
  }
  return "  ";
}

}  // namespace

std::expected<Json, std::string> parse_settings_text(std::string_view text) {
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  auto value = parse_json_strict(text);
  if (!value) return value;
  // The parsed value holds only doubles, so the original digits have to be fetched by reading the
  // text again.
  FloatTexts floats;
  try {
    (void)Json::sax_parse(text.begin(), text.end(), &floats);
  } catch (const Json::exception&) {
  }
  std::size_t next = 0;
  keep_inexact_numbers(*value, floats.texts, next);
  return value;
}

std::expected<SettingsFile, std::string> parse_settings_file(std::string_view text) {
  auto value = parse_settings_text(text);
  if (!value) return std::unexpected(value.error());
  SettingsFile file;
  file.value = std::move(*value);
  file.indent = indent_of(text);
  file.final_newline = !text.empty() && text.back() == '\n';
  // One pair anywhere sets the flag, and the writer then uses CRLF for every line.
  file.crlf = text.find("\r\n") != std::string_view::npos;
  return file;
}

std::string settings_text(const Json& value, std::string_view indent) {
  std::string out;
  write_value(out, value, indent, 0);
  return out;
}

std::string settings_file_bytes(const SettingsFile& file) {
  std::string text = settings_text(file.value, file.indent);
  // The final line feed is added before the replacement so that it becomes CRLF as well. Line
  // feeds inside strings are written as escapes, so only line ends are changed.
  if (file.final_newline) text.push_back('\n');
  if (file.crlf) text = replace_text(text, '\n', "\r\n");
  return text;
}

std::string for_codex(std::string_view text) {
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t hit = text.find(kClaudeFile, at);
    // With no further hit the length is far larger than what remains, and substr cuts it to the
    // rest of the text.
    out += text.substr(at, hit - at);
    if (hit == std::string_view::npos) return out;
    out += "Codex's hooks.json";
    at = hit + kClaudeFile.size();
  }
}

}  // namespace velmoth
