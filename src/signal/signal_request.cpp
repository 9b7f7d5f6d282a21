/*
 * Turns the raw bytes of one frame into a typed request, or into the refusal text that goes back
 * to the sender. A request passes three stages: parse_signal_request checks the prefix,
 * read_signal_msg checks that the JSON has the right types, and read_op applies the rules of the
 * one operation named. Each stage relies on the one before it, so read_op may only see an
 * operation name already checked. The download and shelf checks at the end are public functions
 * that read_op calls too. All of it works on its arguments alone, without shared state or locks.
 */
#include "signal/signal_request.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"
#include "signal/signal_text.hpp"

namespace velmoth {
namespace {

// Counts open objects and arrays together, the outermost included: 512 open at once still pass,
// the 513th is refused.
constexpr int kMaxDepth = 512;
constexpr std::size_t kMaxShelfPaths = 32;
constexpr std::size_t kMaxDlItems = 40;
constexpr std::size_t kMaxDlNameChars = 200;

// A key that read_signal_msg reads must also stand here, or giving it twice would go unnoticed by
// read_strict.
constexpr std::array<std::string_view, 18> kMsgKeys = {
    "v",      "op",    "id",   "title", "value",  "state",   "link", "ttl",   "timeout",
    "detail", "allow", "deny", "cut",   "claude", "session", "key",  "paths", "dl"};
// The order is tied to the `members` array in read_signal_msg, which pairs the two lists by index.
constexpr std::array<std::string_view, 6> kClaudeKeys = {"session", "cwd", "tool", "key", "agent", "dir"};

// Thrown inside the parser callback to abandon a parse midway; read_strict catches it and it goes
// no further.
struct Unreadable {};

// The request object as sent: every known key read with its type, unknown keys skipped.
struct Msg {
  // A missing `v` stays 0 and a missing `op` stays empty, so parse_signal_request refuses them as
  // "version" and "unknown op" without a test for absence.
  std::uint64_t v = 0;
  std::string op;
  // An absent key and an explicit null both leave these empty; the readers of each operation
  // decide on defaults.
  std::optional<std::string> id, title, value, state, link, detail, allow, deny, session, key;
  std::optional<std::uint64_t> ttl, timeout;
  bool cut = false;
  std::optional<ClaudeFields> claude;
  std::optional<std::vector<std::string>> paths;
  std::optional<Json> dl;
};

// Strict JSON text into a value, refusing a known key given twice in the request object or in
// its `claude` object (an unknown key may repeat and hold anything) and nesting past the bound.
std::optional<Json> read_strict(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;  // the reader would skip it
  // Only `top` and `claude` objects have their keys checked for repeats; arrays and deeper objects
  // are `other`.
  enum class Kind { other, top, claude };
  struct Level {
    bool object;
    Kind kind;
    // Stays set while a nested value is read, so that a starting object can tell from its parent
    // which key it belongs to.
    std::string last_key;
    std::vector<std::string> seen;
  };
  // One entry per container still open, innermost last. The start events push and the end events
  // pop, so the size is the current depth.
  std::vector<Level> stack;
  const auto known = [](Kind kind, const std::string& key) {
    if (kind == Kind::top) return std::find(kMsgKeys.begin(), kMsgKeys.end(), key) != kMsgKeys.end();
    if (kind == Kind::claude)
      return std::find(kClaudeKeys.begin(), kClaudeKeys.end(), key) != kClaudeKeys.end();
    return false;
  };
  Json::parser_callback_t callback = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: {
        Kind kind = Kind::other;
        // For {"claude":{"key":"a"}} the outer object meets an empty stack and is `top`; the inner
        // one meets one object whose last key is "claude". With {"claude":[{}]} the stack already
        // holds two levels, so that inner object is `other`. A request starting with an array has
        // no `top` at all.
        if (stack.empty()) {
          kind = Kind::top;
        } else if (stack.size() == 1 && stack.back().object && stack.back().last_key == "claude") {
          kind = Kind::claude;
        }
        stack.push_back({true, kind, {}, {}});
        if (stack.size() > kMaxDepth) throw Unreadable{};
        break;
      }
      case Json::parse_event_t::array_start:
        stack.push_back({false, Kind::other, {}, {}});
        if (stack.size() > kMaxDepth) throw Unreadable{};
        break;
      case Json::parse_event_t::key: {
        Level& level = stack.back();
        level.last_key = parsed.get<std::string>();
        if (known(level.kind, level.last_key)) {
          if (std::find(level.seen.begin(), level.seen.end(), level.last_key) != level.seen.end())
            throw Unreadable{};
          level.seen.push_back(level.last_key);
        }
        break;
      }
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end: stack.pop_back(); break;
      case Json::parse_event_t::value: break;
    }
    // Returning false would make the parser drop the value; every value is kept and refusals go
    // through the exception instead.
    return true;
  };
  // The last two arguments let the parser throw on bad text and make comments an error. Unreadable
  // is no Json exception, hence its own handler; both end as "nothing".
  try {
    return Json::parse(text.begin(), text.end(), callback, true, false);
  } catch (const Unreadable&) {
    return std::nullopt;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

// False means the key holds the wrong type. An absent or null key is a success that leaves `out`
// untouched.
bool read_text(const Json& obj, const char* key, std::optional<std::string>& out) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool read_unsigned(const Json& obj, const char* key, std::optional<std::uint64_t>& out) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  // The parser stores 120 as unsigned, but -1 as signed and 120.0 as floating, so the latter two
  // are refused.
  if (!it->is_number_unsigned()) return false;
  out = it->get<std::uint64_t>();
  return true;
}

// Checks types for all fields before the operation is looked at, so a "clear" carrying "ttl":"x"
// is refused although clear has no use for a ttl. Whatever fails here reaches the sender as "not
// json".
std::optional<Msg> read_signal_msg(std::string_view json) {
  const auto value = read_strict(json);
  if (!value || !value->is_object()) return std::nullopt;
  const Json& obj = *value;
  Msg m;
  if (const auto v = obj.find("v"); v != obj.end()) {
    // The version must fit 32 bits: 2 passes here and is later refused as "version", while
    // 4294967296 is refused here.
    if (!v->is_number_unsigned() || v->get<std::uint64_t>() > 0xFFFFFFFFull) return std::nullopt;
    m.v = v->get<std::uint64_t>();
  }
  if (const auto op = obj.find("op"); op != obj.end()) {
    if (!op->is_string()) return std::nullopt;
    m.op = op->get<std::string>();
  }
  // Unlike the optional fields, `cut` may not be null; the same holds for `v` and `op` above.
  if (const auto cut = obj.find("cut"); cut != obj.end()) {
    if (!cut->is_boolean()) return std::nullopt;
    m.cut = cut->get<bool>();
  }
  const bool texts = read_text(obj, "id", m.id) && read_text(obj, "title", m.title) &&
                     read_text(obj, "value", m.value) && read_text(obj, "state", m.state) &&
                     read_text(obj, "link", m.link) && read_text(obj, "detail", m.detail) &&
                     read_text(obj, "allow", m.allow) && read_text(obj, "deny", m.deny) &&
                     read_text(obj, "session", m.session) && read_text(obj, "key", m.key) &&
                     read_unsigned(obj, "ttl", m.ttl) && read_unsigned(obj, "timeout", m.timeout);
  if (!texts) return std::nullopt;
  if (const auto c = obj.find("claude"); c != obj.end() && !c->is_null()) {
    if (!c->is_object()) return std::nullopt;
    ClaudeFields f;
    // Same order as kClaudeKeys; a change to one list without the other would put texts into the
    // wrong fields.
    std::string* members[] = {&f.session, &f.cwd, &f.tool, &f.key, &f.agent, &f.dir};
    for (std::size_t i = 0; i < kClaudeKeys.size(); ++i) {
      const auto it = c->find(std::string(kClaudeKeys[i]));
      // An absent member stays empty, but a null one fails the string test below and refuses the
      // request.
      if (it == c->end()) continue;
      if (!it->is_string()) return std::nullopt;
      *members[i] = it->get<std::string>();
    }
    m.claude = std::move(f);
  }
  if (const auto p = obj.find("paths"); p != obj.end() && !p->is_null()) {
    if (!p->is_array()) return std::nullopt;
    std::vector<std::string> paths;
    for (const auto& e : *p) {
      if (!e.is_string()) return std::nullopt;
      paths.push_back(e.get<std::string>());
    }
    m.paths = std::move(paths);
  }
  // Copied with whatever type it has; its shape matters only to the "dl" operation, where
  // read_dl_event checks it.
  if (const auto dl = obj.find("dl"); dl != obj.end() && !dl->is_null()) m.dl = *dl;
  return m;
}

// A member of a Claude record: clean and unchanged by cleaning.
bool clean_member(const std::string& text, std::size_t max_chars) {
  const auto cleaned = clean_text(text, max_chars, false);
  return cleaned && *cleaned == text;
}

// The key is limited to 64 bytes and is not cleaned, while the other limits go through clean_text.
// An absent agent is empty and passes.
bool check_claude(const ClaudeFields& c) {
  return clean_member(c.session, 200) && clean_member(c.cwd, 400) && clean_member(c.dir, 400) &&
         clean_member(c.tool, 200) && c.key.size() <= 64 && (c.agent.empty() || c.agent == "codex");
}

// The fallback applies only when no label was sent; a label sent as empty text is checked as it
// is.
std::expected<std::string, std::string> button_label(const std::optional<std::string>& label,
                                                     const char* fallback) {
  return clean_text(label ? *label : std::string(fallback), 40, true);
}

// The order of checks decides which refusal is sent when several fields are wrong: a ttl of 0
// together with a missing title gives "bad ttl".
std::expected<SignalRequest::Signal, std::string> read_signal(Msg& m) {
  SignalRequest::Signal s;
  s.state = m.state.value_or("info");
  if (s.state != "info" && s.state != "working" && s.state != "needs-you" && s.state != "done")
    return std::unexpected("bad state");
  if (m.link && !check_link(*m.link)) return std::unexpected("bad link");
  s.link = m.link;
  s.ttl = m.ttl.value_or(3600);
  // The default of 3600 applies only to an absent ttl; an explicit 0 is refused, and 86400 is the
  // largest accepted.
  if (s.ttl == 0 || s.ttl > 86400) return std::unexpected("bad ttl");
  auto id = check_signal_id(m.id);
  if (!id) return std::unexpected(id.error());
  s.id = std::move(*id);
  auto title = clean_text(m.title, 200, true);
  if (!title) return std::unexpected(title.error());
  s.title = std::move(*title);
  auto value = clean_text(m.value, 200, false);
  if (!value) return std::unexpected(value.error());
  s.value = std::move(*value);
  return s;
}

// Timeout and agent fields are checked before id and texts, which fixes the refusal when several
// are wrong. serve_ask relies on the 1 to 600 range here, as it adds the timeout to its clock as
// seconds.
std::expected<SignalRequest::Ask, std::string> read_ask(Msg& m) {
  SignalRequest::Ask a;
  a.timeout = m.timeout.value_or(120);
  if (a.timeout == 0 || a.timeout > 600) return std::unexpected("bad timeout");
  if (m.claude && !check_claude(*m.claude)) return std::unexpected("bad claude fields");
  a.claude = m.claude;
  auto id = check_signal_id(m.id);
  if (!id) return std::unexpected(id.error());
  a.id = std::move(*id);
  auto title = clean_text(m.title, 200, true);
  if (!title) return std::unexpected(title.error());
  a.title = std::move(*title);
  auto detail = clean_detail(m.detail);
  if (!detail) return std::unexpected(detail.error());
  a.detail = std::move(*detail);
  auto allow = button_label(m.allow, "Allow");
  if (!allow) return std::unexpected(allow.error());
  a.allow = std::move(*allow);
  auto deny = button_label(m.deny, "Deny");
  if (!deny) return std::unexpected(deny.error());
  a.deny = std::move(*deny);
  a.cut = m.cut;
  return a;
}

// Expects an operation from the list in parse_signal_request: whatever matches no branch is
// handled as "dl", so a new operation needs both a list entry and a branch here.
std::expected<SignalRequest, std::string> read_op(Msg& m) {
  if (m.op == "signal") {
    auto s = read_signal(m);
    if (!s) return std::unexpected(s.error());
    return SignalRequest{std::move(*s)};
  }
  if (m.op == "clear") {
    auto id = check_signal_id(m.id);
    if (!id) return std::unexpected(id.error());
    return SignalRequest{SignalRequest::Clear{std::move(*id)}};
  }
  if (m.op == "ask") {
    auto a = read_ask(m);
    if (!a) return std::unexpected(a.error());
    return SignalRequest{std::move(*a)};
  }
  if (m.op == "moved") {
    auto session = clean_text(m.session, 200, true);
    if (!session) return std::unexpected(session.error());
    std::optional<std::string> key;
    // An empty or overlong key is dropped, not refused; the request then goes on with the session
    // alone.
    if (m.key && !m.key->empty() && m.key->size() <= 64) key = m.key;
    return SignalRequest{SignalRequest::Moved{std::move(*session), std::move(key)}};
  }
  if (m.op == "shelf") {
    // Absent paths become an empty list, which the count check refuses as "bad paths".
    auto paths = check_shelf_paths(m.paths.value_or(std::vector<std::string>{}));
    if (!paths) return std::unexpected(paths.error());
    return SignalRequest{SignalRequest::Shelf{std::move(*paths)}};
  }
  // "dl"
  if (!m.dl) return std::unexpected("no dl");
  auto event = read_dl_event(*m.dl);
  if (!event) return std::unexpected(event.error());
  return SignalRequest{SignalRequest::Dl{std::move(*event)}};
}

// Unlike read_unsigned, an absent key and a wrong type look the same here, so the caller chooses
// the refusal.
std::optional<std::uint64_t> dl_unsigned(const Json& obj, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

// Anything but a literal true counts as false, including 1 and "true".
bool dl_flag(const Json& obj, const char* key) {
  const auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() && it->get<bool>();
}

// Reduces the sent name to a bare file name and never refuses: a missing or non-text name gives an
// empty one.
std::string dl_name(const Json& dl) {
  const auto it = dl.find("name");
  std::string_view name =
      it != dl.end() && it->is_string() ? it->get_ref<const std::string&>() : std::string_view();
  // Cuts after the last separator of either kind: "a/b\c.txt" becomes "c.txt", and "a/" becomes
  // empty.
  if (const auto cut = name.find_last_of("\\/"); cut != std::string_view::npos) name = name.substr(cut + 1);
  std::u32string kept;
  for (char32_t c : to_utf32(name)) {
    // The limit counts characters kept, not read, so dropped control and invisible characters do
    // not use it up. Working in UTF-32 keeps the cut from splitting a character.
    if (kept.size() >= kMaxDlNameChars) break;
    if (!is_control_char(c) && !is_invisible_char(c)) kept.push_back(c);
  }
  return from_utf32(kept);
}

// The id is judged before the sizes, so an item lacking everything gives "bad id"; `got` and
// `total` must both be present.
std::expected<DlItem, std::string> read_dl_item(const Json& item) {
  if (!item.is_object()) return std::unexpected("bad id");
  DlItem d;
  const auto id = dl_unsigned(item, "id");
  if (!id) return std::unexpected("bad id");
  const auto got = dl_unsigned(item, "got");
  const auto total = dl_unsigned(item, "total");
  if (!got || !total) return std::unexpected("bad item");
  d.id = *id;
  d.got = *got;
  d.total = *total;
  d.paused = dl_flag(item, "paused");
  return d;
}

}  // namespace

std::string encode_frame(std::string_view json) {
  const auto n = static_cast<std::uint32_t>(json.size());
  std::string frame;
  frame.reserve(json.size() + 4);
  // Lowest byte first: 300 (0x012C) becomes 2C 01 00 00.
  for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  frame.append(json);
  return frame;
}

std::expected<SignalRequest, std::string> parse_signal_request(std::string_view frame) {
  // The limit includes the prefix, leaving 32764 bytes for the JSON. The lower bound must come
  // first, as the prefix is read next.
  if (frame.size() < 4 || frame.size() > kMaxFrameBytes) return std::unexpected("size");
  std::uint32_t announced = 0;
  // The cast through unsigned char keeps bytes from 0x80 up from being sign-extended into the
  // higher bits. 2C 01 00 00 gives 44 + 256 = 300.
  for (int i = 0; i < 4; ++i)
    announced |= static_cast<std::uint32_t>(static_cast<unsigned char>(frame[i])) << (8 * i);
  // The match is exact: surplus bytes are refused as well, unlike in read_reply_frame.
  if (announced != frame.size() - 4) return std::unexpected("length");
  auto msg = read_signal_msg(frame.substr(4));
  if (!msg) return std::unexpected("not json");
  if (msg->v != 1) return std::unexpected("version");
  static constexpr std::string_view kOps[] = {"signal", "clear", "ask", "moved", "shelf", "dl"};
  if (std::find(std::begin(kOps), std::end(kOps), msg->op) == std::end(kOps))
    return std::unexpected("unknown op");
  auto request = read_op(*msg);
  if (!request) return request;
  // Comes last because the smaller limit depends on the operation, and so the refusals of read_op
  // take precedence: a 5000-byte signal with a bad ttl gives "bad ttl", a valid one "size". An ask
  // of that length passes.
  if (frame.size() > kMaxSmallFrameBytes && msg->op != "ask") return std::unexpected("size");
  return request;
}

std::optional<Json> read_reply_frame(std::string_view bytes) {
  if (bytes.size() < 4) return std::nullopt;
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i)
    length |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  // Subtracting is sound only after the 4-byte test above, since the size is unsigned.
  if (bytes.size() - 4 < length) return std::nullopt;
  auto parsed =
      parse_json_strict(bytes.substr(4, length), {kMaxSmallFrameBytes, static_cast<std::size_t>(-1)});
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Gives the same list back with order and duplicates kept; a single bad path refuses all of them.
std::expected<std::vector<std::string>, std::string> check_shelf_paths(std::vector<std::string> paths) {
  if (paths.empty() || paths.size() > kMaxShelfPaths) return std::unexpected("bad paths");
  for (const auto& p : paths)
    if (!check_shelf_path(p)) return std::unexpected("bad path");
  return paths;
}

std::expected<DlEvent, std::string> read_dl_event(const Json& dl) {
  const auto ev = dl.is_object() ? dl.find("ev") : dl.end();
  // `ev` stands at the end both for a non-object and for a missing key, so it is dereferenced only
  // after those two tests.
  if (!dl.is_object() || ev == dl.end() || !ev->is_string()) return std::unexpected("bad ev");
  const std::string& kind = ev->get_ref<const std::string&>();
  DlEvent e;
  if (kind == "start") {
    e.kind = DlEvent::Kind::start;
    e.name = dl_name(dl);
    const auto id = dl_unsigned(dl, "id");
    if (!id) return std::unexpected("bad id");
    e.id = *id;
  } else if (kind == "progress") {
    e.kind = DlEvent::Kind::progress;
    const auto items = dl.find("items");
    // Accepts 1 to 40 items; one bad item below refuses the whole event, so no partial list gets
    // out.
    if (items == dl.end() || !items->is_array() || items->empty() || items->size() > kMaxDlItems)
      return std::unexpected("bad items");
    for (const auto& item : *items) {
      auto read = read_dl_item(item);
      if (!read) return std::unexpected(read.error());
      e.items.push_back(*read);
    }
  } else if (kind == "poll") {
    e.kind = DlEvent::Kind::poll;
  } else if (kind == "end") {
    e.kind = DlEvent::Kind::end;
    const bool ok = dl_flag(dl, "ok");
    if (const auto path = dl.find("path"); ok && path != dl.end() && path->is_string()) {
      // The path counts only with a true `ok`, and one that fails the check is left out while the
      // event is still accepted.
      if (check_shelf_path(path->get_ref<const std::string&>())) e.path = path->get<std::string>();
    }
    const auto id = dl_unsigned(dl, "id");
    if (!id) return std::unexpected("bad id");
    e.id = *id;
    // `ok` wins over `failed`: both true gives failed false. With neither sent, the event is
    // neither ok nor failed.
    e.failed = !ok && dl_flag(dl, "failed");
  } else {
    return std::unexpected("bad ev");
  }
  return e;
}

}  // namespace velmoth
