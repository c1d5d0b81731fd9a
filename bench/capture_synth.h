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
    std::string host = "bighost";
    // Start: 2024-03-05 00:00:00 local time.
    int year = 2024, month = 3, day = 5, hour = 0, minute = 0, second = 0;
    uint32_t seed = 1;
};

// The whole file as the recorder writes it, unsorted.
std::string synth_capture(const synth_shape &shape);

} // namespace pelk::synth
