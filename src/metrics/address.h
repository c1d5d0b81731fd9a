// The address of the metrics endpoint: "[ADDR:]PORT" as given to --listen,
// and the listening socket made from it.
#pragma once

#include <string>
#include <string_view>

namespace pelk {

// A numeric address and a port. Without an address the endpoint listens on
// the loopback address only: every interface needs 0.0.0.0 or [::] said.
struct listen_address {
    std::string host = "127.0.0.1";   // an IPv4 or IPv6 address, without brackets
    int port = 0;                     // 1 to 65535
    std::string problem;              // why the text is not an address; empty when it is
};

// Splits "PORT", "ADDR:PORT" or "[ADDR6]:PORT". The address itself is
// checked when the socket is made (numeric only: no name is looked up).
listen_address parse_listen_address(std::string_view text);

// The address as it is written back: "127.0.0.1:9100", "[::1]:9100".
std::string address_text(const listen_address &a);

// A socket bound to the address and listening, close-on-exec and without
// blocking; -1 with the reason in why (an address in use, not an address:
// then not_numeric is set, when given).
int listen_socket(const listen_address &a, std::string &why, bool *not_numeric = nullptr);

} // namespace pelk
