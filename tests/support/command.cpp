/*
 * Runs commands for tests and collects their exit status and text. A forked child leads its own
 * process group, so that a timeout or the cleanup after the run can signal the whole group, and
 * its output is read back from files after the wait. A command line called in-process uses the
 * same files, through two FILE streams. The FIFO reader polls on a worker thread, which must be
 * joined before its text is used.
 */
#include "support/command.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace pelk::test {

pid_t start_command(const std::vector<std::string> &argv, const std::string &cwd, const std::string &out_path,
                    const std::string &err_path, const env_list &env)
{
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        child_streams(out_path, err_path, cwd);
        for (const auto &[k, v] : env)
            setenv(k.c_str(), v.c_str(), 1);
        std::vector<std::string> copy = argv;
        std::vector<char *> a;
        for (std::string &s : copy)
            a.push_back(s.data());
        a.push_back(nullptr);
        execvp(a[0], a.data());
        _exit(127);
    }
    // Parent and child both set the group, so it exists whichever runs first.
    setpgid(pid, pid);
    return pid;
}

run_result run_command(const std::vector<std::string> &argv, const std::string &cwd, int timeout, const env_list &env)
{
    temp_dir io;
    pid_t pid = start_command(argv, cwd, io.file("out"), io.file("err"), env);
    run_result r;
    r.status = wait_child(pid, timeout, true).status;
    // The group id outlives its collected leader while any member remains.
    kill(-pid, SIGKILL);
    r.out = read_file(io.file("out"));
    r.err = read_file(io.file("err"));
    return r;
}

run_result run_main(main_function main, const std::vector<std::string> &args)
{
    temp_dir io;
    std::FILE *out = std::fopen(io.file("out").c_str(), "w+e"), *err = std::fopen(io.file("err").c_str(), "w+e");
    run_result r;
    r.status = main(args, out, err);
    // Closing flushes the buffered text, which the reads below depend on.
    std::fclose(out);
    std::fclose(err);
    r.out = read_file(io.file("out"));
    r.err = read_file(io.file("err"));
    return r;
}

fifo_reader::fifo_reader(const std::string &path, int timeout)
{
    // Open at once, without waiting for a writer; until one has written,
    // an end of file only means that none has come yet.
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    worker = std::thread([this, timeout] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
        char buf[65536];
        // Zero bytes before any data, or an error such as EAGAIN, means try again in 1 ms; zero
        // after data ends the loop.
        while (fd >= 0 && std::chrono::steady_clock::now() < deadline) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0)
                got.append(buf, size_t(n));
            else if (n == 0 && !got.empty())
                break;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

fifo_reader::~fifo_reader()
{
    // Joining first keeps the worker from reading a closed descriptor.
    if (worker.joinable())
        worker.join();
    if (fd >= 0)
        close(fd);
}

std::string fifo_reader::text()
{
    if (worker.joinable())
        worker.join();
    return got;
}

} // namespace pelk::test
