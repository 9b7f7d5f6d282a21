/*
 * Reads the browser's JSON messages and writes JSON strings. Page calls take a short path:
 * read_incoming scans the envelope with Scanner, and read_binding_call takes the name, context and
 * payload from the raw params without building a Json tree. What does not fit that path goes to
 * parse_message for a full parse. PieceJoiner::take then puts together page messages that arrive
 * in marked pieces, and uses the parsed context and session events to forget pieces that can no
 * longer be completed.
 */
#include "platform/standin/webview/cdp_message.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "base/log.hpp"
#include "base/text.hpp"

namespace velmoth::platform::cdp {
namespace {

// Reads JSON values off the front of a text, leaving what follows.
class Scanner {
 public:
  // Holds a view only, so the text must outlive the scanner and the views it hands out.
  explicit Scanner(std::string_view text) : rest_(text) {}

  bool done() {
    skip_blanks();
    return rest_.empty();
  }
  // The next character, blanks skipped; '\0' at the end.
  char peek() {
    skip_blanks();
    return rest_.empty() ? '\0' : rest_.front();
  }
  bool take(char c) {
    if (peek() != c) return false;
    rest_.remove_prefix(1);
    return true;
  }
  // A string's raw contents, its quotes taken off.
  std::optional<std::string_view> string() {
    // Escapes are left as they stand; unescape_json_text decodes them where a caller needs the
    // real text.
    if (!take('"')) return std::nullopt;
    std::size_t at = 0;
    for (;;) {
      const void* quote = std::memchr(rest_.data() + at, '"', rest_.size() - at);
      if (!quote) return std::nullopt;
      const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(quote) - rest_.data());
      // A quote ends the string unless an odd run of backslashes escapes it.
      std::size_t slashes = 0;
      while (slashes < end && rest_[end - 1 - slashes] == '\\') ++slashes;
      // In a\"b" the first quote follows one backslash and the search goes on; in a\\" there are
      // two, which escape each other, and the quote ends the string.
      if (slashes % 2 == 0) {
        const std::string_view contents = rest_.substr(0, end);
        rest_.remove_prefix(end + 1);
        return contents;
      }
      at = end + 1;
    }
  }
  std::optional<std::int64_t> integer() {
    skip_blanks();
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), value);
    // from_chars stops at the first character that is no digit, so 1.5 would read as 1; a number
    // part left behind it makes the read fail instead.
    if (ec != std::errc() || (end != rest_.data() + rest_.size() && is_number_part(*end)))
      return std::nullopt;
    rest_.remove_prefix(static_cast<std::size_t>(end - rest_.data()));
    return value;
  }
  // Skips one value of any kind; its text, or nothing when it does not read.
  std::optional<std::string_view> value() {
    skip_blanks();
    const char* start = rest_.data();
    const char c = peek();
    if (c == '"') {
      if (!string()) return std::nullopt;
    } else if (c == '{' || c == '[') {
      // One counter serves both kinds of bracket. Strings are skipped whole, so brackets inside
      // them do not count, and the continue goes on to the loop's condition with the depth still
      // above 0.
      int depth = 0;
      do {
        const char d = peek();
        if (d == '"') {
          if (!string()) return std::nullopt;
          continue;
        }
        if (d == '\0') return std::nullopt;
        if (d == '{' || d == '[') ++depth;
        if (d == '}' || d == ']') --depth;
        rest_.remove_prefix(1);
      } while (depth > 0);
    } else {
      // Finds where the token ends without checking what it says.
      std::size_t n = 0;
      while (n < rest_.size() && is_number_part(rest_[n])) ++n;
      if (n == 0) return std::nullopt;
      rest_.remove_prefix(n);
    }
    // A view of the original text, blanks inside the value included.
    return std::string_view(start, static_cast<std::size_t>(rest_.data() - start));
  }
  // Calls `member(key, scanner)` for each member of an object, which must read the member's
  // value; false when the text is not an object or `member` says false.
  template <class F>
  bool object(F&& member) {
    if (!take('{')) return false;
    if (take('}')) return true;
    do {
      // A key comes with its escapes undecoded. After a comma another key must follow, so {"a":1,}
      // is refused.
      auto key = string();
      if (!key || !take(':') || !member(*key, *this)) return false;
    } while (take(','));
    return take('}');
  }

 private:
  // Numbers and the literals true, false and null.
  static bool is_number_part(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-' || c == '+' || c == '.' || c == 'E';
  }
  void skip_blanks() {
    while (!rest_.empty() &&
           (rest_.front() == ' ' || rest_.front() == '\n' || rest_.front() == '\r' || rest_.front() == '\t'))
      rest_.remove_prefix(1);
  }

  std::string_view rest_;
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the first four characters and ignores what follows: "00e9" gives 0xE9.
std::optional<char32_t> hex4(std::string_view s) {
  if (s.size() < 4) return std::nullopt;
  char32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const int d = hex_digit(s[static_cast<std::size_t>(i)]);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<char32_t>(d);
  }
  return v;
}

bool all_ascii(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    // Copied rather than cast, since the text need not be aligned for a 64-bit read.
    std::memcpy(&word, s.data() + i, 8);
    // The mask picks the top bit of each of the eight bytes, which is set exactly in bytes that
    // are not ASCII.
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

}  // namespace

// Picks the routing fields out of a message in one pass. The method, session and params are views
// into the given text, so the envelope must not outlive it.
std::optional<Envelope> read_envelope(std::string_view text) {
  Envelope e;
  Scanner s(text);
  const bool read = s.object([&](std::string_view key, Scanner& v) {
    if (key == "id") {
      // An id that is not a whole number fails the read of the whole message.
      e.id = v.integer();
      return e.id.has_value();
    }
    if (key == "method" || key == "sessionId") {
      auto t = v.string();
      if (!t) return false;
      (key == "method" ? e.method : e.session) = *t;
      return true;
    }
    auto raw = v.value();
    if (!raw) return false;
    if (key == "params") e.params = *raw;
    // Only the member's presence counts; what the error says is left to a full parse.
    if (key == "error") e.error = true;
    return true;
  });
  // Text after the closing brace also makes the envelope unreadable.
  if (!read || !s.done()) return std::nullopt;
  return e;
}

std::optional<Json> parse_message(std::string_view text) {
  auto parsed = parse_json(text);
  if (parsed) return std::move(*parsed);
  // The second try, made only when the text as received does not parse: first the bytes are made
  // valid UTF-8, then lone surrogates are mended.
  parsed = parse_json(mend_lone_surrogates(to_valid_utf8(text)));
  log_line(parsed ? "webview: a message from the browser held text that is not valid; read with U+FFFD"
                  : "webview: a message from the browser could not be read (" +
                        parsed.error().substr(0, 200) + ")");
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::optional<BindingCall> read_binding_call(std::string_view params) {
  BindingCall call;
  // Kept raw until the whole object has been read, so a possibly long payload is not decoded for a
  // call that is then refused.
  std::optional<std::string_view> payload;
  Scanner s(params);
  const bool read = s.object([&](std::string_view key, Scanner& v) {
    if (key == "name" || key == "payload") {
      auto t = v.string();
      if (!t) return false;
      if (key == "payload") {
        payload = *t;
      } else {
        auto name = unescape_json_text(*t);
        if (!name) return false;
        call.name = std::move(*name);
      }
      return true;
    }
    if (key == "executionContextId") {
      auto id = v.integer();
      if (!id) return false;
      call.context = *id;
      return true;
    }
    return v.value().has_value();
  });
  // The payload is required; a missing name or context just leaves the field as BindingCall starts
  // it.
  if (!read || !s.done() || !payload) return std::nullopt;
  auto text = unescape_json_text(*payload);
  if (!text) return std::nullopt;
  call.payload = std::move(*text);
  return call;
}

// Decodes what stands between a JSON string's quotes. It copies the run up to the next backslash
// in one go, then handles that one escape; an unknown or cut-off escape gives nothing.
std::optional<std::string> unescape_json_text(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  while (!raw.empty()) {
    const void* slash = std::memchr(raw.data(), '\\', raw.size());
    const std::size_t plain =
        slash ? static_cast<std::size_t>(static_cast<const char*>(slash) - raw.data()) : raw.size();
    out.append(raw.data(), plain);
    raw.remove_prefix(plain);
    if (raw.empty()) break;
    // A backslash at the very end has nothing to escape.
    if (raw.size() < 2) return std::nullopt;
    const char kind = raw[1];
    raw.remove_prefix(2);
    switch (kind) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        auto unit = hex4(raw);
        if (!unit) return std::nullopt;
        raw.remove_prefix(4);
        char32_t c = *unit;
        if (c >= 0xD800 && c <= 0xDBFF) {
          // A high half takes the low half escaped right after it; alone it is U+FFFD.
          std::optional<char32_t> low;
          // Six characters are needed for the second half: the backslash, the u and four digits.
          if (raw.size() >= 6 && raw[0] == '\\' && raw[1] == 'u') low = hex4(raw.substr(2));
          if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
            raw.remove_prefix(6);
            // For D83D and DE00: 0x3D shifted by ten bits is 0xF400, the low half adds 0x200, and
            // with 0x10000 the result is U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (*low - 0xDC00);
          } else {
            // What follows is not consumed, so an ordinary escape after a lone high half is
            // decoded on the next turn.
            c = 0xFFFD;
          }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
          c = 0xFFFD;
        }
        append_utf8(out, c);
        break;
      }
      default: return std::nullopt;
    }
  }
  // Bytes copied straight from the input may still be invalid UTF-8. The quick ASCII test spares
  // most plain text the full check.
  if (!all_ascii(out) && !is_valid_utf8(out)) return to_valid_utf8(out);
  return out;
}

void append_json_text(std::string& out, std::string_view text) {
  std::string valid;
  // The mended copy lives in `valid`, which must stay in scope to the end, since `text` then
  // points into it.
  if (!all_ascii(text) && !is_valid_utf8(text)) text = valid = to_valid_utf8(text);
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  std::size_t plain = 0;  // the start of the run not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out.push_back('"');
}

// Fills either `call` or `message`. A binding call that does not read the short way is not lost:
// it falls through to the full parse.
Incoming read_incoming(std::string_view text) {
  Incoming in;
  if (auto e = read_envelope(text);
      e && !e->id && !e->session.empty() && e->method == "Runtime.bindingCalled") {
    if (auto call = read_binding_call(e->params)) {
      // Copied, because the envelope only points into the caller's text.
      in.session = std::string(e->session);
      in.call = std::move(*call);
      return in;
    }
  }
  in.message = parse_message(text);
  return in;
}

// Pieces are kept by session and context, so pages sending at the same time do not mix. A payload
// starting with '+' is stored and nothing is returned; one starting with '.' ends the message and
// returns it joined. "+ab", "+cd", ".e" gives "abcde".
std::optional<Incoming> PieceJoiner::take(Incoming in) {
  if (in.message) {
    // A context, or every context of a session, that goes takes its pieces with it.
    if (partial_.empty()) return in;
    const Json& m = *in.message;
    const auto method = m.find("method");
    const auto params = m.find("params");
    if (method == m.end() || !method->is_string() || params == m.end() || !params->is_object()) return in;
    const std::string session = m.value("sessionId", std::string());
    auto drop_session = [&](const std::string& of) {
      std::erase_if(partial_, [&](const auto& p) { return p.first.first == of; });
    };
    if (*method == "Runtime.executionContextDestroyed")
      partial_.erase({session, params->value("executionContextId", std::int64_t{0})});
    else if (*method == "Runtime.executionContextsCleared")
      drop_session(session);
    else if (*method == "Target.detachedFromTarget")
      drop_session(params->value("sessionId", std::string()));
    return in;
  }
  // Calls of other bindings pass through untouched, whatever their payload starts with.
  if (!in.call || in.call->name != kPageBinding) return in;
  std::string& payload = in.call->payload;
  const char mark = payload.empty() ? '\0' : payload.front();
  const std::pair key{in.session, in.call->context};
  // A payload without a mark is a whole message in itself, so pieces still waiting for the same
  // page are given up.
  if (mark != '+' && mark != '.') {
    if (partial_.erase(key))
      log_line("webview: a page's message came between the pieces of another; the pieces dropped");
    return in;
  }
  auto [at, fresh] = partial_.try_emplace(key);
  // An end mark that had to create its entry has no earlier piece; the entry just made is removed
  // again.
  if (mark == '.' && fresh) {
    partial_.erase(at);
    log_line("webview: the end of a page's message without its start dropped");
    return std::nullopt;
  }
  std::string& text = at->second;
  // The space left under kMaxBytes, never below 0. What goes past it is cut off, so a page that
  // keeps sending pieces cannot grow the text without limit.
  const std::size_t room = kMaxBytes - std::min(text.size(), kMaxBytes);
  // Starts at 1 to leave out the mark.
  text.append(payload, 1, std::min(payload.size() - 1, room));
  if (mark == '+') return std::nullopt;
  // `payload` refers into `in`, so this puts the joined text into the returned call. The move has
  // to come before the erase, because `text` lives in the erased entry.
  payload = std::move(text);
  partial_.erase(at);
  return in;
}

}  // namespace velmoth::platform::cdp
