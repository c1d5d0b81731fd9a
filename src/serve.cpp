#include "serve.h"

#include <csignal>
#include <cstdio>

#include "capture_run.h"
#include "run_state.h"
#include "signals.h"

namespace pelk {

namespace {

bool serving(const run_state &s)
{
    return s.endpoint.started;
}

} // namespace

int serve_bind(run_state &s)
{
    if (s.set.listen.empty())
        return -1;
    return endpoint_bind(s.endpoint, s.set.listen);
}

int serve_begin(run_state &s)
{
    if (s.set.listen.empty())
        return -1;
    return endpoint_start(s.endpoint, s.rd.src.root, s.set, s.host) ? -1 : exit_failed;
}

int serve_alone(run_state &s)
{
    if (!s.set.debug) {
        int status = detach(s);
        if (status >= 0)
            return status;
    }
    if (!endpoint_start(s.endpoint, s.rd.src.root, s.set, s.host))
        return exit_failed;
    // Nothing to do between scrapes: the wait is only ever cut short by a
    // signal, and a long deadline costs nothing.
    while (!ending())
        run_sleep_until(s, s.host.monotonic() + 3600, ending);
    serve_end(s);
    return 0;
}

bool run_sleep_until(run_state &s, double deadline, bool (*stop)())
{
    if (!serving(s))
        return s.host.sleep_until(deadline);
    // The signals that end a run are held back from the check of stop() to
    // the wait, which lets them in again.
    sigset_t ends, before;
    sigemptyset(&ends);
    for (int sig : {SIGUSR1, SIGUSR2, SIGINT, SIGTERM, SIGHUP})
        sigaddset(&ends, sig);
    sigprocmask(SIG_BLOCK, &ends, &before);
    bool reached = false;
    if (!stop())
        reached = endpoint_wait(s.endpoint, deadline, &before);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return reached;
}

void serve_pending(run_state &s)
{
    if (serving(s))
        endpoint_wait(s.endpoint, 0, nullptr);
}

void serve_end(run_state &s)
{
    endpoint_end(s.endpoint);
}

} // namespace pelk
