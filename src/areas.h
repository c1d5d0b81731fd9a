// The areas of a run, in the order of the interval: the one list in which
// an area is named. Each entry is an area's record (defined beside its view,
// src/views/area.h says what it holds) and keeps that area's state; the run
// walks the list for every step, start-up reading, header and peak reset.
// docs/architecture.md walks through adding an area.
#pragma once

#include <tuple>
#include <type_traits>

#include "views/area.h"
#include "views/cpu.h"
#include "views/dgroup.h"
#include "views/disk.h"
#include "views/frame.h"
#include "views/jfs.h"
#include "views/kernel.h"
#include "views/memory.h"
#include "views/net.h"
#include "views/nfs.h"
#include "views/resources.h"
#include "views/top.h"
#include "views/vm.h"

namespace pelk {

// One area in the list: its record and its state.
template <const auto &Def>
struct area_slot {
    using state_type = typename std::remove_cvref_t<decltype(Def)>::state_type;
    static constexpr const auto &def = Def;
    state_type state{};
    int read_in = -1;            // the interval of the area's own last reading
};

using area_list = std::tuple<area_slot<frame_record>,      // the verbose frame and the help panel
                             area_slot<resources_record>,  // machine details
                             area_slot<cpu_record>,        // long-term graph, CPUs, the verbose CPU check
                             area_slot<memory_record>,     // memory and huge pages
                             area_slot<vm_record>,         // paging
                             area_slot<kernel_record>,
                             area_slot<nfs_record>,
                             area_slot<net_record>,        // interfaces and their errors
                             area_slot<jfs_record>,        // filesystems
                             area_slot<disk_record>,       // busy map and disks
                             area_slot<dgroup_record>,     // disk groups
                             area_slot<top_record>>;       // top processes

// The state of the area whose state is a State.
template <class State, size_t I = 0>
State &area_state(area_list &areas)
{
    using slot = std::tuple_element_t<I, area_list>;
    if constexpr (std::is_same_v<typename slot::state_type, State>)
        return std::get<I>(areas).state;
    else
        return area_state<State, I + 1>(areas);
}

struct run_state;

// The interval's steps, in their order: each whose gate is open reads its
// shared sources and its area's own files, then is taken.
void visit_areas(run_state &s, const interval &iv);

// One step by its name, as the loop would take it now whatever its gate:
// its readings, then the step with this interval's snapshots. For tests and
// tools that drive one area. Returns false for an unknown name.
bool run_area(run_state &s, const char *name);

// Start-up: the CPU count, then every area's first readings into the
// current snapshot (copied into the previous one so that the first interval
// measures from start-up). Returns area_goes_on, or the status the run ends
// with (a disk-group file that cannot be read).
int first_readings(run_state &s);

// Capture set-up: every area's section header lines, in the file's order.
void write_section_headers(run_state &s);

// Key 0: every peak back to zero, and the long-term graph emptied.
void reset_peaks(run_state &s);

// What keys asked of the areas (a level line, the filesystem table).
void areas_take_keys(run_state &s, const key_actions &act);

} // namespace pelk
