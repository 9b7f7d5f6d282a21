// The Google account of the calendar: the sign-in (OAuth 2.0 authorization code with PKCE S256
// and a loopback redirect), the sign-out and the commands gcal_state, gcal_sign_in and
// gcal_sign_out. Nothing read from the browser or from Google changes the Google state or the
// saved keys before a sign-in has succeeded; tokens are never logged.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "core/commands_gen.hpp"
#include "day/gcal_google.hpp"

namespace velmoth::day {

// What one sign-in works with; the commands give the built-in client and Google's addresses.
struct GcalSignInSetup {
  std::optional<GoogleClient> client;
  GcalEndpoints endpoints;
  std::chrono::milliseconds timeout{180'000};  // how long the browser has to come back
  // Shows the authorization address in the user's browser (shell_open); its failure is ignored.
  std::function<void(const std::string& address)> open;
};

struct GcalSignInResult {
  std::string refresh;
  std::string email;  // "" when the calendar list names no primary calendar
};

// The flow: "not available in this build" without a client; the PKCE pair and the state; the
// loopback listener; the authorization address (client_id, redirect_uri, response_type, scope,
// access_type, prompt, code_challenge, code_challenge_method, state) opened; the wait; the code
// exchange; the calendar list read with the fresh tokens. The failure's text for the user
// otherwise. Blocks the calling thread (up to the time-out, plus 5 s, plus the requests).
std::expected<GcalSignInResult, std::string> run_gcal_sign_in_flow(const GcalSignInSetup& setup);

// gcal_sign_in: refuses while another runs ("Sign-in is already open in your browser."), else
// runs the flow, stores {"refresh","email"} as the saved key "gcal" (switching it on), marks
// the account connected (not yet loaded) and wakes the calendar. The address, or the text.
std::expected<std::string, std::string> gcal_sign_in(const GcalSignInSetup& setup);

// gcal_sign_out: the stored refresh token revoked at `endpoints.revoke` (outcome ignored), "gcal"
// switched off under connections_lock (its key removed), the Google state reset and the
// calendar woken. The switch's error text stops it before the reset.
std::optional<std::string> gcal_sign_out(const GcalEndpoints& endpoints);

// gcal_state's answer: {"available","email","error"}.
Json gcal_state_answer(bool available);

void install_gcal_commands(CommandHandlers& h);

}  // namespace velmoth::day
