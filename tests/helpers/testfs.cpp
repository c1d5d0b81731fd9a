// A filesystem made for the filesystem tests: an empty root directory whose
// space query answers with the block size and counts given on the command
// line, or never answers at all, like a network share whose server is gone.
//
//   pelk_testfs MOUNTPOINT [--bsize N] [--frsize N] [--blocks N] [--bfree N]
//               [--bavail N] [--hang statfs|open|stat|all] [--count FILE]
//
// --hang statfs, open or stat: that request is taken and never answered (a
// caller then waits beyond the reach of any signal until the filesystem
// ends). --hang all: once mounted it takes no request at all, like a daemon
// that is stopped or deadlocked (a caller waits in the kernel's queue, and a
// fatal signal ends that wait). --bavail defaults to --bfree.
// With --count, FILE holds the number of space queries received so far.
// It mounts in the foreground, prints "ready" on standard output once
// mounted, and unmounts on SIGTERM. Requests it never answers are aborted by
// the kernel when it ends, so nothing stays blocked behind it.
#define FUSE_USE_VERSION 31

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include <fuse_lowlevel.h>

namespace {

struct config {
    unsigned long bsize = 4096;
    unsigned long frsize = 4096;
    unsigned long long blocks = 1000;
    unsigned long long bfree = 250;
    long long bavail = -1;       // -1: as bfree
    std::string hang;            // "", "statfs", "open", "stat" or "all"
    std::string count_file;
    unsigned long statfs_calls = 0;
};

config cfg;

void root_attr(struct stat &st)
{
    std::memset(&st, 0, sizeof st);
    st.st_ino = 1;
    st.st_mode = S_IFDIR | 0755;
    st.st_nlink = 2;
}

void fs_getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info *)
{
    if (cfg.hang == "stat")
        return;   // never answered
    if (ino != FUSE_ROOT_ID) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    struct stat st;
    root_attr(st);
    fuse_reply_attr(req, &st, 0.0);
}

bool initialised = false;

void fs_init(void *, fuse_conn_info *)
{
    initialised = true;
}

void fs_lookup(fuse_req_t req, fuse_ino_t, const char *)
{
    fuse_reply_err(req, ENOENT);
}

void fs_opendir(fuse_req_t req, fuse_ino_t, fuse_file_info *fi)
{
    if (cfg.hang == "open")
        return;
    fuse_reply_open(req, fi);
}

void fs_readdir(fuse_req_t req, fuse_ino_t, size_t, off_t, fuse_file_info *)
{
    fuse_reply_buf(req, nullptr, 0);
}

void fs_releasedir(fuse_req_t req, fuse_ino_t, fuse_file_info *)
{
    fuse_reply_err(req, 0);
}

void count_call()
{
    cfg.statfs_calls++;
    if (cfg.count_file.empty())
        return;
    std::string tmp = cfg.count_file + ".tmp";
    if (FILE *f = std::fopen(tmp.c_str(), "w")) {
        std::fprintf(f, "%lu\n", cfg.statfs_calls);
        std::fclose(f);
        std::rename(tmp.c_str(), cfg.count_file.c_str());
    }
}

void fs_statfs(fuse_req_t req, fuse_ino_t)
{
    count_call();
    if (cfg.hang == "statfs")
        return;
    struct statvfs sv;
    std::memset(&sv, 0, sizeof sv);
    sv.f_bsize = cfg.bsize;
    sv.f_frsize = cfg.frsize;
    sv.f_blocks = cfg.blocks;
    sv.f_bfree = cfg.bfree;
    sv.f_bavail = cfg.bavail < 0 ? cfg.bfree : static_cast<unsigned long long>(cfg.bavail);
    sv.f_namemax = 255;
    fuse_reply_statfs(req, &sv);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s MOUNTPOINT [options]\n", argv[0]);
        return 2;
    }
    const char *mountpoint = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string opt = argv[i];
        const char *v = argv[i + 1];
        if (opt == "--bsize")
            cfg.bsize = std::strtoul(v, nullptr, 10);
        else if (opt == "--frsize")
            cfg.frsize = std::strtoul(v, nullptr, 10);
        else if (opt == "--blocks")
            cfg.blocks = std::strtoull(v, nullptr, 10);
        else if (opt == "--bfree")
            cfg.bfree = std::strtoull(v, nullptr, 10);
        else if (opt == "--bavail")
            cfg.bavail = std::strtoll(v, nullptr, 10);
        else if (opt == "--hang")
            cfg.hang = v;
        else if (opt == "--count")
            cfg.count_file = v;
        else {
            std::fprintf(stderr, "%s: unknown option %s\n", argv[0], opt.c_str());
            return 2;
        }
    }
    fuse_lowlevel_ops ops {};
    ops.init = fs_init;
    ops.getattr = fs_getattr;
    ops.lookup = fs_lookup;
    ops.opendir = fs_opendir;
    ops.readdir = fs_readdir;
    ops.releasedir = fs_releasedir;
    ops.statfs = fs_statfs;

    std::vector<char *> fargv = {argv[0], const_cast<char *>("-o"),
                                 const_cast<char *>("fsname=pelktest,subtype=pelktest")};
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(fargv.size()), fargv.data());
    fuse_session *se = fuse_session_new(&args, &ops, sizeof ops, nullptr);
    if (!se)
        return 1;
    if (fuse_set_signal_handlers(se) != 0 || fuse_session_mount(se, mountpoint) != 0) {
        fuse_session_destroy(se);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    int rc = 0;
    if (cfg.hang == "all") {
        // The start-up exchange with the kernel, then no request is taken:
        // they wait unread until the filesystem ends (SIGTERM).
        fuse_buf buf{};
        while (!initialised && !fuse_session_exited(se)) {
            int n = fuse_session_receive_buf(se, &buf);
            if (n == -EINTR)
                continue;
            if (n <= 0)
                break;
            fuse_session_process_buf(se, &buf);
        }
        std::free(buf.mem);
        while (!fuse_session_exited(se))
            pause();
    } else {
        rc = fuse_session_loop(se);
    }
    fuse_session_unmount(se);
    fuse_remove_signal_handlers(se);
    fuse_session_destroy(se);
    return rc < 0 ? 1 : 0;
}
