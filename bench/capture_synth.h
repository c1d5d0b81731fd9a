// Synthetic capture files in the recorder's spreadsheet form, with every
// section it can write, for the report's tests and its benchmark: a day of
// a large machine is too big to keep as a fixture and takes a day to record.
#pragma once

#include <cstdint>
#include <string>

namespace pelk::synth {

struct synth_shape {
    int snapshots = 288;
    int interval = 300;          // seconds
    int cpus = 64;
    int disks = 150;
    int disks_per_line = 150;
    int interfaces = 4;
    int filesystems = 6;
    int processes = 20;          // TOP lines per snapshot
    int groups = 3;              // disk groups (BBBG, DG*); 0 for none
    bool nfs = true;
    bool hugepages = true;
    bool ticks = false;          // CPUTICKS sections of the raw option
    // Events planted in the day, as a performance engineer looks for them:
    // a batch job at 93 % CPU 13:00-14:00, a backup 02:00-03:30 on 40 disks
    // (sdcw to sdfj, at 90 % busy and 40 MB/s each), one disk (the last)
    // writing 230 MB/s 14:20-14:40, and T0010's CPU figures not read (-1).
    // Times are the local clock's; needs 150 disks.
    bool planted = false;
    // The zone whose clock the time lines show, so that the night summer
    // time ends repeats an hour ("Europe/Berlin"); empty: a clock without
    // summer time, a snapshot an interval after the one before it.
    std::string zone = {};
    std::string host = "bighost";
    // Start: 2024-03-05 00:00:00 local time.
    int year = 2024, month = 3, day = 5, hour = 0, minute = 0, second = 0;
    uint32_t seed = 1;
};

// The whole file as the recorder writes it, unsorted.
std::string synth_capture(const synth_shape &shape);

} // namespace pelk::synth
