// Test and desk controls of the stand-in's HTTP client (platform/http_client.hpp), kept in the
// machine folder so that every process of the machine sees them:
//   http-routes        lines "HOST PORT": HOST is reached on 127.0.0.1:PORT, whatever its port
//   http-trust.pem     the certificates the client trusts (the machine's certificate store)
//   http-local-only    present: an unmapped host has no connection, and only http-trust.pem
//                      is trusted
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmoth::platform::standin {

// Sends HOST (any port) to 127.0.0.1:port; a later route for the same host replaces it.
void route_host(std::string_view host, std::uint16_t port);
// Adds PEM certificates to the machine's store.
void trust_certificates(std::string_view pem);
void set_http_local_only(bool on);

}  // namespace velmoth::platform::standin
