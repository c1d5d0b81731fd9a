/*
 * Checks how environment variables turn into settings and which messages they cause. The first
 * test stays inside the process: configure gets a list of variables and a check function looks at
 * the settings that come back. The other two run the program itself, because they need its exit
 * status and its standard error, first with bad variables and then with a root directory that
 * lacks some kernel files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/environment.h"
#include "start_up.h"

using namespace pelk;
using namespace pelk::test;
namespace fs = std::filesystem;

TEST(environment, variables_are_read_by_their_rules)
{
    struct env_case {
        const char *name;
        env_list env;
        std::function<void(const settings &)> check;
    };
    const std::vector<env_case> cases = {
        {"only PELKCMD3 gives cmdfound 4", {{"PELKCMD3", "syncd"}},
         [](const settings &s) {
             // PELKCMD3 fills slot 3, and cmdfound is then 3 + 1 = 4 although a single name was
             // given. It is an upper bound for the index, not a number of names, so code that
             // walks the list has to expect empty slots. A failed assertion in this function ends
             // the function alone, and the loop goes on with the next case.
             ASSERT_EQ(s.cmdfound, 4);
             EXPECT_FALSE(s.cmdlist[0] || s.cmdlist[1] || s.cmdlist[2]);
             EXPECT_EQ(s.cmdlist[3], "syncd");
         }},
        {"the snapshot command is its first word", {{"PELK_SNAP", "/usr/local/bin/snap --all"}},
         [](const settings &s) { EXPECT_EQ(s.pelk_snap, "/usr/local/bin/snap"); }},
        {"a command with a relative path is made absolute; a bare name is not",
         {{"PELK_START", "bin/start"}, {"PELK_SNAP", "snap"}, {"PELK_END", "./end x"}},
         [](const settings &s) {
             EXPECT_EQ(s.pelk_start, fs::current_path().string() + "/bin/start");
             EXPECT_EQ(s.pelk_snap, "snap");
             // The argument after the space is dropped and the current directory is put in front
             // without resolving the dot, which is why "/./" stays in the path.
             EXPECT_EQ(s.pelk_end, fs::current_path().string() + "/./end");
         }},
        {"a command that begins with a space is none", {{"PELK_SNAP", " /usr/local/bin/snap"}},
         [](const settings &s) { EXPECT_EQ(s.pelk_snap, ""); }},
        {"a command is cut at &", {{"PELK_START", "start&"}, {"PELK_END", "end me"}},
         [](const settings &s) {
             // The cut needs no space before the &: "start&" leaves "start".
             EXPECT_EQ(s.pelk_start, "start");
             EXPECT_EQ(s.pelk_end, "end");
         }},
        {"a command of 256 characters is kept", {{"PELK_END", std::string(256, 'e')}},
         [](const settings &s) { EXPECT_EQ(s.pelk_end, std::string(256, 'e')); }},
        {"a command of 257 characters is ignored", {{"PELK_END", std::string(257, 'e')}},
         [](const settings &s) { EXPECT_EQ(s.pelk_end, ""); }},
        {"PELK_TIMESTAMP 2 selects the time", {{"PELK_TIMESTAMP", "2"}},
         [](const settings &s) { EXPECT_EQ(s.time_stamp_type, 1); }},
        {"PELK_TIMESTAMP -1 selects the time", {{"PELK_TIMESTAMP", "-1"}},
         [](const settings &s) { EXPECT_EQ(s.time_stamp_type, 1); }},
        {"PELK_TIMESTAMP x selects the tag", {{"PELK_TIMESTAMP", "x"}},
         [](const settings &s) { EXPECT_EQ(s.time_stamp_type, 0); }},
        {"PELK_TIMESTAMP 0 selects the tag", {{"PELK_TIMESTAMP", "0"}},
         [](const settings &s) { EXPECT_EQ(s.time_stamp_type, 0); }},
        {"PELK_TIMESTAMP past any integer selects the time", {{"PELK_TIMESTAMP", "99999999999999999999999"}},
         [](const settings &s) { EXPECT_EQ(s.time_stamp_type, 1); }},
        {"PELK_ONE_IN 3", {{"PELK_ONE_IN", "3"}}, [](const settings &s) { EXPECT_EQ(s.pelk_one_in, 3); }},
        {"PELK_ONE_IN 0 falls back to 1", {{"PELK_ONE_IN", "0"}},
         [](const settings &s) { EXPECT_EQ(s.pelk_one_in, 1); }},
        {"PELK_ONE_IN out of range falls back to 1", {{"PELK_ONE_IN", "99999999999"}},
         [](const settings &s) { EXPECT_EQ(s.pelk_one_in, 1); }},
        {"switch variables count by name only", {{"PELKDEBUG", ""}, {"PELKERROR", "0"}, {"PELKBUG1", "no"}},
         [](const settings &s) {
             // The three values are empty, "0" and "no", and each variable still switches its
             // setting on. To turn one off it has to be unset.
             EXPECT_EQ(s.debug, 1);
             EXPECT_EQ(s.error_on, 1);
             EXPECT_EQ(s.reread, 1);
         }},
    };
    for (const env_case &c : cases) {
        SCOPED_TRACE(c.name);
        // No options are passed, so a setting that differs from its default comes from the
        // variables of the case.
        parsed r = configure({}, c.env);
        ASSERT_EQ(r.status, -1);
        c.check(r.set);
    }
}

// Messages about the environment go to standard error and start-up goes on
// (here as far as -V).
TEST(environment, bad_variables_are_said_and_start_up_goes_on)
{
    // The last case sits just inside the limits and expects silence: 4 is a valid number and 256
    // characters are still accepted, while 257 are not. Zero is refused with the same message as
    // text that is no number.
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
TEST(environment, reader_failures_shown_with_pelkerror)
{
    temp_dir dir;
    // This root has no meminfo, loadavg or vmstat.
    env_list env = {{"PELKDEBUG", "1"}, {"PELK_ROOT", fixture_root("sysstat-root6b")}};
    // An interval of 0 with a count of 2 takes two snapshots without a pause, which gives the
    // missing files a second try.
    run_result quiet = run_pelk({"-F", dir.file("quiet.pelk"), "-s", "0", "-c", "2"}, env);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");

    // The list of the quiet run is extended, not rebuilt, so apart from the output file this
    // variable is the one difference between the two runs.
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
        // The second search starts one character after the first hit, so it finds a repeated
        // message but not the same one again. If the first search found nothing, at + 1 wraps
        // round to 0 and this check passes, leaving the failure to the line above.
        EXPECT_EQ(shown.err.find(line, at + 1), std::string::npos) << shown.err;
    }
    // The message for vmstat has a different wording from the other two, and here its presence is
    // checked but not that it comes once.
    EXPECT_NE(shown.err.find("pelk: failed to open - " + root + "/proc/vmstat\n"), std::string::npos) << shown.err;
}
