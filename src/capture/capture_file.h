// The capture file: its name, opening, header block and time lines, and the
// stream every area writes its lines to. Lines are gathered in memory and
// written whole at each flush. A failed write is remembered, the file is cut
// back to the start of the snapshot whose write failed (so it ends with the
// last complete one) and the run goes on; a pipe whose reader went away ends
// the run.
#pragma once

#include <cerrno>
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
    off_t written = 0;           // bytes of the stream in the file (its length, for a regular file)
    off_t unit_start = 0;        // where the snapshot being written (at first the set-up block) begins
    bool dropping = false;       // a write of this snapshot failed: its remaining lines are dropped
    int write_errors = 0;        // failed flushes since the file was opened
    int last_errno = 0;
};

// How the name of the capture file is used.
enum class capture_naming {
    given,      // -F: opened as named, created or emptied
    daily,      // -z: a fixed path reused each month; emptied, never through a symbolic link
    fresh,      // the default name: always a new file (host_YYMMDD_HHMM.pelk, then _1, _2, ... before .pelk)
};

// capture_open's answer when another running capture holds the file.
inline constexpr int capture_held = -1;

// The lines gathered and not yet written.
inline std::string_view pending(const capture_file &fp)
{
    return std::string_view(fp.buf.data(), fp.used);
}

// The file name for a run set up at local time t. The host name in it keeps
// only letters, digits, "-", "_" and "."; every other character becomes "_".
std::string capture_filename(const settings &set, const host_facts &host, const std::tm &t);
capture_naming capture_naming_of(const settings &set);

// Opens the file, close-on-exec, and sets fp.name to the name used. A
// regular file is locked (an advisory lock on the open file, kept by a
// detached child) for as long as it stays open; a file another capture holds
// is refused before anything in it changes. fresh never opens an existing
// name or follows a symbolic link: it creates the file exclusively and, when
// the name is taken, tries name_1.pelk, name_2.pelk, ... Returns 0, errno or
// capture_held.
int capture_open(capture_file &fp, const std::string &name, capture_naming how = capture_naming::given);

// The reason for a capture_open failure, as shown to the user.
const char *capture_open_error(int err);

// Names and opens the file of a run set up at local time t. On failure says
// so in one line on standard error ("pelk: cannot open the capture file
// <name>: <reason>") and returns false: the run ends with status 42.
bool capture_start(capture_file &fp, const settings &set, const host_facts &host, const std::tm &t);

// Marks the start of a snapshot: a failed write from here on cuts the file
// back to this point and drops the snapshot's remaining lines.
void capture_snapshot_begin(capture_file &fp);

// Appends n bytes of text to the stream.
void out_append(capture_file &fp, const char *text, size_t n);

// Appends a formatted line (or part of one) to the stream.
void out_printf(capture_file &fp, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void out_vprintf(capture_file &fp, const char *fmt, va_list ap);

// Writes every gathered whole line. Returns false when the write failed:
// the file is then cut back to the start of the current snapshot (to its
// last whole line when the failure came before the snapshot's first byte)
// and the snapshot's lines, gathered or still to come, are lost.
bool capture_flush(capture_file &fp);

// The file is a pipe or socket whose reader went away: no reader will come
// back, so the run ends.
inline bool capture_reader_gone(const capture_file &fp)
{
    return fp.last_errno == EPIPE;
}

// The end-of-run message about failed writes, if any, on standard error.
void capture_end_report(const capture_file &fp, const char *progname);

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
