/*
 * Turns the text of a listen option into a host and port, and those into a listening socket.
 * Parsing checks only the shape and the port, and reports through the problem field; whether the
 * host is a numeric address comes out when getaddrinfo sees it. A caller therefore looks at
 * problem first and makes the socket after that.
 */
#include "metrics/address.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelk {

namespace {

// A port: decimal digits only, 1 to 65535; 0 when the text is not one.
int port_of(std::string_view text)
{
    // Five digits at most keep the sum below 100000, far from overflow. Leading zeros pass: "0080"
    // is 80.
    if (text.empty() || text.size() > 5)
        return 0;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        port = port * 10 + (c - '0');
    }
    return port <= 65535 ? port : 0;
}

} // namespace

listen_address parse_listen_address(std::string_view text)
{
    listen_address a;
    // Without a colon the whole text is the port and the host keeps its default.
    std::string_view port = text;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            a.problem = "an IPv6 address in brackets is followed by :PORT";
            return a;
        }
        // For "[::1]:9100" the closing bracket is at 4, so the host is the three characters from 1
        // and the port starts at 6.
        a.host = std::string(text.substr(1, close - 1));
        port = text.substr(close + 2);
    } else if (size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        // A first colon that is not also the last means several, as in "::1:9100", where the port
        // can't be told from the address.
        if (text.find(':') != colon) {
            a.problem = "an IPv6 address goes in brackets, as in [::1]:PORT";
            return a;
        }
        a.host = std::string(text.substr(0, colon));
        port = text.substr(colon + 1);
    }
    if (a.host.empty()) {
        a.problem = "the address before the port is empty";
        return a;
    }
    // Catches what the split lets through, such as "[[::1]:80", whose host would be "[::1".
    if (a.host.find_first_of("[]") != std::string::npos) {
        a.problem = "a bracket belongs only around an IPv6 address";
        return a;
    }
    a.port = port_of(port);
    if (a.port == 0)
        a.problem = "the port is a number from 1 to 65535";
    return a;
}

std::string address_text(const listen_address &a)
{
    bool v6 = a.host.find(':') != std::string::npos;
    return (v6 ? "[" + a.host + "]" : a.host) + ":" + std::to_string(a.port);
}

int listen_socket(const listen_address &a, std::string &why, bool *not_numeric)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo *found = nullptr;
    std::string port = std::to_string(a.port);
    if (getaddrinfo(a.host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
        why = "\"" + a.host + "\" is not a numeric IPv4 or IPv6 address";
        if (not_numeric)
            *not_numeric = true;
        return -1;
    }
    // Close-on-exec and non-blocking are set in the same call, so there is no moment at which the
    // descriptor lacks them.
    int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, found->ai_protocol);
    if (fd < 0) {
        why = std::strerror(errno);
        freeaddrinfo(found);
        return -1;
    }
    int on = 1;
    // A restarted endpoint takes its port back at once, while the
    // connections of the one before are still closing.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The address lies inside found, which can be freed only after bind has used it.
    int status = bind(fd, found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    if (status != 0 || listen(fd, 64) != 0) {
        why = std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace pelk
