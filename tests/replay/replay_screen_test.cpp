// The replayed screen on a real terminal-library screen: the long-term
// graph drawn from a file's CPU_ALL lines is the one the live area drew
// from the readings those lines were written from; absent panels say so in
// one line; figures not read show as "-"; the title names the snapshot.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "replay/replay.h"
#include "replay/replay_file.h"
#include "replay/replay_screen.h"
#include "run_state.h"
#include "support/run_support.h"
#include "support/support.h"
#include "support/terminal.h"

using namespace pelk;
using namespace pelk::test;

namespace {

// The screen as the terminal library has it after its update.
std::string screen_text()
{
    // Needs a test_terminal alive, which sets LINES and curscr, and a doupdate() after the last
    // painting; curscr still holds the former screen before that.
    std::string out;
    for (int r = 0; r < LINES; r++)
        out += row_text(curscr, r) + "\n";
    return out;
}

// /proc/stat of a two-CPU machine whose counters moved on by 1000 ticks of
// the machine in the interval just ended, shared out at random (so every
// share is a whole tenth, as the file writes it).
struct moving_stat {
    std::string path;
    // A fixed start gives the same shares on every run, so a failing interval can be repeated.
    uint32_t seed = 7;
    // Running totals since the start, as in /proc/stat: they only grow, and a reader takes the
    // difference of two readings.
    unsigned long long user = 0, sys = 0, wait = 0, idle = 0;
    uint32_t next(uint32_t below)
    {
        // The product wraps modulo 2^32, which is defined for unsigned types. The low bits of such
        // a generator repeat soonest, so the shift drops eight of them; below must not be 0.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    }
    void step()
    {
        // Each draw is taken from what the earlier ones left, so the order matters. With u at most
        // 699 and s below 1000 - u, at least 1 is left for the third draw: its modulus is never 0
        // and idle grows by at least 1. For u = 600 and s = 399, w is 0 and idle gets 1.
        unsigned u = next(700), s = next(1000 - u), w = next(1000 - u - s);
        user += u;
        sys += s;
        wait += w;
        idle += 1000 - u - s - w;
        char text[512];
        // The second CPU gets the total less the first one's half, not another half, so odd totals
        // add up too: 7 is split into 3 and 4.
        std::snprintf(text, sizeof text,
                      "cpu  %llu 0 %llu %llu %llu 0 0 0 0 0\n"
                      "cpu0 %llu 0 %llu %llu %llu 0 0 0 0 0\n"
                      "cpu1 %llu 0 %llu %llu %llu 0 0 0 0 0\n"
                      "intr 1\nctxt 1\nbtime 1\nprocesses 1\nprocs_running 1\nprocs_blocked 0\n",
                      user, sys, wait, idle, user / 2, sys / 2, wait / 2, idle / 2, user - user / 2, sys - sys / 2,
                      wait - wait / 2, idle - idle / 2);
        write_file(path, text);
    }
};

TEST(replay_screen, long_term_graph_is_the_one_the_live_area_drew)
{
    // Declared first so that the terminal is there before any pad is made and goes last.
    test_terminal term(40, 100);
    temp_dir root;
    moving_stat stat{root.file("proc/stat")};
    // Puts proc/stat under the root before the state is made on it; the first step in the loop
    // then already has counters to differ from.
    stat.step();
    auto s = area_state(root.path);
    s->set.interactive = 1;
    s->set.show_longterm = 1;
    cpu_view &live = view<cpu_view>(*s);

    // The capture lines of the same readings.
    capture_file fp;
    cpu_write_headers(fp, "myhost", 2);
    std::tm when{};
    // tm_year counts from 1900 and tm_mon from 0, so these make 5 March 2024.
    when.tm_year = 124;
    when.tm_mon = 2;
    when.tm_mday = 5;
    // 80 intervals are more than the graph's 72 columns, so the comparison at 30 sees a
    // part-filled ring and the one at 80 a ring that has wrapped.
    for (int k = 1; k <= 80; k++) {
        // The order is fixed: the counters move, the interval takes them in, the area draws them,
        // and only then are the same readings turned into figures for the capture lines.
        stat.step();
        next_interval(*s, 1);
        s->scr.x = 1;
        step(*s, "long-term CPU");
        cpu_fig fig;
        cpu_figures(*s->st.p, *s->st.q, fig);
        char tag[16];
        std::snprintf(tag, sizeof tag, "T%04d", k);
        // Minutes carry into hours, so the clock keeps rising: k = 75 is 01:15.
        when.tm_hour = k / 60;
        when.tm_min = k % 60;
        write_time_line(fp, tag, when);
        cpu_write(fp, live, fig, tag, 0, 0);
        if (k != 30 && k != 80)
            continue;
        SCOPED_TRACE("interval " + std::to_string(k));
        replay_store st;
        replay_source src;
        std::string error;
        // The buffer has to hold everything written since the headers, as the second round expects
        // all 80 snapshots and not just the 50 added after the first.
        ASSERT_TRUE(replay_read_text(pending(fp), st, src, error)) << error;
        ASSERT_EQ(st.snapshots.size(), static_cast<size_t>(k));
        replay_figs figs;
        replay_pads pads;
        settings set;
        set.show_longterm = 1;
        // Qualified because the terminal library's header declares a screen of its own at global
        // scope.
        pelk::screen scr;
        scr.welcome = 0;
        make_pads(scr);
        // The last snapshot with the stretch starting at 0, so the ring is filled from every
        // reading the live area has drawn.
        replay_figures(st, st.snapshots.size() - 1, 0, figs);
        replay_paint(scr, set, st, replay_panels_of(st), figs, st.snapshots.size() - 1, pads, replay_title_facts{}, "");
        // Stops here if no graph was made, since the loop below reads from this pad.
        ASSERT_TRUE(pads.longterm);
        int drawn = 0;
        for (int r = 0; r < 22; r++) {
            EXPECT_EQ(cells(pads.longterm, r, 0, 80), cells(live.padlong, r, 0, 80)) << "row " << r;
            for (char c : cells(live.padlong, r, 6, 72))
                drawn += c == 'U' || c == 's' || c == 'w';
        }
        // Two empty pads would be equal as well, so bar letters are counted: more than 300 are
        // wanted at interval 30 and more than 800 at 80.
        EXPECT_GT(drawn, 10 * k) << "the graph has bars to compare";
    }
}

// Only T0001 has every section; T0002 and T0003 have CPU lines alone. There are no VM, NFS or TOP
// sections, and the file holds one line that is no capture line. The -1.0, -0.0 and 101.00 figures
// stand for values not read.
const char *const small_file =
    "AAA,host,tiny\n"
    "CPU01,CPU 1 tiny,User%,Sys%,Wait%,Idle%\n"
    "CPU_ALL,CPU Total tiny,User%,Sys%,Wait%,Idle%,Busy,CPUs\n"
    "MEM,Memory MB tiny,memtotal,hightotal,lowtotal,swaptotal,memfree,highfree,lowfree,swapfree,memshared,cached,"
    "active,bigfree,buffers,swapcached,inactive\n"
    "PROC,Processes tiny,Runnable,Swap-in,pswitch,syscall,read,write,fork,exec,sem,msg\n"
    "DISKBUSY,Disk %Busy tiny,sda,sdb\n"
    "DISKREAD,Disk Read KB/s tiny,sda,sdb\n"
    "DISKWRITE,Disk Write KB/s tiny,sda,sdb\n"
    "DISKXFER,Disk transfers per second tiny,sda,sdb\n"
    "DISKBSIZE,Disk Block Size tiny,sda,sdb\n"
    "JFSFILE,JFS Filespace %Used tiny,/,/home\n"
    "ZZZZ,T0001,10:00:00,05-MAR-2024\n"
    "CPU01,T0001,10.0,5.0,0.0,85.0\n"
    "CPU_ALL,T0001,10.0,5.0,0.0,85.0,,1\n"
    "MEM,T0001,7954.1,-0.0,-0.0,16384.0,1404.0,-0.0,-0.0,16384.0,-0.0,2755.5,3947.6,-1.0,254.1,0.0,1730.9\n"
    "PROC,T0001,3.0,-1.0,1234.5,-1.0,-1.0,-1.0,2.5,-1.0,-1.0,-1.0\n"
    "DISKBUSY,T0001,12.0,101.00\n"
    "DISKREAD,T0001,100.0,200.0\n"
    "DISKWRITE,T0001,10.0,20.0\n"
    "DISKXFER,T0001,5.0,6.0\n"
    "DISKBSIZE,T0001,22.0,36.7\n"
    "JFSFILE,T0001,41.5,99.0\n"
    "a damaged line\n"
    "ZZZZ,T0002,10:05:00,05-MAR-2024\n"
    "CPU01,T0002,20.0,5.0,0.0,75.0\n"
    "CPU_ALL,T0002,20.0,5.0,0.0,75.0,,1\n"
    "ZZZZ,T0003,10:10:00,05-MAR-2024\n"
    "CPU01,T0003,30.0,5.0,0.0,65.0\n"
    "CPU_ALL,T0003,30.0,5.0,0.0,65.0,,1\n";

TEST(replay_screen, panels_of_the_file_absent_ones_and_figures_not_read)
{
    // Tall enough for all the panels switched on below, as their texts are looked for on one
    // screen.
    test_terminal term(80, 120);
    replay_store st;
    replay_source src;
    std::string error;
    ASSERT_TRUE(replay_read_text(small_file, st, src, error)) << error;
    settings set;
    // NFS and virtual memory are switched on although the file lacks them, as is the top panel
    // below, to get their one-line notices.
    set.show_smp = set.show_memory = set.show_kernel = set.show_nfs = set.show_jfs = set.show_vm = 1;
    set.show_disk = disk_show::stats;
    set.show_top = 1;
    set.show_topmode = top_mode::perf;
    pelk::screen scr;
    scr.welcome = 0;
    make_pads(scr);
    replay_figs figs;
    replay_pads pads;
    replay_title_facts t{st.host, replay_when_text(st, 0), replay_position(st, 0), 1, "playing 2/s"};
    replay_figures(st, 0, 0, figs);
    replay_paint(scr, set, st, replay_panels_of(st), figs, 0, pads, t, "");
    // Painting alone does not reach curscr; without this the search below would read the screen as
    // it was before.
    doupdate();
    std::string shown = screen_text();
    // Disk totals are read plus write: 100.0 + 10.0 gives 110.0 for sda, 200.0 + 20.0 gives 220.0
    // for sdb. The 101.00 busy share of sdb shows as "-" and stays out of its peak, which remains
    // 0%.
    for (const char *text : {
             "pelk 12a  Hostname=tiny  05-MAR-2024 10:00:00  replay T0001 of 3  1 damaged line skipped  playing 2/s",
             // One line for each panel whose sections the file lacks.
             " Virtual-Memory  (the file has no VM lines) ",
             " Network Filesystem (NFS) I/O  (the file has no NFS lines) ",
             " Top Processes  (the file has no TOP lines) ",
             // The figures of the lines, "-" for those not read.
             " 1  10.0   5.0   0.0   85.0|",
             "Dirty  =       - Writeback =       -  Mapped   =       -",
             " Total MB      7954.1        -        -  16384.0",
             "RunQueue              3",
             "ContextSwitch    1234.5    1 mins     -    Uptime Days=  - Hours= - Mins= -",
             "Forks               2.5",
             "Interrupts            -   15 mins     -    Average CPU use=     -%",
             "sda       12%    100.0     10.0KB/s    5.0  22.0KB   12%     110.0KB/s   -",
             "sdb        -     200.0     20.0KB/s    6.0  36.7KB    0%     220.0KB/s   -",
             "-                          -       -  41.5 -        /",
             "-                          -       -  99.0 -        /home",
         })
        EXPECT_NE(shown.find(text), std::string::npos) << "missing: " << text << "\n" << shown;

    // The next snapshot: its figures, and a peak from both.
    replay_title_facts t2{st.host, replay_when_text(st, 1), replay_position(st, 1), 1, ""};
    // figs and pads are used again on purpose: whatever T0002 has no line for must be reset, not
    // left over from T0001.
    replay_figures(st, 1, 0, figs);
    replay_paint(scr, set, st, replay_panels_of(st), figs, 1, pads, t2, "/14:0_");
    doupdate();
    shown = screen_text();
    // The index counts from 0 and the tag from 1, so index 1 is T0002.
    EXPECT_NE(shown.find("replay T0002 of 3"), std::string::npos) << shown;
    EXPECT_NE(shown.find(" 1  20.0   5.0   0.0   75.0|"), std::string::npos) << shown;
    EXPECT_NE(shown.find("/14:0_"), std::string::npos) << "the prompt on the bottom row\n" << shown;
    // Memory has no line in T0002: its figures are not known.
    EXPECT_NE(shown.find(" Total MB           -        -        -        -"), std::string::npos) << shown;
}

} // namespace
