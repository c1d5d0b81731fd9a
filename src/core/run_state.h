// The whole state of a run, grouped in its records: settings, host facts,
// the kernel sources, the snapshot store, the capture file, the screen and
// each view's own state.
#pragma once

#include <ctime>

#include "capture/capture_file.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/store.h"
#include "screen/screen.h"
#include "sources/proc_cache.h"
#include "sources/proc_cpu.h"
#include "views/cpu.h"
#include "views/kernel.h"
#include "views/memory.h"
#include "views/vm.h"

namespace pelk {

struct run_state {
    settings set;
    host_facts host;
    sources src;
    cpu_reader cpu_rd;
    store st;
    capture_file fp;
    screen scr;
    cpu_view cpu;
    memory_view mem;
    vm_view vm;
    kernel_view ker;
    int disks = 0;               // disks found at start-up
    std::tm now{};               // local calendar time of the current interval
    int stat_read = -1;          // the interval whose /proc/stat is parsed in p
    int meminfo_read = -1;       // the interval whose /proc/meminfo is parsed in p
};

// Re-reads and parses /proc/stat (or /proc/meminfo) into the current
// snapshot, once per interval however many areas need it.
void refresh_stat(run_state &s);
void refresh_meminfo(run_state &s);

// The whole program: start-up, the interval cycle and the end. s.host must
// be filled. Returns the exit status.
int pelk_run(run_state &s, int argc, char **argv);

} // namespace pelk
