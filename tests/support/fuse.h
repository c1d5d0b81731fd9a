// A filesystem made for a test (tests/helpers/testfs.cpp), mounted on a
// directory of its own and removed again at the end of the test, including
// when its space query was made to never answer.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace pelk::test {

// "" when the test filesystem can be mounted here (built with FUSE, the
// device present, run as root); otherwise what is missing. Tests that need
// it skip with that text.
std::string fuse_missing();

struct test_fuse {
    std::string mountpoint;
    pid_t pid = -1;
    bool ready = false;          // mounted and serving
    bool own_dir = true;         // the mount point was made for it (and goes with it)
    // options as the helper takes them: {"--bsize", "1024", "--hang", "statfs"};
    // mounted on the directory at when given, otherwise on one of its own.
    explicit test_fuse(const std::vector<std::string> &options, const std::string &at = "");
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
// are seen by nothing else on the machine and vanish with the test. Returns
// "" when done, otherwise the call that failed and its error (not root, or
// a container whose root cannot be made private).
std::string private_mounts();

// Skips the test, saying why, unless it can mount filesystems of its own
// (and, for the second, the test filesystem).
#define PELK_NEED_PRIVATE_MOUNTS()                                                                                     \
    do {                                                                                                               \
        std::string why_not_ = ::pelk::test::private_mounts();                                                         \
        if (!why_not_.empty())                                                                                         \
            GTEST_SKIP() << why_not_;                                                                                  \
    } while (0)
#define PELK_NEED_TEST_FUSE()                                                                                          \
    do {                                                                                                               \
        std::string why_not_ = ::pelk::test::fuse_missing();                                                           \
        if (why_not_.empty())                                                                                          \
            why_not_ = ::pelk::test::private_mounts();                                                                 \
        if (!why_not_.empty())                                                                                         \
            GTEST_SKIP() << why_not_;                                                                                  \
    } while (0)

// Processes alive now (zombies left out) whose parent is parent, and those
// of process group pgid.
std::vector<pid_t> children_of(pid_t parent);
std::vector<pid_t> process_group(pid_t pgid);

// Whether pid has SIGKILL pending: it ends the moment the wait it is in
// returns (a request its filesystem has taken and not answered).
bool kill_pending(pid_t pid);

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
