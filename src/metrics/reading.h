// The endpoint's own readings: the same readers the screen and the capture
// file use, with files and state of their own, so that a scrape never moves
// the capture's intervals and a capture never ages a scrape. A reading is
// taken when a scrape asks for one; two are kept, for the top processes'
// share of CPU between them.
#pragma once

#include <vector>

#include "core/host.h"
#include "core/settings.h"
#include "metrics/families.h"
#include "sources/jfs.h"
#include "sources/proc_mem.h"
#include "sources/proc_net.h"
#include "sources/proc_procs.h"
#include "sources/readers.h"
#include "sources/store.h"
#include "views/top.h"

namespace pelk {

struct metrics_reading {
    readers rd;                  // the root, the cached files, the CPU and disk readers
    vm_reader vm;
    net_reader net;
    jfs_reader jfs;
    procs_reader procs;
    store st;                    // the latest reading (p) and the one before it (q)
    source_health ok;            // what the latest reading could read
    bool top = false;            // -t: the processes are read and listed
    long hz = 100;               // clock ticks per second
    std::vector<topper> pairs;   // the processes of both readings, busiest first
    std::vector<top_row> listed; // those the -I rule (or the command filter) lists
    double at = -1;              // when the latest reading was taken (monotonic seconds), -1: none
};

// Sets the readers up under root (the run's PELK_ROOT, "" for "/") for the
// settings (the disk cap, -t, file re-opening) and takes a first reading, so
// that the first scrape has a reading to measure the processes from.
void metrics_reading_start(metrics_reading &m, const std::string &root, const settings &set,
                           const host_facts &host);

// Takes a reading now; the one before becomes the previous.
void metrics_read(metrics_reading &m, const settings &set);

// The latest reading as the families take it.
metrics_input metrics_input_of(const metrics_reading &m);

// Ends the filesystem helpers and closes the process files.
void metrics_reading_end(metrics_reading &m);

} // namespace pelk
