// The NFS view: client and server operations per second for versions 2
// and 3, painted as the "Network Filesystem (NFS) I/O" panel or written as
// the NFSCLIV2, NFSSVRV2, NFSCLIV3 and NFSSVRV3 lines.
#pragma once

#include <curses.h>

#include "capture/capture_file.h"
#include "sources/proc_nfs.h"
#include "views/area.h"

namespace pelk {

struct nfs_view {
    int first_time = 1;          // capture: the headers are due and the first lines show 0
    WINDOW *pad = nullptr;       // created at its first paint
};

// Operations per second; 0 where a counter went back or either reading of
// that half (client, server) was missing.
struct nfs_fig {
    double v2c[nfs_v2_ops] = {};
    double v3c[nfs_v3_ops] = {};
    double v2s[nfs_v2_ops] = {};
    double v3s[nfs_v3_ops] = {};
    bool client_read = true;     // the current reading has the client file
    bool server_read = true;     // the current reading has the server file
};

nfs_fig nfs_figures(const nfs_stat &now, const nfs_stat &before, double seconds);

// The four header lines, written just before the first NFS data lines.
void nfs_write_headers(capture_file &fp);

// The four data lines; each rate truncated toward zero.
void nfs_write(capture_file &fp, const nfs_fig &fig, const char *tag, int show_rrd);

// The panel: the version 2 rows and both totals on the left, version 3 on
// the right; "-" in the column of a half whose file is missing, and only
// "no NFS statistics" when both are. Returns the rows it claims.
int nfs_paint(WINDOW *pad, const nfs_fig &fig);

// The interval's step of the NFS area.
area_status nfs_area(const interval &iv, nfs_view &view, area_out out);

// The NFS area: /proc/net/rpc/nfs and /proc/net/rpc/nfsd.
extern const area_def<nfs_view> nfs_record;

} // namespace pelk
