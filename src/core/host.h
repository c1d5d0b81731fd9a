// Facts about the machine and its clocks. They come in through one record so
// that a test can fix the host name, the kernel identity and the time.
#pragma once

#include <string>
#include <sys/resource.h>
#include <sys/time.h>
#include <vector>

namespace pelk {

struct host_facts {
    std::string hostname;              // the host name, cut at the first "."
    std::string sysname;               // the kernel name record
    std::string release;
    std::string version;
    std::string machine;
    std::string nodename;              // the kernel's node name, whole
    void (*wall_clock)(timeval *now);  // time of day, seconds and microseconds
    double (*monotonic)();             // seconds on a clock that never steps
    // Sleeps until monotonic() reads deadline. Returns true once it does (at
    // once when it already did), false when a signal cut the sleep short.
    bool (*sleep_until)(double deadline);
    const char *(*env)(const char *name);    // an environment variable, or nullptr
    // Runs argv[0] (looked up on the search path, no shell) with argv and
    // keeps at most max_bytes of its standard output in out. False when it
    // could not be started; a program that is not installed counts as that.
    // The program gets the null device on 0 and 2 and no other descriptor.
    bool (*command_output)(const std::vector<std::string> &argv, std::string &out, size_t max_bytes);
    // Starts cmd (looked up on the search path, no shell) with argument 0
    // the command text and the one argument arg, in a process group of its
    // own, and returns its process id at once; -1 (errno set) when no process
    // could be created. The command inherits the standard streams and no
    // other descriptor, and nofile_limit as its descriptor limit (0: the
    // run's own). A cmd that cannot be run makes the new process write
    // "pelk: <fail_text>: <reason>" to standard error and end with status 1.
    int (*spawn)(const char *cmd, const char *arg, const char *fail_text, rlim_t nofile_limit);
    // The descriptor limit (soft) the program started with; 0 when not
    // known. The process reader raises the run's own limit to keep files
    // open; the commands the run starts get this one back, since the raised
    // one is the monitor's need, not theirs.
    rlim_t started_nofile_limit = 0;
};

// The real machine: gethostname, uname, gettimeofday, CLOCK_MONOTONIC and
// a sleep on it to a deadline, and the descriptor limit as it is now. Made
// at start-up, before anything raises that limit.
host_facts host_from_system();

} // namespace pelk
