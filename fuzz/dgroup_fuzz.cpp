// Feeds arbitrary bytes to the disk-group file reader as the file's text,
// against two readings of a small disk table, then writes the listing and
// one interval's lines in both forms, checking that every DG data line has
// a value per header name and that a group of one disk has exactly that
// disk's figures.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "capture/capture_file.h"
#include "sources/proc_disk.h"
#include "views/dgroup.h"
#include "views/disk.h"

namespace {

pelk::disk_table table(const char *text)
{
    pelk::proc_file f;
    pelk::proc_set_text(f, text, std::char_traits<char>::length(text));
    pelk::disk_table t;
    pelk::parse_diskstats(f, 0, t);
    return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace pelk;
    // sda moves data, sdb is busy beyond the interval, dm-0 goes.
    static const disk_table q = table("8 0 sda 10 0 80 0 10 0 80 0 0 100 0\n8 16 sdb 5 0 8 0 0 0 0 0 0 10 0\n"
                                      "253 0 dm-0 1 0 2 0 1 0 2 0 0 1 0\n");
    static const disk_table p = table("8 0 sda 17 0 93 0 12 0 400 0 0 620 0\n8 16 sdb 6 0 9 0 0 0 0 0 0 2500 0\n");
    const double seconds = 0.7;

    FILE *err = std::fopen("/dev/null", "w");
    if (!err)
        return 0;
    dgroup_set g;
    load_dgroup_text(std::string(reinterpret_cast<const char *>(data), size), q, g, err);
    std::fclose(err);
    int total = 0;
    for (const disk_group &grp : g.groups) {
        if (grp.name.empty() || grp.disks.size() != grp.at.size())
            __builtin_trap();
        total += static_cast<int>(grp.disks.size());
    }
    if (total != g.dgroup_total_disks)
        __builtin_trap();

    dgroup_figures(g, p, q, seconds, g.fig);
    disk_fig disks;
    disk_figures(p, q, seconds, disks);
    for (size_t k = 0; k < g.groups.size(); k++) {
        const dgroup_row &r = g.fig.rows[k];
        if (!(r.busy >= 0 && r.busy <= 100))
            __builtin_trap();
        if (g.groups[k].disks.size() != 1)
            continue;
        int hint = 0;
        int at = find_disk(p, g.groups[k].disks[0].c_str(), hint);
        if (at < 0)
            continue;   // gone: idle
        const disk_row &d = disks.rows[static_cast<size_t>(at)];
        if (r.busy != d.busy || r.busy_out_of_range != d.busy_out_of_range || r.read != d.read ||
            r.write != d.write || r.xfers != d.xfers_per_sec || r.size_kb != d.bsize)
            __builtin_trap();
    }

    size_t groups = g.groups.size();
    for (int rrd = 0; rrd <= 1; rrd++) {
        capture_file fp;
        list_dgroup(fp, g, "host");
        size_t head_end = fp.used;
        dgroup_write(fp, g, g.fig, rrd ? "1709633707" : "T0001", rrd);
        std::string_view lines = pending(fp).substr(head_end);
        size_t count = 0;
        while (!lines.empty()) {
            size_t end = lines.find('\n');
            if (end == std::string_view::npos)
                __builtin_trap();
            std::string_view line = lines.substr(0, end);
            size_t seps = 0;
            for (char c : line)
                seps += c == (rrd ? ':' : ',');
            if (seps != groups + (rrd ? 0 : 1) || line.find("nan") != std::string_view::npos ||
                line.find("inf") != std::string_view::npos)
                __builtin_trap();
            lines.remove_prefix(end + 1);
            count++;
        }
        // Five lines, none in the rrd form without groups (an update needs a value).
        if (count != (rrd && groups == 0 ? 0u : 5u))
            __builtin_trap();
    }
    return 0;
}
