/*
 * Chooses one of three kernel sources for disk counters on the first reading and keeps to it
 * afterwards. Each reading refreshes the chosen file, has the matching parser rewrite the caller's
 * table, and reports the first refused line. disk_reader_init must come before proc_disk, since it
 * sets the paths that are probed and resets the choice. find_disk then pairs records of two such
 * tables by name.
 */
#include "sources/proc_disk.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "core/text.h"

namespace pelk {

int find_disk(const disk_table &t, const char *name, int &hint)
{
    int n = t.disks;
    if (n <= 0)
        return -1;
    // The search wraps round: with 5 disks and hint 3 it visits 3, 4, 0, 1, 2. A miss leaves hint
    // unchanged.
    int start = (hint >= 0 && hint < n) ? hint : 0;
    for (int k = 0; k < n; k++) {
        int i = start + k < n ? start + k : start + k - n;
        if (std::strcmp(t.dk[static_cast<size_t>(i)].dk_name, name) == 0) {
            // May equal n after the last record; the range test above then restarts at 0.
            hint = i + 1;
            return i;
        }
    }
    return -1;
}

void disk_table_reserve(disk_table &t, int n)
{
    // The sign is tested first because a negative n would become a huge size_t.
    if (n > 0 && static_cast<size_t>(n) > t.dk.size())
        t.dk.resize(static_cast<size_t>(n));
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
        // Only existence is tested, so a file that exists but cannot be opened still fixes the
        // mode.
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
            // Only the count is cleared; the records keep their storage for the next reading.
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
        // Without a disk_io line this gives zero disks and no issue.
        issue = parse_disk_io(stat, rd.cap, t);
        break;
    }
    if (issue.count == 0) {
        // A clean reading rearms the message; a failed open returns earlier and leaves the flag
        // alone.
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
