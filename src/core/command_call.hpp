// One page call, defined once for the web-view shell, the dispatcher and the tests: the
// request (calling window, command name, and its body: the argument object or raw bytes), the
// reply handle that answers it exactly once, and what a command body sees of both.
//
//   Invoke call{CommandRequest{"bar", true, "status_list", Json::object()}, ReplyHandle(fn)};
//   dispatcher.handle_invoke(std::move(call));   // fn runs once, with a Json, Bytes or error
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.hpp"

namespace velmoth {

struct CoreServices;

using Bytes = std::vector<std::uint8_t>;

// What a call carries: the argument object the page sent (any JSON value; commands read their
// keys from an object), or raw bytes (the bridge's `bytes` form, taken by rec_chunk).
using CallBody = std::variant<Json, Bytes>;

// One command request as the shell delivers it.
struct CommandRequest {
  std::string label;        // the calling window ("bar", "top-2", "settings", ...)
  bool from_window = true;  // false when the calling web view is not one of our windows
  std::string cmd;          // command name, compared byte for byte
  CallBody body = Json::object();
  std::size_t text_bytes = 0;  // the size of the call as the page sent it (0: not from a page)
};

// A rejected call: the page's promise is rejected with this text (as a JSON string).
struct CommandError {
  std::string text;
  bool operator==(const CommandError&) const = default;
};

// What the page receives: a JSON value, raw bytes (an ArrayBuffer), or an error text.
using Reply = std::variant<Json, Bytes, CommandError>;

// Settles the page's pending call; called at most once, from whatever thread answered.
using ReplyFn = std::function<void(Reply)>;

// The success of a command body: JSON (null for "nothing") or raw bytes.
using Answer = std::variant<Json, Bytes>;
// A command body's result; the error is the text the page sees.
using Outcome = std::expected<Answer, std::string>;

// The answer of a call that was dropped before anyone answered it.
inline constexpr std::string_view kUnansweredText = "the call ended without an answer";

// Answers one call exactly once. Move-only: whoever holds it answers, from any thread; answers
// after the first are ignored. A handle destroyed (or assigned over) while still pending
// answers CommandError{kUnansweredText}, so a page's promise settles whatever path lost the
// call (a body that forgot to answer, a task that never ran, a shell that went away).
class ReplyHandle {
 public:
  ReplyHandle() = default;
  explicit ReplyHandle(ReplyFn respond) : respond_(std::move(respond)) {}
  ReplyHandle(ReplyHandle&& other) noexcept;
  ReplyHandle& operator=(ReplyHandle&& other) noexcept;
  ReplyHandle(const ReplyHandle&) = delete;
  ReplyHandle& operator=(const ReplyHandle&) = delete;
  ~ReplyHandle();

  void answer(Reply r);
  void answer_null() { answer(Json(nullptr)); }
  void answer_json(Json v) { answer(std::move(v)); }
  void answer_bool(bool v) { answer(Json(v)); }
  void answer_bytes(Bytes b) { answer(std::move(b)); }
  void answer_error(std::string text) { answer(CommandError{std::move(text)}); }
  // A JSON string, or null when there is no text.
  void reply_optional_text(const std::optional<std::string>& text) {
    answer(text ? Json(*text) : Json(nullptr));
  }
  void answer_outcome(Outcome o);
  bool pending() const { return static_cast<bool>(respond_); }

 private:
  ReplyFn respond_;
};

// A call on its way to the command that serves it: what was asked, and its answer.
struct Invoke {
  CommandRequest request;
  ReplyHandle reply;
};

// What a command body sees of its call: the request, the reply, and the core services of the
// application that received it.
class Call {
 public:
  Call(Invoke&& invoke, CoreServices& services)
      : req_(std::move(invoke.request)), reply_(std::move(invoke.reply)), services_(services) {}

  std::string_view name() const { return req_.cmd; }
  const std::string& label() const { return req_.label; }
  bool from_window() const { return req_.from_window; }
  std::size_t text_bytes() const { return req_.text_bytes; }
  // The argument object; null when the call carries raw bytes.
  const Json& args() const;
  // Moves the argument `key` out of the argument object (null is left in its place), so that a
  // large value is never copied; null when there is no such argument.
  Json take_arg(std::string_view key);
  // The raw bytes; nothing when the call carries an argument object.
  const Bytes* body() const { return std::get_if<Bytes>(&req_.body); }
  Bytes* body() { return std::get_if<Bytes>(&req_.body); }
  CoreServices& services() const { return services_; }

  // For a body that answers later (after a job on another thread): takes the reply over. The
  // dispatcher then ignores the body's returned outcome.
  ReplyHandle take_reply() { return std::move(reply_); }
  ReplyHandle& reply() { return reply_; }

 private:
  CommandRequest req_;
  ReplyHandle reply_;
  CoreServices& services_;
};

// The label of the window that holds the calling web view.
std::expected<std::string, std::string> calling_window(const Call& call);

}  // namespace velmoth
