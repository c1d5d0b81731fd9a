#include "sources/proc_disk.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "core/text.h"
#include "sources/parse.h"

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

// One diskstats line: major minor name, then 4 numbers (a 2.6 partition
// line: reads issued, sectors read, writes issued, sectors written) or 11
// or more (a disk: reads, merged, sectors, ms, writes, merged, sectors, ms,
// in flight, ms doing I/O, weighted ms; later kernels add discard and flush
// columns, which are not used). Returns the field count as a scanf of the
// 14 fields would.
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
    uint64_t v[11] = {};
    int n = 0;
    while (n < 11 && scan_counter(s, v[n]))
        n++;
    int fields = 3 + n;
    if (fields == 7) {
        d.dk_reads = v[0];
        d.dk_writes = v[2];
        d.dk_partition = 1;
        d.dk_xfers = d.dk_reads + d.dk_writes;
        derive(d, v[1], v[3]);
        return fields;
    }
    d.dk_reads = v[0];
    d.dk_rmerge = v[1];
    d.dk_rmsec = v[3];
    d.dk_writes = v[4];
    d.dk_wmerge = v[5];
    d.dk_wmsec = v[7];
    d.dk_inflight = v[8];
    d.dk_time = v[9] / 10;
    d.dk_11 = v[10];
    d.dk_xfers = d.dk_reads + d.dk_writes;
    derive(d, v[2], v[6]);
    return fields;
}

} // namespace

int find_disk(const disk_table &t, const char *name, int &hint)
{
    int n = t.disks;
    if (n <= 0)
        return -1;
    int start = (hint >= 0 && hint < n) ? hint : 0;
    for (int k = 0; k < n; k++) {
        int i = start + k < n ? start + k : start + k - n;
        if (std::strcmp(t.dk[static_cast<size_t>(i)].dk_name, name) == 0) {
            hint = i + 1;
            return i;
        }
    }
    return -1;
}

void disk_table_reserve(disk_table &t, int n)
{
    if (n > 0 && static_cast<size_t>(n) > t.dk.size())
        t.dk.resize(static_cast<size_t>(n));
}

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
        uint64_t v[11] = {};
        for (int c = 0; c < 11 && scan_counter(s, v[c]); c++) {
        }
        d.dk_reads = v[0];
        d.dk_rmerge = v[1];
        d.dk_rmsec = v[3];
        d.dk_writes = v[4];
        d.dk_wmerge = v[5];
        d.dk_wmsec = v[7];
        d.dk_inflight = v[8] > 0x7fffffffULL ? 0 : v[8];   // a count gone negative (-3) is none
        d.dk_use = v[9];
        d.dk_aveq = v[10];
        d.dk_xfers = d.dk_reads + d.dk_writes;
        derive(d, v[2], v[6]);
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

void disk_reader_init(sources &src, disk_reader &rd, int cap)
{
    rd.disk_mode = DISK_NONE;
    rd.cap = cap > 0 ? cap : 0;
    proc_file_init(src, rd.diskstats, "/proc/diskstats");
    proc_file_init(src, rd.partitions, "/proc/partitions");
}

void proc_disk(sources &src, disk_reader &rd, const proc_file &stat, disk_table &t)
{
    if (rd.disk_mode == DISK_NONE) {
        struct stat sb {};
        if (::stat(rd.diskstats.filename.c_str(), &sb) == 0)
            rd.disk_mode = DISK_STATS;
        else if (::stat(rd.partitions.filename.c_str(), &sb) == 0)
            rd.disk_mode = DISK_PARTITIONS;
        else
            rd.disk_mode = DISK_IO;
    }
    disk_issue issue;
    const char *what = "disk_io entry not understood: %s";
    switch (rd.disk_mode) {
    case DISK_STATS:
        if (!file_refresh(src, rd.diskstats, "failed to open - %s")) {
            t.disks = 0;
            return;
        }
        issue = parse_diskstats(rd.diskstats, rd.cap, t);
        break;
    case DISK_PARTITIONS:
        if (!file_refresh(src, rd.partitions, "failed to open - %s")) {
            t.disks = 0;
            return;
        }
        issue = parse_partitions(rd.partitions, rd.cap, t);
        what = "partitions line not understood: %s";
        break;
    default:
        issue = parse_disk_io(stat, rd.cap, t);
        break;
    }
    if (issue.count == 0) {
        rd.issue_shown = false;
        return;
    }
    // Through the error path, never onto the screen: the text is kept for
    // the error display and, with PELKERROR, shown once until the file
    // reads clean again.
    // The line is the kernel's text: its control characters are shown
    // escaped, never sent to the terminal.
    char msg[600];
    std::string line = shown_text(issue.line);
    if (rd.disk_mode == DISK_STATS)
        std::snprintf(msg, sizeof msg, "disk sscanf wanted 14 but returned=%d line=%s", issue.fields, line.c_str());
    else
        std::snprintf(msg, sizeof msg, what, line.c_str());
    error(src, msg);
    if (src.error_on && !rd.issue_shown) {
        std::fprintf(stderr, "pelk: %s\n", msg);
        rd.issue_shown = true;
    }
}

const char *disk_source_name(int disk_mode)
{
    switch (disk_mode) {
    case DISK_STATS:
        return "(/proc/diskstats)";
    case DISK_PARTITIONS:
        return "(/proc/partitions)";
    case DISK_IO:
        return "(/proc/stat+disk_io)";
    default:
        return "";
    }
}

} // namespace pelk
