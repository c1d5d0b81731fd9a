// Signals: the one handler records what arrived, and the run loop acts on
// it between its steps; nothing else happens inside the handler.
#pragma once

#include <csignal>
#include <cstddef>
#include <iterator>

#include "core/settings.h"

namespace pelk {

// Events recorded by the signal handler for the main loop.
struct signal_events {
    volatile sig_atomic_t stop = 0;       // SIGUSR1/SIGUSR2: end in order (a capture at once, the monitor after this interval)
    volatile sig_atomic_t term = 0;       // SIGTERM, or SIGHUP in a capture: a capture ends in order, the monitor at once
    volatile sig_atomic_t resize = 0;     // SIGWINCH
    volatile sig_atomic_t quit = 0;       // SIGINT
};
extern signal_events events;

// The one signal handler.
void interrupt(int signum);

// The handlers the run replaced, put back when it ends (a run inside a test
// process leaves the process as it found it).
struct saved_signals {
    static constexpr int signals[] = {SIGUSR1, SIGUSR2, SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGCHLD, SIGPIPE, SIGXFSZ};
    struct sigaction old[std::size(signals)] {};
    bool installed = false;
    ~saved_signals();
};

// Installs the run's handlers, keeping those they replace in saved.
void install_signals(const settings &set, saved_signals &saved);

// A signal asked the run to end; a capture ends before its next snapshot.
inline bool ending()
{
    return events.quit || events.stop || events.term;
}

} // namespace pelk
