// The metrics endpoint of a run: its socket, its server and its readings.
// A scrape gets a reading at most a second old: one taken within the last
// second is served again, otherwise a new one is taken before the answer.
// Between scrapes the endpoint costs nothing: no reading, no timer.
#pragma once

#include <csignal>
#include <string>

#include "core/host.h"
#include "core/settings.h"
#include "metrics/exposition.h"
#include "metrics/reading.h"
#include "metrics/server.h"

namespace pelk {

// A reading this young is served again.
inline constexpr double metrics_fresh_seconds = 1.0;

struct metrics_endpoint {
    http_server server;
    metrics_reading reading;
    const settings *set = nullptr;
    const host_facts *host = nullptr;
    uint64_t generation = 0;     // readings served so far
    exposition texts[2];         // the latest reading's text in each format
    uint64_t built[2] = {0, 0};  // the generation each text was built for (0: none)
    bool started = false;

    metrics_endpoint() = default;
    metrics_endpoint(const metrics_endpoint &) = delete;
    metrics_endpoint &operator=(const metrics_endpoint &) = delete;
    ~metrics_endpoint();
};

// Before the run goes into the background: the address read and the socket
// bound, so that a bad address or a port in use is said on the terminal.
// Returns -1 to go on, else the exit status (after one "pelk:" line).
int endpoint_bind(metrics_endpoint &ep, const std::string &address);

// In the process that serves: the readers set up under root with a first
// reading, and the server started. False (after a "pelk:" line) when the
// server cannot start.
bool endpoint_start(metrics_endpoint &ep, const std::string &root, const settings &set, const host_facts &host);

// Serves until the monotonic deadline, waiting with the signal mask mask
// (see http_wait). True once the deadline is reached, false when a signal
// cut the wait short.
bool endpoint_wait(metrics_endpoint &ep, double deadline, const sigset_t *mask);

// The text a scrape in format f gets now (a new reading when the last one
// is a second old). For the server and for tests.
const std::string &endpoint_text(metrics_endpoint &ep, metrics_format f, uint64_t &generation);

// The server stopped and the readers let go.
void endpoint_end(metrics_endpoint &ep);

} // namespace pelk
