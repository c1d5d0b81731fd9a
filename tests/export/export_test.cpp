// pelk-export's command line, run in process: what bad input, damaged
// files and refusals get, the messages and the exit statuses.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "capture_synth.h"
#include "export_support.h"

namespace pelk::test {
namespace {

// Makes two kinds of damage in one capture, an unreadable line in the middle and a cut at the end,
// and checks by counting samples that each costs no more than its own part.
TEST(export_main, damaged_lines_are_named_and_skipped_the_rest_exported)
{
    temp_dir dir;
    std::string text = synth::synth_capture(small_shape());
    std::vector<std::string> lines = split_lines(text);
    // Damage the CPU01 line of T0003 and cut the file inside the last snapshot.
    int damaged = 0;
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The section CPU01 is exported as cpu="0", so this one line takes a sample from CPU 0 and
        // leaves CPU 1 as it was.
        if (lines[i].rfind("CPU01,T0003,", 0) == 0) {
            lines[i] = "CPU01,T0003,12.x,#,";
            // Messages count lines from 1, the index from 0.
            damaged = int(i) + 1;
        }
        out += lines[i] + "\n";
    }
    // Fails here if the synthetic capture has no such line, since the checks below would then
    // prove nothing.
    ASSERT_GT(damaged, 0);
    // The cut falls at the start of a line within T0012, so no line is broken; the snapshot is
    // left out because it is incomplete, not because a line can't be read.
    out.resize(out.rfind("DISKREAD,T0012"));
    write_file(dir.file("cut.pelk"), out);

    run_result r = run_export({"openmetrics", "--zone", "UTC", dir.file("cut.pelk")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("line " + std::to_string(damaged) + ":"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("snapshot T0012 left out"), std::string::npos) << r.err;
    // CPU 0's user figure: 11 snapshots, the damaged one missing.
    std::vector<std::string> cpu0 = lines_starting(r.out, "pelk_cpu_ratio{host=\"alpha\",run=\"alpha\",cpu=\"0\",mode=\"user\"}");
    // Of 12 snapshots, T0012 is left out and T0003 has no readable CPU01 line, which leaves 10.
    // CPU 1 loses only T0012 and keeps 11.
    EXPECT_EQ(cpu0.size(), 10u);
    EXPECT_EQ(lines_starting(r.out, "pelk_cpu_ratio{host=\"alpha\",run=\"alpha\",cpu=\"1\",mode=\"user\"}").size(), 11u);
    // OpenMetrics requires this as the last line; a reader takes output without it as cut short.
    EXPECT_EQ(r.out.substr(r.out.size() - 6), "# EOF\n");
}

// Runs each refusal and then looks at the directory they shared, so a file left by any of them
// shows up; only after that does an accepted export write there.
TEST(export_main, empty_results_and_overlapping_files_write_nothing)
{
    temp_dir dir;
    write_file(dir.file("facts.pelk"), "AAA,progname,pelk\nAAA,host,alpha\nAAA,interval,60\n");
    synth::synth_shape day1 = small_shape(), day1b = small_shape(), day2 = small_shape(), other = small_shape();
    day1b.hour = 0;
    // Twelve snapshots a minute apart, started five minutes later, share part of day1's time
    // without being the same file.
    day1b.minute = 5;   // inside day1's twelve minutes
    day2.day = 6;
    other.host = "beta";
    write_file(dir.file("day1.pelk"), synth::synth_capture(day1));
    write_file(dir.file("day1b.pelk"), synth::synth_capture(day1b));
    write_file(dir.file("day2.pelk"), synth::synth_capture(day2));
    write_file(dir.file("beta.pelk"), synth::synth_capture(other));
    write_file(dir.file("junk.pelk"), "hello\nworld\n");

    struct refusal {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<refusal> refusals = {
        {{"openmetrics", dir.file("facts.pelk")}, "no figures to export"},
        {{"openmetrics", dir.file("day1.pelk"), dir.file("day1b.pelk")}, "their times overlap"},
        {{"openmetrics", dir.file("day1.pelk"), dir.file("day1.pelk")}, "their times overlap"},
        {{"openmetrics", dir.file("junk.pelk")}, "not a capture file"},
        {{"openmetrics", dir.file("missing.pelk")}, "No such file"},
        {{"rrd", dir.file("facts.pelk"), dir.path}, "no section has values"},
        {{"rrd-create", dir.file("day1.pelk")}, "not recorded with -R"},
    };
    for (const refusal &c : refusals) {
        SCOPED_TRACE(c.args[0] + " " + c.message);
        for (bool to_file : {false, true}) {
            std::vector<std::string> args = c.args;
            // The option goes right after the command name, giving openmetrics -o out.om FILE. The
            // rrd commands have no such variant here and simply run twice with the same arguments.
            if (to_file && args[0] == "openmetrics")
                args.insert(args.begin() + 1, {"-o", dir.file("out.om")});
            run_result r = run_export(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            // Nothing may reach standard output before the refusal, whether or not -o is given.
            EXPECT_EQ(r.out, "");
        }
    }
    // The overlap message names both files; nothing was left in the directory.
    run_result r = run_export({"openmetrics", dir.file("day1.pelk"), dir.file("day1b.pelk")});
    EXPECT_NE(r.err.find("day1.pelk and " + dir.file("day1b.pelk")), std::string::npos) << r.err;
    struct stat st;
    EXPECT_NE(stat(dir.file("out.om").c_str(), &st), 0);
    // All inputs end in .pelk, so any other name was left by a refused run: a temporary file
    // beside out.om, or a database from the rrd case, whose target is this same directory.
    for (const std::string &n : entries(dir.path))
        EXPECT_TRUE(n.size() > 5 && n.substr(n.size() - 5) == ".pelk") << n;

    // Two days of one host and another host: accepted; each series in time
    // order across the two files, the days' samples side by side.
    r = run_export({"openmetrics", "--zone", "UTC", "-o", dir.file("out.om"), dir.file("day2.pelk"),
                    dir.file("beta.pelk"), dir.file("day1.pelk")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string om = read_file(dir.file("out.om"));
    std::vector<std::string> mem = lines_starting(om, "pelk_memory_free_bytes{host=\"alpha\"");
    // Two files of alpha with 12 snapshots each. They are given with day2 first, so the rising
    // times checked below can't come from the order of the arguments.
    ASSERT_EQ(mem.size(), 24u);
    int64_t prev = 0;
    for (const std::string &l : mem) {
        // The time is the last field of a sample line, after its last blank.
        int64_t t = std::stoll(l.substr(l.rfind(' ') + 1));
        EXPECT_GT(t, prev);
        prev = t;
    }
    EXPECT_EQ(lines_starting(om, "pelk_memory_free_bytes{host=\"beta\"").size(), 12u);
    // Three files feed this metric, but a metric family may be declared only once in the output.
    EXPECT_EQ(lines_starting(om, "# TYPE pelk_memory_free_bytes gauge").size(), 1u);
}

// The host of a file: its AAA line, else the end of its section headers
// (a file recorded with -R), else --host NAME, which also overrides both.
TEST(export_main, the_host_from_the_file_its_headers_or_the_option)
{
    temp_dir dir;
    write_file(dir.file("none.pelk"), "AAA,interval,60\nCPU_ALL,CPU Total,User%,Sys%,Wait%,Idle%,Busy,CPUs\n"
                                      "ZZZZ,T0001,10:00:00,05-MAR-2024\nCPU_ALL,T0001,1.0,2.0,0.0,97.0,,1\n");
    // This file has no AAA line, so db-7 can come only from the end of the "CPU Total db-7"
    // header. Its update time, 1709632800, is 10:00:00 UTC on 5 March 2024, the same moment as in
    // the other two files.
    write_file(dir.file("rrd.pelk"), "CPU_ALL,CPU Total db-7,User%,Sys%,Wait%,Idle%,Busy,CPUs\n"
                                     "rrdtool update cpu.rrd 1709632800:1.0:2.0:0.0:97.0\n");
    write_file(dir.file("aaa.pelk"), timed_file({{"10:00:00", "05-MAR-2024"}}));
    run_result r = run_export({"openmetrics", "--zone", "UTC", dir.file("none.pelk")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("names no host"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("give it with --host NAME; nothing written"), std::string::npos) << r.err;

    struct host_case {
        std::vector<std::string> options;
        const char *file;
        const char *host;
    };
    // The cases take the host from the option where the file has none, from the header, from the
    // AAA line, and from the option against an AAA line. The option is written both as two
    // arguments and with "=".
    for (const host_case &c : std::vector<host_case>{
             {{"--host", "web1"}, "none.pelk", "web1"},
             {{}, "rrd.pelk", "db-7"},
             {{}, "aaa.pelk", "h"},
             {{"--host=web2"}, "aaa.pelk", "web2"},
         }) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args = {"openmetrics", "--zone", "UTC"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir.file(c.file));
        r = run_export(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string h = c.host;
        // The host serves as the run label too. User% of 1.0 is exported as the ratio 0.01, and
        // the blank after it makes sure that the value ends there.
        EXPECT_EQ(lines_starting(r.out, "pelk_cpu_total_ratio{host=\"" + h + "\",run=\"" + h + "\",mode=\"user\"} 0.01 ")
                      .size(),
                  1u)
            << r.out;
    }
}

// A clock set back inside a file: the samples not later than the one
// before them in their series are left out, and the message names a series.
TEST(export_main, samples_not_later_than_the_one_before_are_named_by_series)
{
    temp_dir dir;
    write_file(dir.file("back.pelk"),
               timed_file({{"10:00:00", "05-MAR-2024"}, {"10:02:00", "05-MAR-2024"}, {"10:01:00", "05-MAR-2024"}}));
    run_result r = run_export({"openmetrics", "--zone", "UTC", dir.file("back.pelk")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The clock reads 10:00, 10:02, 10:01. The third sample is earlier than the second and is
    // dropped, so two of the three remain in the series.
    EXPECT_NE(r.err.find("samples left out: not later than the one before in their series "
                         "(pelk_cpu_total_ratio{host=\"h\",run=\"h\",mode=\"user\"} and "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(lines_starting(r.out, "pelk_cpu_total_ratio{host=\"h\",run=\"h\",mode=\"user\"}").size(), 2u);
}

// Also holds the exit statuses apart: 2 for a command line that is wrong in itself, where a
// refused input file gives 1.
TEST(export_main, help_names_the_commands_and_the_zone_default)
{
    run_result r = run_export({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char *s : {"rrd [--graphs] [--zone ZONE] [--host NAME] FILE... DIR", "rrd-create FILE",
                          "openmetrics [--zone ZONE] [--host NAME] [--processes]", "Default: the local zone",
                          "pelk_cpu_ratio{host="})
        EXPECT_NE(r.out.find(s), std::string::npos) << s;
    // x.pelk is never created, so the message also shows that the zone is reported rather than the
    // missing file.
    r = run_export({"openmetrics", "--zone", "Nowhere/Atall", "x.pelk"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unknown zone \"Nowhere/Atall\""), std::string::npos) << r.err;
    EXPECT_EQ(run_export({"frobnicate"}).status, 2);
}

// The output of rrd-create is shell commands, so text from a capture must not bring an option, a
// path or a second command into them.
TEST(export_main, rrd_create_refuses_update_lines_not_as_pelk_writes_them)
{
    temp_dir dir;
    const std::string good = "CPU_ALL,CPU Total r,User%,Sys%\n"
                             "rrdtool update cpu.rrd 1709633648:1.0:2.0\n"
                             "rrdtool update cpu.rrd 1709633708:1.5:2.5\n";
    write_file(dir.file("good.pelk"), good);
    run_result ok = run_export({"rrd-create", dir.file("good.pelk")});
    EXPECT_EQ(ok.status, 0) << ok.err;
    // The start is one step before the first update: 1709633648 - 60 = 1709633588. The step is the
    // distance between the two updates, 1709633708 - 1709633648 = 60, and the heartbeat of 120 is
    // twice that. Searching with rfind() from position 0 tests only the beginning of the output.
    EXPECT_EQ(ok.out.rfind("test -e cpu.rrd || rrdtool create cpu.rrd --start 1709633588 --step 60 DS:User:GAUGE:120:U:U", 0), 0u);

    struct refusal {
        std::string line;
        std::string shown;   // as the message names the line's problem
    };
    const std::vector<refusal> refusals = {
        {"rrdtool update /abs/path/victim 1709633768:1.0:2.0", "\"/abs/path/victim\" is not an rrd file name"},
        {"rrdtool update --no-overwrite 1709633768:1.0:2.0", "\"--no-overwrite\" is not an rrd file name"},
        {"rrdtool update cpu.rrd 1709633768:1.0:2.0;touch x", "not an rrd update line as pelk writes it"},
        {"rrdtool update;touch x", "not an rrd update line as pelk writes it"},
    };
    for (const refusal &c : refusals) {
        SCOPED_TRACE(c.line);
        write_file(dir.file("bad.pelk"), good + c.line + "\n");
        run_result r = run_export({"rrd-create", dir.file("bad.pelk")});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("line 4: " + c.shown), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("update lines not as pelk writes them (a plain NAME.rrd, then numbers) at line 4; "
                             "no commands written"),
                  std::string::npos)
            << r.err;
    }
}

// A clock that jumps (a snapshot dated 1970 before the clock was set)
// would give the databases a row for every step between; the longest
// stretch is kept. A run that is all in the first minutes of 1970 exports.
TEST(export_main, rrd_keeps_the_longest_stretch_of_a_clock_that_jumps)
{
    struct jump_case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> clocks;
        const char *note;   // empty: no snapshot left out
    };
    // The jumps are given in whole days. From 00:02 on 1 January 1970 to 10:00 on 5 March 2024 is
    // 19787 days and some hours; from 10:01 on 5 March 2024 to 10:00 a year later is a minute
    // short of 365, so 364. The pause of a week, a minute short of 7 days, must not count as a
    // jump.
    const std::vector<jump_case> cases = {
        {"one snapshot dated 1970 first",
         {{"00:02:00", "01-JAN-1970"}, {"10:00:00", "05-MAR-2024"}, {"10:01:00", "05-MAR-2024"}, {"10:02:00", "05-MAR-2024"}},
         "snapshots T0001 to T0001 (from 1970-01-01T00:02:00Z) left out: the clock jumps 19787 days after them"},
        {"a year's jump at the end",
         {{"10:00:00", "05-MAR-2024"}, {"10:01:00", "05-MAR-2024"}, {"10:00:00", "05-MAR-2025"}},
         "snapshots T0003 to T0003 (from 2025-03-05T10:00:00Z) left out: the clock jumps 364 days before them"},
        {"the first minutes of 1970", {{"00:01:00", "01-JAN-1970"}, {"00:02:00", "01-JAN-1970"}, {"00:03:00", "01-JAN-1970"}}, ""},
        {"a pause of a week", {{"10:00:00", "05-MAR-2024"}, {"10:01:00", "05-MAR-2024"}, {"10:00:00", "12-MAR-2024"}}, ""},
    };
    for (const jump_case &c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        write_file(dir.file("run.pelk"), timed_file(c.clocks));
        mkdir(dir.file("out").c_str(), 0755);
        run_result r = run_export({"rrd", "--zone", "UTC", dir.file("run.pelk"), dir.file("out")});
        EXPECT_EQ(r.status, 0) << r.err;
        if (*c.note)
            EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err.find("left out"), std::string::npos) << r.err;
        struct stat st;
        // Asserted, not expected: the size below is only filled in if the file exists.
        ASSERT_EQ(stat(dir.file("out/cpu.rrd").c_str(), &st), 0);
        // A row for each minute of the 19787 days would be over 28 million rows, far beyond these
        // 2 MiB.
        EXPECT_LT(st.st_size, 2 << 20);   // a week of minutes is 10,000 rows
        EXPECT_EQ(entries(dir.file("out")), std::vector<std::string>{"cpu.rrd"});
    }
}

// Damaged sections and lines are named and left out, never a crash or a
// blow-up: CPU numbers out of range, a line a million values long.
TEST(export_main, damaged_sections_and_long_lines_are_left_out)
{
    temp_dir dir;
    std::string text = timed_file({{"10:00:00", "05-MAR-2024"}, {"10:01:00", "05-MAR-2024"}});
    // These lines follow the time line of T0002 but carry the tag T0001; the sample counts below
    // rely on the tag.
    text += "CPU01,CPU 1 h,User%,Sys%,Wait%,Idle%\nCPU01,T0001,1.0,2.0,0.0,97.0\n";
    // The numbers are one more than a 32-bit int can hold, one far beyond that, and one below the
    // first CPU. Since CPU01 becomes cpu="0", CPU00 would come out as cpu="-1", which is looked
    // for below.
    for (const char *bad : {"CPU2147483648", "CPUTICKS99999999999", "CPU00"})
        text += std::string(bad) + ",T0001,1.0,2.0,0.0,97.0\n";
    // The header names two columns; its closing comma adds none, as the message about the long
    // line confirms. T0001 fits them, while T0002 gets a million values.
    text += "NET,Network I/O h,eth0-read-KB/s,eth0-write-KB/s,\nNET,T0001,1.0,2.0,\nNET,T0002";
    for (int i = 0; i < 1000000; ++i)
        text += ",7.0";
    text += "\n";
    write_file(dir.file("damaged.pelk"), text);
    run_result r = run_export({"openmetrics", "--zone", "UTC", dir.file("damaged.pelk")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("CPU2147483648 is no CPU section (CPU01 to CPU99999); line left out; skipped"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("CPUTICKS99999999999 is no CPU section"), std::string::npos);
    EXPECT_NE(r.err.find("CPU00 is no CPU section"), std::string::npos);
    EXPECT_NE(r.err.find("NET line with 1000000 values for 2 columns; line left out"), std::string::npos);
    EXPECT_EQ(r.out.find("cpu=\"-1\""), std::string::npos);
    EXPECT_EQ(lines_starting(r.out, "pelk_cpu_ratio{host=\"h\",run=\"h\",cpu=\"0\",mode=\"user\"}").size(), 1u);
    EXPECT_EQ(lines_starting(r.out, "pelk_network_receive_bytes_per_second{").size(), 1u);   // T0001 alone
    EXPECT_EQ(lines_starting(r.out, "pelk_net_").size(), 0u);   // no numbered columns
}

// Puts terminal control sequences in each place a message may quote: a line of the capture, the
// names of files and directories, a zone and an option. Printed raw, they could clear the screen
// or change the window title of whoever reads the message.
TEST(export_main, messages_show_outside_text_escaped)
{
    temp_dir dir;
    std::string text = timed_file({{"10:00:00", "05-MAR-2024"}}) + "\x1b]2;PWNED\x07\x1b[2J\n";
    const std::string odd = dir.file("odd\x1b[2J.pelk");
    write_file(odd, text);
    mkdir(dir.file("out").c_str(), 0755);
    // The third file and the last directory don't exist, so their names appear in error messages;
    // the other names are quoted from files that can be read or from options that are refused.
    const std::vector<std::vector<std::string>> runs = {
        {"openmetrics", "--zone", "UTC", odd},
        {"rrd", "--zone", "UTC", odd, dir.file("out")},
        {"openmetrics", dir.file("gone\x1b]0;x\x07.pelk")},
        {"openmetrics", "--zone", "\x1b[2J", odd},
        {"openmetrics", "-\x1b[2J", odd},
        {"rrd", "--zone", "UTC", odd, dir.file("no\x1b[2Jdir")},
    };
    for (const auto &args : runs) {
        run_result r = run_export(args);
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
        // Looking for the escaped form as well keeps a message that merely dropped the text from
        // passing.
        EXPECT_NE(r.err.find("\\x1b"), std::string::npos) << r.err;
    }
    run_result r = run_export(runs[0]);
    EXPECT_NE(r.err.find("odd\\x1b[2J.pelk: line 6: not a capture line: \"\\x1b]2;PWNED\\x07\\x1b[2J\"; skipped"),
              std::string::npos)
        << r.err;
}

} // namespace
} // namespace pelk::test
