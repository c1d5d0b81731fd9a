// Helpers of the export tests: pelk-export run in process and as the
// program, a server in the background, a free local port and a plain HTTP
// GET to 127.0.0.1, and the capture files the tests export.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "capture_synth.h"
#include "support/command.h"
#include "support/support.h"

namespace pelk::test {

// pelk-export's command line with args, run in this process.
run_result run_export(const std::vector<std::string> &args);

// The pelk-export program with args; what drawing graphs leaves allocated
// in the rrd library at exit is not counted as a leak.
run_result run_export_program(const std::vector<std::string> &args);

// A program left running in its own process group, with its output in
// files; stopped (TERM, then KILL after a deadline) when the object goes.
struct background {
    pid_t pid = -1;
    bool ended = false;   // running() has collected it
    temp_dir io;
    explicit background(const std::vector<std::string> &argv);
    ~background();
    bool running();
    std::string err() const;
    background(const background &) = delete;
    background &operator=(const background &) = delete;
};

// A TCP port on 127.0.0.1 that nothing listens on now.
int free_port();

// GET path from 127.0.0.1:port; the status code (0 when no connection)
// and the body.
std::pair<int, std::string> http_get(int port, const std::string &path);

// Percent-encodes a query parameter.
std::string url_encode(const std::string &s);

// A capture file of this machine's real program on a fixture root:
// -F file -s 1 -c count, plus extra options; the test fails if it does
// not end with status 0.
std::string record(const std::string &root, const std::string &file, int count,
                   const std::vector<std::string> &extra = {});

// Twelve minutes of host "alpha" with every section, CPU ticks and disk
// groups: small enough to read line by line.
synth::synth_shape small_shape();

// A minimal capture file of host "h" at a 60 s interval: one CPU_ALL line
// per time line, at the given clock times and dates.
std::string timed_file(const std::vector<std::pair<std::string, std::string>> &clock_dates);

// The names in a directory, sorted.
std::vector<std::string> entries(const std::string &dir);

} // namespace pelk::test
