// A root the endpoint tests write as they go: a CPU whose ticks they set
// and processes of their choosing; and a host whose clock they move.
#pragma once

#include <string>
#include <sys/stat.h>

#include "core/host.h"
#include "support/support.h"

namespace pelk::test {

inline double clock_now = 1000;
inline double test_clock()
{
    return clock_now;
}

inline host_facts clocked_host()
{
    host_facts h = fixed_host();
    h.monotonic = test_clock;
    return h;
}

// A root of a CPU and the processes given, each "pid comm utime".
struct process_root {
    temp_dir dir;
    process_root()
    {
        mkdir(dir.file("proc").c_str(), 0755);
        stat_ticks(100);
    }
    void stat_ticks(long user)
    {
        write_file(dir.file("proc/stat"), "cpu  " + std::to_string(user) + " 0 10 1000 0 0 0 0 0 0\ncpu0 " +
                                              std::to_string(user) + " 0 10 1000 0 0 0 0 0 0\nctxt 5\n");
    }
    void process(int pid, const std::string &comm, long utime)
    {
        std::string d = dir.file("proc/" + std::to_string(pid));
        mkdir(d.c_str(), 0755);
        write_file(d + "/stat", std::to_string(pid) + " (" + comm + ") S 1 1 1 0 -1 4194304 10 0 0 0 " +
                                    std::to_string(utime) +
                                    " 5 0 0 20 0 1 0 100 1000000 50 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 "
                                    "0 17 0 0 0 0 0 0\n");
    }
};

} // namespace pelk::test
