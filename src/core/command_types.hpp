// The shapes that travel between the web-view shell and the command dispatcher: a request
// (calling window, name, JSON arguments or raw bytes, reply callback), its reply, and what a
// command body receives and returns. The command table itself is generated from
// src/core/commands.table into core/commands_gen.hpp.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.hpp"

namespace velmoth {

using Bytes = std::vector<std::uint8_t>;

// A rejected call: the page's promise is rejected with this text (as a JSON string).
struct CommandError {
  std::string text;
  bool operator==(const CommandError&) const = default;
};

// What the page receives: a JSON value, raw bytes (an ArrayBuffer), or an error text.
using Reply = std::variant<Json, Bytes, CommandError>;

// Settles the page's pending call. Called exactly once per request, from whatever thread
// finished the command (the main thread for synchronous commands, a run-time worker otherwise).
using ReplyFn = std::function<void(Reply)>;

// One command request as the shell delivers it.
struct Invoke {
  std::string label;                 // label of the calling window ("bar", "top-2", "settings", ...)
  bool from_window = true;           // false when the calling web view is not one of our windows
  std::string cmd;                   // command name, compared byte for byte
  Json args;                         // the argument object (ignored when body is set)
  std::optional<Bytes> body;         // raw request bytes instead of an argument object
  ReplyFn respond;
};

// The success of a command body: JSON (null for "nothing") or raw bytes.
using Answer = std::variant<Json, Bytes>;
// A command body's result; the error is the text the page sees.
using Outcome = std::expected<Answer, std::string>;

// Answers one request exactly once; further answers are ignored.
class ReplyHandle {
 public:
  ReplyHandle() = default;
  explicit ReplyHandle(ReplyFn r) : respond_(std::move(r)) {}
  ReplyHandle(ReplyHandle&& o) noexcept : respond_(std::exchange(o.respond_, nullptr)) {}
  ReplyHandle& operator=(ReplyHandle&& o) noexcept {
    respond_ = std::exchange(o.respond_, nullptr);
    return *this;
  }

  void answer(Reply r) {
    if (auto f = std::exchange(respond_, nullptr)) f(std::move(r));
  }
  void answer_null() { answer(Json(nullptr)); }
  void answer_json(Json v) { answer(std::move(v)); }
  void answer_bool(bool v) { answer(Json(v)); }
  void answer_bytes(Bytes b) { answer(std::move(b)); }
  void answer_error(std::string text) { answer(CommandError{std::move(text)}); }
  // A JSON string, or null when there is no text.
  void reply_optional_text(const std::optional<std::string>& text) {
    answer(text ? Json(*text) : Json(nullptr));
  }
  void answer_outcome(Outcome o) {
    if (!o) return answer_error(std::move(o.error()));
    std::visit([this](auto&& v) { answer(std::move(v)); }, std::move(*o));
  }
  bool pending() const { return static_cast<bool>(respond_); }

 private:
  ReplyFn respond_;
};

// What a command body sees of its request.
class Call {
 public:
  explicit Call(Invoke&& req) : req_(std::move(req)), reply_(std::move(req_.respond)) {}

  std::string_view name() const { return req_.cmd; }
  const std::string& label() const { return req_.label; }
  bool from_window() const { return req_.from_window; }
  const Json& args() const { return req_.args; }
  const std::optional<Bytes>& body() const { return req_.body; }
  std::optional<Bytes>& body() { return req_.body; }

  // For a body that answers later (after a job on another thread): takes the reply over. The
  // dispatcher then ignores the body's returned outcome.
  ReplyHandle take_reply() { return std::move(reply_); }
  ReplyHandle& reply() { return reply_; }

 private:
  Invoke req_;
  ReplyHandle reply_;
};

// The label of the window that holds the calling web view.
std::expected<std::string, std::string> calling_window(const Call& call);

enum class CommandKind : std::uint8_t {
  sync,             // runs on the main thread inside the dispatcher call
  async,            // detached task on the async run time
  dispatcher,       // handled by the dispatcher on the main thread
  dispatcher_async  // handled by the dispatcher, which starts a detached task
};

inline bool runs_as_task(CommandKind k) {
  return k == CommandKind::async || k == CommandKind::dispatcher_async;
}

enum class ArgKind : std::uint8_t {
  string, boolean, i64, u8, u16, u32, u64, f64, f32, json,
  strings,       // array of strings
  bytes,         // array of numbers 0..255
  channel,       // a streaming reply channel, sent as its text form
  hwnds,         // array of window handles (signed 64-bit)
  pairs,         // array of [integer, integer]
  rects,         // array of [x, y, w, h] numbers
  menu_items,    // array of menu item objects, decoded by the owner
  rule,          // object {agent, cwd, tool, subject} of strings
  array,         // any JSON array
  status_items,  // array of {service: string, note: string, ok: bool}
};

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
  bool optional;
};

struct CommandSpec {
  std::string_view name;
  CommandKind kind;
  std::string_view owner;  // source folder of the module that serves it
  std::span<const ArgSpec> args;
  bool raw_reply;  // answers raw bytes on success
  bool raw_body;   // takes raw bytes instead of an argument object
  bool window;     // acts on its calling window
};

// Decoded forms of the structured argument kinds.
struct RuleArg {
  std::string agent, cwd, tool, subject;
};
struct StatusItemArg {
  std::string service, note;
  bool ok = false;
};

}  // namespace velmoth
