// Facts about the machine and its clocks. They come in through one record so
// that a test can fix the host name, the kernel identity and the time.
#pragma once

#include <string>
#include <sys/time.h>

namespace pelk {

struct host_facts {
    std::string hostname;              // the host name, cut at the first "."
    std::string sysname;               // the kernel name record
    std::string release;
    std::string version;
    std::string machine;
    void (*wall_clock)(timeval *now);  // time of day, seconds and microseconds
    double (*monotonic)();             // seconds on a clock that never steps
    unsigned (*sleep_for)(unsigned seconds); // whole-second sleep a signal may cut short; returns the seconds left
};

// The real machine: gethostname, uname, gettimeofday, CLOCK_MONOTONIC, sleep.
host_facts host_from_system();

} // namespace pelk
