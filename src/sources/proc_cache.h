// The kernel file cache: small /proc files kept open for the whole run,
// re-read whole on request and split in place into numbered lines, so that
// the readers can address "line 0", "line 3" without allocating anything.
#pragma once

#include <string>
#include <vector>

namespace pelk {

// One cached kernel file.
struct proc_file {
    int fd = -1;                 // open descriptor, or -1 when not open
    std::string filename;        // full path, built from the root
    std::vector<char> buf;       // the text as last read, NUL-terminated; grows to hold the whole file
    std::vector<char *> line;    // line[k] starts line k; line[lines] is the text after the last newline
    int lines = 0;               // complete (newline-terminated) lines of the last read
    bool ok = false;             // the last refresh read the file
    bool failing = false;        // its failure has been reported and not yet cleared
    bool version_text = false;   // split the one-line version text into its parts
    int read_in = -1;            // the interval of the last refresh (refresh_once)
};

// Fixed indexes of the cached files.
enum proc_index {
    PROC_CPUINFO = 0,
    PROC_STAT = 1,
    PROC_VERSION = 2,
    PROC_MEMINFO = 3,
    PROC_UPTIME = 4,
    PROC_LOADAVG = 5,
    PROC_NFS = 6,
    PROC_NFSD = 7,
    PROC_FILES = 8
};

// Where kernel files come from, the cached ones, and the latest failure.
struct sources {
    std::string root;            // directory holding proc/ and etc/; "" stands for "/"
    int reread = 0;              // re-open every file at every read
    int error_on = 0;            // also print each new failure text on standard error
    proc_file proc[PROC_FILES];
    char errorstr[70] = "";      // the latest failure text of a reader
};

// The root given by PELK_ROOT (or "/"), normalised for kernel_path.
std::string root_from(const char *value);

// root + path, for a path beginning with "/" ("/proc/stat", "/etc/mtab").
std::string kernel_path(const sources &src, const char *path);

// Keeps the latest failure text (at most 69 characters).
void error(sources &src, const char *err);

// A failure of file f: kept by error(), and shown whole on standard error
// when error_on is set, once until the file can be read again.
void file_failed(sources &src, proc_file &f, const char *err);

// Assigns the paths under root and marks every file not open. No I/O.
void proc_init(sources &src, const std::string &root);

// Makes f the kernel file path (under src's root), not open, holding no
// text. Readers that own files of their own set them up with it. No I/O.
void proc_file_init(const sources &src, proc_file &f, const char *path);

// Opens path (relative to dirfd; AT_FDCWD for a path of its own) the way
// every kernel file is opened: read only, close-on-exec, without blocking
// (a FIFO planted under the root would otherwise hang the run), and kept
// only when it is a regular file of a size a kernel file can have. Returns
// the descriptor, or -1: errno set when the open failed, or *refusal (when
// given) saying why the file that opened was refused.
int open_kernel_file(int dirfd, const char *path, const char **refusal = nullptr);

// Refreshes cached file num (a proc_index) from the kernel.
void proc_read(sources &src, int num);

// Refreshes any cached file; on an open failure stores fail_fmt (with the
// path) through error() and leaves the last text in place. Returns f.ok.
bool file_refresh(sources &src, proc_file &f, const char *fail_fmt);

// Refreshes f at most once per interval: when it was already refreshed in
// interval loop, does nothing and returns false; otherwise refreshes it (as
// file_refresh) and returns true, so the caller parses the new text once.
bool refresh_once(sources &src, proc_file &f, int loop, const char *fail_fmt = "failed to open file %s");

// Gives f the text of n bytes as if it had just been read from the kernel
// (split into lines the same way). For tests and fuzz targets of readers.
void proc_set_text(proc_file &f, const char *text, size_t n);

// Line k of a cached file, or "" when the file holds no such line.
inline const char *line_at(const proc_file &f, int k)
{
    if (k < 0 || k > f.lines || f.line.empty())
        return "";
    return f.line[k];
}

} // namespace pelk
