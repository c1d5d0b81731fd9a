#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sources/proc_pid.h"
#include "sources/procs_reading.h"

using namespace pelk;
using namespace pelk::test;

// Names a process can give itself. The name runs to the last ")", and every
// field is still found in its place after it.
TEST(proc_pid, stat_name_runs_to_the_last_parenthesis)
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
TEST(proc_pid, malformed_stat_lines_are_refused)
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
TEST(proc_pid, sixty_four_bit_fields_hold_values_past_2_32)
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

TEST(proc_pid, statm_values_in_the_kernel_order)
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
}

// io gives read_bytes + write_bytes, only when both are there; schedstat
// gives its first value, the nanoseconds on a CPU.
TEST(proc_pid, io_bytes_and_schedstat_run_time)
{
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
}

// The arguments joined by single blanks and cut to the room given; a
// process without a command line shows its name in brackets.
TEST(proc_pid, cmdline_arguments_joined_and_cut_to_fit)
{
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

TEST(proc_pid, state_words_and_numeric_names)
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
