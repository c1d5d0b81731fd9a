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

} // namespace pelk::test
