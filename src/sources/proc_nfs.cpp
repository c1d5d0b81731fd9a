#include "sources/proc_nfs.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "sources/parse.h"

namespace pelk {

const char *const nfs_v2_names[nfs_v2_ops] = {
    "null",   "getattr", "setattr", "root",   "lookup", "readlink", "read",  "wrcache", "write",
    "create", "remove",  "rename",  "link",   "symlink", "mkdir",   "rmdir", "readdir", "fsstat",
};

const char *const nfs_v3_names[nfs_v3_ops] = {
    "null",   "getattr", "setattr", "lookup", "access", "readlink", "read",    "write",
    "create", "mkdir",   "symlink", "mknod",  "remove", "rmdir",    "rename",  "link",
    "readdir", "readdirplus", "fsstat", "fsinfo", "pathconf", "commit",
};

void nfs_line(const proc_file &f, const char *label, uint64_t *ops, int count)
{
    std::fill(ops, ops + count, 0);
    // The layout differs between kernels (a server without version 2 has no
    // proc2 line, and the lines before them come and go), so each line is
    // found by its label.
    for (int k = 0; k <= f.lines; k++) {
        const char *line = skip_blanks(line_at(f, k));
        if (!starts_with_word(line, label))
            continue;
        const char *end = line + std::strlen(line);
        const char *s = line + std::strlen(label);
        uint64_t listed = 0;
        if (!scan_counter(s, end, listed))   // the operation count
            return;
        for (int i = 0; i < count; i++) {
            if (!scan_counter(s, end, ops[i]))
                return;
        }
        return;
    }
}

namespace {

// The version 2 and 3 lines of one side (client or server), or zeros when
// its file could not be read.
void nfs_side(const proc_file &f, uint64_t (&v2)[nfs_v2_ops], uint64_t (&v3)[nfs_v3_ops])
{
    if (f.ok) {
        nfs_line(f, "proc2", v2, nfs_v2_ops);
        nfs_line(f, "proc3", v3, nfs_v3_ops);
    } else {
        std::fill(std::begin(v2), std::end(v2), 0);
        std::fill(std::begin(v3), std::end(v3), 0);
    }
}

} // namespace

void parse_nfs(const proc_file &client, const proc_file &server, nfs_stat &nfs)
{
    nfs.client_ok = client.ok;
    nfs.server_ok = server.ok;
    nfs_side(client, nfs.v2c, nfs.v3c);
    nfs_side(server, nfs.v2s, nfs.v3s);
}

void proc_nfs(sources &src, nfs_stat &nfs)
{
    proc_read(src, PROC_NFS);
    proc_read(src, PROC_NFSD);
    parse_nfs(src.proc[PROC_NFS], src.proc[PROC_NFSD], nfs);
}

} // namespace pelk
