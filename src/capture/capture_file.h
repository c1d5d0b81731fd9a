// The capture file: its name, opening, header block and time lines, and the
// stream every area writes its lines to. Lines are gathered in memory and
// written whole at each flush; a failed write is remembered, the file is
// cut back to its last whole line and the run goes on.
#pragma once

#include <cstdarg>
#include <ctime>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "core/host.h"
#include "core/settings.h"

namespace pelk {

struct capture_file {
    int fd = -1;                 // -1: the lines stay in buf (tests read them there)
    std::string name;
    std::vector<char> buf;       // room for lines not yet written
    size_t used = 0;             // bytes of buf in use
    bool regular = false;        // a regular file, which can be cut back after a short write
    off_t written = 0;           // bytes of whole lines in the file
    int write_errors = 0;        // failed flushes since the file was opened
    int last_errno = 0;
};

extern const char *const month[12];

// The lines gathered and not yet written.
inline std::string_view pending(const capture_file &fp)
{
    return std::string_view(fp.buf.data(), fp.used);
}

// The file name for a run set up at local time t.
std::string capture_filename(const settings &set, const host_facts &host, const std::tm &t);

// Opens (creates or empties) the file, close-on-exec. Returns 0 or errno.
int capture_open(capture_file &fp, const std::string &name);

// Appends a formatted line (or part of one) to the stream.
void out_printf(capture_file &fp, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void out_vprintf(capture_file &fp, const char *fmt, va_list ap);

// Writes every gathered line. Returns false when the write failed; the lines
// of this flush are then lost and the file ends with its last whole line.
bool capture_flush(capture_file &fp);

// The header block ("AAA" lines).
struct header_facts {
    int disks = 0;               // disks found at start-up
    int cpus = 1;
    int stat8 = 0;               // CPU time fields on the first line of /proc/stat
    std::string user;            // the USER variable (empty when unset)
};
void write_header_block(capture_file &fp, const settings &set, const host_facts &host, const std::tm &t,
                        const header_facts &facts);

// The time line of a snapshot.
void write_time_line(capture_file &fp, const char *tag, const std::tm &t);

} // namespace pelk
