#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "capture/capture_file.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

namespace {

std::tm local_time(int year, int mon, int mday, int hour, int min, int sec)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = mday;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    return t;
}

} // namespace

TEST(capture_file, file_name_rules)
{
    const std::tm t = local_time(2024, 3, 5, 10, 15, 7);
    host_facts host = fixed_host();
    struct name_case {
        int varperftmp;
        int user_set;
        const char *name;
    } cases[] = {
        {0, 0, "myhost_240305_1015.pelk"},
        {1, 0, "/var/perf/tmp/myhost_05.pelk"},
        {0, 1, "sub/run one.pelk"},
        {1, 1, "/var/perf/tmp/myhost_05.pelk"},   // -z comes first
    };
    for (const name_case &c : cases) {
        settings set;
        set.varperftmp = c.varperftmp;
        set.user_filename_set = c.user_set;
        set.user_filename = "sub/run one.pelk";
        EXPECT_EQ(capture_filename(set, host, t), c.name) << c.varperftmp << c.user_set;
    }
    settings set;
    EXPECT_EQ(capture_filename(set, host, local_time(2031, 12, 9, 7, 3, 0)), "myhost_311209_0703.pelk");
}

// The machine's name is cut at its first dot before it names the file.
TEST(capture_file, host_name_cut_at_first_dot)
{
    // In a child process: the private host name must not outlive the test.
    pid_t pid = fork();
    if (pid == 0) {
        if (unshare(CLONE_NEWUTS) != 0 || sethostname("myhost.example.com", 18) != 0)
            _exit(2);
        host_facts host = host_from_system();
        settings set;
        bool named = host.hostname == "myhost" &&
                     capture_filename(set, host, local_time(2024, 3, 5, 10, 15, 7)) == "myhost_240305_1015.pelk";
        _exit(named ? 0 : 1);
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus));
    if (WEXITSTATUS(wstatus) == 2)
        GTEST_SKIP() << "no private host name here";
    EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "the host name is not cut at its first dot";
}

TEST(capture_file, header_block_and_time_line)
{
    scoped_env env;
    env.unset("USER");
    capture_file fp;
    settings set;
    set.progname = "pelk";
    set.command_line = {"/usr/bin/pelk", "-f", "-s", "30"};
    set.run_name = "nightly";
    set.seconds = 30;
    set.maxloops = 288;
    set.disks_per_line = 64;
    set.diskmax = 512;
    header_facts facts;
    facts.disks = 3;
    facts.cpus = 4;
    facts.stat8 = 8;
    write_header_block(fp, set, fixed_host(), local_time(2025, 1, 2, 9, 5, 3), facts);
    write_time_line(fp, "T0012", local_time(2025, 1, 2, 9, 5, 3));
    write_time_line(fp, "T10000", local_time(2024, 12, 31, 23, 59, 59));
    EXPECT_EQ(std::string(pending(fp)),
              "AAA,progname,pelk\n"
              "AAA,command,/usr/bin/pelk -f -s 30 \n"
              "AAA,version,12a\n"
              "AAA,disks_per_line,64\n"
              "AAA,max_disks,512,set by -d option\n"
              "AAA,disks,3,\n"
              "AAA,host,myhost\n"
              "AAA,user,\n"
              "AAA,OS,Linux,5.10.0-test,#1 SMP Tue Mar 5 2024,x86_64\n"
              "AAA,runname,nightly\n"
              "AAA,time,09:05.03\n"
              "AAA,date,02-JAN-2025\n"
              "AAA,interval,30\n"
              "AAA,snapshots,288\n"
              "AAA,cpus,4,4\n"
              "AAA,proc_stat_variables,8\n"
              "AAA,note0, Warning - use the UNIX sort command to order this file before loading into a spreadsheet\n"
              "AAA,note1, The First Column is simply to get the output sorted in the right order\n"
              "AAA,note2, The T0001-T9999 column is a snapshot number. To work out the actual time; see the ZZZ "
              "section at the end\n"
              "ZZZZ,T0012,09:05:03,02-JAN-2025\n"
              "ZZZZ,T10000,23:59:59,31-DEC-2024\n");
}

// A line still being assembled stays behind until its end is written.
TEST(capture_file, flush_writes_only_whole_lines)
{
    temp_dir dir;
    capture_file fp;
    ASSERT_EQ(capture_open(fp, dir.file("run.pelk")), 0);
    out_printf(fp, "NET,Network I/O myhost,lo-read-KB/s\n");
    out_printf(fp, "NETPACKET,Network Packets myhost,lo-read/s,");
    EXPECT_TRUE(capture_flush(fp));
    EXPECT_EQ(read_file(dir.file("run.pelk")), "NET,Network I/O myhost,lo-read-KB/s\n");
    out_printf(fp, "lo-write/s,\n");
    EXPECT_TRUE(capture_flush(fp));
    EXPECT_EQ(read_file(dir.file("run.pelk")),
              "NET,Network I/O myhost,lo-read-KB/s\nNETPACKET,Network Packets myhost,lo-read/s,lo-write/s,\n");
    EXPECT_EQ(pending(fp), "");
    EXPECT_EQ(fp.write_errors, 0);
}

// Opening empties an old file and marks the descriptor close-on-exec.
TEST(capture_file, open_empties_and_closes_on_exec)
{
    temp_dir dir;
    write_file(dir.file("run.pelk"), "old text\n");
    capture_file fp;
    ASSERT_EQ(capture_open(fp, dir.file("run.pelk")), 0);
    EXPECT_EQ(read_file(dir.file("run.pelk")), "");
    EXPECT_TRUE(fcntl(fp.fd, F_GETFD) & FD_CLOEXEC);
    close(fp.fd);
    EXPECT_EQ(capture_open(fp, dir.file("no/such/dir.pelk")), ENOENT);
}

// A write cut short on a regular file (here by a file size limit) leaves
// the file ending in its last whole line; the run's later lines follow it
// whole.
TEST(capture_file, short_write_cut_back_to_whole_lines)
{
    temp_dir dir;
    capture_file fp;
    ASSERT_EQ(capture_open(fp, dir.file("run.pelk")), 0);
    ASSERT_TRUE(fp.regular);
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 25;   // room for two lines and half of the third
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    out_printf(fp, "CPU01,0001\nCPU02,0001\nCPU03,0001\n");
    bool ok = capture_flush(fp);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(ok);
    EXPECT_EQ(fp.write_errors, 1);
    EXPECT_EQ(fp.last_errno, EFBIG);
    EXPECT_EQ(read_file(dir.file("run.pelk")), "CPU01,0001\nCPU02,0001\n");

    out_printf(fp, "CPU01,0002\n");
    EXPECT_TRUE(capture_flush(fp));
    EXPECT_EQ(read_file(dir.file("run.pelk")), "CPU01,0001\nCPU02,0001\nCPU01,0002\n");
    EXPECT_EQ(fp.write_errors, 1);
}

// A FIFO opens once a reader is there and the lines stream through it.
TEST(capture_file, fifo_streams_lines)
{
    temp_dir dir;
    std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    capture_file fp;
    ASSERT_EQ(capture_open(fp, fifo), 0);
    EXPECT_FALSE(fp.regular);
    out_printf(fp, "ZZZZ,T0001,10:15:08,05-MAR-2024\n");
    EXPECT_TRUE(capture_flush(fp));
    char buf[128] = {};
    ssize_t n = read(reader, buf, sizeof buf - 1);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "ZZZZ,T0001,10:15:08,05-MAR-2024\n");
    close(reader);
    close(fp.fd);
}
