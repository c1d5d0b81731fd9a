#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "core/settings.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;
namespace fs = std::filesystem;

namespace {

using env_list = std::vector<std::pair<std::string, std::string>>;

// Every variable start-up reads, so a case sees only its own (restored
// when env goes).
void clear_environment(scoped_env &env)
{
    for (const char *name : {"PELKDEBUG", "PELKERROR", "PELKBUG1", "PELK_START", "PELK_END", "PELK_ONE_IN",
                             "PELK_SNAP", "PELK_TIMESTAMP"})
        env.unset(name);
    for (int i = 0; i < 64; i++)
        env.unset("PELKCMD" + std::to_string(i));
}

struct parsed {
    settings set;
    int status = 0;
};

// Environment, options and defaults, in the order start-up applies them.
parsed configure(const std::vector<std::string> &args, const env_list &env = {})
{
    scoped_env vars;
    clear_environment(vars);
    for (const auto &[k, v] : env)
        vars.set(k, v);
    parsed r;
    r.set.progname = "pelk";
    read_environment(r.set, host_from_system());
    std::vector<std::string> words = {"pelk"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    r.status = parse_options(r.set, static_cast<int>(words.size()), argv.data());
    if (r.status < 0)
        apply_defaults(r.set);
    return r;
}

struct config_case {
    const char *name;
    std::vector<std::string> args;
    env_list env;
    std::function<void(const settings &)> check;
};

} // namespace

TEST(settings, options_and_environment)
{
    const std::vector<config_case> cases = {
        {"no option: interactive defaults", {}, {},
         [](const settings &s) {
             EXPECT_EQ(s.cursed, 1);
             EXPECT_EQ(s.maxloops, 9999999);
             EXPECT_EQ(s.seconds, 2);
             EXPECT_EQ(s.disks_per_line, 150);
             EXPECT_EQ(s.show_smp, 0);
         }},
        {"-l 3 is kept", {"-l", "3"}, {}, [](const settings &s) { EXPECT_EQ(s.disks_per_line, 3); }},
        {"-l 250 is kept", {"-l", "250"}, {}, [](const settings &s) { EXPECT_EQ(s.disks_per_line, 250); }},
        {"-f: one day in five minutes", {"-f"}, {},
         [](const settings &s) {
             EXPECT_EQ(s.cursed, 0);
             EXPECT_EQ(s.maxloops, 288);
             EXPECT_EQ(s.seconds, 300);
             EXPECT_EQ(s.show_smp + s.show_memory + s.show_large + s.show_vm + s.show_kernel + s.show_net +
                           s.show_jfs + s.show_disk,
                       8);
             EXPECT_EQ(s.show_top, 0);
             EXPECT_EQ(s.show_nfs, 0);
         }},
        {"grouped -ft records top", {"-ft"}, {}, [](const settings &s) { EXPECT_EQ(s.show_top, 1); }},
        {"-x: quarter hours with top", {"-x"}, {},
         [](const settings &s) {
             EXPECT_EQ(s.maxloops, 96);
             EXPECT_EQ(s.seconds, 900);
             EXPECT_EQ(s.show_top, 1);
             EXPECT_EQ(s.varperftmp, 0);
         }},
        {"-z: quarter hours without top, under /var/perf/tmp", {"-z"}, {},
         [](const settings &s) {
             EXPECT_EQ(s.maxloops, 96);
             EXPECT_EQ(s.seconds, 900);
             EXPECT_EQ(s.show_top, 0);
             EXPECT_EQ(s.varperftmp, 1);
         }},
        {"-X: busy hour with top", {"-X"}, {},
         [](const settings &s) {
             EXPECT_EQ(s.maxloops, 120);
             EXPECT_EQ(s.seconds, 30);
             EXPECT_EQ(s.show_top, 1);
         }},
        {"-R: rrd lines without header block", {"-R"}, {},
         [](const settings &s) {
             EXPECT_EQ(s.show_rrd, 1);
             EXPECT_EQ(s.show_aaa, 0);
             EXPECT_EQ(s.maxloops, 288);
         }},
        {"-s 10 before -f", {"-s", "10", "-f"}, {},
         [](const settings &s) {
             EXPECT_EQ(s.seconds, 10);
             EXPECT_EQ(s.maxloops, 288);
         }},
        {"-s10 after -f", {"-f", "-s10"}, {},
         [](const settings &s) {
             EXPECT_EQ(s.seconds, 10);
             EXPECT_EQ(s.maxloops, 288);
         }},
        {"-s 0 is a valid capture interval", {"-f", "-s", "0"}, {}, [](const settings &s) { EXPECT_EQ(s.seconds, 0); }},
        // readings back to back would show only zeros and keep a CPU busy
        {"the monitor waits at least a second", {"-s", "0"}, {}, [](const settings &s) { EXPECT_EQ(s.seconds, 1); }},
        {"--help and --version after a --", {"-s", "3", "--", "--help"}, {}, nullptr},
        {"-c -1 before -f is not given", {"-c", "-1", "-f"}, {},
         [](const settings &s) { EXPECT_EQ(s.maxloops, 288); }},
        {"-c -1 after -f is not given", {"-f", "-c", "-1"}, {},
         [](const settings &s) { EXPECT_EQ(s.maxloops, 288); }},
        {"-c -1 alone is not given", {"-c", "-1"}, {}, [](const settings &s) { EXPECT_EQ(s.maxloops, 9999999); }},
        {"-c 1 is kept", {"-f", "-c", "1"}, {}, [](const settings &s) { EXPECT_EQ(s.maxloops, 1); }},
        {"a run name with spaces and a dot", {"-r", "night run 2.0"}, {},
         [](const settings &s) { EXPECT_EQ(s.run_name, "night run 2.0"); }},
        {"-F names the file, from the current directory", {"-F", "out.pelk"}, {},
         [](const settings &s) {
             EXPECT_EQ(s.cursed, 0);
             EXPECT_EQ(s.user_filename, fs::current_path().string() + "/out.pelk");
             EXPECT_EQ(s.user_filename_set, 1);
         }},
        {"an absolute -F stays as given", {"-F", "/tmp/../tmp/out.pelk"}, {},
         [](const settings &s) { EXPECT_EQ(s.user_filename, "/tmp/../tmp/out.pelk"); }},
        {"-g is hidden in interactive mode", {"-g", "groups"}, {},
         [](const settings &s) {
             EXPECT_EQ(s.show_dgroup, 0);
             EXPECT_EQ(s.dgroup_loaded, 1);
             EXPECT_EQ(s.dgroup_filename, fs::current_path().string() + "/groups");
         }},
        {"-g is kept in capture mode", {"-f", "-g", "groups"}, {},
         [](const settings &s) { EXPECT_EQ(s.show_dgroup, 1); }},
        {"-I takes a fraction", {"-I", "2.5"}, {},
         [](const settings &s) { EXPECT_DOUBLE_EQ(s.ignore_procdisk_threshold, 2.5); }},
        {"-C ksh:vi:syncd gives three filters", {"-C", "ksh:vi:syncd"}, {},
         [](const settings &s) {
             ASSERT_EQ(s.cmdfound, 3);
             EXPECT_EQ(s.cmdlist[0], "ksh");
             EXPECT_EQ(s.cmdlist[1], "vi");
             EXPECT_EQ(s.cmdlist[2], "syncd");
         }},
        {"-C keeps at most 64 names", {"-C", [] {
             std::string list = "p0";
             for (int i = 1; i < 70; i++)
                 list += ":p" + std::to_string(i);
             return list;
         }()},
         {},
         [](const settings &s) {
             EXPECT_EQ(s.cmdfound, 64);
             EXPECT_EQ(s.cmdlist[63], "p63");
         }},
        {"only PELKCMD3 gives cmdfound 4", {}, {{"PELKCMD3", "syncd"}},
         [](const settings &s) {
             ASSERT_EQ(s.cmdfound, 4);
             EXPECT_FALSE(s.cmdlist[0] || s.cmdlist[1] || s.cmdlist[2]);
             EXPECT_EQ(s.cmdlist[3], "syncd");
         }},
        {"the snapshot command is its first word", {}, {{"PELK_SNAP", "/usr/local/bin/snap --all"}},
         [](const settings &s) { EXPECT_EQ(s.pelk_snap, "/usr/local/bin/snap"); }},
        {"a command with a relative path is made absolute; a bare name is not", {},
         {{"PELK_START", "bin/start"}, {"PELK_SNAP", "snap"}, {"PELK_END", "./end x"}},
         [](const settings &s) {
             EXPECT_EQ(s.pelk_start, fs::current_path().string() + "/bin/start");
             EXPECT_EQ(s.pelk_snap, "snap");
             EXPECT_EQ(s.pelk_end, fs::current_path().string() + "/./end");
         }},
        {"a command that begins with a space is none", {}, {{"PELK_SNAP", " /usr/local/bin/snap"}},
         [](const settings &s) { EXPECT_EQ(s.pelk_snap, ""); }},
        {"a command is cut at &", {}, {{"PELK_START", "start&"}, {"PELK_END", "end me"}},
         [](const settings &s) {
             EXPECT_EQ(s.pelk_start, "start");
             EXPECT_EQ(s.pelk_end, "end");
         }},
        {"a command of 256 characters is kept", {}, {{"PELK_END", std::string(256, 'e')}},
         [](const settings &s) { EXPECT_EQ(s.pelk_end, std::string(256, 'e')); }},
        {"a command of 257 characters is ignored", {}, {{"PELK_END", std::string(257, 'e')}},
         [](const settings &s) { EXPECT_EQ(s.pelk_end, ""); }},
        {"PELK_TIMESTAMP 2 selects the time", {}, {{"PELK_TIMESTAMP", "2"}},
         [](const settings &s) { EXPECT_EQ(s.time_stamp_type, 1); }},
        {"PELK_TIMESTAMP -1 selects the time", {}, {{"PELK_TIMESTAMP", "-1"}},
         [](const settings &s) { EXPECT_EQ(s.time_stamp_type, 1); }},
        {"PELK_TIMESTAMP x selects the tag", {}, {{"PELK_TIMESTAMP", "x"}},
         [](const settings &s) { EXPECT_EQ(s.time_stamp_type, 0); }},
        {"PELK_TIMESTAMP 0 selects the tag", {}, {{"PELK_TIMESTAMP", "0"}},
         [](const settings &s) { EXPECT_EQ(s.time_stamp_type, 0); }},
        {"PELK_TIMESTAMP past any integer selects the time", {}, {{"PELK_TIMESTAMP", "99999999999999999999999"}},
         [](const settings &s) { EXPECT_EQ(s.time_stamp_type, 1); }},
        {"PELK_ONE_IN 3", {}, {{"PELK_ONE_IN", "3"}}, [](const settings &s) { EXPECT_EQ(s.pelk_one_in, 3); }},
        {"PELK_ONE_IN 0 falls back to 1", {}, {{"PELK_ONE_IN", "0"}},
         [](const settings &s) { EXPECT_EQ(s.pelk_one_in, 1); }},
        {"PELK_ONE_IN out of range falls back to 1", {}, {{"PELK_ONE_IN", "99999999999"}},
         [](const settings &s) { EXPECT_EQ(s.pelk_one_in, 1); }},
        {"switch variables count by name only", {}, {{"PELKDEBUG", ""}, {"PELKERROR", "0"}, {"PELKBUG1", "no"}},
         [](const settings &s) {
             EXPECT_EQ(s.debug, 1);
             EXPECT_EQ(s.error_on, 1);
             EXPECT_EQ(s.reread, 1);
         }},
        {"-r 255 characters is kept", {"-r", std::string(255, 'r')}, {},
         [](const settings &s) { EXPECT_EQ(s.run_name, std::string(255, 'r')); }},
        {"-F 511 characters is kept", {"-F", std::string(511, 'f')}, {},
         [](const settings &s) {
             EXPECT_EQ(s.user_filename, fs::current_path().string() + "/" + std::string(511, 'f'));
         }},
    };
    for (const config_case &c : cases) {
        SCOPED_TRACE(c.name);
        parsed r = configure(c.args, c.env);
        if (!c.check) {
            // "--" ends the options: what follows is a stray word.
            EXPECT_EQ(r.status, 2);
            continue;
        }
        ASSERT_EQ(r.status, -1);
        c.check(r.set);
    }
}

// Values no run can use, and options that contradict each other, are
// refused before anything starts: one line on standard error naming the
// option (and the range where there is one), status 2, no usage text.
TEST(settings, refused_option_values)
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
        SCOPED_TRACE(c.args[0] + " " + c.args.back().substr(0, 20));
        run_result r = run_pelk(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(split_lines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.err.compare(0, 6, "pelk: "), 0) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
}

// Options take effect whatever their order: the capture mode sets its
// count, interval and areas, -F and -R alone capture as -f does, the area
// options add to the set and -s and -c given win over the mode.
TEST(settings, option_order_does_not_matter)
{
    struct outcome {
        int cursed, maxloops, seconds, top, args, nfs, rrd, dgroup, varperftmp;
    };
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
            if (c.want.cursed == -1) {
                EXPECT_EQ(r.status, 2);
                continue;
            }
            ASSERT_EQ(r.status, -1);
            const settings &s = r.set;
            EXPECT_EQ(s.cursed, c.want.cursed);
            EXPECT_EQ(s.maxloops, c.want.maxloops);
            EXPECT_EQ(s.seconds, c.want.seconds);
            EXPECT_EQ(s.show_top, c.want.top);
            if (s.show_top) {
                EXPECT_EQ(s.show_topmode, 3);
            }
            EXPECT_EQ(s.show_args, c.want.args);
            EXPECT_EQ(s.show_nfs, c.want.nfs);
            EXPECT_EQ(s.show_rrd, c.want.rrd);
            EXPECT_EQ(s.show_aaa, c.want.rrd ? 0 : 1);
            EXPECT_EQ(s.show_dgroup, c.want.dgroup);
            EXPECT_EQ(s.varperftmp, c.want.varperftmp);
            if (!s.cursed) {
                EXPECT_EQ(s.show_smp + s.show_memory + s.show_large + s.show_vm + s.show_kernel + s.show_net +
                              s.show_jfs + s.show_disk,
                          8);
            }
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// Every path given is taken from the directory pelk was started in, also
// when -m names another (itself relative): the capture file of -F, the group
// file of -g, PELK_ROOT and a snapshot command given as a relative path.
TEST(settings, paths_are_taken_from_the_start_directory)
{
    temp_dir start;
    fs::create_directory(start.file("away"));
    fs::create_directory(start.file("bin"));
    fs::create_directory_symlink(fixture_root("sysstat-root1"), start.file("root"));
    write_file(start.file("groups"), "first sda sdb\n");
    write_file(start.file("bin/snap"), "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/snapped\"\n");
    fs::permissions(start.file("bin/snap"), fs::perms::owner_all);

    run_result r = run_pelk({"-m", "away", "-F", "run.pelk", "-g", "groups", "-s", "0", "-c", "1"},
                            {{"PELKDEBUG", "1"}, {"PELK_ROOT", "root"}, {"PELK_SNAP", "bin/snap"}}, start.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_empty(start.file("away")));
    std::string text = read_file(start.file("run.pelk"));
    EXPECT_EQ(lines_starting(text, "BBBG,001,first,"), std::vector<std::string>{"BBBG,001,first,sda,sdb"});
    EXPECT_EQ(lines_starting(text, "AAA,cpus,"), std::vector<std::string>{"AAA,cpus,9,9"});
    // The command writes from its own process: wait for it.
    std::string snapped;
    for (int i = 0; i < 500 && snapped.empty(); i++) {
        usleep(10000);
        snapped = fs::exists(start.file("bin/snapped")) ? read_file(start.file("bin/snapped")) : "";
    }
    EXPECT_EQ(snapped, "T0001\n");
}

TEST(settings, usage_version_and_parser_errors)
{
    const std::string hint =
        "\nHint: pelk [-h] [-s <seconds>] [-c <count>] [-f | -F <file>] [-d <disks> -t -r <name>] [-x]\n\n"
        "\t-h            FULL help information\n"
        "\tInteractive-Mode:\n"
        "\tread startup banner and type: \"h\" once it is running\n"
        "\tFor Data-Collect-Mode (-f)\n"
        "\t-f            spreadsheet output format [note: default -s300 -c288]\n"
        "\t-F <filename> as -f, into a file of this name\n"
        "\toptional\n"
        "\t-s <seconds>  between refreshing the screen [default 2]\n"
        "\t-c <number>   of refreshes [default millions]\n"
        "\t-d <disks>    the most disks handled [default: every disk]\n"
        "\t-t            spreadsheet includes top processes\n"
        "\t-x            capacity planning (15 min for 1 day = -fdt -s 900 -c 96)\n"
        "\n";

    run_result r = run_pelk({"-?"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, hint);
    EXPECT_EQ(r.err, "");

    // Mistakes on the command line: one line on standard error that begins
    // with "pelk:" (whatever the program was started as), then the short
    // usage text, status 2.
    struct mistake {
        std::vector<std::string> args;
        std::string err;
    } mistakes[] = {
        {{"-k"}, "pelk: unknown option -k\n"},
        {{"-f", "-s"}, "pelk: option -s needs a value\n"},
        {{"--verbose"}, "pelk: unknown option; the long ones are --help, --version and --replay\n"},
        {{"-s", "5", "10"}, "pelk: unexpected argument \"10\"\n"},
        {{"foo"}, "pelk: unexpected argument \"foo\"\n"},
        {{"-f", "-c", "3", "extra", "-s", "2"}, "pelk: unexpected argument \"extra\"\n"},
    };
    for (const mistake &m : mistakes) {
        SCOPED_TRACE(m.args[0]);
        r = run_pelk(m.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, hint);
        EXPECT_EQ(r.err, m.err);
    }

    for (const char *v : {"-V", "--version"}) {
        r = run_pelk({v});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "pelk version 12a\n");
    }

    // The long help follows the short text; --help is the same.
    r = run_pelk({"-h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(run_pelk({"--help"}).out, r.out);
    ASSERT_EQ(r.out.compare(0, hint.size(), hint), 0);
    std::vector<std::string> lines = split_lines(r.out.substr(hint.size()));
    ASSERT_GT(lines.size(), 100u);
    EXPECT_EQ(lines[0], "Version - pelk 12a");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[10], "\texample: pelk -s 1 -c 100");
    EXPECT_EQ(lines.back(), "\tNo warranty given or implied.");
    auto has = [&lines](const std::string &line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    for (const char *line : {"\t\t pelk -f -t -r Test1 -s30 -c120",
                             "\t- this adds the disk % busy numbers (otherwise they are zero)",
                             "\t   1) pelk version like: 12a", "\tLC_ALL=C sort *pelk >stats.csv",
                             "\tl   = long term CPU (over 72 snapshots) with bar graphs",
                             "\ta) To stop pelk - kill -USR2 <pelk-pid>", "\t   mkfifo /tmp/mypipe",
                             "\t   pelk -F /tmp/mypipe -s 10 &", "\t   grep CPU_ALL /tmp/mypipe",
                             "\t\t\t output file is <hostname>_YYMMDD_HHMM.pelk", "\tq   = quit (also x or control-C)",
                             "\t-D, -e, -E, -q accepted and ignored"})
        EXPECT_TRUE(has(line)) << line;
    // Typos, and promises the program does not keep: e does not quit, -D
    // skips nothing, there is no cap of 256 disks or 32 groups, the README
    // has no rrdtool recipe of its own.
    for (const char *typo : {"verion", "sapce", "precoess", "To you", "sort -A", "x, e or", "YYYYMMDD",
                             "default 256", "upto 32", "Skip disk", "README has"})
        EXPECT_EQ(r.out.find(typo), std::string::npos) << typo;
    // The keys of the monitor that have a line of their own.
    for (const char *key : {"\tL   = ", "\tj   = ", "\tg   = ", "\tt   = ", "\t1 3 4 5 = ", "\tu   = ", "\tv   = ",
                            "\tZ   = ", "\t6-9 = "})
        EXPECT_NE(r.out.find(key), std::string::npos) << key;
    // Every option the parser takes is listed.
    std::string text = r.out;
    for (char c : std::string("?RhsbcdDfFrtTxXzeElqpCVgNmIZ")) {
        std::string opt = std::string("-") + c;
        size_t at = 0;
        bool listed = false;
        while (!listed && (at = text.find(opt, at)) != std::string::npos) {
            char after = at + 2 < text.size() ? text[at + 2] : ' ';
            listed = !std::isalnum(static_cast<unsigned char>(after));
            at += 2;
        }
        EXPECT_TRUE(listed) << opt;
    }
}

// The monitor draws on standard output: into a file or a pipe it is
// refused at once, naming the capture options.
TEST(settings, monitor_output_not_a_terminal)
{
    temp_dir dir;
    run_result r = run_pelk({"-s", "1", "-c", "1"}, {{"PELK_ROOT", fixture_root("sysstat-root1")}, {"TERM", "xterm"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "pelk: the monitor needs a terminal on standard output; to record into a file use -f, "
                     "-F <file>, -x, -X, -z or -R\n");
    settings set;
    EXPECT_EQ(check_monitor_output(set, true), -1);
    set.cursed = 0;
    EXPECT_EQ(check_monitor_output(set, false), -1);   // capture runs need no terminal
}

// Whatever goes wrong, each line on standard error begins with "pelk:".
TEST(settings, every_message_begins_with_pelk)
{
    temp_dir dir;
    const std::string root = fixture_root("sysstat-root1");
    struct message_case {
        std::vector<std::string> args;
        env_list env;
    } cases[] = {
        {{"-F", dir.file("a.pelk"), "-s", "0", "-c", "2"},
         {{"PELKDEBUG", "1"}, {"PELK_ROOT", root}, {"PELK_SNAP", "/nonexistent/pelk-command"}}},
        {{"-m", dir.file("missing"), "-f"}, {{"PELK_ROOT", root}}},
        {{"-F", "/dev/full", "-s", "0", "-c", "2"}, {{"PELKDEBUG", "1"}, {"PELK_ROOT", root}}},
        {{"-V"}, {{"PELK_ONE_IN", "x"}, {"PELK_END", std::string(300, 'e')}}},
        {{"-c", "two"}, {}},
        {{"-q", "-Q"}, {}},
        {{}, {{"PELK_ROOT", dir.file("missing")}}},
    };
    for (const message_case &c : cases) {
        SCOPED_TRACE(c.args.empty() ? "PELK_ROOT" : c.args[0]);
        // The snapshot command's own failure is said by the command, which
        // may still be on its way when the run has ended.
        run_result r = run_pelk_with_its_commands(c.args, c.env);
        std::vector<std::string> lines = split_lines(r.err);
        EXPECT_FALSE(lines.empty());
        for (const std::string &line : lines)
            EXPECT_EQ(line.compare(0, 6, "pelk: "), 0) << line;
    }
}

// Messages about the environment go to standard error and start-up goes on
// (here as far as -V).
TEST(settings, environment_messages)
{
    struct message_case {
        env_list env;
        std::string err;
    } cases[] = {
        {{{"PELK_ONE_IN", "abc"}}, "pelk: invalid PELK_ONE_IN shell variable\n"},
        {{{"PELK_ONE_IN", "0"}}, "pelk: invalid PELK_ONE_IN shell variable\n"},
        {{{"PELK_SNAP", std::string(257, 's')}}, "pelk: ignoring PELK_SNAP - too long\n"},
        {{{"PELK_START", std::string(300, 's')}}, "pelk: ignoring PELK_START - too long\n"},
        {{{"PELK_ONE_IN", "4"}, {"PELK_SNAP", std::string(256, 's')}}, ""},
    };
    for (const message_case &c : cases) {
        SCOPED_TRACE(c.err);
        run_result r = run_pelk({"-V"}, c.env);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "pelk version 12a\n");
    }
}

// PELKERROR shows reader failures on standard error; without it they are
// only kept.
TEST(settings, reader_failures_shown_with_pelkerror)
{
    temp_dir dir;
    // This root has no meminfo, loadavg or vmstat.
    env_list env = {{"PELKDEBUG", "1"}, {"PELK_ROOT", fixture_root("sysstat-root6b")}};
    run_result quiet = run_pelk({"-F", dir.file("quiet.pelk"), "-s", "0", "-c", "2"}, env);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");

    env.emplace_back("PELKERROR", "1");
    run_result shown = run_pelk({"-F", dir.file("shown.pelk"), "-s", "0", "-c", "2"}, env);
    EXPECT_EQ(shown.status, 0);
    // Each missing file is named in full, once, although every interval
    // tries it again.
    const std::string root = fixture_root("sysstat-root6b");
    for (const char *file : {"/proc/meminfo", "/proc/loadavg"}) {
        std::string line = "pelk: failed to open file " + root + file + "\n";
        size_t at = shown.err.find(line);
        EXPECT_NE(at, std::string::npos) << shown.err;
        EXPECT_EQ(shown.err.find(line, at + 1), std::string::npos) << shown.err;
    }
    EXPECT_NE(shown.err.find("pelk: failed to open - " + root + "/proc/vmstat\n"), std::string::npos) << shown.err;
}
