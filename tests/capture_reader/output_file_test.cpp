// Where the report and the export write: a regular file replaced whole or
// left as it was, a link written through and kept, a link to nothing
// refused, an output that is an input found, and temporaries removed.
#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "capture_reader/output_file.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

namespace {

// The names in dir, "." and ".." left out.
std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                out.push_back(e->d_name);
        closedir(d);
    }
    // readdir gives no fixed order; sorting lets the tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
}

// Runs write_output with a callback that writes text and then reports ok. With ok false the
// failure comes after the bytes were handed over, the case where a half-written file could be
// left.
bool writes(const std::string &path, const char *text, bool ok, std::string &error)
{
    return write_output(
        path, [&](std::FILE *f) { return std::fputs(text, f) >= 0 && ok; }, error);
}

} // namespace

TEST(output_file, a_regular_file_is_replaced_whole_or_left_as_it_was)
{
    temp_dir dir;
    const std::string out = dir.file("page.html");
    write_file(out, "old\n");
    ASSERT_EQ(chmod(out.c_str(), 0600), 0);
    std::string error;

    EXPECT_FALSE(writes(out, "half", false, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(read_file(out), "old\n");
    // The whole directory is compared, so a leftover shows under whatever name it has.
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"page.html"});   // no temporary left

    ASSERT_TRUE(writes(out, "new\n", true, error)) << error;
    EXPECT_EQ(read_file(out), "new\n");
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);   // the file's mode is kept
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"page.html"});

    ASSERT_TRUE(writes(dir.file("new.html"), "made\n", true, error)) << error;
    EXPECT_EQ(read_file(dir.file("new.html")), "made\n");
}

TEST(output_file, links_are_written_through_and_a_link_to_nothing_is_refused)
{
    temp_dir dir;
    write_file(dir.file("target"), "old\n");
    // A relative target is resolved from the link's own directory, so the test does not depend on
    // the working directory.
    ASSERT_EQ(symlink("target", dir.file("link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", dir.file("dangling").c_str()), 0);
    std::string error;

    ASSERT_TRUE(writes(dir.file("link"), "new\n", true, error)) << error;
    EXPECT_EQ(read_file(dir.file("target")), "new\n");
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report the target.
    ASSERT_EQ(lstat(dir.file("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));   // still the link, not a file in its place

    EXPECT_FALSE(writes(dir.file("dangling"), "x", true, error));
    EXPECT_EQ(access(dir.file("nowhere").c_str(), F_OK), -1);   // nothing made at the link's end

    EXPECT_FALSE(writes(dir.file("no-such-dir/page.html"), "x", true, error));
    EXPECT_FALSE(error.empty());
}

TEST(output_file, an_output_that_is_an_input_is_found_through_links)
{
    temp_dir dir;
    write_file(dir.file("run.pelk"), "AAA,progname,pelk\n");
    write_file(dir.file("other.pelk"), "AAA,progname,pelk\n");
    ASSERT_EQ(symlink("run.pelk", dir.file("alias").c_str()), 0);
    const std::vector<std::string> inputs = {dir.file("other.pelk"), dir.file("alias")};

    // The answer is the input as it was named in the list, here the alias that leads to run.pelk;
    // empty means that no input is the output.
    EXPECT_EQ(output_is_input(dir.file("run.pelk"), inputs), dir.file("alias"));
    EXPECT_EQ(output_is_input(dir.file("out.html"), inputs), "");
    // Both files hold the same text, so it is the file that counts and not its contents.
    EXPECT_EQ(output_is_input(dir.file("other.pelk"), {dir.file("run.pelk")}), "");
}

TEST(output_file, temporaries_go_at_scope_end_unless_released)
{
    temp_dir dir;
    const std::string tmp = dir.file("work.tmp"), kept = dir.file("kept.tmp");
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    write_file(tmp + "/a.rrd", "1");
    write_file(tmp + "/b.rrd", "2");
    write_file(kept, "3");
    {
        // The inner block ends before the check below, as the destructors do the removing. With
        // true the path is a directory that goes together with its files; release() makes the
        // other destructor leave kept.tmp alone.
        scoped_temporary gone(tmp, true);
        scoped_temporary stays(kept, false);
        stays.release();
    }
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"kept.tmp"});
}
