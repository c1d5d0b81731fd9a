// Helpers of the endpoint tests: a plain client that sends bytes of its
// own choosing to 127.0.0.1, and an endpoint served from a thread of the
// test (as the run's loop would serve it).
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "metrics/endpoint.h"

namespace pelk::test {

// A connection to 127.0.0.1:port (fd -1 when none could be made).
struct client {
    int fd = -1;
    explicit client(int port);
    ~client();
    client(const client &) = delete;
    client &operator=(const client &) = delete;
    bool send(const std::string &bytes);
    // Reads until the server closes the connection or timeout seconds pass.
    std::string read_all(double timeout);
    // The server has closed the connection (or reset it); never waits.
    bool closed();
};

// Sends request on a new connection and returns what came back before the
// server closed it (at most timeout seconds).
std::string http_exchange(int port, const std::string &request, double timeout = 10);

// A GET of path with "Connection: close" and the headers given.
std::string get_request(const std::string &path, const std::string &headers = "");

// The status code of a response ("HTTP/1.1 200 OK..." gives 200), 0 when none.
int status_of(const std::string &response);
// The body after the headers.
std::string body_of(const std::string &response);
// A header's value ("" when absent).
std::string header_of(const std::string &response, const std::string &name);

// Serves the endpoint from a thread until the object goes.
struct serving {
    metrics_endpoint &ep;
    std::atomic<bool> stop{false};
    std::thread worker;
    explicit serving(metrics_endpoint &e);
    ~serving();
};

} // namespace pelk::test
