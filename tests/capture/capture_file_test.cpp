#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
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
namespace fs = std::filesystem;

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

// In file names the host name keeps only letters, digits, "-", "_" and ".":
// a "/" in it cannot put the file into another directory.
TEST(capture_file, host_name_made_safe_in_file_names)
{
    const std::tm t = local_time(2024, 3, 5, 10, 15, 7);
    struct host_case {
        const char *host;
        const char *part;
    } cases[] = {
        {"my-host_01", "my-host_01"},
        {"sub/dir", "sub_dir"},
        {"/tmp/elsewhere", "_tmp_elsewhere"},
        {"..", ".."},
        {"tab\there\x01\n", "tab_here__"},
        {"h\xc3\xa9te", "h__te"},
        {"", ""},
    };
    for (const host_case &c : cases) {
        SCOPED_TRACE(c.host);
        host_facts host = fixed_host();
        host.hostname = c.host;
        settings set;
        EXPECT_EQ(capture_filename(set, host, t), std::string(c.part) + "_240305_1015.pelk");
        set.varperftmp = 1;
        EXPECT_EQ(capture_filename(set, host, t), "/var/perf/tmp/" + std::string(c.part) + "_05.pelk");
    }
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

// The default name is always a new file: whatever already has the name (a
// file, a FIFO, a symbolic link to a file or to nothing) is left as it is,
// never followed, and the run takes the first free numbered name.
TEST(capture_file, fresh_name_never_opens_an_existing_one)
{
    struct taken_case {
        const char *what;
        std::function<void(const temp_dir &)> plant;
        const char *opened;
    } cases[] = {
        {"nothing", [](const temp_dir &) {}, "h_240305_1015.pelk"},
        {"a file", [](const temp_dir &d) { write_file(d.file("h_240305_1015.pelk"), "other run\n"); },
         "h_240305_1015_1.pelk"},
        {"a FIFO", [](const temp_dir &d) { mkfifo(d.file("h_240305_1015.pelk").c_str(), 0600); },
         "h_240305_1015_1.pelk"},
        {"a link to a file",
         [](const temp_dir &d) { symlink(d.file("victim").c_str(), d.file("h_240305_1015.pelk").c_str()); },
         "h_240305_1015_1.pelk"},
        {"a link to nothing",
         [](const temp_dir &d) { symlink(d.file("planted").c_str(), d.file("h_240305_1015.pelk").c_str()); },
         "h_240305_1015_1.pelk"},
        {"two files",
         [](const temp_dir &d) {
             write_file(d.file("h_240305_1015.pelk"), "other run\n");
             write_file(d.file("h_240305_1015_1.pelk"), "other run\n");
         },
         "h_240305_1015_2.pelk"},
    };
    for (const taken_case &c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        write_file(dir.file("victim"), "root only\n");
        c.plant(dir);
        const std::string base = dir.file("h_240305_1015.pelk");
        std::error_code ec;
        fs::file_type planted = fs::symlink_status(base, ec).type();
        capture_file fp;
        ASSERT_EQ(capture_open(fp, base, capture_naming::fresh), 0);
        EXPECT_EQ(fp.name, dir.file(c.opened));
        out_printf(fp, "AAA,progname,pelk\n");
        EXPECT_TRUE(capture_flush(fp));
        close(fp.fd);
        EXPECT_EQ(read_file(dir.file(c.opened)), "AAA,progname,pelk\n");
        EXPECT_EQ(read_file(dir.file("victim")), "root only\n");
        EXPECT_FALSE(fs::exists(dir.file("planted")));
        if (fp.name != base) {
            EXPECT_EQ(fs::symlink_status(base, ec).type(), planted);   // left as it was
            if (planted == fs::file_type::regular) {
                EXPECT_EQ(read_file(base), "other run\n");
            }
        }
        if (c.opened == std::string("h_240305_1015_2.pelk")) {
            EXPECT_EQ(read_file(dir.file("h_240305_1015_1.pelk")), "other run\n");
        }
    }
}

// A file a running capture holds is refused by every other capture, before
// anything in it changes; once it is released, -F empties it as before. The
// -z path is never opened through a symbolic link.
TEST(capture_file, held_file_refused_until_released)
{
    temp_dir dir;
    std::string name = dir.file("run.pelk");
    capture_file first;
    ASSERT_EQ(capture_open(first, name, capture_naming::fresh), 0);
    out_printf(first, "AAA,progname,pelk\n");
    ASSERT_TRUE(capture_flush(first));
    for (capture_naming how : {capture_naming::given, capture_naming::daily}) {
        capture_file second;
        EXPECT_EQ(capture_open(second, name, how), capture_held);
        EXPECT_EQ(second.fd, -1);
    }
    EXPECT_EQ(read_file(name), "AAA,progname,pelk\n");
    EXPECT_STREQ(capture_open_error(capture_held), "the file is held by another running capture");
    close(first.fd);

    capture_file again;
    ASSERT_EQ(capture_open(again, name, capture_naming::given), 0);
    EXPECT_EQ(read_file(name), "");
    close(again.fd);

    write_file(dir.file("victim"), "root only\n");
    ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("daily.pelk").c_str()), 0);
    capture_file daily;
    EXPECT_EQ(capture_open(daily, dir.file("daily.pelk"), capture_naming::daily), ELOOP);
    EXPECT_EQ(read_file(dir.file("victim")), "root only\n");
    ASSERT_EQ(capture_open(daily, dir.file("victim"), capture_naming::daily), 0);
    EXPECT_EQ(read_file(dir.file("victim")), "");
    close(daily.fd);
}

namespace {

// Runs a small capture of three snapshots, each written in two flushes (the
// time line, then the data lines), with lines of an interrupted sleep left
// over before the second; while the second snapshot is written the file may
// not grow beyond limit bytes. Returns the file's text.
std::string capture_with_limit(rlim_t limit, capture_file &fp)
{
    temp_dir dir;
    EXPECT_EQ(capture_open(fp, dir.file("run.pelk")), 0);
    EXPECT_TRUE(fp.regular);
    auto snapshot = [&fp](const char *tag) {
        capture_snapshot_begin(fp);
        out_printf(fp, "ZZZZ,%s\n", tag);
        bool ok = capture_flush(fp);
        out_printf(fp, "CPU,%s\n", tag);
        ok = capture_flush(fp) && ok;
        // An area after the failure, written as the line writer does.
        out_append(fp, "MEM,", 4);
        out_append(fp, tag, std::strlen(tag));
        out_append(fp, "\n", 1);
        return capture_flush(fp) && ok;
    };
    out_printf(fp, "AAA,x\n");
    EXPECT_TRUE(capture_flush(fp));
    EXPECT_TRUE(snapshot("T1"));
    out_printf(fp, "sleep\n");

    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = limit;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_FALSE(snapshot("T2"));
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);

    EXPECT_TRUE(snapshot("T3"));
    std::string text = read_file(fp.name);
    EXPECT_EQ(fp.written, static_cast<off_t>(text.size()));
    close(fp.fd);
    return text;
}

} // namespace

// A write cut short on a regular file (here by a file size limit) cuts the
// file back to the start of the snapshot whose write failed, whichever of
// its flushes failed; the rest of that snapshot is dropped and the next one
// follows whole. A failure in lines written before the snapshot began keeps
// the last whole line.
TEST(capture_file, failed_write_leaves_complete_snapshots)
{
    const std::string first = "AAA,x\nZZZZ,T1\nCPU,T1\nMEM,T1\n";   // 28 bytes
    struct limit_case {
        rlim_t limit;
        std::string kept;
    } cases[] = {
        {31, first},                                 // in the sleep lines
        {34, first + "sleep\n"},                     // just after them: the snapshot had not begun
        {37, first + "sleep\n"},                     // in the time line
        {45, first + "sleep\n"},                     // in the data lines, after the time line was written
        {50, first + "sleep\n"},                     // in the last area
    };
    for (const limit_case &c : cases) {
        SCOPED_TRACE(c.limit);
        capture_file fp;
        std::string text = capture_with_limit(c.limit, fp);
        EXPECT_EQ(text, c.kept + "ZZZZ,T3\nCPU,T3\nMEM,T3\n");
        EXPECT_EQ(fp.write_errors, 1);
        EXPECT_EQ(fp.last_errno, EFBIG);
        EXPECT_FALSE(capture_reader_gone(fp));
    }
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
