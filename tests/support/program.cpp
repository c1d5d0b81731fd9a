/*
 * Starts, watches and collects child processes for tests. Waiting is done by polling, against a
 * steady clock that changes of the system time do not move. A background program is forked with
 * its streams redirected to files, and its status stays negative until it has been collected,
 * which decides whether polling or the destructor may still wait on the pid.
 */
#include "support/program.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pelk::test {

bool wait_until(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so it runs at least once even with a zero
    // timeout.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

child_end wait_child(pid_t pid, double seconds, bool whole_group)
{
    child_end end;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        pid_t w = waitpid(pid, &end.wstatus, WNOHANG);
        if (w == pid || (w < 0 && errno != EINTR))
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            // The group goes first, while the uncollected leader still holds its pid.
            if (whole_group)
                kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, &end.wstatus, 0);
            end.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child ended by SIGKILL (9) gives 137, one that exits with 3 gives 3.
    end.status = WIFEXITED(end.wstatus) ? WEXITSTATUS(end.wstatus) : 128 + WTERMSIG(end.wstatus);
    return end;
}

void child_streams(const std::string &out, const std::string &err, const std::string &cwd)
{
    // The files are opened before chdir, so relative paths refer to the caller's directory.
    int in = open("/dev/null", O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    for (int fd = 3; fd < 1024; fd++)
        close(fd);   // the program's descriptors are then all its own
    if (chdir(cwd.c_str()) != 0)
        _exit(126);
}

started_program::started_program(const std::vector<std::string> &args, const env_list &env, const std::string &cwd,
                                 const std::function<void()> &in_child)
{
    std::string out = io.file("out"), err = io.file("err");
    pid = fork();
    if (pid == 0) {
        child_streams(out, err, cwd);
        // This runs after the descriptors are closed, so those it opens are not swept away.
        if (in_child)
            in_child();
        exec_pelk(args, env);
    }
}

started_program::~started_program()
{
    if (status < 0 && pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

int started_program::poll()
{
    int ws = 0;
    // Once collected, the pid is not waited on again and the stored status is returned.
    if (status < 0 && waitpid(pid, &ws, WNOHANG) == pid)
        status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return status;
}

int started_program::wait(std::chrono::milliseconds timeout)
{
    wait_until([this] { return poll() >= 0; }, timeout);
    return status;
}

std::string started_program::out() const
{
    return read_file(io.file("out"));
}

std::string started_program::err() const
{
    return read_file(io.file("err"));
}

} // namespace pelk::test
