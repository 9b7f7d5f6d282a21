/*
 * Translates between the page's text messages and the program's typed calls and replies. Incoming
 * text becomes a `PageCall` or an error that carries the call number whenever one could be found,
 * so that the page's waiting call can be answered. Outgoing replies, events and channel messages
 * become short scripts that call methods of one page object. The head and tail functions give the
 * same scripts in pieces, for payloads that are added separately.
 */
#include "app/bridge_protocol.hpp"

#include <cstring>
#include <vector>

#include "base/js_string.hpp"

namespace velmoth {
namespace {

// The `&&` makes a script do nothing on a page where the object does not exist, instead of
// throwing.
constexpr std::string_view kGuard = "window.__velmoth&&window.__velmoth.";
constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

}  // namespace

std::expected<PageCall, PageCallError> parse_page_call(std::string_view label, std::string_view text) {
  // Most calls hold no escape at all and are read as they came.
  std::string mended;
  // After mending, `text` is a view into `mended`, which must therefore outlive every later use of
  // it. The size noted as `text_bytes` is then that of the mended text.
  if (text.find("\\u") != std::string_view::npos) text = mended = mend_lone_surrogates(text);
  auto parsed = parse_json(text, kPageCallLimits);
  if (!parsed) {
    // Unreadable as a whole (broken, too big, or nested too deep): answered when its call number is found.
    auto id = peek_integer_member(text, "id");
    if (id && *id > 0) return std::unexpected(PageCallError{*id, "invalid call: " + parsed.error()});
    return std::unexpected(PageCallError{std::nullopt, "not a call"});
  }
  if (!parsed->is_object()) return std::unexpected(PageCallError{std::nullopt, "not a call"});
  const Json& m = *parsed;
  auto id = m.find("id");
  // Refuses 0, -3 and 2.0 alike. Without a usable number no reply could be matched to the call, so
  // the error carries none; from here on `refuse` can name it.
  if (id == m.end() || !id->is_number_integer() || id->get<std::int64_t>() <= 0)
    return std::unexpected(PageCallError{std::nullopt, "a call without a call number"});
  PageCall call;
  call.id = id->get<std::int64_t>();
  auto refuse = [&](std::string why) { return std::unexpected(PageCallError{call.id, std::move(why)}); };
  auto cmd = m.find("cmd");
  if (cmd == m.end() || !cmd->is_string()) return refuse("invalid call: `cmd` is not a text");
  call.request.label = std::string(label);
  call.request.cmd = cmd->get<std::string>();
  // `bytes` takes precedence: the function returns inside this branch, and an `args` member beside
  // it is ignored.
  if (auto bytes = m.find("bytes"); bytes != m.end()) {
    if (!bytes->is_string()) return refuse("invalid call: `bytes` is not a text");
    auto decoded = base64_decode(bytes->get<std::string>());
    if (!decoded) return refuse("invalid call: `bytes` is not base64");
    call.request.body = Bytes(decoded->begin(), decoded->end());
    call.request.text_bytes = text.size();
    return call;
  }
  call.request.text_bytes = text.size();
  // Looked up through `parsed`, since `m` is const and could not be moved from. The move guts the
  // parsed tree, so it has to be the last use; without `args` the body keeps its default.
  if (auto args = parsed->find("args"); args != parsed->end()) call.request.body = std::move(*args);
  return call;
}

// "__CHANNEL__:42" gives 42. At most 15 digits are taken, so the largest number is
// 999999999999999: the sum cannot overflow, and a JavaScript number holds it exactly. An empty
// number, a sign, another character or zero gives nothing.
std::optional<std::uint64_t> parse_channel_arg(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (!text.starts_with(kChannelPrefix) || text.size() == kChannelPrefix.size() ||
      text.size() > kChannelPrefix.size() + 15)
    return std::nullopt;
  std::uint64_t id = 0;
  for (char c : std::string_view(text).substr(kChannelPrefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (id == 0) return std::nullopt;
  return id;
}

namespace {

// A JSON value as the page reads it: a string literal given to JSON.parse. The browser reads a
// string and JSON.parse far faster than the same value written as a literal of the script (a
// list of 10,000 windows: about 20 ms against 150), and a key "__proto__" stays a key.
void append_parsed(std::string& s, std::string_view json_text) {
  s += "JSON.parse(";
  s += js_string(json_text);
  s += ')';
}

}  // namespace

// Ends right after the comma, so the caller must add the value as an expression and then
// `kReplyTail`.
std::string reply_json_head(std::int64_t id) {
  return std::string(kGuard) + "reply(" + std::to_string(id) + ",true,";
}

std::string reply_json_script(std::int64_t id, std::string_view json_text) {
  std::string s = reply_json_head(id);
  append_parsed(s, json_text);
  s += kReplyTail;
  return s;
}

std::string reply_error_script(std::int64_t id, std::string_view error) {
  return std::string(kGuard) + "reply(" + std::to_string(id) + ",false," + js_string(error) + ")";
}

std::string reply_bytes_script(std::int64_t id, std::string_view bytes) {
  // The base64 alphabet holds no quote or backslash, so the text can stand between quotes without
  // escaping.
  return std::string(kGuard) + "replyBytes(" + std::to_string(id) + ",\"" + base64_encode(bytes) + "\")";
}

std::string reply_script(std::int64_t id, const Reply& reply) {
  if (const auto* json = std::get_if<Json>(&reply)) return reply_json_script(id, dump_json(*json));
  if (const auto* bytes = std::get_if<Bytes>(&reply))
    return reply_bytes_script(id,
                              std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  return reply_error_script(id, std::get<CommandError>(reply).text);
}

// An estimate that avoids writing the JSON out. It stops as soon as a limit is passed, so the cost
// stays bounded for huge replies; exactly 65536 bytes or 4096 values still count as small.
bool is_large_reply(const Reply& reply) {
  constexpr std::size_t kLargeBytes = 64u << 10, kLargeValues = 4096;
  if (const auto* bytes = std::get_if<Bytes>(&reply)) return bytes->size() > kLargeBytes;
  if (const auto* error = std::get_if<CommandError>(&reply)) return error->text.size() > kLargeBytes;
  std::size_t values = 0, text = 0;
  // An explicit stack instead of recursion, so deep nesting does not use up the call stack.
  std::vector<const Json*> todo{&std::get<Json>(reply)};
  while (!todo.empty()) {
    const Json* v = todo.back();
    todo.pop_back();
    // The containers count too: a list of 5000 numbers is the list plus its items, and the walk
    // ends at the 4097th value.
    if (++values > kLargeValues) return true;
    if (v->is_string()) text += v->get_ref<const std::string&>().size();
    // A scalar's iterators run over the value itself, so without the `is_structured` test it would
    // be pushed again and again.
    for (auto it = v->begin(); it != v->end() && v->is_structured(); ++it) {
      if (v->is_object()) text += it.key().size();
      todo.push_back(&*it);
    }
    if (text > kLargeBytes) return true;
  }
  return false;
}

std::string event_head(std::string_view name) {
  return std::string(kGuard) + "event(" + js_string(name) + ",";
}

// Without a target the page receives a literal null in its place, so the argument count stays the
// same.
std::string event_tail(const std::optional<std::string>& target) {
  return "," + (target ? js_string(*target) : std::string("null")) + ")";
}

std::string event_script(std::string_view name, std::string_view payload_json,
                         const std::optional<std::string>& target) {
  std::string s = event_head(name);
  append_parsed(s, payload_json);
  s += event_tail(target);
  return s;
}

std::string channel_script(std::uint64_t channel, std::uint64_t index, std::string_view payload_json) {
  std::string s(kGuard);
  s += "channel(" + std::to_string(channel) + "," + std::to_string(index) + ",";
  append_parsed(s, payload_json);
  s += ")";
  return s;
}

// Leaves both the object and the call open; what follows must supply the member's value and close
// them.
std::string channel_text_head(std::uint64_t channel, std::uint64_t index, std::string_view member) {
  // A computed key: the member is an own property whatever its name ("__proto__" too).
  return std::string(kGuard) + "channel(" + std::to_string(channel) + "," + std::to_string(index) + ",{[" +
         js_string(member) + "]:";
}

std::string channel_end_script(std::uint64_t channel, std::uint64_t index) {
  return std::string(kGuard) + "channelEnd(" + std::to_string(channel) + "," + std::to_string(index) + ")";
}

}  // namespace velmoth
