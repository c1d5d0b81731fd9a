#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "start_up.h"

using namespace pelk;
using namespace pelk::test;
namespace fs = std::filesystem;

// What the options leave unset gets the defaults: the monitor for ever
// every 2 seconds, never faster than a second, and no disk groups on the
// monitor's screen although their file is read.
TEST(settings, defaults_fill_what_the_options_leave)
{
    struct default_case {
        const char *name;
        std::vector<std::string> args;
        std::function<void(const settings &)> check;
    };
    const default_case cases[] = {
        {"no option: interactive defaults", {},
         [](const settings &s) {
             EXPECT_EQ(s.interactive, 1);
             EXPECT_EQ(s.maxloops, 9999999);
             EXPECT_EQ(s.seconds, 2);
             EXPECT_EQ(s.disks_per_line, 150);
             EXPECT_EQ(s.show_smp, 0);
         }},
        // readings back to back would show only zeros and keep a CPU busy
        {"the monitor waits at least a second", {"-s", "0"}, [](const settings &s) { EXPECT_EQ(s.seconds, 1); }},
        {"-c -1 alone is not given", {"-c", "-1"}, [](const settings &s) { EXPECT_EQ(s.maxloops, 9999999); }},
        {"-g is hidden in interactive mode", {"-g", "groups"},
         [](const settings &s) {
             EXPECT_EQ(s.show_dgroup, 0);
             EXPECT_EQ(s.dgroup_filename, fs::current_path().string() + "/groups");
         }},
    };
    for (const default_case &c : cases) {
        SCOPED_TRACE(c.name);
        parsed r = configure(c.args);
        ASSERT_EQ(r.status, -1);
        c.check(r.set);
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
    set.interactive = 0;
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
