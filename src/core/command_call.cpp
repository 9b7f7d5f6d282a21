/*
 * Settles a call's reply once by emptying respond_ before running it, so a later answer or the
 * destructor finds nothing to call, and gives command bodies their arguments.
 */
#include "core/command_call.hpp"

namespace velmoth {

// Uses exchange because a moved-from std::function may still hold a target, and the source's
// destructor would then answer too.
ReplyHandle::ReplyHandle(ReplyHandle&& other) noexcept : respond_(std::exchange(other.respond_, nullptr)) {}

ReplyHandle& ReplyHandle::operator=(ReplyHandle&& other) noexcept {
  // The handle given up answers as if dropped.
  ReplyHandle old(std::move(*this));
  respond_ = std::exchange(other.respond_, nullptr);
  return *this;
}

ReplyHandle::~ReplyHandle() {
  if (respond_) answer_error(std::string(kUnansweredText));
}

void ReplyHandle::answer(Reply r) {
  if (auto f = std::exchange(respond_, nullptr)) f(std::move(r));
}

void ReplyHandle::answer_outcome(Outcome o) {
  if (!o) return answer_error(std::move(o.error()));
  std::visit([this](auto&& v) { answer(std::move(v)); }, std::move(*o));
}

const Json& Call::args() const {
  // Static, so the returned reference outlives this function.
  static const Json kNone;
  if (const auto* args = std::get_if<Json>(&req_.body)) return *args;
  return kNone;
}

Json Call::take_arg(std::string_view key) {
  auto* args = std::get_if<Json>(&req_.body);
  if (!args || !args->is_object()) return Json();
  const auto it = args->find(key);
  // Moving leaves null under the key, so a second take yields null.
  return it == args->end() ? Json() : std::move(*it);
}

std::expected<std::string, std::string> calling_window(const Call& call) {
  if (!call.from_window() || call.label().empty())
    return std::unexpected(std::string("current webview is not a WebviewWindow"));
  return call.label();
}

}  // namespace velmoth
