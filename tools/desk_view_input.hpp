// The live view's input: what the view's page posts for the person's pointer, wheel and keys,
// turned into the desk's input actions on its control endpoint (platform/standin/desk/
// remote_control.hpp), and the desk's answer turned back into what the page is told.
//
// The page posts one JSON object per event, in order:
//   {"kind": "move", "x", "y"}                          -> input_move {x, y}
//   {"kind": "button", "x", "y", "button", "down"}      -> input_button {x, y, button, down}
//   {"kind": "click", "x", "y", "button", "double"}     -> input_click {x, y, button, double}
//   {"kind": "wheel", "x", "y", "delta"}                -> input_wheel {x, y, delta}
//   {"kind": "key", "name", "ctrl", "alt", "shift", "win"} -> input_key {...}
//   {"kind": "type", "text"}                            -> input_type {text}
// x and y are screen pixels (whole numbers within a million); button is "left" (default),
// "right" or "middle"; delta a whole number of wheel units (120 a notch, positive away from the
// person) within +-12,000; name a key name of 1 to 32 characters; text 1 to 4,000 characters.
// The flags are true or false, false when absent. Members the desk does not take are dropped.
#pragma once

#include <expected>
#include <string>

#include "base/json.hpp"

namespace velmoth::desk_view {

// The endpoint request for one input of the page, or why the input is refused (the desk is
// not asked then).
std::expected<Json, std::string> endpoint_request(const Json& input);

// What the page is told about one input.
struct Forwarded {
  int status = 200;  // 200 the desk took it, 400 a bad input, 502 the desk refused or is gone
  Json answer;       // the desk's answer ({"ok": true, ...}: which window took it), or
                     // {"ok": false, "error"} with a sentence for the person
};

// Checks `input`, asks the desk at `socket`, and answers what the page is told. A desk that
// does not know the input actions (a program built before them) is a clear refusal, not a
// failure of the view.
Forwarded forward_input(const std::string& socket, const Json& input);

}  // namespace velmoth::desk_view
