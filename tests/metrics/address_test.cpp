// The --listen address: what is read from "[ADDR:]PORT", and the socket.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "metrics/address.h"

namespace pelk {
namespace {

TEST(listen_address, forms_and_refusals)
{
    struct row {
        const char *text;
        const char *host;   // nullptr: refused
        int port;
    };
    const row rows[] = {
        {"9100", "127.0.0.1", 9100},          // no address: the loopback only
        {"0.0.0.0:9100", "0.0.0.0", 9100},
        {"192.168.1.5:1", "192.168.1.5", 1},
        {"[::]:65535", "::", 65535},
        {"[fe80::1%eth0]:80", "fe80::1%eth0", 80},
        {"", nullptr, 0},
        {"0", nullptr, 0},
        {"65536", nullptr, 0},
        {"123456", nullptr, 0},
        {"91a0", nullptr, 0},
        {"-1", nullptr, 0},
        {"+80", nullptr, 0},
        {":9100", nullptr, 0},                // an empty address is not "every interface"
        {"127.0.0.1:", nullptr, 0},
        {"::1:9100", nullptr, 0},             // IPv6 without brackets is ambiguous
        {"[::1]9100", nullptr, 0},
        {"[::1", nullptr, 0},
        {"[]:80", nullptr, 0},
        {"[[]:1", nullptr, 0},                // found by the fuzz target: "[" is no address
        {"a]b:80", nullptr, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        listen_address a = parse_listen_address(r.text);
        if (!r.host) {
            EXPECT_FALSE(a.problem.empty());
            continue;
        }
        EXPECT_EQ(a.problem, "");
        EXPECT_EQ(a.host, r.host);
        EXPECT_EQ(a.port, r.port);
    }
    EXPECT_EQ(address_text(parse_listen_address("[::1]:80")), "[::1]:80");
    EXPECT_EQ(address_text(parse_listen_address("80")), "127.0.0.1:80");
}

int bound_port(int fd)
{
    sockaddr_storage ss{};
    socklen_t n = sizeof ss;
    getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &n);
    return ntohs(reinterpret_cast<sockaddr_in *>(&ss)->sin_port);
}

TEST(listen_address, socket_refuses_names_and_a_port_in_use)
{
    std::string why;
    listen_address name = parse_listen_address("localhost:9100");
    ASSERT_EQ(name.problem, "");
    EXPECT_EQ(listen_socket(name, why), -1);   // no name is looked up
    EXPECT_NE(why.find("numeric"), std::string::npos) << why;

    // A port the system chose, then the same port again.
    int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr *>(&any), sizeof any), 0);
    int port = bound_port(probe);
    close(probe);
    listen_address a = parse_listen_address(std::to_string(port));
    int first = listen_socket(a, why);
    ASSERT_GE(first, 0) << why;
    EXPECT_TRUE(fcntl(first, F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(listen_socket(a, why), -1);
    EXPECT_NE(why.find("in use"), std::string::npos) << why;
    close(first);
}

} // namespace
} // namespace pelk
