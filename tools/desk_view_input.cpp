// The live view's input (desk_view_input.hpp): each kind of the page's input with the members
// it carries, checked as the endpoint checks them, and the desk's answer for the page.
#include "desk_view_input.hpp"

#include <array>
#include <chrono>
#include <utility>
#include <vector>

#include "platform/standin/desk/remote_control.hpp"

namespace velmoth::desk_view {
namespace {

using Fail = std::unexpected<std::string>;

// Turns one JSON input from the page into a request for the desk, and the desk's reply into an
// HTTP status and body. forward_input has endpoint_request find the kind in the table of kinds()
// and pass each listed member through member_value, which picks the check by its Member type. The
// first check that fails comes back as a std::unexpected sentence and becomes a 400 before the
// desk is contacted. The constant table is the only shared state, so calls need no order among
// themselves.
enum class Member { coordinate, button, flag, delta, name, text };

// Members are checked in the order listed, so when several are wrong the first one is reported.
struct Kind {
  const char* kind;
  const char* action;
  std::vector<std::pair<const char*, Member>> members;
};

// Built on the first call and only read afterwards, so concurrent requests can share it. The array
// size must match the rows: a missing row would leave null strings for endpoint_request to compare
// with.
const std::array<Kind, 6>& kinds() {
  static const std::array<Kind, 6> all = {{
      {"move", "input_move", {{"x", Member::coordinate}, {"y", Member::coordinate}}},
      {"button",
       "input_button",
       {{"x", Member::coordinate},
        {"y", Member::coordinate},
        {"button", Member::button},
        {"down", Member::flag}}},
      {"click",
       "input_click",
       {{"x", Member::coordinate},
        {"y", Member::coordinate},
        {"button", Member::button},
        {"double", Member::flag}}},
      {"wheel",
       "input_wheel",
       {{"x", Member::coordinate}, {"y", Member::coordinate}, {"delta", Member::delta}}},
      {"key",
       "input_key",
       {{"name", Member::name},
        {"ctrl", Member::flag},
        {"alt", Member::flag},
        {"shift", Member::flag},
        {"win", Member::flag}}},
      {"type", "input_type", {{"text", Member::text}}},
  }};
  return all;
}

// The limit is inclusive on both sides: with 12,000, -12000 passes and 12001 is refused. A number
// written 3.0 parses as floating point and is refused too.
std::expected<Json, std::string> whole_within(const Json* v, const char* name, long long limit) {
  if (v == nullptr) return Fail(std::string(name) + " is missing");
  if (!v->is_number_integer()) return Fail(std::string(name) + " is not a whole number");
  const long long n = v->get<long long>();
  if (n < -limit || n > limit) return Fail(std::string(name) + " is out of range");
  return Json(n);
}

// The limit counts bytes, so 2,000 letters of two UTF-8 bytes each just fit in 4,000.
std::expected<Json, std::string> text_within(const Json* v, const char* name, std::size_t longest) {
  if (v == nullptr) return Fail(std::string(name) + " is missing");
  if (!v->is_string()) return Fail(std::string(name) + " is not text");
  const auto& s = v->get_ref<const std::string&>();
  if (s.empty()) return Fail(std::string(name) + " is empty");
  if (s.size() > longest) return Fail(std::string(name) + " is longer than " + std::to_string(longest));
  return Json(s);
}

// An absent member becomes a null pointer, so each type decides between a refusal and a default.
// An explicit JSON null is present and fails the type check instead.
std::expected<Json, std::string> member_value(const Json& input, const char* name, Member type) {
  auto it = input.find(name);
  const Json* v = it == input.end() ? nullptr : &*it;
  switch (type) {
    case Member::coordinate: return whole_within(v, name, 1'000'000);
    case Member::delta: return whole_within(v, name, 12'000);
    case Member::name: return text_within(v, name, 32);
    case Member::text: return text_within(v, name, 4'000);
    case Member::flag:
      if (v == nullptr) return Json(false);
      if (!v->is_boolean()) return Fail(std::string(name) + " is not true or false");
      return *v;
    case Member::button: {
      if (v == nullptr) return Json("left");
      if (!v->is_string() || (*v != "left" && *v != "right" && *v != "middle"))
        return Fail(std::string(name) + " is not left, right or middle");
      return *v;
    }
  }
  return Fail(std::string(name) + " is not known");
}

Json refusal(const std::string& why) { return Json{{"ok", false}, {"error", why}}; }

}  // namespace

std::expected<Json, std::string> endpoint_request(const Json& input) {
  if (!input.is_object()) return Fail("the input is not a JSON object");
  auto kind = input.find("kind");
  if (kind == input.end() || !kind->is_string()) return Fail("kind is missing");
  for (const Kind& k : kinds()) {
    if (*kind != k.kind) continue;
    Json request{{"action", k.action}};
    for (const auto& [name, type] : k.members) {
      auto value = member_value(input, name, type);
      if (!value) return Fail(value.error());
      request[name] = std::move(*value);
    }
    // For example, name "c" with ctrl true becomes key "c" with modifiers ["ctrl"]; the flags that
    // are false leave no trace.
    if (request["action"] == "input_key") {
      // The endpoint takes the key as `key` and the held modifiers as a list.
      Json key{{"action", "input_key"}, {"key", request["name"]}, {"modifiers", Json::array()}};
      for (const char* m : {"ctrl", "alt", "shift", "win"})
        if (request[m] == true) key["modifiers"].push_back(m);
      return key;
    }
    return request;
  }
  return Fail("kind " + kind->get<std::string>() + " is not move, button, click, wheel, key or type");
}

Forwarded forward_input(const std::string& socket, const Json& input) {
  auto request = endpoint_request(input);
  if (!request) return Forwarded{400, refusal(request.error())};
  auto answer = platform::desk::ask_remote_control(socket, *request, std::chrono::seconds(10));
  if (!answer) return Forwarded{502, refusal("the desk did not answer: " + answer.error().message)};
  // A reply without ok counts as a refusal.
  if (answer->value("ok", false)) return Forwarded{200, std::move(*answer)};
  const Json error = answer->value("error", Json("the desk refused"));
  std::string why = error.is_string() ? error.get<std::string>() : error.dump();
  const std::string action = (*request)["action"].get<std::string>();
  // This matches the endpoint's sentence word for word; if that wording changes, the page shows
  // the raw sentence instead.
  if (why == "action " + action + " is not known")
    why = "the running program's desk takes no input yet (it does not know " + action + ")";
  return Forwarded{502, refusal(why)};
}

}  // namespace velmoth::desk_view
