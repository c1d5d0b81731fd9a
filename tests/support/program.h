// The program started in the background of a test, which watches it while
// it runs, and polling against a deadline (never a fixed sleep).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "support/support.h"

namespace pelk::test {

using env_list = std::vector<std::pair<std::string, std::string>>;

inline bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// Polls until done() holds; false when timeout passes first.
bool wait_until(const std::function<bool()> &done, std::chrono::milliseconds timeout);

// Waits at most seconds for child pid to end; past that kills it (with
// whole_group, its process group too) with SIGKILL and collects it. The
// status is the exit status, or 128 + the signal that ended it; timed_out
// says whether it had to be killed.
struct child_end {
    int status = -1;
    int wstatus = 0;             // as waitpid gave it
    bool timed_out = false;
};
child_end wait_child(pid_t pid, double seconds, bool whole_group = false);

// In a child about to start a program: standard input from /dev/null,
// standard output and error into the files out and err, no other
// descriptor, and cwd as the working directory (the child exits with 126
// when it cannot enter it).
void child_streams(const std::string &out, const std::string &err, const std::string &cwd);

// The program running with args (argv[0] excluded) in directory cwd, with
// env added to the environment, standard input from /dev/null and its
// output in files; it starts with the standard streams only. in_child runs
// in the new process just before the program is started. The destructor
// kills a program still running.
struct started_program {
    temp_dir io;
    pid_t pid = -1;
    int status = -1;

    started_program(const std::vector<std::string> &args, const env_list &env, const std::string &cwd = ".",
                    const std::function<void()> &in_child = nullptr);
    ~started_program();
    started_program(const started_program &) = delete;
    started_program &operator=(const started_program &) = delete;

    // The exit status (128 + signal when killed), or -1 while it runs.
    int poll();
    // The same, waiting at most timeout.
    int wait(std::chrono::milliseconds timeout);
    std::string out() const;
    std::string err() const;
};

} // namespace pelk::test
