#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "commands.h"
#include "support/program.h"
#include "support/run_support.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;
using namespace std::chrono_literals;

namespace {

// A shell script at path that appends its name tag and its argument to log.
std::string logging_script(const temp_dir &dir, const std::string &name, const std::string &log)
{
    std::string path = dir.file(name);
    write_file(path, "#!/bin/sh\necho \"" + name + " $1\" >> " + log + "\n");
    chmod(path.c_str(), 0755);
    return path;
}

// Waits for every child of this process: the commands a run started here.
void reap_all()
{
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
}

// The state letter of a process, or 0 when it is gone.
char state_of(pid_t pid)
{
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

bool dead(pid_t pid)
{
    char st = state_of(pid);
    return st == 0 || st == 'Z' || st == 'X';
}


bool (*fixed_sleep)(double) = nullptr;

// The fixed clock's sleep, which first lets a running snapshot command end,
// and the end command (on the fixed clock snapshots follow each other at
// once and the end command's 5 seconds take no time, so every command
// would still be running when the next one comes or the run ends).
bool sleep_after_command(double deadline)
{
    wait_until([] { return pelk_children[CHLD_SNAP] == -1; }, 10s);
    wait_until([] { return pelk_children[CHLD_END] == -1 || dead(pelk_children[CHLD_END]); }, 10s);
    return fixed_sleep(deadline);
}

host_facts patient_host()
{
    host_facts h = fixed_host();
    fixed_sleep = h.sleep_until;
    h.sleep_until = sleep_after_command;
    return h;
}

} // namespace

TEST(commands, argument_is_the_tag_or_the_time)
{
    scoped_env tz(std::vector<std::pair<std::string, std::string>>{{"TZ", "UTC"}});
    tzset();
    time_t t = 1709633700;   // 2024-03-05 10:15:00 UTC
    EXPECT_EQ(command_argument(0, 7, t), "T0007");
    EXPECT_EQ(command_argument(0, 12345, t), "T12345");
    EXPECT_EQ(command_argument(0, 7, t, 5), "T00007");   // the tag of a run of 10,000 or more
    EXPECT_EQ(command_argument(1, 7, t, 5), "10:15:00,05,03,2024");
}

// When each command runs and what it receives, on the fixed clock (a
// capture starts at 10:15:07 and pauses one second before snapshot 1).
TEST(commands, start_snapshot_and_end_commands_in_a_capture)
{
    struct {
        const char *what;
        std::vector<std::pair<std::string, std::string>> env;   // SCRIPT stands for the script
        std::vector<std::string> args;
        std::string log;
    } cases[] = {
        {"every third snapshot", {{"PELK_SNAP", "snap"}, {"PELK_ONE_IN", "3"}}, {"-s", "60", "-c", "9"},
         "snap T0003\nsnap T0006\nsnap T0009\n"},
        {"the time as argument", {{"PELK_SNAP", "snap"}, {"PELK_TIMESTAMP", "1"}}, {"-s", "60", "-c", "2"},
         "snap 10:15:08,05,03,2024\nsnap 10:16:08,05,03,2024\n"},
        {"start and end", {{"PELK_START", "start"}, {"PELK_END", "end"}}, {"-s", "60", "-c", "3"},
         "start T0001\nend T0003\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        std::string log = dir.file("log");
        std::vector<std::pair<std::string, std::string>> env = {{"TZ", "UTC"}};
        for (const auto &[k, v] : c.env)
            env.emplace_back(k, v == "snap" || v == "start" || v == "end" ? logging_script(dir, v, log) : v);
        scoped_env set(env);
        tzset();
        int status = -1;
        std::string text = capture_run(fixture_root("sysstat-root1"), c.args, &status, patient_host());
        EXPECT_EQ(status, 0);
        EXPECT_EQ(text.find("ERROR,"), std::string::npos);
        reap_all();
        // Start and end commands run beside the capture: their lines may
        // come in either order.
        std::vector<std::string> got = split_lines(read_file(log)), want = split_lines(c.log);
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
}

// An orderly end (SIGUSR1, SIGTERM) runs the end command with the last
// snapshot; SIGINT ends at once without it.
TEST(commands, end_command_after_sigusr1_and_sigterm_not_after_sigint)
{
    for (int sig : {SIGUSR1, SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        temp_dir dir;
        std::string log = dir.file("log");
        std::string file = dir.file("run.pelk");
        pid_t pid = fork();
        if (pid == 0) {
            setenv("PELKDEBUG", "1", 1);
            setenv("PELK_END", logging_script(dir, "end", log).c_str(), 1);
            setenv("PELK_ROOT", fixture_root("sysstat-root1").c_str(), 1);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            for (int fd = 3; fd < 1024; fd++)
                close(fd);
            std::string prog = pelk_binary();
            execl(prog.c_str(), prog.c_str(), "-F", file.c_str(), "-s", "1", "-c", "100", nullptr);
            _exit(127);
        }
        ASSERT_TRUE(wait_until([&] { return read_file(file).find("ZZZZ,T0002") != std::string::npos; }, 30s));
        kill(pid, sig);
        auto sent = std::chrono::steady_clock::now();
        int ws = 0;
        waitpid(pid, &ws, 0);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
        std::string got = read_file(log);
        if (sig != SIGINT) {
            EXPECT_EQ(got.compare(0, 8, "end T000"), 0) << got;
            EXPECT_GE(took, 5.0);   // the end command is given its 5 seconds
        } else {
            EXPECT_EQ(got, "");
            EXPECT_LT(took, 4.0);
        }
    }
}

// A snapshot command still running at the next snapshot is killed with
// everything it started, and the file says so under the new snapshot; the
// last one, still running when the run ends, is ended with it.
TEST(commands, overrunning_snapshot_command_is_killed_with_its_group)
{
    temp_dir dir;
    std::string pids = dir.file("pids");
    std::string script = dir.file("slow");
    write_file(script, "#!/bin/sh\necho $1 $$ >> " + pids + "\nsleep 30 &\necho $1 $! >> " + pids + "\nwait\n");
    chmod(script.c_str(), 0755);
    std::string file = dir.file("run.pelk");
    run_result r = run_pelk({"-F", file, "-s", "2", "-c", "3"},
                            {{"PELKDEBUG", "1"}, {"PELK_SNAP", script}, {"PELK_ROOT", fixture_root("sysstat-root1")}});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = read_file(file);
    for (const char *tag : {"T0002", "T0003"})
        EXPECT_NE(text.find(std::string("ERROR,") + tag + ", Starting snap command \"" + script +
                            "\" failed as previous child still running - killing it now\n"),
                  std::string::npos)
            << tag;
    EXPECT_EQ(text.find("ERROR,T0001"), std::string::npos);

    // Each line: the snapshot tag and a process id (the command, then the
    // sleep it started).
    std::vector<std::string> started = split_lines(read_file(pids));
    for (const std::string &line : started) {
        pid_t pid = std::atoi(line.c_str() + line.find(' ') + 1);
        EXPECT_TRUE(wait_until([&] { return dead(pid); }, 5s)) << line << " left running";
        kill(pid, SIGKILL);
    }
    EXPECT_EQ(started.size(), 6u) << read_file(pids);
}

namespace {

int (*real_spawn)(const char *, const char *, const char *, rlim_t) = nullptr;

// Starts the command and returns only once it has ended: the slowest the
// monitor can be in noting the new id.
int spawn_and_wait_for_its_end(const char *cmd, const char *arg, const char *fail, rlim_t nofile_limit)
{
    int pid = real_spawn(cmd, arg, fail, nofile_limit);
    if (pid > 0)
        wait_until([pid] { return dead(pid); }, 10s);
    return pid;
}

} // namespace

// A command that ends before its id is stored is not taken for one that is
// still running at the next snapshot.
TEST(commands, a_command_that_ends_at_once_is_not_taken_for_running)
{
    host_facts host = fixed_host();
    real_spawn = host.spawn;
    host.spawn = spawn_and_wait_for_its_end;
    scoped_env set(std::vector<std::pair<std::string, std::string>>{{"PELK_SNAP", "/bin/true"}});
    std::string text = capture_run(fixture_root("sysstat-root1"), {"-s", "60", "-c", "3"}, nullptr, host);
    reap_all();
    EXPECT_EQ(text.find("ERROR,"), std::string::npos);
}

// Two commands that end at the same moment raise one merged signal; both
// are collected, and only the snapshot slot's own process clears it.
TEST(commands, every_finished_child_is_collected)
{
    pid_t a = fork();
    if (a == 0)
        _exit(0);
    pid_t b = fork();
    if (b == 0)
        _exit(0);
    pid_t running = fork();
    if (running == 0) {
        pause();
        _exit(0);
    }
    ASSERT_TRUE(wait_until([&] { return state_of(a) == 'Z' && state_of(b) == 'Z'; }, 5s));
    pelk_children[CHLD_SNAP] = b;
    collect_children();
    EXPECT_EQ(pelk_children[CHLD_SNAP], -1);
    EXPECT_EQ(waitpid(a, nullptr, WNOHANG), -1);   // already collected
    EXPECT_EQ(waitpid(b, nullptr, WNOHANG), -1);
    EXPECT_EQ(waitpid(running, nullptr, WNOHANG), 0);   // never waited for while it runs

    pelk_children[CHLD_SNAP] = 424242;   // a later command: not this one's slot
    kill(running, SIGKILL);
    ASSERT_TRUE(wait_until([&] { return state_of(running) == 'Z'; }, 5s));
    collect_children();
    EXPECT_EQ(pelk_children[CHLD_SNAP], 424242);
    pelk_children[CHLD_SNAP] = -1;
}

// The commands inherit the standard streams and nothing else: not the
// capture file, not the kernel files the monitor keeps open, and not a
// descriptor the monitor itself inherited ("exec 7</etc/passwd; pelk ...").
TEST(commands, inherit_only_the_standard_descriptors)
{
    for (const char *kind : {"PELK_START", "PELK_SNAP"}) {
        SCOPED_TRACE(kind);
        temp_dir dir;
        std::string fds = dir.file("fds");
        started_program p({"-F", dir.file("run.pelk"), "-s", "1", "-c", "1"},
                          {{"PELKDEBUG", "1"}, {kind, fd_lister_binary()}, {"PELK_TEST_FD_FILE", fds},
                           {"PELK_ROOT", fixture_root("sysstat-root1")}},
                          ".", [] {
                              int fd = open("/etc/passwd", O_RDONLY);
                              if (fd >= 0 && fd != 7) {
                                  dup2(fd, 7);
                                  close(fd);
                              }
                          });
        EXPECT_EQ(p.wait(30s), 0) << p.err();
        ASSERT_TRUE(wait_until([&] { return !read_file(fds).empty(); }, 10s));
        EXPECT_EQ(read_file(fds), "0\n1\n2\n");
    }
}

// The monitor raises its own descriptor limit for the process files it
// keeps open; a command gets the limit the monitor was started with.
TEST(commands, inherit_the_descriptor_limit_pelk_was_started_with)
{
    temp_dir dir;
    std::string log = dir.file("limit");
    std::string script = dir.file("limit.sh");
    write_file(script, "#!/bin/sh\nulimit -n > " + log + "\n");
    chmod(script.c_str(), 0755);
    started_program p({"-F", dir.file("run.pelk"), "-s", "1", "-c", "1"},
                      {{"PELKDEBUG", "1"}, {"PELK_START", script}, {"PELK_ROOT", fixture_root("sysstat-root1")}}, ".",
                      [] {
                          rlimit rl{};
                          getrlimit(RLIMIT_NOFILE, &rl);
                          rl.rlim_cur = 512;
                          setrlimit(RLIMIT_NOFILE, &rl);
                      });
    EXPECT_EQ(p.wait(30s), 0) << p.err();
    ASSERT_TRUE(wait_until([&] { return !read_file(log).empty(); }, 10s));
    EXPECT_EQ(read_file(log), "512\n");
}

// The programs whose output is read (release, configuration copy) likewise
// get their output pipe and the null device on 0, 1 and 2, nothing more,
// not even what the monitor inherited.
TEST(commands, programs_read_through_a_pipe_inherit_only_the_standard_descriptors)
{
    temp_dir dir;
    std::string fds = dir.file("fds");
    scoped_env set{{"PELK_TEST_FD_FILE", fds}};
    int inherited = open("/etc/passwd", O_RDONLY);   // as a descriptor the monitor was started with
    ASSERT_GE(inherited, 3);
    host_facts host = host_from_system();
    std::string out;
    ASSERT_TRUE(host.command_output({fd_lister_binary()}, out, 1024));
    close(inherited);
    EXPECT_EQ(read_file(fds), "0\n1\n2\n");
}

// Every command the run started ends with it, and everything they started:
// a start and an end command that ignore SIGTERM, with a child that does
// too, and snapshot commands whose child left for a session of its own.
// The end command still has its 5 seconds.
TEST(commands, commands_left_running_end_with_the_run)
{
    temp_dir dir;
    std::string pids = dir.file("pids");
    auto script = [&](const std::string &name, const std::string &body) {
        std::string path = dir.file(name);
        write_file(path, "#!/bin/sh\n" + body);
        chmod(path.c_str(), 0755);
        return path;
    };
    std::string stubborn = "trap '' TERM\necho $$ >> " + pids + "\nsleep 60 &\necho $! >> " + pids + "\nwait\n";
    std::string start = script("start", stubborn);
    std::string end = script("end", stubborn);
    std::string snap = script("snap", "echo $$ >> " + pids + "\nsetsid sh -c 'echo $$ >> " + pids +
                                          "; exec sleep 60' &\nwait\n");
    auto began = std::chrono::steady_clock::now();
    run_result r = run_pelk({"-F", dir.file("run.pelk"), "-s", "1", "-c", "2"},
                            {{"PELKDEBUG", "1"}, {"PELK_START", start}, {"PELK_SNAP", snap}, {"PELK_END", end},
                             {"PELK_ROOT", fixture_root("sysstat-root1")}});
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GE(took, 5.0);
    std::vector<std::string> started = split_lines(read_file(pids));
    // The start and end commands with their sleeps, two snapshot commands
    // with their sessions.
    EXPECT_EQ(started.size(), 8u) << read_file(pids);
    for (const std::string &line : started) {
        pid_t pid = std::atoi(line.c_str());
        EXPECT_TRUE(wait_until([&] { return dead(pid); }, 5s)) << pid << " left running";
        kill(pid, SIGKILL);
    }
}

// The last snapshot's command has only just started when the run ends: it
// is given time to finish its work before it is ended.
TEST(commands, last_snapshot_command_finishes_its_work)
{
    temp_dir dir;
    std::string snap = dir.file("snap");
    write_file(snap, "#!/bin/sh\nsleep 1\necho \"$1\" >> " + dir.file("done") + "\n");
    chmod(snap.c_str(), 0755);
    run_result r = run_pelk({"-F", dir.file("run.pelk"), "-s", "0", "-c", "2"},
                            {{"PELKDEBUG", "1"}, {"PELK_SNAP", snap}, {"PELK_ROOT", fixture_root("sysstat-root1")}});
    EXPECT_EQ(r.status, 0) << r.err;
    // The first one is killed by the second's start (it overran), the last
    // one finishes.
    std::vector<std::string> done = split_lines(read_file(dir.file("done")));
    EXPECT_EQ(done, std::vector<std::string>{"T0002"});
}

// A command that cannot be run is named in one line with the reason, as
// many times as it was due, and the capture goes on.
TEST(commands, command_that_cannot_run_is_named_with_the_reason)
{
    temp_dir dir;
    std::string missing = dir.file("no\nsuch");
    run_result r = run_pelk_with_its_commands({"-F", dir.file("run.pelk"), "-s", "1", "-c", "2"},
                                              {{"PELKDEBUG", "1"}, {"PELK_SNAP", missing},
                                               {"PELK_ROOT", fixture_root("sysstat-root1")}});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string said = "pelk: cannot run the snapshot command \"" + dir.path + "/no\\nsuch\": " + std::strerror(ENOENT);
    EXPECT_EQ(split_lines(r.err), (std::vector<std::string>{said, said})) << r.err;
    EXPECT_EQ(lines_starting(read_file(dir.file("run.pelk")), "ZZZZ,").size(), 2u);
}

// A snapshot command's name with a line end and commas cannot forge a line
// through the ERROR line of an overrunning command.
TEST(commands, command_name_cannot_forge_lines)
{
    temp_dir dir;
    std::string forged = "CPU_ALL,T0002,99.0,0.0,0.0,1.0,99.0,9";
    std::string slow = dir.file("slow\n" + forged);
    write_file(slow, "#!/bin/sh\nsleep 30\n");
    chmod(slow.c_str(), 0755);
    scoped_env set{{"PELK_SNAP", slow}};
    std::string text = capture_run(fixture_root("sysstat-root1"), {"-s", "60", "-c", "2"});
    EXPECT_TRUE(lines_starting(text, forged).empty());
    std::vector<std::string> errors = lines_starting(text, "ERROR,");
    ASSERT_EQ(errors.size(), 1u) << text;
    EXPECT_EQ(errors[0], "ERROR,T0002, Starting snap command \"" + dir.path +
                             "/slow?CPU_ALL?T0002?99.0?0.0?0.0?1.0?99.0?9\" failed as previous child still running - "
                             "killing it now");
}

// A command that does not exist: the capture goes on and records everything.
TEST(commands, missing_command_leaves_the_capture_whole)
{
    scoped_env set(std::vector<std::pair<std::string, std::string>>{{"PELK_SNAP", "/nonexistent/pelk-command"}});
    int status = -1;
    std::string text = capture_run(fixture_root("sysstat-root1"), {"-s", "60", "-c", "2"}, &status);
    reap_all();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lines_starting(text, "ZZZZ,").size(), 2u);
    EXPECT_EQ(text.find("fork exec failure"), std::string::npos);   // nothing of it in the file
}
