/*
 * Tests the NFS area at three levels: the rates worked out from two counter readings, the text
 * written in capture mode, and the painted panel. The helpers make counters by hand and stamp them
 * with a time and an interval number. A list of such readings is then played through the area,
 * each one paired with the one before it. The panel tests skip that path and hand figures straight
 * to the painter, reading the text back from a curses pad.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/tags.h"
#include "support/run_support.h"
#include "support/support.h"
#include "support/terminal.h"
#include "views/nfs.h"

using namespace pelk;
using namespace pelk::test;

namespace {

// The stamp holds the time in seconds first, then the interval number. capture_run_of takes the
// T0001 style tag from that number, so the readings of a film must be numbered 0, 1, 2 in order.
data reading(const nfs_stat &nfs, int loop, double mono)
{
    data d;
    d.nfs = nfs;
    d.nfs_at = {mono, loop};
    return d;
}

// Every counter gets base, even in a half marked as missing. A zero rate for that half therefore
// has to come from its flag and not from counters that happen to be equal.
nfs_stat counts(uint64_t base, bool client = true, bool server = true)
{
    nfs_stat n;
    n.client_ok = client;
    n.server_ok = server;
    for (int i = 0; i < nfs_v2_ops; i++)
        n.v2c[i] = n.v2s[i] = base;
    for (int i = 0; i < nfs_v3_ops; i++)
        n.v3c[i] = n.v3s[i] = base;
    return n;
}

// Runs the NFS area in capture mode on consecutive readings; returns the
// lines of each interval.
std::vector<std::string> capture_run_of(const std::vector<data> &film, int rrd)
{
    settings set;
    set.interactive = 0;
    set.show_rrd = rrd;
    // One view serves the whole run, so whatever it keeps from one interval is there in the next.
    nfs_view view;
    std::vector<std::string> out;
    // The loop starts at 1 because film[0] serves only as the previous reading of the first
    // interval. Three readings give two strings, and fewer than two give none.
    for (size_t i = 1; i < film.size(); i++) {
        // A new capture file for each interval keeps the text of earlier intervals out of this
        // entry.
        capture_file fp;
        tag_text tag = timestamp(film[i].nfs_at.loop, 1709633707, rrd);
        const readers rd;
        const host_facts host = fixed_host();
        // The elapsed time is fixed at 10 seconds whatever the stamps say, so films should space
        // their readings 10 seconds apart to stay consistent.
        interval iv{film[i], film[i - 1], 10.0, tag, film[i].nfs_at.loop, 1709633707, set, rd, host};
        area_out o;
        o.fp = &fp;
        nfs_area(iv, view, o);
        out.emplace_back(pending(fp));
    }
    return out;
}

std::string header_of(const char *prefix, const char *const *names, int n)
{
    std::string s = prefix;
    for (int i = 0; i < n; i++)
        s += std::string(",") + names[i];
    return s;
}

} // namespace

TEST(nfs_view, rates_per_second_with_counters_that_go_back_as_zero)
{
    nfs_stat before = counts(1000);
    nfs_stat now = counts(1000);
    now.v2c[6] = 1050;             // 50 reads in 10 s
    now.v3s[7] = 1003;             // 0.3 writes per second
    now.v3c[1] = 5000000000ull;    // beyond 32 bits
    now.v2s[0] = 10;               // went back: 0
    nfs_fig f = nfs_figures(now, before, 10.0);
    EXPECT_DOUBLE_EQ(f.v2c[6], 5.0);
    EXPECT_DOUBLE_EQ(f.v3s[7], 0.3);
    // The exact result is 499999900. Held in 32 bits, the counter would have wrapped to 705032704
    // and given a much lower rate.
    EXPECT_DOUBLE_EQ(f.v3c[1], (5000000000.0 - 1000) / 10);
    EXPECT_DOUBLE_EQ(f.v2s[0], 0.0);
    EXPECT_DOUBLE_EQ(f.v2c[0], 0.0);

    // A half whose file was missing from either reading gives 0.
    nfs_fig gone = nfs_figures(counts(500, true, false), counts(100, true, true), 10.0);
    // The client counters went from 100 to 500 in 10 seconds, which gives 40.
    EXPECT_DOUBLE_EQ(gone.v2c[3], 40.0);
    // The server counters rose by the same 400, so only the missing flag in the newer reading
    // makes this 0.
    EXPECT_DOUBLE_EQ(gone.v2s[3], 0.0);
    nfs_fig back = nfs_figures(counts(500), counts(0, false, false), 10.0);
    // Here the older reading is the one without files. Subtracting its zeros would show 50 a
    // second, which is the whole count since boot spread over one interval.
    EXPECT_DOUBLE_EQ(back.v3c[3], 0.0);
    EXPECT_DOUBLE_EQ(nfs_figures(counts(500), counts(100), 0.0).v2c[0], 0.0);   // no time passed
}

// The first interval of a capture run writes the four headers just before
// the first data lines, whose rates are 0; later lines carry the rates,
// truncated toward zero. The rrd form has no headers, and its first lines
// are 0 as well, not the counters since boot.
TEST(nfs_view, capture_lines_and_first_interval)
{
    // Both flags are off, and this is what keeps the first interval at 0: plain subtraction from 0
    // to 7000 would give 700 a second.
    nfs_stat boot = counts(0, false, false);    // the start-up reading holds no NFS counters
    nfs_stat t1 = counts(7000);
    nfs_stat t2 = t1;
    t2.v2c[6] += 50;   // read: 5.0/s
    t2.v2s[8] += 7;    // write: 0.7/s, written as 0
    t2.v3c[21] += 123; // commit: 12.3/s
    t2.v3s[0] += 10;
    std::vector<data> film = {reading(boot, 0, 0), reading(t1, 1, 10), reading(t2, 2, 20)};

    std::vector<std::string> sheet = capture_run_of(film, 0);
    std::vector<std::string> first = split_lines(sheet[0]);
    ASSERT_EQ(first.size(), 8u);
    EXPECT_EQ(first[0], header_of("NFSCLIV2,NFS Client v2", nfs_v2_names, 18));
    EXPECT_EQ(first[1], header_of("NFSSVRV2,NFS Server v2", nfs_v2_names, 18));
    EXPECT_EQ(first[2], header_of("NFSCLIV3,NFS Client v3", nfs_v3_names, 22));
    EXPECT_EQ(first[3], header_of("NFSSVRV3,NFS Server v3", nfs_v3_names, 22));
    // header_of reads the same name table as the expected headers above, so a wrong name there
    // would go unnoticed. This literal text pins the first names down.
    EXPECT_EQ(first[0].substr(0, 45), "NFSCLIV2,NFS Client v2,null,getattr,setattr,r");
    EXPECT_EQ(first[4], "NFSCLIV2,T0001,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    EXPECT_EQ(first[5], "NFSSVRV2,T0001,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    EXPECT_EQ(first[7], "NFSSVRV3,T0001,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    // Two leading fields plus the calls make 20 fields for version 2 and 24 for version 3. This is
    // also the only check on first[6], the version 3 client line.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(fields(first[i + 4]).size(), fields(first[i]).size()) << first[i + 4];

    EXPECT_EQ(sheet[1], "NFSCLIV2,T0002,0,0,0,0,0,0,5,0,0,0,0,0,0,0,0,0,0,0\n"
                        "NFSSVRV2,T0002,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"
                        "NFSCLIV3,T0002,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,12\n"
                        "NFSSVRV3,T0002,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n");

    // The same film goes through a fresh view, so the run starts again with a first interval.
    std::vector<std::string> rrd = capture_run_of(film, 1);
    EXPECT_EQ(rrd[0], "rrdtool update nfscliv2.rrd 1709633707:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0\n"
                      "rrdtool update nfsvriv2.rrd 1709633707:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0\n"
                      "rrdtool update nfscliv3.rrd 1709633707:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0\n"
                      "rrdtool update nfsvriv3.rrd 1709633707:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0\n");
    EXPECT_EQ(split_lines(rrd[1]).at(0), "rrdtool update nfscliv2.rrd 1709633707:0:0:0:0:0:0:5:0:0:0:0:0:0:0:0:0:0:0");
    EXPECT_EQ(split_lines(rrd[1]).at(3), "rrdtool update nfsvriv3.rrd 1709633707:1:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0");
}

TEST(nfs_view, panel_lists_version_2_and_3_calls_side_by_side)
{
    // Curses has to be running before newpad can make a pad, so the terminal comes first and
    // outlives the pad.
    test_terminal term;
    WINDOW *pad = newpad(26, 150);
    nfs_fig f;
    f.v2c[6] = 5.0;
    f.v2s[6] = 0.3;
    f.v2c[0] = 1.0;
    f.v3c[21] = 12.5;
    f.v3s[21] = 2.0;
    f.v3c[0] = 0.5;
    nfs_paint(pad, f);
    EXPECT_EQ(cells(pad, 0, 0, 30), " Network Filesystem (NFS) I/O ");
    EXPECT_EQ(row_text(pad, 1), " Version 2     Client    Server          Version 3     Client    Server");
    // Call number i sits on row i + 2: read is call 6 and lands on row 8. Version 2 ends at row 19
    // and version 3 at row 23, which leaves room for the totals at the lower left.
    EXPECT_EQ(row_text(pad, 2), "         null      1.0      0.0                  null      0.5      0.0");
    EXPECT_EQ(row_text(pad, 8), "         read      5.0      0.3                  read      0.0      0.0");
    EXPECT_EQ(row_text(pad, 19), "       fsstat      0.0      0.0           readdirplus      0.0      0.0");
    // The totals add up the column of each version: 5.0 + 1.0 for the version 2 client here, and
    // 12.5 + 0.5 for version 3 on the next row.
    EXPECT_EQ(row_text(pad, 21), "    V2 Totals      6.0      0.3                fsinfo      0.0      0.0");
    EXPECT_EQ(row_text(pad, 22), "    V3 Totals     13.0      2.0              pathconf      0.0      0.0");
    EXPECT_EQ(row_text(pad, 23), "                                               commit     12.5      2.0");
    delwin(pad);
}

// Without the kernel's NFS files the panel says so instead of a table of
// zeros that would read as an idle NFS machine; with one of the two files
// missing its column shows "-". The capture file keeps its zeros.
TEST(nfs_view, panel_without_the_files)
{
    test_terminal term;
    WINDOW *pad = newpad(26, 150);
    nfs_fig none = nfs_figures(counts(0, false, false), counts(0, false, false), 10.0);
    // The return value matches the rows in use: title and message here, and 24 (rows 0 to 23) once
    // the table is painted below.
    EXPECT_EQ(nfs_paint(pad, none), 2);
    EXPECT_EQ(row_text(pad, 1), " no NFS statistics (no /proc/net/rpc/nfs or /proc/net/rpc/nfsd)");
    EXPECT_EQ(row_text(pad, 2), "");

    nfs_stat before = counts(100, true, false);
    nfs_stat now = counts(100, true, false);
    now.v2c[6] = 150;   // 5 reads a second
    nfs_fig client_only = nfs_figures(now, before, 10.0);
    EXPECT_EQ(nfs_paint(pad, client_only), 24);
    EXPECT_EQ(row_text(pad, 8), "         read      5.0        -                  read      0.0        -");
    // A missing half has no total either, so the sum shows a dash and not 0.0.
    EXPECT_EQ(row_text(pad, 21), "    V2 Totals      5.0        -                fsinfo      0.0        -");
    EXPECT_EQ(row_text(pad, 23), "                                               commit      0.0        -");
    delwin(pad);

    std::vector<std::string> lines = capture_run_of(
        {reading(counts(0, false, false), 0, 0), reading(counts(0, false, false), 1, 10),
         reading(counts(0, false, false), 2, 20)},
        0);
    // The second interval is the one examined, because its first line is already data and not a
    // header.
    EXPECT_EQ(split_lines(lines[1]).at(0), "NFSCLIV2,T0002,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    EXPECT_EQ(split_lines(lines[1]).at(3), "NFSSVRV3,T0002,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
}
