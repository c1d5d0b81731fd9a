#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "sources/proc_procs.h"
#include "support/program.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

namespace {

// 36 values after the state: fields 4 to 39, then two the kernel adds later.
std::string stat_line(const std::string &pid_and_name, const std::string &tail = "")
{
    return pid_and_name + " S 1 42 42 0 42 4194560 100 7 5 3 30 10 -1 -2 20 0 1 0 4912 83931136 405 "
                          "18446744073709551615 1 2 3 4 5 6 7 8 9 10 11 12 17 3" +
           tail + " 0 0\n";
}

procsinfo parsed(const std::string &line, bool *ok = nullptr)
{
    procsinfo r;
    bool good = parse_stat(line.data(), line.size(), r);
    if (ok)
        *ok = good;
    return r;
}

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

} // namespace

// Real stat files of several kernels: 2.6-era 32-bit (proftpd with 4294967295
// as the rlimit), current x86-64 with 52 fields, a kernel thread with the
// extreme signed values of an unset child time, names with blanks and
// parentheses. The table comes out in pid order whatever the listing's.
TEST(proc_procs, fixture_roots_of_several_kernels)
{
    {
        reader_on r(fixture_root("goprocinfo"));
        ASSERT_EQ(r.read(), 3);
        for (int i = 1; i < r.t.filled; i++)
            EXPECT_LT(r.t.rec[static_cast<size_t>(i) - 1].pi_pid, r.t.rec[static_cast<size_t>(i)].pi_pid);
        const procsinfo *pam = r.find(4854);
        ASSERT_TRUE(pam);
        EXPECT_STREQ(pam->pi_comm, "(sd-pam)");
        EXPECT_EQ(pam->pi_state, 'S');
        EXPECT_EQ(pam->pi_flags, 1077944640u);
        EXPECT_EQ(pam->pi_start_time, 4912u);
        const procsinfo *rs = r.find(884);
        ASSERT_TRUE(rs);
        EXPECT_STREQ(rs->pi_comm, "rs:main Q:Reg");
        EXPECT_EQ(rs->junk, 4);
        const procsinfo *ftp = r.find(3323);
        ASSERT_TRUE(ftp);
        EXPECT_EQ(ftp->pi_minflt, 1311u);
        EXPECT_EQ(ftp->pi_utime, 23u);
        EXPECT_EQ(ftp->pi_stime, 58u);
        EXPECT_EQ(ftp->pi_rss, 522);
        proc_detail d = r.details_of(3323);
        ASSERT_TRUE(d.statm_ok);
        const statm_info &m = d.statm;
        EXPECT_EQ(m.statm_size, 4053u);
        EXPECT_EQ(m.statm_resident, 522u);
        EXPECT_EQ(m.statm_share, 174u);
        EXPECT_EQ(m.statm_trs, 174u);
        EXPECT_EQ(m.statm_lrs, 0u);
        EXPECT_EQ(m.statm_drs, 286u);   // the sixth value: data and stack
        EXPECT_EQ(m.statm_dt, 0u);
        EXPECT_EQ(r.rd.failures, 0u);
        EXPECT_FALSE(r.details_of(884).statm_ok);   // no statm in the sample
        EXPECT_EQ(r.rd.failures, 1u);
    }
    {
        reader_on r(fixture_root("procfs-fixtures"));
        // Its kernel thread sample holds 64-bit extremes in fields the
        // kernel prints as 32-bit ("%d"): that line is refused, counted.
        ASSERT_EQ(r.read(), 3);
        EXPECT_EQ(r.rd.failures, 1u);
        EXPECT_FALSE(r.find(33));
        const procsinfo *odd = r.find(1020);
        ASSERT_TRUE(odd);
        EXPECT_STREQ(odd->pi_comm, "(a b ) ( c d) ");
        EXPECT_EQ(odd->pi_state, 'R');
        EXPECT_EQ(odd->pi_ppid, 28378);
        EXPECT_EQ(odd->pi_start_time, 10839175u);
        EXPECT_EQ(odd->pi_rss, 155);
        std::string ata = read_file(fixture_root("procfs-fixtures") + "/proc/26232/stat");
        size_t cut = 0;
        for (int blanks = 0; blanks < 37; cut++)
            blanks += ata[cut] == ' ';
        ata = ata.substr(0, cut) + "17 0\n";   // fields 38 and 39 as a kernel prints them
        bool ok = false;
        procsinfo t = parsed(ata, &ok);
        ASSERT_TRUE(ok) << ata;
        // The children's times at the ends of the 64-bit range, the
        // limit and the wait channel at 2^64 - 1: the fields after them
        // are still found in place.
        EXPECT_EQ(t.pi_nice, -20);
        EXPECT_EQ(t.junk, 1);
        EXPECT_EQ(t.pi_start_time, 5u);
        EXPECT_EQ(t.pi_rss, 0);
        const procsinfo *vim = r.find(26231);
        ASSERT_TRUE(vim);
        EXPECT_EQ(vim->pi_rss, 1981);
        proc_detail d = r.details_of(26231);
        ASSERT_TRUE(d.statm_ok);
        EXPECT_EQ(d.statm.statm_share, UINT64_MAX);
    }
    for (const char *root : {"sysstat-root1", "sysstat-root5", "node_exporter-fixtures", "gopsutil-misc",
                             "gopsutil-lxbrandz"}) {
        reader_on r(fixture_root(root));
        EXPECT_GT(r.read(), 0) << root;
        EXPECT_EQ(r.rd.failures, 0u) << root;
    }
    reader_on sys(fixture_root("sysstat-root1"));
    sys.read();
    const procsinfo *ff = sys.find(8741);
    ASSERT_TRUE(ff);
    EXPECT_STREQ(ff->pi_comm, "firefox");
    EXPECT_EQ(ff->pi_utime, 6962u);
    EXPECT_EQ(ff->pi_stime, 2001u);
    EXPECT_EQ(ff->junk, 67);
    EXPECT_EQ(ff->pi_rss, 83951);   // after a virtual size past 2^31
    reader_on misc(fixture_root("gopsutil-misc"));
    misc.read();
    ASSERT_TRUE(misc.find(68927));
    EXPECT_STREQ(misc.find(68927)->pi_comm, "test(cmd).sh");
}

// Names a process can give itself. The name runs to the last ")", and every
// field is still found in its place after it.
TEST(proc_procs, hostile_names)
{
    struct name_case {
        const char *name;        // between the parentheses
        const char *want;
    } cases[] = {
        {"Web Content", "Web Content"},
        {"x)", "x)"},
        {") R 1 2", ") R 1 2"},
        {"x) R 1 2 3 4 5 6", "x) R 1 2 3 4 5 6"},
        {"a\nb", "a\nb"},
        {"tab\there", "tab\there"},
        {"\x1b[2J", "\x1b[2J"},
        {"fifteen-chars-x", "fifteen-chars-x"},
        {"", ""},
        {"((((", "(((("},
        {"comma,name", "comma,name"},
    };
    for (const auto &c : cases) {
        bool ok = false;
        procsinfo r = parsed(stat_line(std::string("42 (") + c.name + ")"), &ok);
        ASSERT_TRUE(ok) << c.name;
        EXPECT_STREQ(r.pi_comm, c.want);
        EXPECT_EQ(r.pi_pid, 42);
        EXPECT_EQ(r.pi_state, 'S');
        EXPECT_EQ(r.pi_ppid, 1);
        EXPECT_EQ(r.pi_minflt, 100u);
        EXPECT_EQ(r.pi_majflt, 5u);
        EXPECT_EQ(r.pi_utime, 30u);
        EXPECT_EQ(r.pi_stime, 10u);
        EXPECT_EQ(r.pi_start_time, 4912u);
        EXPECT_EQ(r.pi_rss, 405);
    }
    // A name longer than the kernel's keeps 63 bytes.
    std::string longname(80, 'n');
    procsinfo r = parsed(stat_line("7 (" + longname + ")"));
    EXPECT_EQ(std::strlen(r.pi_comm), 63u);
}

// Lines that do not hold every field leave the process out; a field is
// never taken from the wrong position.
TEST(proc_procs, malformed_stat_lines_are_refused)
{
    std::string good = stat_line("42 (bash)");
    const std::string cases[] = {
        "",
        "42",
        "42 (bash",
        "42 bash) S 1",
        "(bash) S 1 42 42 0 42 0 100 0 5 0 30 10",
        "x42 (bash) S 1",
        "42 (bash) S 1 42 42 0 42 0 100 0 5 0 30 10",              // cut short
        "42 (bash)",
        "42 (bash) ",
        good.substr(0, good.size() / 2),                           // truncated read
        "42 (bash) S 1 42 42 0 42 4194560 -100 7 5 3 30 10 -1 -2 20 0 1 0 4912 83931136 405 1 1 2 3 4 5 6 7 8 9 "
        "10 11 12 17 3",                                            // a negative fault count
        "42 (bash) S 1 42 42 0 42 4194560 100 7 5 3 30 10 -1 -2 20 0 1 0 99999999999999999999 83931136 405 1 1 2 3 "
        "4 5 6 7 8 9 10 11 12 17 3",                                // past 64 bits
        "42 (bash) S 4294967296 42 42 0 42 4194560 100 7 5 3 30 10 -1 -2 20 0 1 0 1 1 405 1 1 2 3 4 5 6 7 8 9 10 "
        "11 12 17 3",                                               // a 32-bit field past 32 bits
        "42 (bash) S 1 x 42 0 42 0 100 0 5 0 30 10 -1 -2 20 0 1 0 1 1 1 1 1 2 3 4 5 6 7 8 9 10 11 12 17 3",
    };
    for (const std::string &line : cases) {
        bool ok = true;
        parsed(line, &ok);
        EXPECT_FALSE(ok) << line;
    }
    // A line of 37 fields with nothing after them is whole.
    bool ok = false;
    parsed("42 (bash) S 1 42 42 0 42 0 100 0 5 0 30 10 -1 -2 20 0 1 0 1 1 1 1 1 2 3 4 5 6 7 8 9 10 11 12 17 3", &ok);
    EXPECT_TRUE(ok);
}

// The kernel's 64-bit fields hold values past 2^32: the start time after 497
// days, the virtual size of a large process, the faults of a long run.
TEST(proc_procs, sixty_four_bit_fields)
{
    procsinfo r = parsed("9 (big) R 1 9 9 0 -1 0 8589934592 0 4294967297 0 5000000000 6000000000 0 0 20 0 1 0 "
                         "4300000000 68719476736 3000000000 1 1 2 3 4 5 6 7 8 9 10 11 12 17 3\n");
    EXPECT_EQ(r.pi_minflt, 8589934592u);
    EXPECT_EQ(r.pi_majflt, 4294967297u);
    EXPECT_EQ(r.pi_utime, 5000000000u);
    EXPECT_EQ(r.pi_stime, 6000000000u);
    EXPECT_EQ(r.pi_start_time, 4300000000u);
    EXPECT_EQ(r.pi_rss, 3000000000);
}

TEST(proc_procs, statm_io_and_cmdline_parsers)
{
    // The kernel writes size, resident, shared, text, library, data, dirty.
    statm_info m;
    const char line[] = "900 300 200 50 0 400 0\n";
    ASSERT_TRUE(parse_statm(line, sizeof line - 1, m));
    EXPECT_EQ(m.statm_size, 900u);
    EXPECT_EQ(m.statm_resident, 300u);
    EXPECT_EQ(m.statm_share, 200u);
    EXPECT_EQ(m.statm_trs, 50u);
    EXPECT_EQ(m.statm_lrs, 0u);
    EXPECT_EQ(m.statm_drs, 400u);
    EXPECT_EQ(m.statm_dt, 0u);
    for (const char *bad : {"", "900 300 200 50 400 0", "900 300 x 50 400 0 0", " 900 300 200 50 400 0 0", "-1 1 1 1 1 1 1"})
        EXPECT_FALSE(parse_statm(bad, std::strlen(bad), m)) << bad;

    const char io[] = "rchar: 10\nwchar: 20\nsyscr: 1\nsyscw: 2\nread_bytes: 4096\nwrite_bytes: 8192\n"
                      "cancelled_write_bytes: 0\n";
    EXPECT_EQ(parse_io(io, sizeof io - 1), 12288);
    const char no_write[] = "rchar: 10\nread_bytes: 4096\n";
    EXPECT_EQ(parse_io(no_write, sizeof no_write - 1), -1);
    EXPECT_EQ(parse_io("", 0), -1);
    const char sched[] = "584227 42289 2\n";
    EXPECT_EQ(parse_schedstat(sched, sizeof sched - 1), 584227u);
    for (const char *bad : {"", "x 1 2", " 1 2 3", "99999999999999999999 1 1"})
        EXPECT_EQ(parse_schedstat(bad, std::strlen(bad)), 0u) << bad;

    char out[64];
    const char args[] = "/usr/bin/python3\0server.py\0--port\08080\0";
    EXPECT_EQ(parse_cmdline(args, sizeof args - 1, "python3", out, sizeof out), 38u);
    EXPECT_STREQ(out, "/usr/bin/python3 server.py --port 8080");
    EXPECT_EQ(parse_cmdline("", 0, "kthreadd", out, sizeof out), 10u);
    EXPECT_STREQ(out, "[kthreadd]");
    const char empties[] = "a\0\0\0b\0\0";
    parse_cmdline(empties, sizeof empties - 1, "x", out, sizeof out);
    EXPECT_STREQ(out, "a b");
    char small[8];
    EXPECT_EQ(parse_cmdline(args, sizeof args - 1, "python3", small, sizeof small), 7u);
    EXPECT_STREQ(small, "/usr/bi");
    // A command line that rewrote itself into one string with blanks.
    const char rewritten[] = "postgres: writer process   ";
    parse_cmdline(rewritten, sizeof rewritten - 1, "postgres", out, sizeof out);
    EXPECT_STREQ(out, "postgres: writer process   ");
}

// A root whose processes vanish between listing and reading, whose files
// are garbled, and whose listing outgrows the table: the bad ones are
// counted and left out without taking an index, nothing is printed, and
// the table grows to hold the rest.
TEST(proc_procs, failures_counted_and_table_grows)
{
    temp_dir root;
    for (int pid = 100; pid < 110; pid++)
        write_file(root.file("proc/" + std::to_string(pid) + "/stat"),
                   stat_line(std::to_string(pid) + " (p" + std::to_string(pid) + ")"));
    std::filesystem::create_directories(root.file("proc/200"));                             // ended: no files
    write_file(root.file("proc/201/stat"), "201 (half) S 1 2\n");   // truncated
    write_file(root.file("proc/self/stat"), stat_line("1 (self)")); // not a process directory
    write_file(root.file("proc/12a/stat"), stat_line("12 (x)"));
    reader_on r(root.path);
    procs_size(r.t, 2);
    ASSERT_EQ(r.t.rec.size(), 130u);
    r.t.rec.resize(3);    // a table smaller than the listing
    testing::internal::CaptureStderr();
    EXPECT_EQ(r.read(), 10);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_GE(r.t.rec.size(), 10u);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(r.t.rec[static_cast<size_t>(i)].pi_pid, 100 + i);
    EXPECT_EQ(r.rd.interval_failures, 2);
    EXPECT_EQ(r.rd.failures, 2u);
    EXPECT_NE(std::string(r.src.errorstr).find("2 process files unreadable"), std::string::npos) << r.src.errorstr;
    // A second reading counts again; the run's total adds up. With
    // PELKERROR (error_on) the count is shown on standard error.
    r.src.error_on = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(r.read(), 10);
    std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown.rfind("pelk: 2 process files unreadable, e.g. /proc/20", 0), 0u) << shown;
    EXPECT_EQ(r.rd.failures, 4u);
}

namespace {

// Runs body in a child process: true when it returned true within the
// deadline. A reading that waits on a FIFO never returns.
bool finishes_within(double seconds, const std::function<bool()> &body)
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(body() ? 0 : 1);
    child_end end = wait_child(pid, seconds);
    return !end.timed_out && end.status == 0;
}

} // namespace

// A replayed root whose per-process files are FIFOs (stat, statm, cmdline,
// io) or a device: each is refused like a kernel file that is not a
// regular file, counted, and the reading goes on at once.
TEST(proc_procs, per_process_files_that_are_not_regular_are_refused)
{
    temp_dir root;
    for (int pid : {10, 20, 30})
        write_file(root.file("proc/" + std::to_string(pid) + "/stat"), stat_line(std::to_string(pid) + " (p)"));
    std::filesystem::remove(root.file("proc/10/stat"));
    ASSERT_EQ(mkfifo(root.file("proc/10/stat").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(root.file("proc/20/statm").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(root.file("proc/20/cmdline").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(root.file("proc/30/io").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", root.file("proc/30/statm"));
    EXPECT_TRUE(finishes_within(30, [&] {
        reader_on r(root.path);
        r.rd.want_io = 1;
        if (r.read() != 2 || r.find(10) || !r.find(30) || r.find(30)->io_bytes != -1)
            return false;
        proc_detail twenty = r.details_of(20);
        proc_detail thirty = r.details_of(30);
        return !twenty.statm_ok && twenty.cmd_len == -1 && !thirty.statm_ok && r.rd.failures == 3;
    }));
}

// In re-open mode (PELKBUG1) nothing stays open between readings, /proc
// included: a root whose proc link is switched to another tree between
// readings is read from the new tree, statm and command lines too. By
// default /proc stays open, as the kernel's does.
TEST(proc_procs, reopen_mode_follows_a_switched_proc_link)
{
    temp_dir root;
    for (int pid : {100, 101})
        write_file(root.file("a/proc/" + std::to_string(pid) + "/stat"), stat_line(std::to_string(pid) + " (a)"));
    write_file(root.file("b/proc/200/stat"), stat_line("200 (b)"));
    write_file(root.file("b/proc/200/statm"), "900 300 200 50 0 400 0\n");
    write_file(root.file("b/proc/200/cmdline"), std::string("/bin/b\0-x\0", 9));
    auto point_at = [&](const std::string &tree) {
        std::filesystem::create_symlink(tree + "/proc", root.file("next"));
        std::filesystem::rename(root.file("next"), root.file("proc"));
    };
    for (int reread : {1, 0}) {
        point_at("a");
        reader_on r(root.path);
        r.src.reread = reread;
        ASSERT_EQ(r.read(), 2);
        point_at("b");
        if (!reread) {
            EXPECT_EQ(r.read(), 2);   // the tree opened first
            continue;
        }
        ASSERT_EQ(r.read(), 1);
        EXPECT_TRUE(r.find(200));
        proc_detail d = r.details_of(200);
        EXPECT_TRUE(d.statm_ok);
        EXPECT_EQ(d.statm.statm_resident, 300u);
        EXPECT_EQ(r.cmdline(d), "/bin/b -x");
        EXPECT_EQ(r.rd.dirfd, -1);   // nothing left open
    }
}

TEST(proc_procs, unlistable_proc_gives_no_processes)
{
    temp_dir root;
    reader_on r(root.path + "/missing");
    r.t.filled = 5;
    EXPECT_EQ(r.read(), 0);
    EXPECT_EQ(r.t.filled, 0);
    EXPECT_STREQ(r.src.errorstr, "opendir(/proc) failed");
    EXPECT_EQ(procs_count(r.src, r.rd), 0);
}

// This machine: our own process is listed with the name the kernel gives
// it, start-up facts come from the system.
TEST(proc_procs, this_machine)
{
    reader_on r("");
    EXPECT_EQ(r.rd.page_kb, sysconf(_SC_PAGESIZE) / 1024);
    EXPECT_EQ(r.rd.ticks, sysconf(_SC_CLK_TCK));
    int counted = procs_count(r.src, r.rd);
    EXPECT_GT(counted, 1);
    r.rd.want_io = 1;
    EXPECT_GT(r.read(), 1);
    const procsinfo *me = r.find(getpid());
    ASSERT_TRUE(me);
    EXPECT_EQ(me->pi_ppid, getppid());
    EXPECT_GE(me->io_bytes, 0);   // our own io is readable
    proc_detail d = r.details_of(getpid());
    EXPECT_TRUE(d.statm_ok);
    EXPECT_GT(d.statm.statm_resident, 0u);
    EXPECT_NE(r.cmdline(d).find("pelk_tests"), std::string::npos) << r.cmdline(d);
}

TEST(proc_procs, state_words_and_numeric_names)
{
    char buf[16];
    EXPECT_STREQ(get_state('R', buf), "Running  ");
    EXPECT_STREQ(get_state('D', buf), "DiskSleep");
    EXPECT_STREQ(get_state('Z', buf), "Zombie   ");
    EXPECT_STREQ(get_state('X', buf), "88");
    EXPECT_TRUE(isnumbers("1234"));
    EXPECT_FALSE(isnumbers("self"));
    EXPECT_FALSE(isnumbers("12a"));
}

namespace {

pid_t start_child()
{
    pid_t pid = fork();
    if (pid == 0) {
        pause();
        _exit(0);
    }
    return pid;
}

void end_child(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

int open_descriptors()
{
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd"))
        n += e.path().filename() != "." ? 1 : 0;
    return n;
}

} // namespace

// On procfs each stat stays open between readings. A process that ends is
// gone from the next reading (its kept descriptor no longer reads), a new
// one appears, and when descriptors run out the reader opens and closes the
// rest instead of losing processes.
TEST(proc_procs, kept_stat_descriptors_on_procfs)
{
    int before = open_descriptors();
    {
        reader_on r("");
        pid_t a = start_child();
        r.read();
        ASSERT_TRUE(r.rd.keep);
        EXPECT_EQ(r.rd.kept.size(), static_cast<size_t>(r.t.filled));
        ASSERT_TRUE(r.find(a));
        end_child(a);
        pid_t b = start_child();
        r.read();
        EXPECT_FALSE(r.find(a));
        EXPECT_TRUE(r.find(b));
        end_child(b);

        rlimit was{};
        getrlimit(RLIMIT_NOFILE, &was);
        rlimit tight = was;
        tight.rlim_cur = static_cast<rlim_t>(open_descriptors() - static_cast<int>(r.rd.held) + 20);
        procs_close(r.rd);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
        int full = r.read();
        int again = r.read();
        setrlimit(RLIMIT_NOFILE, &was);
        EXPECT_LE(r.rd.held, 22u);
        // Far more processes than descriptors, and none lost for want of one.
        EXPECT_GT(full, 40);
        EXPECT_GT(again, 40);
        EXPECT_TRUE(r.find(getpid()));
        EXPECT_TRUE(r.find(getppid()));
        EXPECT_TRUE(r.find(1));
    }
    EXPECT_EQ(open_descriptors(), before);
}

namespace {

// A child spinning on the CPU: with threads, its first thread sleeps and
// the others spin.
pid_t start_spinner(int threads)
{
    pid_t pid = fork();
    if (pid == 0) {
        auto spin = [] {
            volatile bool stop = false;
            while (!stop) {
            }
        };
        if (threads == 0)
            spin();
        for (int k = 0; k < threads; k++)
            std::thread(spin).detach();
        pause();
        _exit(0);
    }
    return pid;
}

uint64_t ticks_of(const procsinfo *r)
{
    return r ? r->pi_utime + r->pi_stime : 0;
}

} // namespace

// On procfs, a process whose one thread has not run since the last
// reading is carried from that reading's record instead of having its
// stat read. Processes that run are always read afresh: a busy one, and
// one whose first thread sleeps while another spins. Carrying needs the
// table of the reader's latest reading, and the io of every process when
// io is read.
TEST(proc_procs, sleeping_processes_are_carried_from_the_last_reading)
{
    reader_on r("");
    procs_table other;
    pid_t sleeper = start_child();
    pid_t busy = start_spinner(0);
    pid_t threaded = start_spinner(1);
    // A reading into the table before the latest, from the table given.
    procs_table *now = &r.t, *last = &other;
    auto reading = [&](const procs_table *from) {
        std::swap(now, last);
        proc_procs(r.src, r.rd, *now, from);
        return r.rd.carried;
    };
    auto rec = [&](pid_t pid) -> const procsinfo * {
        for (int i = 0; i < now->filled; i++)
            if (now->rec[static_cast<size_t>(i)].pi_pid == pid)
                return &now->rec[static_cast<size_t>(i)];
        return nullptr;
    };
    EXPECT_EQ(reading(nullptr), 0);
    ASSERT_TRUE(rec(sleeper) && rec(busy) && rec(threaded));
    procsinfo slept = *rec(sleeper);
    uint64_t busy_from = ticks_of(rec(busy)), threaded_from = ticks_of(rec(threaded));
    EXPECT_GT(reading(now), 0);
    ASSERT_TRUE(rec(sleeper));
    EXPECT_EQ(rec(sleeper)->pi_runtime, slept.pi_runtime);
    EXPECT_EQ(rec(sleeper)->pi_start_time, slept.pi_start_time);
    EXPECT_GT(rec(sleeper)->pi_read_at, slept.pi_read_at);
    // The spinners' CPU time grows from reading to reading.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((ticks_of(rec(busy)) < busy_from + 3 || ticks_of(rec(threaded)) < threaded_from + 3) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        reading(now);
    }
    EXPECT_GE(ticks_of(rec(busy)), busy_from + 3);
    EXPECT_GE(ticks_of(rec(threaded)), threaded_from + 3);
    EXPECT_EQ(rec(threaded)->junk, 2);

    // Nothing is carried without the latest reading's table: none given,
    // one of an older reading, or carrying switched off.
    EXPECT_EQ(reading(nullptr), 0);
    reading(nullptr);
    EXPECT_EQ(reading(last), 0);   // the table read two readings ago
    EXPECT_GT(reading(now), 0);
    r.rd.carry = 0;
    EXPECT_EQ(reading(now), 0);
    r.rd.carry = 1;
    // Reading io: the first reading with it reads every process.
    r.rd.want_io = 1;
    EXPECT_EQ(reading(now), 0);
    EXPECT_GT(reading(now), 0);
    ASSERT_TRUE(rec(getpid()));
    EXPECT_GE(rec(getpid())->io_bytes, 0);
    for (pid_t pid : {sleeper, busy, threaded})
        end_child(pid);
}
