/*
 * Checks how command-line words become settings, along two routes. configure() runs start-up
 * inside the test process and hands back the settings with a status: -1 when start-up goes on, 2
 * when the line is refused. run_pelk() starts the program itself, for cases where the exit status,
 * the two output streams or the files written matter. Tables drive the range, refusal, order and
 * mistake tests, each row under SCOPED_TRACE, so a failure names the command line it came from.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/help_text.h"
#include "core/options.h"
#include "start_up.h"

using namespace pelk;
using namespace pelk::test;
namespace fs = std::filesystem;

namespace {

// One command line and the settings it must give. A null check marks a row that must be refused
// with status 2 instead, so an accepted row needs a check of its own.
struct option_case {
    const char *name;
    std::vector<std::string> args;
    std::function<void(const settings &)> check;
};

} // namespace

// Rows at the edge of a range pair with rows just outside it in refused_option_values: -l takes 3
// and 250 here and refuses 2 and 251 there. When a limit moves, both tables change.
TEST(options, values_in_range_are_taken)
{
    const std::vector<option_case> cases = {
        {"-l 3 is kept", {"-l", "3"}, [](const settings &s) { EXPECT_EQ(s.disks_per_line, 3); }},
        {"-l 250 is kept", {"-l", "250"}, [](const settings &s) { EXPECT_EQ(s.disks_per_line, 250); }},
        {"grouped -ft records top", {"-ft"}, [](const settings &s) { EXPECT_EQ(s.show_top, 1); }},
        {"-R: rrd lines without header block", {"-R"},
         [](const settings &s) {
             EXPECT_EQ(s.show_rrd, 1);
             EXPECT_EQ(s.header_block, 0);
             // -R is the only option given, so 288 is the count of a capture run, not the
             // monitor's 9999999.
             EXPECT_EQ(s.maxloops, 288);
         }},
        {"-s 10 before -f", {"-s", "10", "-f"},
         [](const settings &s) {
             EXPECT_EQ(s.seconds, 10);
             EXPECT_EQ(s.maxloops, 288);
         }},
        {"-s10 after -f", {"-f", "-s10"},
         [](const settings &s) {
             EXPECT_EQ(s.seconds, 10);
             EXPECT_EQ(s.maxloops, 288);
         }},
        {"-s 0 is a valid capture interval", {"-f", "-s", "0"}, [](const settings &s) { EXPECT_EQ(s.seconds, 0); }},
        {"--help and --version after a --", {"-s", "3", "--", "--help"}, nullptr},
        {"-c -1 before -f is not given", {"-c", "-1", "-f"}, [](const settings &s) { EXPECT_EQ(s.maxloops, 288); }},
        {"-c -1 after -f is not given", {"-f", "-c", "-1"}, [](const settings &s) { EXPECT_EQ(s.maxloops, 288); }},
        {"-c 1 is kept", {"-f", "-c", "1"}, [](const settings &s) { EXPECT_EQ(s.maxloops, 1); }},
        {"a run name with spaces and a dot", {"-r", "night run 2.0"},
         [](const settings &s) { EXPECT_EQ(s.run_name, "night run 2.0"); }},
        {"-F names the file, from the current directory", {"-F", "out.pelk"},
         [](const settings &s) {
             EXPECT_EQ(s.interactive, 0);
             EXPECT_EQ(s.user_filename, fs::current_path().string() + "/out.pelk");
             EXPECT_EQ(s.user_filename_set, 1);
         }},
        {"an absolute -F stays as given", {"-F", "/tmp/../tmp/out.pelk"},
         [](const settings &s) { EXPECT_EQ(s.user_filename, "/tmp/../tmp/out.pelk"); }},
        {"-g is kept in capture mode", {"-f", "-g", "groups"}, [](const settings &s) { EXPECT_EQ(s.show_dgroup, 1); }},
        {"-I takes a fraction", {"-I", "2.5"},
         [](const settings &s) { EXPECT_DOUBLE_EQ(s.ignore_procdisk_threshold, 2.5); }},
        {"-C ksh:vi:syncd gives three filters", {"-C", "ksh:vi:syncd"},
         [](const settings &s) {
             // ASSERT leaves only this lambda, before entries that were not filled are read; the
             // loop then goes on with the next row.
             ASSERT_EQ(s.cmdfound, 3);
             EXPECT_EQ(s.cmdlist[0], "ksh");
             EXPECT_EQ(s.cmdlist[1], "vi");
             EXPECT_EQ(s.cmdlist[2], "syncd");
         }},
        {"-C keeps at most 64 names", {"-C", [] {
             // Builds p0 to p69, 70 names and so six over the limit. The first 64 stay, which
             // makes p63 at index 63 the last one kept.
             std::string list = "p0";
             for (int i = 1; i < 70; i++)
                 list += ":p" + std::to_string(i);
             return list;
         }()},
         [](const settings &s) {
             EXPECT_EQ(s.cmdfound, 64);
             EXPECT_EQ(s.cmdlist[63], "p63");
         }},
        {"-r 255 characters is kept", {"-r", std::string(255, 'r')},
         [](const settings &s) { EXPECT_EQ(s.run_name, std::string(255, 'r')); }},
        {"-F 511 characters is kept", {"-F", std::string(511, 'f')},
         [](const settings &s) {
             // The limit counts the name as given, not the joined path: 511 characters pass
             // although the directory and a slash are put in front.
             EXPECT_EQ(s.user_filename, fs::current_path().string() + "/" + std::string(511, 'f'));
         }},
    };
    for (const option_case &c : cases) {
        SCOPED_TRACE(c.name);
        parsed r = configure(c.args);
        if (!c.check) {
            // "--" ends the options: what follows is a stray word.
            EXPECT_EQ(r.status, 2);
            continue;
        }
        // Ends the whole test on failure: without a negative status configure() has not applied
        // the defaults, and the checks would read unfinished settings.
        ASSERT_EQ(r.status, -1);
        c.check(r.set);
    }
}

// Values no run can use, and options that contradict each other, are
// refused before anything starts: one line on standard error naming the
// option (and the range where there is one), status 2, no usage text.
TEST(options, refused_option_values)
{
    struct refusal {
        std::vector<std::string> args;
        std::string said;   // in the message
    } cases[] = {
        {{"-s", "abc"}, "-s needs a number of seconds, 0 or more"},
        {{"-f", "-s", "-2"}, "-s"},
        {{"-f", "-s", "-1"}, "not \"-1\""},
        {{"-c", "1x"}, "-c"},
        {{"-c", ""}, "-c"},
        {{"-d", "x"}, "-d"},
        {{"-d", "0"}, "-d needs a number of disks, 1 or more"},
        {{"-l", "many"}, "-l"},
        {{"-l", "2"}, "-l needs a number of disks per line from 3 to 250, not \"2\""},
        {{"-l", "251"}, "from 3 to 250"},
        {{"-I", "x"}, "-I"},
        {{"-I", "nan"}, "-I"},
        {{"-I", "inf"}, "-I"},
        {{"-I", "-1"}, "-I needs a percentage, 0 or more, not \"-1\""},
        {{"-I", "-0.05"}, "-I"},
        {{"-r", std::string(256, 'r')}, "-r"},
        {{"-F", std::string(512, 'f')}, "-F"},
        {{"-c", "0"}, "-c needs a number of snapshots, 1 or more"},
        {{"-f", "-c", "-5"}, "-c"},
        // a comma would add a field to every section header
        {{"-f", "-r", "my,run"}, "-r"},
        {{"-f", "-r", "tab\there"}, "-r"},
        {{"-f", "-r", "new\nline"}, "-r"},
        {{"-r", "\x7f"}, "-r"},
        // two capture modes, whatever their order or what lies between
        {{"-x", "-X"}, "options -x and -X choose different capture modes"},
        {{"-X", "-t", "-x"}, "options -X and -x"},
        {{"-z", "-f"}, "-z and -f"},
        {{"-fx"}, "-f and -x"},
        {{"-F", "a.pelk", "-z"}, "-z and -F both name the capture file"},
    };
    for (const refusal &c : cases) {
        // The last word is cut to 20 characters to keep the 256 and 512 character values out of
        // the trace. args[0] and back() need a row with at least one word.
        SCOPED_TRACE(c.args[0] + " " + c.args.back().substr(0, 20));
        run_result r = run_pelk(c.args);
        EXPECT_EQ(r.status, 2);
        // Empty output separates a refused value from a parser error, which prints the usage text
        // here with the same status 2.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(split_lines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.err.compare(0, 6, "pelk: "), 0) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
}

// Options take effect whatever their order: the capture mode sets its
// count, interval and areas, -F and -R alone capture as -f does, the area
// options add to the set and -s and -c given win over the mode.
TEST(options, option_order_does_not_matter)
{
    // Rows fill this by position, so a field added or moved shifts the figures in each row. An
    // interactive of -1 stands for a refused line, and the row's other figures are then not looked
    // at.
    struct outcome {
        int interactive, maxloops, seconds, top, args, nfs, rrd, dgroup, varperftmp;
    };
    // Each inner list moves as one piece, which keeps a value behind its option. A row of three
    // pieces is tried in 6 orders, one of four in 24. The row with -X, -s 10 and -c 5 expects the
    // given 5 and 10, while -c -1 beside -z counts as not given and leaves the count at 96.
    struct order_case {
        std::vector<std::vector<std::string>> options;   // each in every order
        outcome want;
    } cases[] = {
        {{{"-t"}, {"-N"}, {"-F", "f"}}, {0, 288, 300, 1, 0, 1, 0, 0, 0}},
        {{{"-x"}, {"-F", "f"}}, {0, 96, 900, 1, 0, 0, 0, 0, 0}},
        {{{"-f"}, {"-t"}, {"-F", "f"}}, {0, 288, 300, 1, 0, 0, 0, 0, 0}},
        {{{"-X"}, {"-s", "10"}, {"-c", "5"}}, {0, 5, 10, 1, 0, 0, 0, 0, 0}},
        {{{"-z"}, {"-T"}, {"-c", "-1"}}, {0, 96, 900, 1, 1, 0, 0, 0, 1}},
        {{{"-R"}, {"-x"}, {"-s", "60"}}, {0, 96, 60, 1, 0, 0, 1, 0, 0}},
        {{{"-g", "groups"}, {"-f"}, {"-N"}, {"-c", "3"}}, {0, 3, 300, 0, 0, 1, 0, 1, 0}},
        {{{"-x"}, {"-x"}, {"-f", "-t"}}, {-1, 0, 0, 0, 0, 0, 0, 0, 0}},   // -f against -x: refused
        {{{"-x"}, {"-x"}}, {0, 96, 900, 1, 0, 0, 0, 0, 0}},
        {{{"-t"}, {"-s", "5"}}, {1, 9999999, 5, 1, 0, 0, 0, 0, 0}},
    };
    for (order_case &c : cases) {
        // Indexes are permuted, not the options. They must start in rising order, because
        // next_permutation() climbs from the current order and returns false after the last; a
        // later start would skip orders.
        std::vector<size_t> order(c.options.size());
        for (size_t i = 0; i < order.size(); i++)
            order[i] = i;
        do {
            std::vector<std::string> args;
            for (size_t i : order)
                args.insert(args.end(), c.options[i].begin(), c.options[i].end());
            std::string line;
            for (const std::string &a : args)
                line += a + " ";
            SCOPED_TRACE(line);
            parsed r = configure(args);
            if (c.want.interactive == -1) {
                EXPECT_EQ(r.status, 2);
                // In a do-while loop continue goes to the condition, so the next order is still
                // made.
                continue;
            }
            ASSERT_EQ(r.status, -1);
            const settings &s = r.set;
            EXPECT_EQ(s.interactive, c.want.interactive);
            EXPECT_EQ(s.maxloops, c.want.maxloops);
            EXPECT_EQ(s.seconds, c.want.seconds);
            EXPECT_EQ(s.show_top, c.want.top);
            if (s.show_top) {
                EXPECT_EQ(s.show_topmode, top_mode::perf);
            }
            EXPECT_EQ(s.show_args, c.want.args);
            EXPECT_EQ(s.show_nfs, c.want.nfs);
            EXPECT_EQ(s.show_rrd, c.want.rrd);
            EXPECT_EQ(s.header_block, c.want.rrd ? 0 : 1);
            EXPECT_EQ(s.show_dgroup, c.want.dgroup);
            EXPECT_EQ(s.varperftmp, c.want.varperftmp);
            if (!s.interactive) {
                // Seven flags of 0 or 1 add up to 7 only when all are on. A capture run must have
                // these areas whichever option started it.
                EXPECT_EQ(s.show_smp + s.show_memory + s.show_large + s.show_vm + s.show_kernel + s.show_net +
                              s.show_jfs,
                          7);
                EXPECT_EQ(s.show_disk, disk_show::stats);
            }
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// Every path given is taken from the directory pelk was started in, also
// when -m names another (itself relative): the capture file of -F, the group
// file of -g, PELK_ROOT and a snapshot command given as a relative path.
TEST(options, paths_are_taken_from_the_start_directory)
{
    temp_dir start;
    fs::create_directory(start.file("away"));
    fs::create_directory(start.file("bin"));
    fs::create_directory_symlink(fixture_root("sysstat-root1"), start.file("root"));
    write_file(start.file("groups"), "first sda sdb\n");
    // Appends its first argument to a file beside the script, found through $0, so the result
    // lands in start's bin whatever directory the command runs in.
    write_file(start.file("bin/snap"), "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/snapped\"\n");
    fs::permissions(start.file("bin/snap"), fs::perms::owner_all);

    run_result r = run_pelk({"-m", "away", "-F", "run.pelk", "-g", "groups", "-s", "0", "-c", "1"},
                            {{"PELKDEBUG", "1"}, {"PELK_ROOT", "root"}, {"PELK_SNAP", "bin/snap"}}, start.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // A capture file name taken after the change of directory would have left a file in away.
    EXPECT_TRUE(fs::is_empty(start.file("away")));
    std::string text = read_file(start.file("run.pelk"));
    EXPECT_EQ(lines_starting(text, "BBBG,001,first,"), std::vector<std::string>{"BBBG,001,first,sda,sdb"});
    EXPECT_EQ(lines_starting(text, "AAA,cpus,"), std::vector<std::string>{"AAA,cpus,9,9"});
    // The command writes from its own process: wait for it.
    std::string snapped;
    // Waits up to 5 seconds, 500 rounds of 10 ms. The loop asks for text and not just for the
    // file, because the shell creates the file before echo has written to it.
    for (int i = 0; i < 500 && snapped.empty(); i++) {
        usleep(10000);
        snapped = fs::exists(start.file("bin/snapped")) ? read_file(start.file("bin/snapped")) : "";
    }
    EXPECT_EQ(snapped, "T0001\n");
}

// -? prints the short usage text, -h and --help the full help, -V and
// --version the version; all with status 0 and nothing on standard error.
TEST(options, requests_answered_at_once)
{
    run_result r = run_pelk({"-?"});
    EXPECT_EQ(r.status, 0);
    // The expected text is printed by the program's own hint function through text_of(), so
    // rewording it needs no change here.
    EXPECT_EQ(r.out, text_of(hint));
    EXPECT_EQ(r.err, "");

    for (const char *h : {"-h", "--help"}) {
        r = run_pelk({h});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, text_of(help)) << h;
        EXPECT_EQ(r.err, "");
    }
    for (const char *v : {"-V", "--version"}) {
        r = run_pelk({v});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "pelk version 12a\n");
    }
}

// Mistakes on the command line: one line on standard error that begins
// with "pelk:" (whatever the program was started as), then the short usage
// text, status 2.
TEST(options, parser_errors_say_one_line_then_the_usage_text)
{
    const std::string hint_text = text_of(hint);
    // err is the whole of standard error, newline included, unlike the pieces of messages in
    // refused_option_values. A stray word is reported even when valid options follow it, as in -f
    // -c 3 extra -s 2.
    struct mistake {
        std::vector<std::string> args;
        std::string err;
    } mistakes[] = {
        {{"-k"}, "pelk: unknown option -k\n"},
        {{"-f", "-s"}, "pelk: option -s needs a value\n"},
        {{"--verbose"}, "pelk: unknown option; the long ones are --help and --version\n"},
        {{"-s", "5", "10"}, "pelk: unexpected argument \"10\"\n"},
        {{"foo"}, "pelk: unexpected argument \"foo\"\n"},
        {{"-f", "-c", "3", "extra", "-s", "2"}, "pelk: unexpected argument \"extra\"\n"},
    };
    for (const mistake &m : mistakes) {
        SCOPED_TRACE(m.args[0]);
        run_result r = run_pelk(m.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, hint_text);
        EXPECT_EQ(r.err, m.err);
    }
}
