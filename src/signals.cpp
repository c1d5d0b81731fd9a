#include "signals.h"

#include "commands.h"

namespace pelk {

signal_events events;

void interrupt(int signum)
{
    switch (signum) {
    case SIGUSR1:
    case SIGUSR2:
        events.stop = 1;
        break;
    case SIGWINCH:
        events.resize = 1;
        break;
    case SIGINT:
        events.quit = 1;
        break;
    case SIGTERM:
    case SIGHUP:
        events.term = 1;
        break;
    case SIGCHLD:
        collect_children();
        break;
    default:
        break;
    }
}

saved_signals::~saved_signals()
{
    if (!installed)
        return;
    for (size_t i = 0; i < std::size(signals); i++)
        sigaction(signals[i], &old[i], nullptr);
}

void install_signals(const settings &set, saved_signals &saved)
{
    for (size_t i = 0; i < std::size(saved_signals::signals); i++)
        sigaction(saved_signals::signals[i], nullptr, &saved.old[i]);
    saved.installed = true;
    struct sigaction sa {};
    sa.sa_handler = interrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;   // no restart: a signal cuts the sleep short
    sigaction(SIGUSR1, &sa, nullptr);
    sigaction(SIGUSR2, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // Recorded, so that a capture ends between two snapshots, never inside
    // one, and the monitor puts the terminal back.
    sigaction(SIGTERM, &sa, nullptr);
    if (set.interactive) {
        // A resize means nothing to a capture run; leaving the signal at
        // its default (ignored) keeps it from cutting the sleep short.
        sigaction(SIGWINCH, &sa, nullptr);
    } else {
        // A capture in the foreground whose terminal goes away ends in
        // order; a detached one ignores hang-ups (detach).
        sigaction(SIGHUP, &sa, nullptr);
    }
    // Finished snapshot commands are collected as they end; the other
    // calls they interrupt go on.
    sa.sa_flags = SA_NOCLDSTOP | SA_RESTART;
    sigaction(SIGCHLD, &sa, nullptr);
    // A capture pipe whose reader left fails the write with EPIPE instead,
    // and a file past the size limit with EFBIG.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

} // namespace pelk
