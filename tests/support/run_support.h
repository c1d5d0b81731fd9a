// Helpers of the view tests: a whole capture run in this process on a
// kernel root, and a run state prepared for calling one area directly.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "run_state.h"
#include "support/support.h"

namespace pelk::test {

// Runs the program in capture mode in the foreground, on the fixed host,
// reading kernel files under root; args follow "-F <file>". Returns the
// capture file's text (status goes to *status when given).
std::string capture_run(const std::string &root, const std::vector<std::string> &args, int *status = nullptr);
// The same on a host of the test's own.
std::string capture_run(const std::string &root, const std::vector<std::string> &args, int *status,
                        const host_facts &host);

// A run state for one area called by hand: kernel files under root, sized
// for the CPUs of root's /proc/stat, capture mode with the lines kept in
// memory, interval 1. Its clock reads the current snapshot's moment
// (st.p->mono), so a reading is stamped with the time the test gives it.
std::unique_ptr<run_state> area_state(const std::string &root);

// Starts the next interval of an area_state: swaps the snapshots and
// moves the clock on by seconds.
void next_interval(run_state &s, double seconds);

// Visits the named area now (its sources, then its step), as the run loop
// would; the test fails for an unknown name.
void step(run_state &s, const char *area);

// The statistic panels' pads, sized as the panels make them for cpus CPUs.
void make_view_pads(run_state &s, int cpus);

// Runs the program inside this test process, always in the foreground, on
// host. Returns its exit status.
int run_here(const std::vector<std::string> &args, const host_facts &host);

// A copy of a sample root that moves on to the next sample set each time
// the program sleeps: the files are rewritten in place, so descriptors the
// program keeps open read the new text.
struct stepping_root {
    temp_dir dir;
    std::vector<std::string> later;
    size_t next = 0;

    stepping_root(const std::string &first, std::vector<std::string> then);
    std::string path() const { return dir.path; }
    void lay(const std::string &fixture);
    void step();
};

// The fixed host, reading root (PELK_ROOT set in env) and moving it on at
// every sleep.
host_facts stepping_host(stepping_root &root, scoped_env &env);

// Comma-separated fields of one line.
std::vector<std::string> fields(const std::string &line);

} // namespace pelk::test
