// Programs the tests run besides pelk itself (pelk-report, pelk-export,
// rrdtool, promtool, a browser, a server), each in a process group of its
// own with its output in files; the command lines of pelk-report and
// pelk-export run in the test's own process; and a reader for what a
// program writes into a FIFO.
#pragma once

#include <cstdio>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "support/program.h"
#include "support/support.h"

namespace pelk::test {

// Starts argv (argv[0] a path, or a name looked up on PATH) in cwd, in a
// process group of its own whose id is the pid returned, with env added
// to the environment, standard input from /dev/null, its output into
// out_path and err_path and no other descriptor.
pid_t start_command(const std::vector<std::string> &argv, const std::string &cwd, const std::string &out_path,
                    const std::string &err_path, const env_list &env = {});

// Runs argv so and waits at most timeout seconds, past which its group is
// killed; what it left running in its group (a browser's helpers) is
// ended as well.
run_result run_command(const std::vector<std::string> &argv, const std::string &cwd = ".", int timeout = 120,
                       const env_list &env = {});

// A program's whole command line behind one function (report_main,
// export_main), run in this process with args (argv[0] left out); its
// output and messages are caught in files.
using main_function = int (*)(const std::vector<std::string> &args, std::FILE *out, std::FILE *err);
run_result run_main(main_function main, const std::vector<std::string> &args);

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

} // namespace pelk::test
