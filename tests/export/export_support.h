// Helpers of the export tests: running pelk-export and the engines
// (rrdtool, promtool, prometheus), a server in the background, a free local
// port and a plain HTTP GET to 127.0.0.1.
#pragma once

#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

#include "support/support.h"

namespace pelk::test {

// Runs argv (argv[0] a path, or a name looked up on PATH) in cwd and waits
// at most timeout seconds; its group is killed after that.
run_result run_command(const std::vector<std::string> &argv, const std::string &cwd = ".", int timeout = 120,
                       const std::vector<std::pair<std::string, std::string>> &env = {});

// pelk-export with args.
run_result run_export(const std::vector<std::string> &args, const std::string &cwd = ".",
                      const std::vector<std::pair<std::string, std::string>> &env = {});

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

// Reads a FIFO in a thread of its own from before anything writes to it
// until its writer closes it, or for at most timeout seconds (a program
// that never opens it leaves the text empty, and the test goes on).
struct fifo_reader {
    explicit fifo_reader(const std::string &path, int timeout = 60);
    ~fifo_reader();
    std::string text();   // waits for the end
    fifo_reader(const fifo_reader &) = delete;
    fifo_reader &operator=(const fifo_reader &) = delete;

  private:
    int fd = -1;
    std::string got;
    std::thread worker;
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

} // namespace pelk::test
