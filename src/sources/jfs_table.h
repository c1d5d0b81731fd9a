// The filesystem table: every entry of the mount table, read once per run,
// and the set of mount points mounted now, re-read only when the kernel says
// the mounts have changed.
#pragma once

#include <string>
#include <vector>

#include "sources/proc_cache.h"

namespace pelk {

// One mounted filesystem, as the mount table lists it.
struct jfs {
    std::string name;            // mount point, escapes (\040 ...) decoded
    std::string device;          // the mounted device or source
    std::string type;            // filesystem type, its first 8 characters
};

// Decodes the mount table's octal escapes (\040 space, \011 tab, \012 line
// end, \134 backslash) of n bytes at s. Anything else is kept as it is.
std::string mount_unescape(const char *s, size_t n);

// Parses mount-table text (device, mount point, type, options, ...) into
// table, one entry per line with at least three fields; comment and blank
// lines are skipped. Returns the number of entries.
size_t jfs_parse(const proc_file &f, std::vector<jfs> &table);

// One mount point of the machine now.
struct mount_point {
    std::string path;
    // Every filesystem mounted here keeps what a space query needs in the
    // kernel's memory: a memory filesystem, or a local disk filesystem
    // without quotas, whose statfs() never waits for a device or a server.
    bool local = false;
};

// The mount points mounted now, from the kernel's own list of this
// process's mounts, kept open: the kernel marks it for poll() (POLLPRI)
// whenever something is mounted or unmounted, so it is read again only then.
struct mount_set {
    proc_file mounts;            // /proc/self/mounts of the machine (not of a replayed root)
    std::vector<mount_point> points;   // its mount points, sorted by path, each once
    bool known = false;          // the list could be read: points says what is mounted
    mount_set() = default;
    mount_set(const mount_set &) = delete;
    mount_set &operator=(const mount_set &) = delete;
    ~mount_set();                // closes the list
};

// Opens and reads the list on first use; afterwards reads it again only when
// the kernel has marked a change. Returns true when points changed (or were
// read for the first time), so the caller looks its paths up again.
bool mount_set_refresh(mount_set &m);

// Whether path is the mount point of some mount now. True for every path
// when the list could not be read (the space query then says what it finds).
bool mount_set_has(const mount_set &m, const std::string &path);

// Whether a space query of path can be made without waiting on anything
// outside the kernel's memory: the filesystems mounted there and on every
// mount point the path passes through are local (a lookup through a
// network or FUSE filesystem may wait on its server). False when the list
// could not be read.
bool mount_set_local(const mount_set &m, const std::string &path);

// Fills points from the kernel's list of mounts (device, mount point, type,
// options, ...). For the reader and its tests.
void mount_set_parse(const proc_file &f, std::vector<mount_point> &points);

} // namespace pelk
