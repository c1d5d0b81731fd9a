// The process reader's files: /proc itself, open for the run, and each
// process's files, read once and closed or kept open between readings
// (procs_reader explains when). For proc_procs.cpp and proc_details.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "sources/proc_procs.h"

namespace pelk {

// Opens the root's /proc on first use (its failure goes through the error
// path, and to standard error with PELKERROR) and finds whether it is
// procfs, where descriptors may be kept. False when it cannot be opened.
bool procs_open_dir(sources &src, procs_reader &rd);

// In re-open mode nothing stays open between readings, /proc itself
// included: a root whose proc is switched to another tree is read anew.
void procs_end_reading(const sources &src, procs_reader &rd);

// The reader's clock: seconds on the monotonic clock.
double procs_now(const procs_reader &rd);

// Builds "PID/leaf" relative to /proc.
void pid_path(char (&path)[48], int32_t pid, const char *leaf);

// Counts a per-process file that could not be read or parsed, and keeps
// its path (relative to /proc) as the latest one.
void pid_failed(procs_reader &rd, const char *path);

// Opens path relative to /proc, reads it once and closes it. Returns the
// bytes read, or -1.
ssize_t pid_read(procs_reader &rd, const char *path, char *buf, size_t room);

// Reads through the kept descriptor fd when it is open and still reads;
// otherwise opens path and, with keep_it and room left, keeps the new
// descriptor in fd. A kept descriptor that fails to read belongs to a
// process that ended: it is closed, and *fresh tells that the one read now
// is not it. Returns the bytes read, or -1.
ssize_t pid_read_kept(procs_reader &rd, int &fd, const char *path, bool keep_it, char *buf, size_t room,
                      bool *fresh = nullptr);

// Closes a kept descriptor (none when fd < 0) and sets fd to -1.
void pid_close_kept(procs_reader &rd, int &fd);

} // namespace pelk
