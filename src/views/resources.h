// The resources panel, "Linux and Processor Details": what the machine is
// rather than what it does. Kernel version and build, the uname record, four
// lines of cpuinfo picked by position, the CPU count and the first lines of
// the release files and of the identification program. Screen only.
#pragma once

#include <array>

#include <curses.h>

#include "core/host.h"
#include "sources/identity.h"
#include "sources/proc_cache.h"
#include "views/area.h"

namespace pelk {

// The texts of the panel. They point into the cached files, the host record
// and the identity, and are valid until those change.
struct resources_fig {
    const char *linux_line = "";               // /proc/version line 0
    const char *build = "";                    // /proc/version line 1
    const char *release = "";                  // uname
    const char *version = "";
    std::array<const char *, 4> cpuinfo{};     // cpuinfo lines 4, 1, 6 and 17
    int cpus = 0;
    const char *machine = "";
    const char *nodename = "";
    std::array<const char *, 4> easy{};
    std::array<const char *, 4> lsb_release{};
};

struct resources_view {
    identity id;                 // the release texts, read at start-up
    WINDOW *pad = nullptr;       // created at the first paint
};

// Rows of the panel, the heading included.
inline constexpr int resources_rows = 20;

resources_fig resources_figures(const proc_file &cpuinfo, const proc_file &version_file, const host_facts &host,
                                const identity &id, int cpus);

// Paints the panel into pad (at least resources_rows rows).
void resources_paint(WINDOW *pad, const resources_fig &fig);

// The step of the area (screen only): the panel from this interval's texts.
area_status resources_area(const interval &iv, resources_view &view, const resources_fig &fig, area_out out);

// The machine-details area.
extern const area_def<resources_view> resources_record;

} // namespace pelk
