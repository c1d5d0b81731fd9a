// Reading a file whole: only regular files open, nothing blocks on a FIFO,
// and a read stops at its bound.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_read.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

TEST(file_read, only_regular_files_open_and_a_fifo_is_refused_at_once)
{
    temp_dir dir;
    write_file(dir.file("plain"), "text\n");
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.file("dir").c_str(), 0700), 0);

    int fd = open_regular(dir.file("plain"));
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    close(fd);

    // No writer holds the FIFO: a blocking open would wait for ever.
    struct refusal {
        const char *name;
        int err;
    } refused[] = {{"fifo", EINVAL}, {"dir", EINVAL}, {"missing", ENOENT}};
    for (const refusal &r : refused) {
        errno = 0;
        EXPECT_EQ(open_regular(dir.file(r.name)), -1) << r.name;
        EXPECT_EQ(errno, r.err) << r.name;
    }
}

TEST(file_read, reads_past_one_buffer_to_the_end_or_to_the_bound)
{
    temp_dir dir;
    std::string text;
    for (int i = 0; text.size() < 200000; i++)
        text += std::to_string(i) + "\n";
    write_file(dir.file("big"), text);

    struct bound_case {
        size_t max;
        size_t want;
    } cases[] = {{SIZE_MAX, text.size()}, {70000, 70000}, {text.size() + 1, text.size()}, {0, 0}};
    for (const bound_case &c : cases) {
        int fd = open_regular(dir.file("big"));
        ASSERT_GE(fd, 0);
        std::string out;
        EXPECT_TRUE(read_to_end(fd, out, c.max));
        close(fd);
        EXPECT_EQ(out, text.substr(0, c.want)) << c.max;
    }

    // What a read appends counts toward the bound; a failed read says so.
    std::string out = "head";
    int fd = open_regular(dir.file("big"));
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(read_to_end(fd, out, 10));
    close(fd);
    EXPECT_EQ(out, "head" + text.substr(0, 6));
    int dir_fd = open(dir.path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(dir_fd, 0);
    errno = 0;
    EXPECT_FALSE(read_to_end(dir_fd, out));
    EXPECT_EQ(errno, EISDIR);
    close(dir_fd);
}
