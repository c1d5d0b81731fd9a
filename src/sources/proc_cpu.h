// CPU and kernel counters from /proc/stat, /proc/uptime and /proc/loadavg.
#pragma once

#include <cstdint>
#include <vector>

#include "sources/proc_cache.h"

namespace pelk {

// Raw counters as the kernel prints them. In per-CPU records only the eight
// tick fields (user to nice) and online are written.
struct cpu_stat {
    int64_t user = 0;      // user + nice ticks
    int64_t sys = 0;
    int64_t wait = 0;      // I/O wait ticks
    int64_t idle = 0;
    int64_t irq = 0;
    int64_t softirq = 0;
    int64_t steal = 0;
    int64_t nice = 0;      // also contained in user
    int64_t intr = 0;      // interrupts since boot, -1 when not found
    int64_t ctxt = 0;      // context switches since boot, -1 when not found
    int64_t btime = 0;     // boot time, seconds since the epoch, -1 when not found
    int64_t procs = 0;     // processes created since boot, -1 when not found
    int64_t running = 0;   // runnable now, -1 when not found
    int64_t blocked = 0;   // blocked on I/O now, -1 when not found
    float uptime = 0;      // seconds since boot
    float idletime = 0;    // idle seconds as the kernel reports them
    float mins1 = 0;
    float mins5 = 0;
    float mins15 = 0;
    int online = 0;        // the reading listed this CPU
};

// What the CPU reader fixes at start-up and keeps for the run.
struct cpu_reader {
    int cpus = 1;              // per-CPU records in use
    int max_cpus = 1;          // equal to cpus
    int stat8 = 0;             // tick values on the first total line (at most 8; -1 for no text)
    bool first = true;         // stat8 not yet taken
    std::vector<int> cpu_ids;  // the kernel's number of each per-CPU record, from start-up
};

// Counts the per-CPU lines after the total line of a freshly read /proc/stat
// and sets cpus, max_cpus and cpu_ids.
void count_cpus(const proc_file &stat, cpu_reader &rd);

// Parses /proc/stat into the machine total and the per-CPU records (cpuN
// must hold rd.cpus entries). CPUs are matched by their kernel number, so a
// CPU that goes offline is marked offline instead of shifting the others.
void proc_cpu(const proc_file &stat, cpu_reader &rd, cpu_stat &total, std::vector<cpu_stat> &cpuN);

// Parses /proc/uptime and /proc/loadavg into the machine total.
void proc_kernel(const proc_file &uptime, const proc_file &loadavg, cpu_stat &total);

} // namespace pelk
