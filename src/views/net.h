// The network view: receive and send rates per interface with their peaks,
// painted as the "Network I/O" panel or written as NET and NETPACKET lines,
// and the "Network Error Counters" panel, which switches itself on while any
// interface has errors or collisions.
#pragma once

#include <string>
#include <vector>

#include <curses.h>

#include "capture/capture_file.h"
#include "capture/names.h"
#include "sources/proc_net.h"
#include "views/area.h"

namespace pelk {

// The highest rates seen on one interface, kept by its name.
struct net_peak {
    std::string if_name;
    double read = 0;             // KB/s
    double write = 0;
};

// One interface's figures over an interval.
struct net_if_fig {
    char if_name[68] = "";
    bool paired = false;         // the previous reading had this interface (else all 0)
    double read_kb = 0;          // KB/s received
    double write_kb = 0;         // KB/s sent
    double packets_in = 0;       // per second
    double packets_out = 0;
    double insize = 0;           // average received packet, bytes
    double outsize = 0;
};

struct net_fig {
    std::vector<net_if_fig> ifs; // one per interface of the current reading, in its order
};

struct net_view {
    net_reader reader;                  // /proc/net/dev, which only this area reads
    std::vector<std::string> columns;   // the interfaces of the capture header, fixed at start-up
    std::vector<net_peak> peaks;        // one per interface of the latest reading, in its order
    net_fig fig;                        // the latest figures, kept so their room is reused
    int show_neterror = 0;              // intervals the error panel still shows; 0 = not shown
    WINDOW *pad = nullptr;              // the "Network I/O" panel, created at its first paint and
    WINDOW *errpad = nullptr;           // the error panel; both grown with the interface count
};

// The figures of every interface of now, each paired with the interface of
// the same name in before; seconds is the time between the two readings.
// A counter that went back gives 0; an interface new in now gives 0.
net_fig net_figures(const std::vector<net_stat> &now, const std::vector<net_stat> &before, double seconds);
// The same into fig, reusing its room (no allocation once warm).
void net_figures(const std::vector<net_stat> &now, const std::vector<net_stat> &before, double seconds,
                 net_fig &fig);

// Makes view.peaks follow the interfaces of fig (a peak stays with its name;
// a new interface starts at 0), then, when raise is set, lifts each peak to
// its interface's rate where that is higher.
void net_peaks_update(net_view &view, const net_fig &fig, bool raise);

// Zeroes every peak (key 0) and clears them at start-up.
void net_peak_reset(net_view &view);

// The start-up reading fixes the capture columns.
void net_set_columns(net_view &view, const std::vector<net_stat> &ifnets);

// The NET and NETPACKET header lines.
void net_write_header(capture_file &fp, const net_view &view, const std::string &run_name);

// The NET and NETPACKET data lines: exactly the header's columns, in its
// order; an interface that has gone writes 0.0 (rrd: U).
void net_write(capture_file &fp, const net_view &view, const net_fig &fig, const char *tag, int show_rrd);

// The panels: rows 0 and 1 are the heading, then one row per interface.
void net_paint(WINDOW *pad, const net_fig &fig, const std::vector<net_peak> &peaks);
void net_error_paint(WINDOW *pad, const std::vector<net_stat> &ifnets);

// True when any interface has ever had a receive or send error or a
// collision (cumulative counts): the error panel is then armed.
bool net_errors_seen(const std::vector<net_stat> &ifnets);

// The interval's step of the network area: figures, peaks, then the panel
// or the capture lines.
area_status net_area(const interval &iv, net_view &view, area_out out);

// The step of the error panel, after the network area whatever its state:
// arms the countdown from the counters in iv.p, paints while it runs, and
// counts it down. Writes nothing in capture mode.
area_status net_error_area(const interval &iv, net_view &view, area_out out);

// The network area and its error panel.
extern const area_def<net_view> net_record;

} // namespace pelk
