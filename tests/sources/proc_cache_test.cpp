#include <gtest/gtest.h>

#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

TEST(proc_cache, whole_file_bigger_than_first_buffer)
{
    kernel_text k;
    proc_init(k.src, fixture_root("procfs-fixtures"));
    proc_read(k.src, PROC_STAT);
    const proc_file &f = k.src.proc[PROC_STAT];
    std::string text = read_file(fixture_root("procfs-fixtures") + "/proc/stat");
    ASSERT_GT(text.size(), 100000u);
    EXPECT_EQ(f.lines, static_cast<int>(split_lines(text).size()));
    EXPECT_STREQ(line_at(f, f.lines - 1), split_lines(text).back().c_str());
}
