#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "sources/parse.h"

using namespace pelk;

// The integer scanner reads what strtoll reads in base 10, and refuses what
// it would refuse or could not hold.
TEST(scan_i64, reads_as_strtoll_does)
{
    struct {
        const char *text;
        bool ok;
        int64_t value;
        size_t used;             // characters passed over on success
    } cases[] = {
        {"12345 678", true, 12345, 5},
        {"  \t\n\r\f\v42x", true, 42, 9},
        {"+7", true, 7, 2},
        {"-7", true, -7, 2},
        {"007", true, 7, 3},
        {"-0", true, 0, 2},
        {"9223372036854775807", true, INT64_MAX, 19},
        {"-9223372036854775808", true, INT64_MIN, 20},
        {"9223372036854775808", false, 0, 0},
        {"-9223372036854775809", false, 0, 0},
        {"99999999999999999999999", false, 0, 0},
        {"+-5", false, 0, 0},
        {"-", false, 0, 0},
        {"abc", false, 0, 0},
        {"", false, 0, 0},
        {"   ", false, 0, 0},
    };
    for (const auto &c : cases) {
        const char *s = c.text;
        int64_t v = -12345;
        EXPECT_EQ(scan_i64(s, v), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
            EXPECT_EQ(static_cast<size_t>(s - c.text), c.used) << c.text;
        } else {
            EXPECT_EQ(v, -12345) << c.text;
            EXPECT_EQ(s, c.text) << c.text;
        }
    }
}

// Lines of the partition and network files are tidied before they are
// taken apart.
TEST(strip_spaces, colons_and_runs_of_blanks_become_one_space)
{
    struct {
        const char *in, *out;
    } cases[] = {
        {"  eth0:1234 5", "eth0 1234 5"},
        {" 3  0 1 hda", "3 0 1 hda"},
        {"lo: 800  8", "lo 800 8"},
        {"a b  ", "a b "},      // a trailing run leaves one space
        {"   ", ""},
        {"", ""},
        {"::x::y", "x y"},
    };
    for (const auto &c : cases) {
        char buf[64];
        std::strcpy(buf, c.in);
        strip_spaces(buf);
        EXPECT_STREQ(buf, c.out) << '"' << c.in << '"';
    }
}
