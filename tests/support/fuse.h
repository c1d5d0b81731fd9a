// A filesystem made for a test (tests/helpers/testfs.cpp), mounted on a
// directory of its own and removed again at the end of the test, including
// when its space query was made to never answer.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace pelk::test {

// True when the test filesystem can be mounted here (built with FUSE, the
// device present, run as root). Tests that need it skip otherwise.
bool fuse_available();

struct test_fuse {
    std::string mountpoint;
    pid_t pid = -1;
    bool ready = false;          // mounted and serving
    // options as the helper takes them: {"--bsize", "1024", "--hang", "statfs"}
    explicit test_fuse(const std::vector<std::string> &options);
    ~test_fuse();
    // Ends the filesystem now: its unanswered requests fail from then on.
    void stop();
    test_fuse(const test_fuse &) = delete;
    test_fuse &operator=(const test_fuse &) = delete;
};

// Descriptors open in this process.
int open_descriptors();

// Moves this test process (and the programs it starts) into a mount
// namespace of its own, so the filesystems it mounts, dead ones included,
// are seen by nothing else on the machine and vanish with the test. False
// when that is not allowed (not root).
bool private_mounts();

// A tmpfs mounted on dir for the test (options as for mount, "size=2m").
struct test_tmpfs {
    std::string dir;
    bool mounted = false;
    test_tmpfs(const std::string &dir, const std::string &options);
    ~test_tmpfs();
    void unmount();
    test_tmpfs(const test_tmpfs &) = delete;
    test_tmpfs &operator=(const test_tmpfs &) = delete;
};

} // namespace pelk::test
