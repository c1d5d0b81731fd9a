// NFS client and server operation counters, versions 2 and 3, from the
// cached /proc/net/rpc/nfs and /proc/net/rpc/nfsd.
#pragma once

#include <cstdint>

#include "sources/proc_cache.h"

namespace pelk {

inline constexpr int nfs_v2_ops = 18;
inline constexpr int nfs_v3_ops = 22;

// Operation names, in the order of the kernel's counters.
extern const char *const nfs_v2_names[nfs_v2_ops];
extern const char *const nfs_v3_names[nfs_v3_ops];

// Cumulative calls per operation. 64-bit: a busy server passes 2^31 calls
// of one kind in days.
struct nfs_stat {
    uint64_t v2c[nfs_v2_ops] = {};   // client, version 2
    uint64_t v3c[nfs_v3_ops] = {};   // client, version 3
    uint64_t v2s[nfs_v2_ops] = {};   // server, version 2
    uint64_t v3s[nfs_v3_ops] = {};   // server, version 3
    bool client_ok = false;          // the client file was read into this record
    bool server_ok = false;          // the server file was read into this record
};

// Fills count entries of ops from the line of f that begins with label
// ("proc2", "proc3"): the numbers after the label and its operation count.
// Entries the line does not give, or all of them when f has no such line,
// are 0; numbers beyond count are ignored.
void nfs_line(const proc_file &f, const char *label, uint64_t *ops, int count);

// Parses both files into nfs: the client half from client when client.ok,
// the server half from server when server.ok; a half whose file was not
// read is 0 and marked not read.
void parse_nfs(const proc_file &client, const proc_file &server, nfs_stat &nfs);

// Refreshes the two cached files and parses them. A missing file (no NFS
// support) gives no message here; the cache reports the failed open.
void proc_nfs(sources &src, nfs_stat &nfs);

} // namespace pelk
