// The main loop and the lifecycle of a run: start-up order, the interval
// cycle with its areas, the wait, detaching a capture run and the signals.
#pragma once

#include <csignal>

namespace pelk {

struct run_state;

// Events recorded by the signal handler for the main loop; nothing else
// happens inside the handler.
struct signal_events {
    volatile sig_atomic_t stop = 0;       // SIGUSR1/SIGUSR2: end in order (a capture at once, the monitor after this interval)
    volatile sig_atomic_t term = 0;       // SIGTERM, or SIGHUP in a capture: a capture ends in order, the monitor at once
    volatile sig_atomic_t resize = 0;     // SIGWINCH
    volatile sig_atomic_t quit = 0;       // SIGINT
};
extern signal_events events;

// The one signal handler.
void interrupt(int signum);

// Statuses beyond those of start-up.
inline constexpr int exit_capture_open = 42;   // the capture file cannot be opened
inline constexpr int exit_failed = 1;          // cannot detach, or capture lines were lost

} // namespace pelk
