#include "sources/readers.h"

namespace pelk {

void read_sources(readers &rd, data &p, unsigned mask, int loop)
{
    if ((mask & SRC_STAT) && p.cpu_at.loop != loop) {
        proc_file &stat = rd.src.proc[PROC_STAT];
        refresh_once(rd.src, stat, loop);
        proc_cpu(stat, rd.cpu, p.cpu_total, p.cpuN);
        p.cpu_at = reading_now(rd, loop);
    }
    if ((mask & SRC_DISK) && p.dk_at.loop != loop) {
        // The disk_io source is a line of /proc/stat: that file is then
        // refreshed first (once per interval, shared with the CPU areas).
        proc_file &stat = rd.src.proc[PROC_STAT];
        if (rd.disk.disk_mode == DISK_IO || rd.disk.disk_mode == DISK_NONE)
            refresh_once(rd.src, stat, loop);
        proc_disk(rd.src, rd.disk, stat, p.disk);
        p.dk_at = reading_now(rd, loop);
    }
}

} // namespace pelk
