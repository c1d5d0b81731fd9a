// The HTTP side of the endpoint: the library's daemon run from pelk's own
// loop (its one epoll descriptor in the loop's wait, no thread), serving
// GET and HEAD of /metrics and of a small page at /, nothing else, to at
// most 16 connections at once, each with its request line and headers
// capped and a deadline for its request and its answer.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>

#include "metrics/address.h"
#include "metrics/negotiate.h"

struct MHD_Daemon;
struct MHD_Connection;
struct MHD_Response;

namespace pelk {

inline constexpr int http_connections_max = 16;
inline constexpr size_t http_request_room = 8192;      // request line and headers, with the answer's headers
inline constexpr unsigned http_idle_seconds = 5;       // a connection silent this long is closed
inline constexpr double http_request_seconds = 5;      // the whole request within this of its connection's start
inline constexpr double http_answer_seconds = 10;      // the whole answer within this of its request

// Where the text of /metrics comes from: its owner's function gives the
// text in a format, fresh enough, and a number that changes whenever the
// text may have.
struct metrics_source {
    void *owner = nullptr;
    const std::string &(*text)(void *owner, metrics_format f, uint64_t &generation) = nullptr;
};

// One connection: since when it has owed its request (or, in a request,
// its answer), so that a client that sends or reads slowly is dropped.
struct http_slot {
    MHD_Connection *conn = nullptr;
    int fd = -1;
    double since = 0;
    bool in_request = false;
    bool dropped = false;        // shut down by us; the library closes it next
};

struct http_server {
    int listen_fd = -1;
    bool v6 = false;
    MHD_Daemon *daemon = nullptr;
    int poll_fd = -1;            // the daemon's epoll descriptor
    double (*clock)() = nullptr; // monotonic seconds
    metrics_source source;
    http_slot slots[http_connections_max];
    int open = 0;
    int open_most = 0;           // the most connections open at once
    // A connection closed at the limit in the library's last run: the
    // listening socket, left out while the limit was met, is taken up again
    // only by the next run, which then comes at once.
    bool closed_one = false;
    // The answer of each format for the text of generation: shared by the
    // connections sending it (the library counts them).
    MHD_Response *answers[2] = {nullptr, nullptr};
    uint64_t answer_generation[2] = {0, 0};
    MHD_Response *page = nullptr, *not_found = nullptr, *not_allowed = nullptr;
    uint64_t dropped_slow = 0;   // connections dropped for being slow or idle at the limit

    http_server() = default;
    http_server(const http_server &) = delete;
    http_server &operator=(const http_server &) = delete;
    ~http_server();
};

// Makes the listening socket. False with the reason in why (and
// not_numeric set when the address is not one).
bool http_bind(http_server &s, const listen_address &a, std::string &why, bool *not_numeric = nullptr);

// Starts serving on the bound socket. False when the library cannot.
bool http_start(http_server &s, double (*clock)(), metrics_source source);

// Serves until the monotonic deadline; what is pending is served even when
// the deadline has passed. While it waits, the signal mask is mask
// (nullptr: as it is), so a caller that blocks its signals, checks them
// and then waits here misses none. Returns true once the deadline is
// reached, false when a signal cut the wait short.
bool http_wait(http_server &s, double deadline, const sigset_t *mask);

// Every connection closed, the daemon and the socket let go.
void http_stop(http_server &s);

} // namespace pelk
