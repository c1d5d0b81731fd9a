// The whole state of a run, grouped in its records: settings, host facts,
// the kernel readers, the snapshot store, the capture file, the screen and
// keyboard, and each view's own state. Only the run loop sees it whole; an
// area receives its own view state and one interval's readings.
#pragma once

#include <ctime>

#include "capture/capture_file.h"
#include "core/host.h"
#include "core/settings.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "sources/identity.h"
#include "sources/jfs.h"
#include "sources/proc_cache.h"
#include "sources/proc_cpu.h"
#include "sources/proc_disk.h"
#include "sources/proc_mem.h"
#include "sources/proc_net.h"
#include "sources/proc_procs.h"
#include "sources/store.h"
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
#include "views/vm.h"

namespace pelk {

struct run_state {
    settings set;
    host_facts host;

    // Readers: the root and cached files, and each reader's own record.
    sources src;
    cpu_reader cpu_rd;
    vm_reader vm_rd;
    jfs_reader jfs_rd;
    identity id;                 // release texts, read at start-up
    net_reader net_rd;
    disk_reader disk_rd;
    procs_reader procs_rd;

    store st;
    capture_file fp;
    screen scr;
    keyboard kb;

    // The views' own state.
    cpu_view cpu;
    memory_view mem;
    vm_view vm;
    kernel_view ker;
    jfs_view jfs;
    resources_view res;
    nfs_view nfs;
    net_view net;
    disk_view disk;
    dgroup_set dg;
    top_view top;

    int disks = 0;               // disks found at start-up
    std::tm now{};               // local calendar time of the current interval
};

// The whole program: start-up, the interval cycle and the end. s.host must
// be filled. Returns the exit status.
int pelk_run(run_state &s, int argc, char **argv);

} // namespace pelk
