// A DevTools protocol message read without building its JSON tree: the members the host routes
// by, and the page's binding call with its text. Reading one costs a scan of its bytes (a long
// string is skipped with memchr), so a page's 16 MB call is routed in about the time its bytes
// take to read, and the messages after it are not held up.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace velmoth::platform::cdp {

// The top-level members of one message object. Texts are the raw bytes between their quotes
// (escapes left as they are); `params` is the raw JSON text of that member.
struct Envelope {
  std::optional<std::int64_t> id;  // an answer's id; nothing for an event
  std::string_view method;         // empty when none
  std::string_view session;        // empty when none
  std::string_view params;         // empty when none
  bool error = false;              // has an `error` member
};

// Nothing when the text is not one JSON object whose members read as JSON values, or a member
// the host routes by has the wrong type. Values are skipped, not checked in depth: a message
// the envelope reads may still not parse as a whole.
std::optional<Envelope> read_envelope(std::string_view text);

// The whole message as JSON. A page's text with half a surrogate pair (the browser writes it
// as a lone escape) or bytes that are not UTF-8 reads with U+FFFD in their place; what stays
// unreadable is said in the log and read as nothing.
std::optional<Json> parse_message(std::string_view text);

// The parameters of `Runtime.bindingCalled`: the binding's name, the calling context and the
// text the page passed, its escapes read (a lone half of a surrogate pair reads as U+FFFD, as
// the page's string reads in UTF-8; bytes that are not UTF-8 read as U+FFFD too). Nothing when
// `params` is not such an object.
struct BindingCall {
  std::string name;
  std::int64_t context = 0;
  std::string payload;
};
std::optional<BindingCall> read_binding_call(std::string_view params);

// One message as the host takes it: a page's binding call, read from a scan of its text with
// its payload unescaped (never built into a tree), or anything else parsed whole. Made on the
// pipe's reader thread, so neither costs the event loop's thread more than routing.
struct Incoming {
  std::string session;              // the call's session (a call only)
  std::optional<BindingCall> call;  // a page's `Runtime.bindingCalled`
  std::optional<Json> message;      // anything else; neither when the text does not parse
};
Incoming read_incoming(std::string_view text);

// A page's long text comes in pieces, each posted in a task of its own (the page bridge's
// rule): "+" and a piece for every piece but the last, "." and the last piece. The reader thread
// joins them, per session and calling context, so that the event loop's thread gets the whole
// text as one call and never copies megabytes. A text joined past 512 MiB (the longest a page's
// script can hold) is handed on cut there, to be refused as too long. A whole text between the
// pieces of another drops those pieces, an end without its start is dropped, and what a context
// left unfinished goes with the context (or its session).
// The binding through which the pages' messages for the program come (the only one posted in
// pieces).
inline constexpr const char* kPageBinding = "__velmothPost";

class PieceJoiner {
 public:
  static constexpr std::size_t kMaxBytes = std::size_t{512} << 20;
  // What to hand on for `in`: itself, the joined call its last piece ends, or nothing.
  std::optional<Incoming> take(Incoming in);

 private:
  std::map<std::pair<std::string, std::int64_t>, std::string> partial_;  // by session, context
};

// Appends the text as a JSON string (quoted, escaped); bytes that are not UTF-8 go as U+FFFD.
void append_json_text(std::string& out, std::string_view text);

// The text of a JSON string's contents (between its quotes) with its escapes read as above;
// nothing when an escape is malformed.
std::optional<std::string> unescape_json_text(std::string_view raw);

}  // namespace velmoth::platform::cdp
