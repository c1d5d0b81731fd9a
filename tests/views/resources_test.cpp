/*
 * Tests how the system is identified, how the resources panel shows it, and the verbose CPU check.
 * Release files and the output of an identification program fill an identity, four entries for
 * each source, and the panel paints those entries next to the cpuinfo and version texts. A
 * recording function takes the place of the real program; it shares three variables with the
 * tests, which must be set before find_release is called. The CPU check is tested first on its
 * arithmetic and painting alone, then through whole intervals on a replayed stat file.
 */
#include <gtest/gtest.h>

#include "areas.h"
#include "sources/identity.h"
#include "support/run_support.h"
#include "support/support.h"
#include "support/terminal.h"
#include "views/resources.h"
#include "views/verbose.h"

using namespace pelk;
using namespace pelk::test;

namespace {

std::string release_root()
{
    return fixture_path("roots-extra/release-files");
}

// What the identification program was asked to do, and what it prints.
std::vector<std::vector<std::string>> runs;
std::string program_output;
bool program_found = true;

// Installed as host.command_output. It notes the call before anything else, so a failing run is
// counted too, and it keeps to the byte limit of its caller.
bool recording_command(const std::vector<std::string> &argv, std::string &out, size_t max_bytes)
{
    runs.push_back(argv);
    out = program_output.substr(0, max_bytes);
    return program_found;
}

} // namespace

// The texts of a case go one after another into the same identity, and easy_lines carries the
// position from one file to the next. The first entry reads "not found" until a line replaces it,
// and even an empty line does so. The 150 z characters must fill one entry of 68, not spill over
// into two more.
TEST(identity, release_files_give_four_lines_of_68_characters_at_most)
{
    struct {
        const char *what;
        std::vector<std::string> texts;   // one per file, in order
        std::vector<std::string> want;
    } cases[] = {
        {"two lines fill two entries", {"one\ntwo\n"}, {"one", "two", "", ""}},
        {"four at most", {"a\nb\nc\nd\ne\n"}, {"a", "b", "c", "d"}},
        {"68 characters kept whole", {std::string(68, 'x') + "\nnext\n"}, {std::string(68, 'x'), "next", "", ""}},
        {"a longer line is cut and its rest dropped",
         {std::string(69, 'y') + "\n" + std::string(150, 'z') + "\nlast\n"},
         {std::string(68, 'y'), std::string(68, 'z'), "last", ""}},
        {"a last line without line end stays apart from the next file", {"first", "second\n"},
         {"first", "second", "", ""}},
        {"an empty line counts", {"\nafter\n"}, {"", "after", "", ""}},
        {"nothing leaves not found", {"", ""}, {"not found", "", "", ""}},
    };
    for (const auto &c : cases) {
        // Each case needs a new identity, because release_text adds after the lines already there.
        identity id;
        for (const std::string &t : c.texts)
            release_text(t, id.easy, id.easy_lines);
        // All four entries are compared, so the ones no line reached must be empty.
        for (size_t i = 0; i < 4; i++)
            EXPECT_EQ(id.easy[i], c.want[i]) << c.what << " entry " << i;
    }
}

TEST(identity, release_files_of_the_root_in_name_order)
{
    sources src;
    proc_init(src, release_root());
    host_facts host = fixed_host();
    runs.clear();
    // With the recorder in place, an attempt to start the program would leave an entry in runs.
    host.command_output = recording_command;
    identity id;
    find_release(src, host, id);
    // This is exactly 68 characters, the point where a longer line is cut.
    EXPECT_EQ(id.easy[0], "CentOS Linux release 7.9.2009 (Core) with a very long tail that goes");
    EXPECT_EQ(id.easy[1], "second line of centos");
    EXPECT_EQ(id.easy[2], "Fedora release 39 (Thirty Nine)");
    EXPECT_EQ(id.easy[3], "NAME=\"Fedora Linux\"");
    // The program describes the host, not a replayed root: not run there.
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(id.lsb_release[0], "not found");

    // A root without release files.
    sources bare;
    proc_init(bare, fixture_root("lkml-2.4.3-smp"));
    identity none;
    find_release(bare, host, none);
    EXPECT_EQ(none.easy[0], "not found");
    EXPECT_EQ(none.easy[1], "");
}

TEST(identity, identification_program_runs_without_a_shell)
{
    sources src;
    proc_init(src, "");   // the host's own root
    host_facts host = fixed_host();
    host.command_output = recording_command;

    runs.clear();
    program_found = true;
    // Five lines are offered for four entries; Codename is the fourth and has to land in the last
    // one.
    program_output = "Distributor ID:\tDebian\nDescription:\tDebian GNU/Linux 12 (bookworm)\nRelease:\t12\n"
                     "Codename:\tbookworm\nextra\n";
    identity id;
    find_release(src, host, id);
    ASSERT_EQ(runs.size(), 1u);
    // The path and the options are separate elements, so nothing has to split or quote a command
    // line.
    EXPECT_EQ(runs[0], (std::vector<std::string>{"/usr/bin/lsb_release", "-idrc"}));
    // The tab is stored as it came. It is turned into blanks only when the panel is painted.
    EXPECT_EQ(id.lsb_release[0], "Distributor ID:\tDebian");
    EXPECT_EQ(id.lsb_release[3], "Codename:\tbookworm");

    runs.clear();
    program_found = false;   // not installed
    program_output = "";
    identity missing;
    find_release(src, host, missing);
    // The program is still tried once. It is the false result that leaves "not found" in the first
    // entry.
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_EQ(missing.lsb_release[0], "not found");
    EXPECT_EQ(missing.lsb_release[1], "");
}

// The panel on fixture roots with their own cpuinfo, version and etc/.
TEST(resources_view, panel_on_fixture_roots)
{
    test_terminal term(60, 160);
    // Each pair is a pad row and its full text. Rows that are not listed are not compared, apart
    // from the title and the build row checked in the loop.
    struct {
        std::string root;
        std::vector<std::pair<int, std::string>> rows;
    } cases[] = {
        {release_root(),
         {{1, "    Linux: Linux version 6.5.6-300.fc39.x86_64 (mockbuild@example.fedoraproject.org)"},
          {3, "    Release  : 5.10.0-test"},
          {4, "    Version  : #1 SMP Tue Mar 5 2024"},
          {5, "    cpuinfo: model name : AMD Ryzen 9 5950X 16-Core Processor"},
          {6, "    cpuinfo: vendor_id : AuthenticAMD"},
          {7, "    cpuinfo: cpu MHz  : 3400.000"},
          {8, "    cpuinfo:"},   // cpuinfo has no line 17
          {9, "    # of CPUs: 2"},
          {10, "    Machine  : x86_64"},
          {11, "    Nodename : myhost.example.com"},
          {12, "    /etc/*ease[1]: CentOS Linux release 7.9.2009 (Core) with a very long tail that goes"},
          {13, "    /etc/*ease[2]: second line of centos"},
          {14, "    /etc/*ease[3]: Fedora release 39 (Thirty Nine)"},
          {15, "    /etc/*ease[4]: NAME=\"Fedora Linux\""},
          {16, "    lsb_release: not found"},
          {17, "    lsb_release:"}}},
        {fixture_root("lkml-2.4.3-smp"),
         {{1, "    Linux: Linux version 2.4.3-lvm (root@ls203.hinet.hr)"},
          {5, "    cpuinfo: model name      : Pentium III (Katmai)"},
          {6, "    cpuinfo: vendor_id       : GenuineIntel"},
          {7, "    cpuinfo: cpu MHz         : 499.870"},
          {8, "    cpuinfo: bogomips        : 996.14"},
          {12, "    /etc/*ease[1]: not found"},
          {13, "    /etc/*ease[2]:"},
          {19, "    lsb_release:"}}},
    };
    for (const auto &c : cases) {
        auto s = area_state(c.root);
        s->set.interactive = 1;
        s->set.show_resources = 1;
        // The identity has to be filled before the step, since the panel paints what the view
        // holds at that moment.
        find_release(s->rd.src, s->host, view<resources_view>(*s).id);
        step(*s, "resources");
        // The rows below are read from this pad, so the test stops here if the step did not make
        // one.
        ASSERT_NE(view<resources_view>(*s).pad, nullptr);
        EXPECT_NE(row_text(view<resources_view>(*s).pad, 0).find(" Linux and Processor Details "), std::string::npos);
        for (const auto &[row, text] : c.rows)
            EXPECT_EQ(row_text(view<resources_view>(*s).pad, row), text) << c.root << " row " << row;
        // The build details: line 1 of the version text, from the compiler on.
        EXPECT_EQ(row_text(view<resources_view>(*s).pad, 2).rfind("    Build: (gcc", 0), 0u) << row_text(view<resources_view>(*s).pad, 2);
    }
}

// The identification program separates its fields with tabs: they become
// blanks to the next eighth character of the text, not ^I; other control
// bytes still show as ^X.
TEST(resources_view, tabs_shown_as_blanks)
{
    test_terminal term(30, 160);
    WINDOW *pad = newpad(resources_rows + 2, 150);
    resources_fig f;
    // Tab stops count from the start of the text, not from the pad column after the label.
    // "Distributor ID:" has 15 characters, so its tab becomes one blank; "Release:" has 8 and sits
    // on a stop, so its tab becomes eight; after "a" it becomes seven.
    f.lsb_release = {"Distributor ID:\tDebian", "Release:\t12", "\tlead", "a\tb\x1b"};
    f.easy = {"NAME=\"x\"\t\tTAB", "", "", ""};
    resources_paint(pad, f);
    EXPECT_EQ(row_text(pad, 16), "    lsb_release: Distributor ID: Debian");
    EXPECT_EQ(row_text(pad, 17), "    lsb_release: Release:        12");
    EXPECT_EQ(row_text(pad, 18), "    lsb_release:         lead");
    EXPECT_EQ(row_text(pad, 19), "    lsb_release: a       b^[");
    // The text before the tabs is 8 characters long, so each of the two tabs adds a full eight
    // blanks.
    EXPECT_EQ(row_text(pad, 12), "    /etc/*ease[1]: NAME=\"x\"" + std::string(16, ' ') + "TAB");
    delwin(pad);
}

// Busy is user plus system time as a share of all ticks in the interval, with wait counted as not
// busy: 850 + 50 of 1000 gives 90.0, where counting the 10 wait ticks would give 91.0. Both limits
// are exclusive: 80.0 is still OK and 90.0 still a warning, while 90.1 is danger.
TEST(verbose_check, cpu_busy_and_its_status_word)
{
    struct {
        int64_t user, sys, wait, idle;   // ticks of the interval
        double busy;
        const char *word;
        int pair;
        const char *now;
    } cases[] = {
        // traffic lights: pair 2 green, 3 yellow, 1 red
        {800, 50, 0, 150, 85.0, "Warning", 3, " 85.0%"},
        {850, 50, 10, 90, 90.0, "Warning", 3, " 90.0%"},   // at the threshold: still a warning
        {880, 21, 0, 99, 90.1, " DANGER", 1, " 90.1%"},
        {400, 400, 0, 200, 80.0, "     OK", 2, " 80.0%"},
        {0, 0, 0, 0, 0.0, "     OK", 2, "  0.0%"},       // no tick passed: no division by zero
    };
    test_terminal term(40, 160);
    WINDOW *pad = newpad(8, 150);
    for (const auto &c : cases) {
        cpu_stat before, now;
        // Both readings start from 1000, so a result based on the totals and not on the difference
        // would miss the expected value.
        before.user = 1000;
        before.sys = 1000;
        before.wait = 1000;
        before.idle = 1000;
        now.user = before.user + c.user;
        now.sys = before.sys + c.sys;
        now.wait = before.wait + c.wait;
        now.idle = before.idle + c.idle;
        double busy = verbose_cpu_busy(now, before);
        EXPECT_DOUBLE_EQ(busy, c.busy) << c.user;
        // Both modes paint the same pad. The word must be the same in each, and the pass without
        // colour must also clear the pair left by the case before.
        for (int colour = 0; colour <= 1; colour++) {
            verbose_cpu_paint(pad, busy, colour);
            std::string row = row_text(pad, 2);
            // The words are padded on the left to seven characters, so the arrow starts at column
            // 7 for all of them.
            EXPECT_EQ(row.substr(0, 7), c.word) << c.busy;
            EXPECT_EQ(row.substr(7, 7), " -> CPU") << c.busy;
            EXPECT_NE(row.find("%busy " + std::string(c.now)), std::string::npos) << row;
            EXPECT_NE(row.find(">80%"), std::string::npos) << row;
            EXPECT_EQ(cell_pair(pad, 2, 0), colour ? c.pair : 0) << c.busy;
        }
    }
    // A counter that went back counts nothing, it does not go negative.
    cpu_stat before, now;
    // Idle falls from 5000 to 100 and counts as 0, which leaves 90 + 10 busy ticks out of 100.
    before.idle = 5000;
    now.user = 90;
    now.sys = 10;
    now.idle = 100;
    EXPECT_DOUBLE_EQ(verbose_cpu_busy(now, before), 100.0);
    delwin(pad);
}

// With both CPU areas off the check reads /proc/stat itself, once per
// interval, so it measures from the previous reading instead of dividing
// by nothing.
TEST(verbose_check, reads_the_cpu_counters_itself_when_no_cpu_area_did)
{
    test_terminal term(40, 160);
    kernel_text k;
    k.put("stat", "cpu  1000 0 1000 8000 0 0 0 0\ncpu0 1000 0 1000 8000 0 0 0 0\n");
    auto s = area_state(k.root.path);
    s->set.interactive = 1;
    s->set.show_verbose = 1;
    s->set.show_smp = 0;
    s->set.show_longterm = 0;
    // The check paints into padverb, so the pads must exist before the first step.
    make_pads(s->scr);
    s->st.loop = 0;
    // Takes the starting counters as interval 0. Interval 1 then measures 800 user, 50 system and
    // 150 idle ticks against them, which is 85.0.
    first_readings(*s);

    next_interval(*s, 2);   // interval 1
    k.put("stat", "cpu  1800 0 1050 8150 0 0 0 0\ncpu0 1800 0 1050 8150 0 0 0 0\n");
    step(*s, "verbose CPU check");
    // The stamp shows that the check itself took a reading in this interval.
    EXPECT_EQ(s->st.p->cpu_at.loop, 1);
    std::string row = row_text(s->scr.padverb, 2);
    EXPECT_EQ(row.substr(0, 7), "Warning") << row;
    EXPECT_NE(row.find(" 85.0%"), std::string::npos) << row;

    // The same interval again: the counters are not read a second time.
    k.put("stat", "cpu  1800 0 1050 9150 0 0 0 0\ncpu0 1800 0 1050 9150 0 0 0 0\n");
    step(*s, "verbose CPU check");
    // The file now holds 1000 more idle ticks. Reading it again would give 0.0 against the last
    // reading, or 42.5 against the first, so an unchanged 85.0 shows that it was left alone.
    EXPECT_NE(row_text(s->scr.padverb, 2).find(" 85.0%"), std::string::npos);

    // The next interval reads them (busy 0.0 against the last reading).
    next_interval(*s, 2);
    // The file is the one written above: user and system stand still while idle grows by 1000, so
    // nothing was busy.
    step(*s, "verbose CPU check");
    row = row_text(s->scr.padverb, 2);
    EXPECT_EQ(row.substr(0, 7), "     OK") << row;
    EXPECT_NE(row.find("  0.0%"), std::string::npos) << row;
}
