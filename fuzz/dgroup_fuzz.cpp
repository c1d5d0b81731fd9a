// Feeds arbitrary bytes to the disk-group file reader as the file's text,
// against a small disk table, then writes the listing and one interval's
// lines, checking that every DG data line has a value per header name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "capture/capture_file.h"
#include "sources/proc_disk.h"
#include "views/dgroup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace pelk;
    static const char disks[] = "8 0 sda 10 0 80 0 10 0 80 0 0 100 0\n8 16 sdb 5 0 8 0 0 0 0 0 0 10 0\n"
                                "253 0 dm-0 1 0 2 0 1 0 2 0 0 1 0\n";
    proc_file f;
    proc_set_text(f, disks, sizeof disks - 1);
    disk_table t;
    parse_diskstats(f, 0, t);

    FILE *err = std::fopen("/dev/null", "w");
    if (!err)
        return 0;
    dgroup_set g;
    load_dgroup_text(std::string(reinterpret_cast<const char *>(data), size), t, g, err);
    std::fclose(err);
    int total = 0;
    for (const disk_group &grp : g.groups) {
        if (grp.name.empty() || grp.disks.size() != grp.at.size())
            __builtin_trap();
        total += static_cast<int>(grp.disks.size());
    }
    if (total != g.dgroup_total_disks)
        __builtin_trap();

    dgroup_figures(g, t, t, 1.0, g.fig);
    capture_file fp;
    list_dgroup(fp, g, "host");
    size_t head_end = fp.used;
    dgroup_write(fp, g, g.fig, "T0001", 0);
    std::string_view all = pending(fp);
    std::string_view lines = all.substr(head_end);
    size_t groups = g.groups.size();
    while (!lines.empty()) {
        size_t end = lines.find('\n');
        if (end == std::string_view::npos)
            __builtin_trap();
        std::string_view line = lines.substr(0, end);
        size_t commas = 0;
        for (char c : line)
            commas += c == ',';
        if (commas != groups + 1 || line.find("nan") != std::string_view::npos)
            __builtin_trap();
        lines.remove_prefix(end + 1);
    }
    return 0;
}
