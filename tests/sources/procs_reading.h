// What the process reader's tests share: stat lines made for a test, and a
// reader over a root as the run keeps one.
#pragma once

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "sources/proc_procs.h"

namespace pelk::test {

// 36 values after the state: fields 4 to 39, then two the kernel adds later.
inline std::string stat_line(const std::string &pid_and_name, const std::string &tail = "")
{
    return pid_and_name + " S 1 42 42 0 42 4194560 100 7 5 3 30 10 -1 -2 20 0 1 0 4912 83931136 405 "
                          "18446744073709551615 1 2 3 4 5 6 7 8 9 10 11 12 17 3" +
           tail + " 0 0\n";
}

inline procsinfo parsed(const std::string &line, bool *ok = nullptr)
{
    procsinfo r;
    bool good = parse_stat(line.data(), line.size(), r);
    if (ok)
        *ok = good;
    return r;
}

// The process reader over a root, with one table.
struct reader_on {
    sources src;
    procs_reader rd;
    procs_table t;
    explicit reader_on(const std::string &root)
    {
        proc_init(src, root);
        procs_init(rd);
    }
    ~reader_on() { procs_close(rd); }
    reader_on(const reader_on &) = delete;
    reader_on &operator=(const reader_on &) = delete;
    int read() { return proc_procs(src, rd, t); }
    int index_of(int pid) const
    {
        for (int i = 0; i < t.filled; i++)
            if (t.rec[static_cast<size_t>(i)].pi_pid == pid)
                return i;
        return -1;
    }
    const procsinfo *find(int pid) const
    {
        int i = index_of(pid);
        return i < 0 ? nullptr : &t.rec[static_cast<size_t>(i)];
    }
    // The statm and command line of one process of the table, as the view
    // asks for them.
    proc_detail details_of(int pid)
    {
        proc_detail d;
        d.index = index_of(pid);
        d.want_statm = true;
        d.want_cmdline = true;
        t.details = {d};
        t.cmd_room = 4096;
        proc_details(src, rd, t);
        return t.details[0];
    }
    std::string cmdline(const proc_detail &d) const
    {
        return d.cmd_len < 0 ? "<none>" : std::string(t.cmdlines.data() + d.cmd_at);
    }
};

// A child that sleeps until it is killed, and its end.
inline pid_t start_child()
{
    pid_t pid = fork();
    if (pid == 0) {
        pause();
        _exit(0);
    }
    return pid;
}

inline void end_child(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace pelk::test
