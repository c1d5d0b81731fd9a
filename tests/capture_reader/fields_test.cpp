// The fields of a capture line: snapshot tags, values and the time of a
// time line.
#include <gtest/gtest.h>

#include <cmath>

#include "capture_reader/fields.h"

using namespace pelk::capture_reading;

// clock_seconds answers -1 for a clock or date it does not take: an hour of 24, a minute of 60, a
// missing digit, a day of 32, an unknown month. Second 60 is taken and rolls over, so 23:59:60 on
// 29 February gives 1709251200, which is midnight of 1 March.
TEST(capture_fields, time_lines_count_seconds_as_if_utc)
{
    struct time_case {
        const char *clock, *date;
        int64_t seconds;
    } cases[] = {
        {"10:15:08", "05-MAR-2024", 1709633708},
        {"23:59:60", "29-FEB-2024", 1709251200},   // a leap day and a leap second
        {"00:00:00", "31-DEC-2024", 1735603200},
        {"24:00:00", "05-MAR-2024", -1},
        {"10:60:00", "05-MAR-2024", -1},
        {"10:15:8", "05-MAR-2024", -1},
        {"10:15:08", "5-MAR-2024", -1},
        {"10:15:08", "32-MAR-2024", -1},
        {"10:15:08", "05-Mar-2024", -1},            // months are written in capitals
        {"10:15:08", "05-XYZ-2024", -1},
    };
    for (const time_case &c : cases)
        EXPECT_EQ(clock_seconds(c.clock, c.date), c.seconds) << c.clock << " " << c.date;

    // The months in their order: the first days of 2024's months are as far
    // apart as the months are long.
    const char *months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // Eleven gaps between twelve months; 29 is February of a leap year.
    const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30};
    for (int m = 0; m < 11; m++) {
        int64_t from = clock_seconds("00:00:00", std::string("01-") + months[m] + "-2024");
        int64_t to = clock_seconds("00:00:00", std::string("01-") + months[m + 1] + "-2024");
        // January to February must be 31 * 86400 = 2678400 seconds. Two refused dates would both
        // be -1 and differ by 0, so they fail here too.
        EXPECT_EQ(to - from, days[m] * 86400) << months[m];
    }
}

TEST(capture_fields, tags_and_values_as_the_recorder_writes_them)
{
    struct tag_case {
        const char *text;
        bool ok;
        int64_t tag;
        bool seconds;
    } tags[] = {
        {"T0001", true, 1, false},
        {"T00001", true, 1, false},
        {"T10000", true, 10000, false},
        {"1709633708", true, 1709633708, true},
        {"T000000000000000001", true, 1, false},     // 18 digits: the most a tag has
        {"T0000000000000000001", false, 0, false},
        {"T", false, 0, false},
        {"T-1", false, 0, false},
        {"T+1", false, 0, false},
        {"t0001", false, 0, false},
        {"AAA", false, 0, false},
    };
    for (const tag_case &c : tags) {
        // Both results start afresh for each text, so a value left by the case before cannot pass.
        // No accepted tag is 0, so a parse_tag that sets nothing fails as well.
        int64_t tag = 0;
        bool seconds = false;
        ASSERT_EQ(parse_tag(c.text, tag, seconds), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(tag, c.tag) << c.text;
            EXPECT_EQ(seconds, c.seconds) << c.text;
        }
    }

    struct value_case {
        const char *text;
        bool ok;
        double value;   // NaN: missing
    } values[] = {
        {"1.5", true, 1.5}, {" 2 ", true, 2},  {"+4", true, 4},         {"-1", true, -1},
        {"1e3", true, 1000}, {"", true, NAN},   {"U", true, NAN},        {"x", false, 0},
        {"1.0.0", false, 0}, {"++1", false, 0}, {"1,2", false, 0},
    };
    for (const value_case &c : values) {
        double v = 0;
        ASSERT_EQ(parse_value(c.text, v), c.ok) << c.text;
        if (!c.ok)
            continue;
        // NaN is unequal to itself, so EXPECT_EQ could not pass for the empty text and "U", which
        // are accepted as missing values; "x" is refused instead.
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(v)) << c.text;
        } else {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}
