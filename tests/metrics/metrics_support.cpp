/*
 * Drives an endpoint over real loopback sockets and takes its raw responses apart. A request goes
 * out through a client, whose read_all gathers bytes until the server closes or the time is up;
 * the status, header and body functions then search that one string. The server must close the
 * connection for an exchange to end early, which is why get_request asks for that. Meanwhile
 * serving runs the endpoint's wait loop on a thread of its own, so the test may block on a socket.
 */
#include "metrics/metrics_support.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelk::test {

client::client(int port)
{
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        fd = -1;
    }
}

client::~client()
{
    if (fd >= 0)
        close(fd);
}

bool client::send(const std::string &bytes)
{
    // Without MSG_NOSIGNAL, sending to a connection the server has dropped could raise SIGPIPE and
    // end the test program. A partial send counts as a failure.
    return fd >= 0 && ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::string client::read_all(double timeout)
{
    std::string out;
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    while (fd >= 0) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, and the time left, worked out anew
        // above, ends the loop.
        if (poll(&p, 1, left) <= 0)
            continue;
        char buf[65536];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

bool client::closed()
{
    if (fd < 0)
        return true;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0)
        return false;
    char c;
    // MSG_PEEK leaves the byte for a later read_all. Unread data therefore counts as still open,
    // even if the server has closed behind it.
    ssize_t n = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

std::string http_exchange(int port, const std::string &request, double timeout)
{
    client c(port);
    if (!c.send(request))
        return "";
    return c.read_all(timeout);
}

std::string get_request(const std::string &path, const std::string &headers)
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n";
}

int status_of(const std::string &response)
{
    if (response.compare(0, 5, "HTTP/") != 0)
        return 0;
    size_t sp = response.find(' ');
    return sp == std::string::npos ? 0 : std::atoi(response.c_str() + sp + 1);
}

std::string body_of(const std::string &response)
{
    size_t at = response.find("\r\n\r\n");
    return at == std::string::npos ? "" : response.substr(at + 4);
}

std::string header_of(const std::string &response, const std::string &name)
{
    size_t end = response.find("\r\n\r\n");
    size_t at = response.find("\r\n");
    while (at != std::string::npos && at < end) {
        size_t next = response.find("\r\n", at + 2);
        std::string line = response.substr(at + 2, next - at - 2);
        // The line must be longer than the name, so that the character tested for the colon
        // exists.
        if (line.size() > name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 &&
            line[name.size()] == ':')
            return line.substr(line.find_first_not_of(' ', name.size() + 1));
        at = next;
    }
    return "";
}

serving::serving(metrics_endpoint &e) : ep(e)
{
    worker = std::thread([this] {
        // Each wait is given a deadline 0.05 s ahead, so that stop is looked at again soon even
        // when no client comes.
        while (!stop)
            endpoint_wait(ep, ep.host->monotonic() + 0.05, nullptr);
    });
}

serving::~serving()
{
    // Set before the join, which would otherwise wait for a loop that never ends.
    stop = true;
    worker.join();
}

} // namespace pelk::test
