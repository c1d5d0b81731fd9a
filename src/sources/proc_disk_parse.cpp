// The three disk parsers of proc_disk.h: the text of diskstats, of
// partitions or of the disk_io line of stat into one table layout, with
// bounds on every field and a record only for a line of a known layout.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "sources/parse.h"
#include "sources/proc_disk.h"

namespace pelk {

namespace {

// Room the tables get when they first see a file: at least this many
// records, or the file's line count with a margin, so that the first
// reading sizes them from the machine and growth stays rare.
constexpr int initial_disks = 256;

// Reads one decimal number after blanks (from_chars: no locale, and a
// fifth of strtoll's cost over the thousands of fields of a big machine).
bool scan_number(const char *&s, int64_t &v)
{
    const char *t = skip_blanks(s);
    const char *end = t + strnlen(t, 24);
    auto [ptr, ec] = std::from_chars(t, end, v);
    if (ec != std::errc() || ptr == t)
        return false;
    s = ptr;
    return true;
}

// Reads one counter. The 2.4 kernels print some unsigned 32-bit counters
// through a signed format (rsect -414508366): such a value is taken modulo
// 2^32, which is the counter the kernel holds; other negatives give 0.
bool scan_counter(const char *&s, uint64_t &v)
{
    int64_t x;
    if (!scan_number(s, x))
        return false;
    if (x >= 0)
        v = static_cast<uint64_t>(x);
    else if (x >= -2147483648LL)
        v = static_cast<uint64_t>(x + 4294967296LL);
    else
        v = 0;
    return true;
}

bool scan_i32(const char *&s, int32_t &v)
{
    const char *t = s;
    int64_t x;
    if (!scan_number(t, x) || x < INT32_MIN || x > INT32_MAX)
        return false;
    v = static_cast<int32_t>(x);
    s = t;
    return true;
}

// Copies the word at s (up to a blank) into name, cut to fit.
bool scan_name(const char *&s, char (&name)[disk_name_size])
{
    s = skip_blanks(s);
    size_t n = 0;
    while (s[n] && !is_blank(s[n]))
        n++;
    if (n == 0)
        return false;
    size_t keep = std::min(n, sizeof name - 1);
    std::memcpy(name, s, keep);
    name[keep] = '\0';
    s += n;
    return true;
}

// Room for one more record: false when the cap is reached.
bool make_room(disk_table &t, int i, int cap)
{
    if (cap > 0 && i >= cap)
        return false;
    if (static_cast<size_t>(i) >= t.dk.size()) {
        size_t grown = std::max<size_t>(t.dk.size() * 2, initial_disks);
        if (cap > 0)
            grown = std::min(grown, static_cast<size_t>(cap));
        t.dk.resize(grown);
    }
    return true;
}

// Sizes the table for a file of lines lines before the first parse.
void size_for(disk_table &t, int lines, int cap)
{
    if (!t.dk.empty())
        return;
    int n = std::max(initial_disks, lines + lines / 4 + 1);
    if (cap > 0)
        n = std::min(n, cap);
    disk_table_reserve(t, n);
}

// The derived fields every source shares: transfers, kilobytes from
// 512-byte sectors, and the mean transfer size since boot (the quotient is
// taken before the multiplication, as whole kilobytes).
void derive(dsk_stat &d, uint64_t rsect, uint64_t wsect)
{
    d.dk_rkb = rsect / 2;
    d.dk_wkb = wsect / 2;
    d.dk_bsize = d.dk_xfers == 0 ? 0 : ((d.dk_rkb + d.dk_wkb) / d.dk_xfers) * 1024;
}

void note_issue(disk_issue &issue, int fields, const char *line)
{
    if (issue.count++ > 0)
        return;
    issue.fields = fields;
    const char *text = skip_blanks(line);
    size_t n = strnlen(text, sizeof issue.line - 1);
    std::memcpy(issue.line, text, n);
    issue.line[n] = '\0';
}

// The eleven statistics columns of a disk, in the order both diskstats
// (after major, minor and name) and partitions with statistics (after
// major, minor, blocks and name) print them.
enum disk_column {
    col_reads,                   // reads completed
    col_rmerge,                  // reads merged
    col_rsect,                   // sectors read
    col_rms,                     // milliseconds reading
    col_writes,
    col_wmerge,
    col_wsect,
    col_wms,
    col_inflight,                // requests in flight
    col_busy_ms,                 // milliseconds doing I/O (partitions: 'use')
    col_weighted_ms,             // weighted milliseconds doing I/O (partitions: 'aveq')
    col_count
};

// Reads up to the eleven columns at s into v; returns how many it found
// (the others stay as they were).
int scan_columns(const char *&s, uint64_t (&v)[col_count])
{
    int n = 0;
    while (n < col_count && scan_counter(s, v[n]))
        n++;
    return n;
}

// The columns whose meaning both sources share, and the fields derived from
// them.
void map_columns(const uint64_t (&v)[col_count], dsk_stat &d)
{
    d.dk_reads = v[col_reads];
    d.dk_rmerge = v[col_rmerge];
    d.dk_rmsec = v[col_rms];
    d.dk_writes = v[col_writes];
    d.dk_wmerge = v[col_wmerge];
    d.dk_wmsec = v[col_wms];
    d.dk_xfers = d.dk_reads + d.dk_writes;
    derive(d, v[col_rsect], v[col_wsect]);
}

// One diskstats line: major minor name, then 4 numbers (a 2.6 partition
// line: reads issued, sectors read, writes issued, sectors written) or the
// 11 columns or more (later kernels add discard and flush columns, which
// are not used). Returns the field count as a scanf of the 14 fields would.
int scan_diskstats(const char *line, dsk_stat &d)
{
    d = dsk_stat{};
    const char *s = line;
    if (!scan_i32(s, d.dk_major))
        return 0;
    if (!scan_i32(s, d.dk_minor))
        return 1;
    if (!scan_name(s, d.dk_name))
        return 2;
    uint64_t v[col_count] = {};
    int fields = 3 + scan_columns(s, v);
    if (fields == 7) {
        d.dk_reads = v[0];
        d.dk_writes = v[2];
        d.dk_partition = 1;
        d.dk_xfers = d.dk_reads + d.dk_writes;
        derive(d, v[1], v[3]);
        return fields;
    }
    map_columns(v, d);
    d.dk_inflight = v[col_inflight];
    d.dk_time = v[col_busy_ms] / 10;
    d.dk_11 = v[col_weighted_ms];
    return fields;
}

} // namespace

disk_issue parse_diskstats(const proc_file &f, int cap, disk_table &t)
{
    disk_issue issue;
    size_for(t, f.lines + 1, cap);
    int i = 0;
    for (int k = 0; k <= f.lines; k++) {
        const char *line = line_at(f, k);
        if (*skip_blanks(line) == '\0')
            continue;
        if (!make_room(t, i, cap))
            break;
        dsk_stat &d = t.dk[static_cast<size_t>(i)];
        int fields = scan_diskstats(line, d);
        if (fields != 7 && fields < 14) {
            // Not a line of any kernel's layout: no record, rather than
            // counters taken from the wrong columns.
            note_issue(issue, fields, line);
            continue;
        }
        // Devices that never did I/O (unused RAM and loop devices, idle
        // partitions) are left out.
        if (d.dk_reads != 0 || d.dk_writes != 0)
            i++;
    }
    t.disks = i;
    return issue;
}

disk_issue parse_partitions(const proc_file &f, int cap, disk_table &t)
{
    disk_issue issue;
    size_for(t, f.lines + 1, cap);
    int i = 0;
    char buf[1024];
    for (int k = 0; k <= f.lines; k++) {
        const char *line = line_at(f, k);
        size_t n = strnlen(line, sizeof buf - 1);
        std::memcpy(buf, line, n);
        buf[n] = '\0';
        strip_spaces(buf);
        // The column heading and the blank line under it.
        if (buf[0] == '\0' || std::strncmp(buf, "major", 5) == 0)
            continue;
        if (!make_room(t, i, cap))
            break;
        dsk_stat &d = t.dk[static_cast<size_t>(i)];
        d = dsk_stat{};
        const char *s = buf;
        if (!scan_i32(s, d.dk_major) || !scan_i32(s, d.dk_minor) || !scan_counter(s, d.dk_blocks) ||
            !scan_name(s, d.dk_name)) {
            note_issue(issue, 0, buf);
            continue;
        }
        // rio rmerge rsect ruse wio wmerge wsect wuse running use aveq;
        // a file without statistics columns stops after the name.
        uint64_t v[col_count] = {};
        scan_columns(s, v);
        map_columns(v, d);
        // A count of requests in flight gone negative (-3) is none.
        d.dk_inflight = v[col_inflight] > 0x7fffffffULL ? 0 : v[col_inflight];
        d.dk_use = v[col_busy_ms];
        d.dk_aveq = v[col_weighted_ms];
        d.dk_time = 0;   // this source has no busy time
        i++;             // every device is kept, with or without I/O
    }
    t.disks = i;
    return issue;
}

disk_issue parse_disk_io(const proc_file &stat, int cap, disk_table &t)
{
    disk_issue issue;
    t.disks = 0;
    const char *line = nullptr;
    for (int k = 0; k <= stat.lines; k++) {
        const char *l = line_at(stat, k);
        if (std::strncmp(l, "disk_io", 7) == 0) {
            line = l;
            break;
        }
    }
    if (!line)
        return issue;
    // Each entry "(major,minor):(total,rio,rblk,wio,wblk)" holds one colon
    // after the label's own.
    size_t len = std::strlen(line);
    int entries = 0;
    for (size_t c = 8; c < len; c++)
        entries += line[c] == ':';
    size_for(t, entries, cap);
    const char *s = line;
    int i = 0;
    for (int e = 0; e < entries; e++) {
        const char *at = std::strstr(s, " (");
        if (!at)
            break;
        if (!make_room(t, i, cap))
            break;
        dsk_stat &d = t.dk[static_cast<size_t>(i)];
        d = dsk_stat{};
        const char *p = at + 2;
        int64_t v[5] = {};
        bool ok = scan_i32(p, d.dk_major) && *p++ == ',' && scan_i32(p, d.dk_minor) && *p++ == ')' &&
                  *p++ == ':' && *p++ == '(';
        for (int n = 0; ok && n < 5; n++)
            ok = scan_number(p, v[n]) && v[n] >= 0 && (n == 4 || *p++ == ',');
        if (!ok) {
            // Keep the disks parsed so far; the rest of the line is not trusted.
            note_issue(issue, 0, at + 1);
            break;
        }
        d.dk_noinfo = v[0];
        d.dk_reads = static_cast<uint64_t>(v[1]);
        d.dk_writes = static_cast<uint64_t>(v[3]);
        d.dk_xfers = static_cast<uint64_t>(v[0]);
        derive(d, static_cast<uint64_t>(v[2]), static_cast<uint64_t>(v[4]));
        // Busy time estimated as 5 ms per request.
        d.dk_time = (d.dk_reads + d.dk_writes) / 2;
        std::snprintf(d.dk_name, sizeof d.dk_name, "dev-%d-%d", d.dk_major, d.dk_minor);
        i++;
        s = at + 1;
    }
    t.disks = i;
    return issue;
}

} // namespace pelk
