#include "core/host.h"

#include <ctime>
#include <sys/utsname.h>
#include <unistd.h>

namespace pelk {

namespace {

void system_wall_clock(timeval *now)
{
    gettimeofday(now, nullptr);
}

double system_monotonic()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

unsigned system_sleep(unsigned seconds)
{
    return sleep(seconds);
}

} // namespace

host_facts host_from_system()
{
    host_facts h;
    char name[256] = "";
    if (gethostname(name, sizeof name - 1) != 0)
        name[0] = '\0';
    name[sizeof name - 1] = '\0';
    h.hostname = name;
    h.hostname = h.hostname.substr(0, h.hostname.find('.'));
    utsname u{};
    if (uname(&u) == 0) {
        h.sysname = u.sysname;
        h.release = u.release;
        h.version = u.version;
        h.machine = u.machine;
    }
    h.wall_clock = system_wall_clock;
    h.monotonic = system_monotonic;
    h.sleep_for = system_sleep;
    return h;
}

} // namespace pelk
