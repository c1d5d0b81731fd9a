// The monitor's figures of one snapshot of a capture file: the records the
// live views compute from two readings (cpu_fig, mem_fig, disk_fig, ...),
// rebuilt here from the values of the file's lines, so that the views' own
// paint code draws them. A figure the file does not hold, or that the
// recorder could not read (-1, the disk out-of-range marker), is set to
// what the paint code shows as "-". Peaks are those of the snapshots from
// peaks_from up to the one shown.
#pragma once

#include <string>
#include <vector>

#include "core/settings.h"
#include "replay/replay_store.h"
#include "views/cpu.h"
#include "views/dgroup.h"
#include "views/disk.h"
#include "views/jfs.h"
#include "views/kernel.h"
#include "views/memory.h"
#include "views/net.h"
#include "views/nfs.h"
#include "views/resources.h"
#include "views/top.h"

namespace pelk {

// The panels whose sections the file holds (in any snapshot).
struct replay_panels {
    bool cpu = false;            // CPUnn
    bool ticks = false;          // CPUTICKS (raw mode)
    bool machine = false;        // CPU_ALL: the long-term graph and the verbose CPU check
    bool mem = false;
    bool huge = false;
    bool vm = false;
    bool kernel = false;
    bool nfs = false;
    bool net = false;
    bool jfs = false;
    bool disks = false;
    bool groups = false;
    bool top = false;
    bool args = false;           // UARG
    bool resources = false;      // the header block or the configuration copy
};

replay_panels replay_panels_of(const replay_store &st);

// Everything the panels of one snapshot draw.
struct replay_figs {
    cpu_view cpu;                // fig, peaks and the long-term ring (its pads unused)
    double busy = 0;             // the machine's busy share, for the verbose check
    mem_fig mem;
    huge_fig huge;
    long huge_peak = 0;
    vm_stat vm;
    kernel_fig kernel;
    nfs_fig nfs;
    net_fig net;
    std::vector<net_peak> net_peaks;
    std::vector<jfs> fs_table;
    jfs_fig fs;
    std::vector<std::string> disk_names;    // the rows of disk point into these
    disk_fig disk;
    int mapmax = 0;
    dgroup_set groups;
    resources_fig resources;     // points into the store
};

// The figures of snapshot snap, peaks over the snapshots peaks_from to snap
// (the long-term graph too: it holds the last 72 of them).
void replay_figures(const replay_store &st, size_t snap, size_t peaks_from, replay_figs &out);

// The parts, for the tests.
void replay_cpu(const replay_store &st, size_t snap, size_t peaks_from, replay_figs &out);
void replay_memory(const replay_store &st, size_t snap, size_t peaks_from, replay_figs &out);
void replay_kernel(const replay_store &st, size_t snap, replay_figs &out);
void replay_net(const replay_store &st, size_t snap, size_t peaks_from, replay_figs &out);
void replay_jfs(const replay_store &st, size_t snap, replay_figs &out);
void replay_disks(const replay_store &st, size_t snap, size_t peaks_from, replay_figs &out);
void replay_groups(const replay_store &st, size_t snap, replay_figs &out);
void replay_resources(const replay_store &st, replay_figs &out);

// The top processes of snapshot snap as the panel lists them: the TOP lines
// in the order of the mode (3 by CPU, 4 by resident size), the busy ones
// only in minimum mode, those of the PELKCMD programs only when they are
// set, at most room rows (-1 no limit), each with its command line from the
// UARG lines when shown. Modes 1 and 5 need columns the file does not hold:
// false, nothing listed.
bool replay_top_rows(const replay_store &st, size_t snap, const settings &set, int room, top_view &view,
                procs_table &procs);

} // namespace pelk
