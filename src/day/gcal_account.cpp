/*
 * Signs a Google account in and out for the calendar, and exposes both, with a state query, as
 * commands. A sign-in stays on one blocking thread: the PKCE values and the loopback listener are
 * made first, then the browser is sent to Google, the code it brings back is exchanged for tokens,
 * and the calendar list gives the account's address. The refresh token is saved before the shared
 * Google state is touched, so a failed sign-in leaves that state as it was. A process-wide flag
 * admits one sign-in at a time. Sign-out revokes, switches off and only then resets the state.
 */
#include "day/gcal_account.hpp"

#include <sodium.h>

#include <atomic>
#include <mutex>

#include "core/runtime.hpp"
#include "day/cal_feed.hpp"
#include "day/gcal_loopback.hpp"
#include "platform/shell.hpp"
#include "services/ai_settings.hpp"
#include "services/connections.hpp"
#include "services/saved_keys.hpp"

namespace velmoth::day {

namespace {

constexpr std::string_view kNotAvailable = "not available in this build";
constexpr std::string_view kAlreadyOpen = "Sign-in is already open in your browser.";
constexpr std::string_view kCouldNotConnect = "Could not connect. Sign in again.";
constexpr std::string_view kNoLastingSignIn = "Google gave no lasting sign-in. Try again.";
constexpr std::size_t kMaxListBytes = 4u << 20;

// One flag for the whole process, made on first use. gcal_sign_in is its only user: it sets the
// flag before the flow and clears it after.
std::atomic<bool>& sign_in_open() {
  static std::atomic<bool> open{false};
  return open;
}

// The endpoint with the query appended; the URL error's text when it is no http(s) address.
std::expected<std::string, std::string> with_query(const std::string& endpoint, const std::string& query) {
  // Gives the length of the scheme prefix, 8 or 7, which is also where the host begins; 0 stands
  // for neither scheme.
  const std::size_t scheme = endpoint.starts_with("https://") ? 8 : endpoint.starts_with("http://") ? 7 : 0;
  if (scheme == 0) return std::unexpected(std::string("relative URL without a base"));
  const std::string_view authority =
      std::string_view(endpoint).substr(scheme, endpoint.find_first_of("/?#", scheme) - scheme);
  if (authority.empty()) return std::unexpected(std::string("empty host"));
  for (const char c : endpoint)
    if (static_cast<unsigned char>(c) <= 0x20) return std::unexpected(std::string("invalid URL character"));
  // A fragment is cut off because parameters placed behind "#" would not be sent to the server. An
  // address that already has a query is continued with "&".
  const std::string base = endpoint.substr(0, endpoint.find('#'));
  return base + (base.find('?') == std::string::npos ? "?" : "&") + query;
}

void wipe(std::string& s) { sodium_memzero(s.data(), s.size()); }

}  // namespace

std::expected<GcalSignInResult, std::string> run_gcal_sign_in_flow(const GcalSignInSetup& setup) {
  if (!setup.client) return std::unexpected(std::string(kNotAvailable));
  const GoogleClient& client = *setup.client;
  auto verifier = pkce_verifier(32);
  if (!verifier) return std::unexpected(verifier.error());
  auto state = pkce_verifier(16);
  if (!state) return std::unexpected(state.error());
  // The listener must exist before the address is built: the system picks its port, and that port
  // is part of the redirect address.
  auto listener = bind_loopback();
  if (!listener) return std::unexpected(listener.error());
  const auto port = loopback_port(**listener);
  if (!port) return std::unexpected(port.error());
  const std::string redirect = "http://127.0.0.1:" + std::to_string(*port);
  const std::string challenge = pkce_challenge(*verifier);
  // "offline" with "consent" is what makes Google hand out a refresh token, also to an account
  // that has agreed before. Only the challenge goes through the browser; the verifier stays here
  // until the exchange.
  const auto address = with_query(setup.endpoints.auth, form_encode({{"client_id", client.id},
                                                                     {"redirect_uri", redirect},
                                                                     {"response_type", "code"},
                                                                     {"scope", std::string(kGcalScope)},
                                                                     {"access_type", "offline"},
                                                                     {"prompt", "consent"},
                                                                     {"code_challenge", challenge},
                                                                     {"code_challenge_method", "S256"},
                                                                     {"state", *state}}));
  if (!address) return std::unexpected(address.error());
  if (setup.open) setup.open(*address);

  // Takes over the listener and blocks until the browser is back or the time is up. A redirect
  // that does not carry this state value ends the flow here.
  auto code = gcal_loopback_server(std::move(*listener), *state, setup.timeout);
  if (!code) return std::unexpected(code.error());
  // The redirect address must be the same text as in the authorization address, and the verifier
  // must be the one the challenge was made from, or Google refuses the code.
  auto tokens = exchange_auth_code(setup.endpoints.token, {{"grant_type", "authorization_code"},
                                                           {"code", *code},
                                                           {"redirect_uri", redirect},
                                                           {"client_id", client.id},
                                                           {"client_secret", client.secret},
                                                           {"code_verifier", *verifier}});
  // Both are overwritten before the outcome is looked at, so a failed exchange clears them too.
  wipe(*code);
  wipe(*verifier);
  if (!tokens) return std::unexpected(std::string(kCouldNotConnect));
  if (!tokens->refresh) return std::unexpected(std::string(kNoLastingSignIn));

  const std::string& base = setup.endpoints.api;
  // The list's path is appended to this base as plain text; behind a "?" or "#" it would no longer
  // be part of the path.
  if (base.find_first_of("?#") != std::string::npos || !base.starts_with("http"))
    return std::unexpected(std::string(kCouldNotConnect));
  const std::string list_url = (base.ends_with('/') ? base : base + "/") + "users/me/calendarList";
  auto list = authorized_get(list_url, *tokens, setup.endpoints, client, kMaxListBytes);
  if (!list) return std::unexpected(std::string(kCouldNotConnect));
  // authorized_get works on the tokens in place and can remove the refresh token, so its presence
  // is tested again before the dereference below.
  if (!tokens->refresh) return std::unexpected(std::string(kCouldNotConnect));
  return GcalSignInResult{*tokens->refresh, primary_calendar_id(*list)};
}

std::expected<std::string, std::string> gcal_sign_in(const GcalSignInSetup& setup) {
  // exchange sets the flag and returns its former value in one step, so of two simultaneous
  // callers just one sees false and goes on.
  if (sign_in_open().exchange(true)) return std::unexpected(std::string(kAlreadyOpen));
  auto flow = run_gcal_sign_in_flow(setup);
  sign_in_open().store(false);
  if (!flow) return std::unexpected(flow.error());
  std::string credential = gcal_credential_text(flow->refresh, flow->email);
  // Saving comes before the state change: if it fails, the calendar is not marked as connected to
  // an account whose credential was not stored. The wipes stand before the check so that they run
  // on both outcomes.
  auto saved = save_service_key("gcal", credential);
  wipe(credential);
  wipe(flow->refresh);
  if (!saved) return std::unexpected(saved.error());
  {
    auto access = lock_gcal_state();
    access.state.email = flow->email;
    access.state.error.reset();
    access.state.loaded = false;
    access.state.connected = GcalConnected::Yes;
  }
  wake_calendar();
  return flow->email;
}

std::optional<std::string> gcal_sign_out(const GcalEndpoints& endpoints) {
  // Has to come before the switch-off, which removes the stored key and with it the token to
  // revoke. Without a stored credential the remaining steps still run.
  if (auto credential = load_gcal_credential()) {
    auto request = google_http_client(endpoints.revoke);
    request.post = true;
    request.body = form_encode({{"token", credential->refresh}});
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    (void)platform::http_send(request);
    wipe(request.body);
    wipe(credential->refresh);
  }
  {
    std::lock_guard lock(connections_lock());
    if (auto off = set_connection(connections_json_path(), secrets_bin_path(), "gcal", false); !off)
      return off.error();
  }
  {
    auto access = lock_gcal_state();
    access.state.events.clear();
    access.state.error.reset();
    access.state.email.reset();
    access.state.loaded = false;
    access.state.connected = GcalConnected::No;
  }
  wake_calendar();
  return std::nullopt;
}

Json gcal_state_answer(bool available) {
  std::optional<std::string> email;
  std::optional<std::string> error;
  {
    // Copies the two texts out inside the block, so that the JSON is built after the access has
    // ended.
    auto access = lock_gcal_state();
    email = access.state.email;
    error = access.state.error;
  }
  return json_object_of({{"available", available},
                         {"email", email ? Json(*email) : Json(nullptr)},
                         {"error", error ? Json(*error) : Json(nullptr)}});
}

void install_gcal_commands(CommandHandlers& h) {
  h.gcal_state = [](Call&, GcalStateArgs&) -> Outcome {
    return Answer(gcal_state_answer(built_in_google_client().has_value()));
  };
  h.gcal_sign_in = [](Call& call, GcalSignInArgs&) -> Outcome {
    GcalSignInSetup setup;
    setup.client = built_in_google_client();
    setup.endpoints = gcal_endpoints();
    if (!setup.client) {
      // Nothing to wait for: answered at once, as the flow's first step would.
      auto answer = gcal_sign_in(setup);
      if (!answer) return std::unexpected(answer.error());
      return Answer(Json(*answer));
    }
    setup.open = [](const std::string& address) { (void)platform::shell_open(address); };
    // The sign-in can block for minutes, so it runs on its own thread, which takes the reply
    // handle along and answers through it when the flow ends.
    spawn_blocking([reply = std::make_shared<ReplyHandle>(call.take_reply()), setup = std::move(setup)] {
      auto answer = gcal_sign_in(setup);
      if (answer)
        reply->answer_json(Json(*answer));
      else
        reply->answer_error(answer.error());
    });
    return Answer(Json(nullptr));
  };
  h.gcal_sign_out = [](Call& call, GcalSignOutArgs&) -> Outcome {
    spawn_blocking([reply = std::make_shared<ReplyHandle>(call.take_reply())] {
      if (auto error = gcal_sign_out(gcal_endpoints()))
        reply->answer_error(*error);
      else
        reply->answer_null();
    });
    return Answer(Json(nullptr));
  };
}

}  // namespace velmoth::day
