// Feeds arbitrary bytes to the three disk parsers, then takes two readings
// through the disk figures and capture lines: busy shares within 0 to 100,
// and every data line (rrd form too, where a block of disks all out of
// range once lost its line) with a value per header name. The first byte picks the
// parser, a cap and the seconds between the readings; the rest is split at
// its first NUL into the start-up text and the later text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "capture/capture_file.h"
#include "sources/proc_disk.h"
#include "views/disk.h"

namespace {

using namespace pelk;

disk_issue parse(int pick, const proc_file &f, int cap, disk_table &t)
{
    switch (pick) {
    case 0:
        return parse_diskstats(f, cap, t);
    case 1:
        return parse_partitions(f, cap, t);
    default:
        return parse_disk_io(f, cap, t);
    }
}

void check_table(const disk_table &t, int cap)
{
    if (t.disks < 0 || static_cast<size_t>(t.disks) > t.dk.size() || (cap > 0 && t.disks > cap))
        __builtin_trap();
    for (int i = 0; i < t.disks; i++)
        if (t.dk[static_cast<size_t>(i)].dk_name[disk_name_size - 1] != '\0')
            __builtin_trap();
}

size_t count_of(std::string_view line, char c)
{
    size_t n = 0;
    for (char x : line)
        n += x == c;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    int pick = data[0] % 3;
    int cap = (data[0] >> 2) % 8;   // 0: no cap
    double seconds = (data[0] >> 5) * 0.5;
    const char *text = reinterpret_cast<const char *>(data + 1);
    size_t n = size - 1;
    const char *nul = static_cast<const char *>(std::memchr(text, '\0', n));
    size_t first = nul ? static_cast<size_t>(nul - text) : n;

    proc_file a, b;
    proc_set_text(a, text, first);
    proc_set_text(b, nul ? nul + 1 : text, nul ? n - first - 1 : n);
    disk_table q, p;
    parse(pick, a, cap, q);
    parse(pick, b, cap, p);
    check_table(q, cap);
    check_table(p, cap);

    disk_view view;
    disk_columns(view, q);
    disk_figures(p, q, seconds, view.fig);
    disk_bookkeeping(view, view.fig, true);
    // Busy shares and peaks stay within 0 to 100 whatever the counters;
    // block sizes are finite.
    for (int i = 0; i < view.fig.disks; i++) {
        const disk_row &r = view.fig.rows[static_cast<size_t>(i)];
        if (!(r.busy >= 0 && r.busy <= 100) || !(r.busy_peak >= 0 && r.busy_peak <= 100) ||
            !(r.bsize >= 0 && r.bsize < 1e300))
            __builtin_trap();
    }
    for (int rrd = 0; rrd <= 1; rrd++) {
        capture_file fp;
        disk_write_header(fp, view, "fuzz", 3);   // each header line ends with its line end
        size_t header_end = fp.used;
        disk_write(fp, view, view.fig, "T0001", rrd, 3);
        std::string_view all = pending(fp);
        std::string_view head = all.substr(0, header_end), lines = all.substr(header_end);
        if (lines.find("nan") != std::string_view::npos || lines.find("inf") != std::string_view::npos)
            __builtin_trap();
        // Line k of the data has as many values as header line k has names.
        while (!head.empty()) {
            size_t he = head.find('\n'), le = lines.find('\n');
            if (he == std::string_view::npos || le == std::string_view::npos)
                __builtin_trap();
            size_t names = count_of(head.substr(0, he), ',') - 1;
            size_t values = count_of(lines.substr(0, le), rrd ? ':' : ',') - (rrd ? 0 : 1);
            if (names != values)
                __builtin_trap();
            head.remove_prefix(he + 1);
            lines.remove_prefix(le + 1);
        }
        if (!lines.empty())
            __builtin_trap();
    }
    return 0;
}
