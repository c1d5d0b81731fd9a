#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "areas.h"
#include "capture/tags.h"
#include "screen/screen.h"
#include "support/run_support.h"
#include "support/support.h"
#include "support/terminal.h"
#include "views/net.h"

using namespace pelk;
using namespace pelk::test;

namespace {

net_stat nic(const char *name, uint64_t ibytes, uint64_t ipackets, uint64_t obytes = 0, uint64_t opackets = 0)
{
    net_stat n;
    std::snprintf(n.if_name, sizeof n.if_name, "%s", name);
    n.if_ibytes = ibytes;
    n.if_ipackets = ipackets;
    n.if_obytes = obytes;
    n.if_opackets = opackets;
    return n;
}

// A reading of the interfaces taken at interval loop, mono seconds in.
data reading(std::vector<net_stat> ifnets, int loop, double mono)
{
    data d;
    d.ifnets = std::move(ifnets);
    d.net_at = {mono, loop};
    return d;
}

std::string lines_of(const capture_file &fp)
{
    return std::string(pending(fp));
}

// Runs the network area in capture mode on two readings.
std::string capture_step(const data &p, const data &q, net_view &view, int rrd = 0)
{
    settings set;
    set.interactive = 0;
    set.show_rrd = rrd;
    capture_file fp;
    tag_text tag = timestamp(p.net_at.loop, 1709633707, rrd);
    const readers rd;
    const host_facts host = fixed_host();
    interval iv{p, q, p.net_at.mono - q.net_at.mono, tag, p.net_at.loop, 1709633707, set, rd, host};
    area_out out;
    out.fp = &fp;
    net_area(iv, view, out);
    return lines_of(fp);
}

const net_if_fig &fig_of(const net_fig &fig, const char *name)
{
    for (const net_if_fig &f : fig.ifs)
        if (std::strcmp(f.if_name, name) == 0)
            return f;
    throw std::runtime_error(std::string("no interface ") + name);
}

} // namespace

TEST(net_view, rates_per_second_from_paired_counters)
{
    struct {
        const char *what;
        net_stat now, before;
        double seconds;
        double read_kb, packets_in, insize, write_kb, packets_out, outsize;
    } cases[] = {
        {"500 bytes/s in 4 packets", nic("e", 2000, 14, 4096, 2), nic("e", 1000, 10, 0, 0), 2.0,
         500.0 / 1024, 2.0, 250.0, 2.0, 1.0, 2048.0},
        {"bytes without packets", nic("e", 2000, 10), nic("e", 1000, 10), 2.0, 500.0 / 1024, 0.0, 0.0, 0, 0, 0},
        {"counters that fell", nic("e", 10, 1, 10, 1), nic("e", 5000, 50, 5000, 50), 2.0, 0, 0, 0, 0, 0, 0},
        {"no time between the readings", nic("e", 2000, 14), nic("e", 1000, 10), 0.0, 0, 0, 0, 0, 0, 0},
        {"64-bit counters", nic("e", 8000000000ull, 2, 0, 0), nic("e", 0, 0), 1.0,
         static_cast<float>(8e9) / 1024.0, 2.0, static_cast<float>(8e9) / 2.0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        net_fig fig = net_figures({c.now}, {c.before}, c.seconds);
        ASSERT_EQ(fig.ifs.size(), 1u);
        const net_if_fig &f = fig.ifs[0];
        EXPECT_TRUE(f.paired) << c.what;
        EXPECT_DOUBLE_EQ(f.read_kb, c.read_kb) << c.what;
        EXPECT_DOUBLE_EQ(f.packets_in, c.packets_in) << c.what;
        EXPECT_DOUBLE_EQ(f.insize, c.insize) << c.what;
        EXPECT_DOUBLE_EQ(f.write_kb, c.write_kb) << c.what;
        EXPECT_DOUBLE_EQ(f.packets_out, c.packets_out) << c.what;
        EXPECT_DOUBLE_EQ(f.outsize, c.outsize) << c.what;
    }
}

// Interfaces are paired by name: a list that changed order, lost one and
// gained one still gives each its own rates.
TEST(net_view, pairs_interfaces_by_name)
{
    std::vector<net_stat> before = {nic("lo", 1000, 10), nic("veth1", 5000, 50), nic("eth0", 100000, 100)};
    std::vector<net_stat> now = {nic("lo", 3048, 12), nic("eth0", 104096, 104), nic("veth2", 900000, 900)};
    net_fig fig = net_figures(now, before, 2.0);
    ASSERT_EQ(fig.ifs.size(), 3u);
    EXPECT_STREQ(fig.ifs[1].if_name, "eth0");
    EXPECT_DOUBLE_EQ(fig_of(fig, "lo").read_kb, 1.0);
    EXPECT_DOUBLE_EQ(fig_of(fig, "eth0").read_kb, 2.0);
    EXPECT_DOUBLE_EQ(fig_of(fig, "eth0").packets_in, 2.0);
    const net_if_fig &fresh = fig_of(fig, "veth2");
    EXPECT_FALSE(fresh.paired);
    EXPECT_EQ(fresh.read_kb, 0.0);
    EXPECT_EQ(fresh.packets_in, 0.0);
}

TEST(net_view, peaks_follow_names)
{
    net_view view;
    auto fig = [](std::vector<std::pair<const char *, double>> rates) {
        net_fig f;
        for (auto [name, kb] : rates) {
            net_if_fig i;
            std::snprintf(i.if_name, sizeof i.if_name, "%s", name);
            i.paired = true;
            i.read_kb = kb;
            i.write_kb = kb / 2;
            f.ifs.push_back(i);
        }
        return f;
    };
    net_peaks_update(view, fig({{"a", 10}, {"b", 20}}), true);
    net_peaks_update(view, fig({{"a", 5}, {"b", 20}}), true);   // lower, then equal: kept
    ASSERT_EQ(view.peaks.size(), 2u);
    EXPECT_EQ(view.peaks[0].read, 10);
    EXPECT_EQ(view.peaks[1].read, 20);
    // a goes, c comes before b: b keeps its peak at its new position, c starts at its rate.
    net_peaks_update(view, fig({{"c", 3}, {"b", 30}}), true);
    ASSERT_EQ(view.peaks.size(), 2u);
    EXPECT_EQ(view.peaks[0].if_name, "c");
    EXPECT_EQ(view.peaks[0].read, 3);
    EXPECT_EQ(view.peaks[1].if_name, "b");
    EXPECT_EQ(view.peaks[1].read, 30);
    EXPECT_EQ(view.peaks[1].write, 15);
    // Not successive readings: no peak is raised.
    net_peaks_update(view, fig({{"c", 300}, {"b", 300}}), false);
    EXPECT_EQ(view.peaks[0].read, 3);
    // An interface without a previous reading raises nothing.
    net_fig unpaired = fig({{"c", 99}, {"b", 99}});
    unpaired.ifs[0].paired = false;
    net_peaks_update(view, unpaired, true);
    EXPECT_EQ(view.peaks[0].read, 3);
    EXPECT_EQ(view.peaks[1].read, 99);
    net_peak_reset(view);
    EXPECT_EQ(view.peaks[0].read, 0);
    EXPECT_EQ(view.peaks[1].write, 0);
}

TEST(net_view, header_and_data_lines)
{
    net_view view;
    net_set_columns(view, {nic("eth0", 0, 0), nic("lo", 0, 0)});
    capture_file fp;
    net_write_header(fp, view, "run");
    EXPECT_EQ(lines_of(fp), "NET,Network I/O run,eth0-read-KB/s,lo-read-KB/s,eth0-write-KB/s,lo-write-KB/s,\n"
                            "NETPACKET,Network Packets run,eth0-read/s,lo-read/s,eth0-write/s,lo-write/s,\n");

    data q = reading({nic("eth0", 0, 0, 0, 0), nic("lo", 100, 1, 100, 1)}, 4, 10.0);
    data p = reading({nic("eth0", 3072, 3, 614, 1), nic("lo", 100, 1, 100, 1)}, 5, 12.0);
    EXPECT_EQ(capture_step(p, q, view), "NET,T0005,1.5,0.0,0.3,0.0,\nNETPACKET,T0005,1.5,0.0,0.5,0.0,\n");
    EXPECT_EQ(capture_step(p, q, view, 1), "rrdtool update net.rrd 1709633707:1.5:0.0:0.3:0.0\n"
                                           "rrdtool update netpacket.rrd 1709633707:1.5:0.0:0.5:0.0\n");

    // Short names are padded to two characters; control characters and
    // commas, which would break the line into other fields, become '?'.
    net_view odd;
    net_set_columns(odd, {nic("x", 0, 0), nic("a,b\x1b", 0, 0)});
    capture_file hp;
    net_write_header(hp, odd, "run");
    EXPECT_EQ(lines_of(hp), "NET,Network I/O run,x -read-KB/s,a?b?-read-KB/s,x -write-KB/s,a?b?-write-KB/s,\n"
                            "NETPACKET,Network Packets run,x -read/s,a?b?-read/s,x -write/s,a?b?-write/s,\n");

    // No interfaces at start-up: the lines still match their headers.
    net_view none;
    capture_file np;
    net_write_header(np, none, "run");
    EXPECT_EQ(lines_of(np), "NET,Network I/O run,\nNETPACKET,Network Packets run,\n");
    EXPECT_EQ(capture_step(p, q, none), "NET,T0005,\nNETPACKET,T0005,\n");
}

// A replayed run on a container host: veth1 goes, veth2 comes, eth0 moves.
// The capture columns stay those of start-up (a gone interface writes 0.0,
// or U in rrd form; a new one is on the screen only), every data line has
// as many fields as its header, and every interface keeps its own rates
// and peaks.
TEST(net_view, replay_interface_comes_and_goes)
{
    std::vector<data> film = {
        reading({nic("lo", 0, 0), nic("veth1", 0, 0), nic("eth0", 0, 0)}, 0, 0.0),
        reading({nic("lo", 2048, 2), nic("veth1", 20480, 20), nic("eth0", 204800, 200)}, 1, 2.0),
        reading({nic("lo", 4096, 4), nic("eth0", 409600, 400), nic("veth2", 1024000, 1000)}, 2, 4.0),
        reading({nic("lo", 6144, 6), nic("eth0", 411648, 402), nic("veth2", 3072000, 3000)}, 3, 6.0),
    };
    net_view view;
    net_set_columns(view, film[0].ifnets);
    capture_file hp;
    net_write_header(hp, view, "run");
    std::vector<std::string> headers = split_lines(lines_of(hp));
    ASSERT_EQ(headers.size(), 2u);

    std::vector<std::string> spread, rrd;
    for (size_t i = 1; i < film.size(); i++) {
        net_view rrd_view = view;
        spread.push_back(capture_step(film[i], film[i - 1], view));
        rrd.push_back(capture_step(film[i], film[i - 1], rrd_view, 1));
    }
    EXPECT_EQ(spread[0], "NET,T0001,1.0,10.0,100.0,0.0,0.0,0.0,\nNETPACKET,T0001,1.0,10.0,100.0,0.0,0.0,0.0,\n");
    EXPECT_EQ(spread[1], "NET,T0002,1.0,0.0,100.0,0.0,0.0,0.0,\nNETPACKET,T0002,1.0,0.0,100.0,0.0,0.0,0.0,\n");
    EXPECT_EQ(spread[2], "NET,T0003,1.0,0.0,1.0,0.0,0.0,0.0,\nNETPACKET,T0003,1.0,0.0,1.0,0.0,0.0,0.0,\n");
    EXPECT_EQ(rrd[1], "rrdtool update net.rrd 1709633707:1.0:U:100.0:0.0:U:0.0\n"
                      "rrdtool update netpacket.rrd 1709633707:1.0:U:100.0:0.0:U:0.0\n");
    for (const std::string &text : spread) {
        std::vector<std::string> lines = split_lines(text);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(fields(lines[0]).size(), fields(headers[0]).size()) << lines[0];
        EXPECT_EQ(fields(lines[1]).size(), fields(headers[1]).size()) << lines[1];
    }
    ASSERT_EQ(view.peaks.size(), 3u);
    EXPECT_EQ(view.peaks[0].if_name, "lo");
    EXPECT_EQ(view.peaks[0].read, 1.0);
    EXPECT_EQ(view.peaks[1].if_name, "eth0");
    EXPECT_EQ(view.peaks[1].read, 100.0);   // its own, not veth1's or veth2's
    EXPECT_EQ(view.peaks[2].if_name, "veth2");
    EXPECT_EQ(view.peaks[2].read, 1000.0);  // from its second reading only
}

TEST(net_view, panel_rows_keep_control_bytes_and_garbage_on_their_row)
{
    test_terminal term;
    WINDOW *pad = newpad(10, pad_cols);
    net_fig fig = net_figures({nic("eth0", 3072, 3, 614, 1), nic("lo\x01", 0, 0), nic("veth4B09XN", 0, 0)},
                              {nic("eth0", 0, 0), nic("lo\x01", 0, 0), nic("veth4B09XN", 0, 0)}, 2.0);
    std::vector<net_peak> peaks = {{"eth0", 7.5, 2.0}, {"lo\x01", 0, 0}, {"veth4B09XN", 0, 0}};
    net_paint(pad, fig, peaks);
    EXPECT_EQ(cells(pad, 0, 0, 13), " Network I/O ");
    EXPECT_EQ(row_text(pad, 1), "I/F Name Recv=KB/s Trans=KB/s packin packout insize outsize Peak->Recv Trans");
    EXPECT_EQ(row_text(pad, 2), "  eth0     1.5     0.3       1.5      0.5  1024.0  614.0        7.5     2.0");
    EXPECT_EQ(row_text(pad, 3), "  lo^A     0.0     0.0       0.0      0.0     0.0    0.0        0.0     0.0");
    EXPECT_EQ(row_text(pad, 4), "veth4B09XN     0.0     0.0       0.0      0.0     0.0    0.0        0.0     0.0");
    // A name of 67 control bytes and counters of garbage stay on their row.
    std::string wide(67, '\x01');
    net_stat huge = nic(wide.c_str(), 18446744073709551615ull, 1);
    net_paint(pad, net_figures({huge, nic("next", 0, 0)}, {nic(wide.c_str(), 0, 0), nic("next", 0, 0)}, 0.001), {});
    EXPECT_EQ(row_text(pad, 2).substr(0, 6), "^A^A^A");
    EXPECT_EQ(row_text(pad, 3).substr(0, 6), "  next");
    EXPECT_EQ(row_text(pad, 4), "");
    delwin(pad);
}

// The error panel shows the raw cumulative counts (64-bit) and arms itself
// while any interface has errors or collisions, in both modes; it counts
// down three intervals after the last arming and writes nothing to the
// capture file.
TEST(net_view, error_panel_shows_raw_counts_and_counts_down_after_errors)
{
    test_terminal term;
    net_stat bad = nic("eth0", 0, 0);
    bad.if_ierrs = 5000000000ull;
    bad.if_idrop = 2;
    bad.if_ififo = 3;
    bad.if_iframe = 4;
    bad.if_oerrs = 5;
    bad.if_odrop = 6;
    bad.if_ofifo = 7;
    bad.if_ocarrier = 8;
    bad.if_ocolls = 9;
    WINDOW *pad = newpad(6, pad_cols);
    net_error_paint(pad, {bad});
    EXPECT_EQ(cells(pad, 0, 0, 24), " Network Error Counters ");
    EXPECT_EQ(row_text(pad, 1), "I/F Name iErrors iDrop iOverrun iFrame oErrors   oDrop oOverrun oCarrier oColls");
    EXPECT_EQ(row_text(pad, 2), "  eth0 5000000000       2       3       4       5       6       7       8       9");
    delwin(pad);

    net_stat drops_only = nic("lo", 0, 0);
    drops_only.if_idrop = 10;   // drops alone do not arm the panel
    net_stat colls = nic("lo", 0, 0);
    colls.if_ocolls = 1;
    EXPECT_FALSE(net_errors_seen({drops_only}));
    EXPECT_TRUE(net_errors_seen({drops_only, colls}));

    settings set;
    set.interactive = 0;
    capture_file fp;
    net_view view;
    data clean = reading({drops_only}, 1, 2.0);
    data dirty = reading({colls}, 1, 2.0);
    const readers rd;
    const host_facts host = fixed_host();
    interval iv_dirty{dirty, dirty, 2.0, "T0001", 1, 0, set, rd, host};
    interval iv_clean{clean, clean, 2.0, "T0001", 1, 0, set, rd, host};
    area_out out;
    out.fp = &fp;
    net_error_area(iv_clean, view, out);
    EXPECT_EQ(view.show_neterror, 0);
    net_error_area(iv_dirty, view, out);
    EXPECT_EQ(view.show_neterror, 2);   // armed to 3, then one interval shown
    for (int left : {1, 0, 0}) {
        net_error_area(iv_clean, view, out);
        EXPECT_EQ(view.show_neterror, left);
    }
    EXPECT_EQ(lines_of(fp), "");
}

// The interactive step: the pad is made at the first paint, sized from the
// interfaces, and made again larger when more appear.
TEST(net_view, pad_grows_with_the_interfaces)
{
    test_terminal term(60, 160);
    pelk::screen scr;
    settings set;
    net_view view;
    std::vector<net_stat> few = {nic("lo", 0, 0)};
    std::vector<net_stat> many;
    for (int i = 0; i < 40; i++)
        many.push_back(nic(("veth" + std::to_string(i)).c_str(), 0, 0));
    area_out out;
    out.scr = &scr;
    data p1 = reading(few, 1, 2.0), q1 = reading(few, 0, 0.0);
    const readers rd;
    const host_facts host = fixed_host();
    net_area(interval{p1, q1, 2.0, "T0001", 1, 0, set, rd, host}, view, out);
    ASSERT_NE(view.pad, nullptr);
    int small_rows = getmaxy(view.pad);
    EXPECT_EQ(row_text(view.pad, 2), "    lo     0.0     0.0       0.0      0.0     0.0    0.0        0.0     0.0");
    data p2 = reading(many, 2, 4.0);
    net_area(interval{p2, p1, 2.0, "T0002", 2, 0, set, rd, host}, view, out);
    EXPECT_GE(getmaxy(view.pad), 42);
    EXPECT_GT(getmaxy(view.pad), small_rows);
    EXPECT_EQ(row_text(view.pad, 41).substr(0, 6), "veth39");
}

// Through the run loop's lists: the start-up reading fixes the columns and
// is copied into the previous snapshot, the first interval measures from
// it, an interface that appeared is kept out of the capture lines, and
// key 0 clears the peaks.
TEST(net_view, wired_into_the_run)
{
    const char *head = "Inter-| Receive | Transmit\n face |bytes packets|bytes packets\n";
    temp_dir root;
    write_file(root.file("proc/stat"), read_file(fixture_root("sysstat-root1") + "/proc/stat"));
    write_file(root.file("proc/net/dev"), std::string(head) +
                                              "  eth0: 1000 10 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                                              "    lo: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    auto s = area_state(root.path);
    s->st.loop = 0;
    first_readings(*s);
    EXPECT_EQ(view<net_view>(*s).columns, (std::vector<std::string>{"eth0", "lo"}));
    EXPECT_EQ(s->st.q->ifnets.size(), 2u);
    capture_file hp;
    net_write_header(hp, view<net_view>(*s), "myhost");
    EXPECT_EQ(lines_of(hp), "NET,Network I/O myhost,eth0-read-KB/s,lo-read-KB/s,eth0-write-KB/s,lo-write-KB/s,\n"
                            "NETPACKET,Network Packets myhost,eth0-read/s,lo-read/s,eth0-write/s,lo-write/s,\n");

    write_file(root.file("proc/net/dev"), std::string(head) +
                                              "  tap0: 5 5 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                                              "  eth0: 205800 110 0 0 0 0 0 0 4096 2 0 0 0 0 0 0\n"
                                              "    lo: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    s->st.loop = 1;
    s->st.p->mono += 2.0;
    step(*s, "network");
    EXPECT_EQ(lines_of(s->fp), "NET,T0001,100.0,0.0,2.0,0.0,\nNETPACKET,T0001,50.0,0.0,1.0,0.0,\n");
    ASSERT_EQ(view<net_view>(*s).peaks.size(), 3u);
    EXPECT_EQ(view<net_view>(*s).peaks[1].if_name, "eth0");
    EXPECT_EQ(view<net_view>(*s).peaks[1].read, 100.0);
    reset_peaks(*s);
    EXPECT_EQ(view<net_view>(*s).peaks[1].read, 0.0);
    EXPECT_EQ(view<net_view>(*s).peaks[1].write, 0.0);
}
