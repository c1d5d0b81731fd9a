// The time typed after "/" and the snapshot nearest it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "replay/replay_time.h"

using namespace pelk;

namespace {

// Checks, from tables of cases, how a typed time is parsed and which snapshot it leads to. The
// text goes through parse_when into a replay_when, which nearest_snapshot takes with a list of
// snapshots and an index to look from, giving back an index or -1. The calendar helpers are
// checked against fixed numbers, because the other two tests build their expected days and
// snapshot times with them.
struct parse_case {
    const char *text;
    bool ok;
    bool dated;
    int64_t day;                 // days since 1970-01-01
    int seconds;
};

TEST(replay_time, parse_when_reads_the_three_forms_and_nothing_else)
{
    const int64_t xmas = days_from_civil(2026, 12, 24);
    const parse_case cases[] = {
        {"14:05", true, false, 0, 14 * 3600 + 5 * 60},
        {"14:05:30", true, false, 0, 14 * 3600 + 5 * 60 + 30},
        {"  00:00  ", true, false, 0, 0},
        {"23:59:59", true, false, 0, 86399},
        {"2026-12-24 14:05", true, true, xmas, 14 * 3600 + 5 * 60},
        {"2026-12-24   14:05:30", true, true, xmas, 14 * 3600 + 5 * 60 + 30},
        {"2024-02-29 00:01", true, true, days_from_civil(2024, 2, 29), 60},
        // Not a time, or not one that exists.
        {"", false, false, 0, 0},
        {"14", false, false, 0, 0},
        {"14:5", false, false, 0, 0},
        {"4:05", false, false, 0, 0},
        {"24:00", false, false, 0, 0},
        {"14:60", false, false, 0, 0},
        {"14:05:60", false, false, 0, 0},
        {"14:05:3", false, false, 0, 0},
        {"14:05 ", true, false, 0, 14 * 3600 + 5 * 60},
        {"14-05", false, false, 0, 0},
        {"+4:05", false, false, 0, 0},
        {"2026-12-24", false, false, 0, 0},
        {"2026-13-01 10:00", false, false, 0, 0},
        {"2023-02-29 10:00", false, false, 0, 0},
        {"2026-04-31 10:00", false, false, 0, 0},
        {"26-12-24 10:00", false, false, 0, 0},
        {"2026-12-24 10:00 extra", false, false, 0, 0},
        {"2026/12/24 10:00", false, false, 0, 0},
    };
    for (const parse_case &c : cases) {
        replay_when w;
        // No time of day is negative, so a -7 that survives shows that a failed parse wrote no
        // seconds.
        w.seconds = -7;
        // The fields of w mean something only after the expected result, so a mismatch ends the
        // test here.
        ASSERT_EQ(parse_when(c.text, w), c.ok) << '"' << c.text << '"';
        if (!c.ok) {
            EXPECT_EQ(w.seconds, -7) << "a failed parse leaves the time alone: " << c.text;
            continue;
        }
        EXPECT_EQ(w.dated, c.dated) << c.text;
        EXPECT_EQ(w.seconds, c.seconds) << c.text;
        if (c.dated) {
            EXPECT_EQ(w.day, c.day) << c.text;
        }
    }
}

TEST(replay_time, civil_days_and_the_date_text_of_time_lines)
{
    EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
    // 10957 days to 2000-01-01 (30 years of 365 and 7 leap days), then 31 and 29 more: the century
    // year 2000 has a 29 February.
    EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
    EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
    // 19787 days of 86400 seconds, plus 36907 for 10:15:07; no zone shifts the clock reading.
    EXPECT_EQ(local_seconds(2024, 3, 5, 10, 15, 7), 1709633707);
    EXPECT_EQ(date_text(2024, 3, 5), "05-MAR-2024");
    EXPECT_EQ(date_text(2026, 12, 24), "24-DEC-2026");
}

// The snapshot at index i has tag i + 1 and lies i steps after start, so expected indexes follow
// by division.
std::vector<replay_snapshot> every(int64_t start, int64_t step, int count)
{
    std::vector<replay_snapshot> out;
    for (int i = 0; i < count; i++) {
        replay_snapshot s;
        s.tag = i + 1;
        s.local = start + i * step;
        out.push_back(s);
    }
    return out;
}

struct nearest_case {
    const char *name;
    std::vector<replay_snapshot> snaps;
    size_t now;
    const char *typed;
    // An index into snaps, signed so that -1 can mean no snapshot fits.
    long want;
};

TEST(replay_time, nearest_snapshot_of_a_typed_time)
{
    const int64_t day = local_seconds(2026, 12, 24, 0, 0, 0);
    // Every 5 minutes from 22:00 on the 24th to 02:00 on the 25th: the
    // night spans midnight.
    std::vector<replay_snapshot> night = every(day + 22 * 3600, 300, 49);
    // A week of hourly snapshots from midnight on the 24th.
    std::vector<replay_snapshot> week = every(day, 3600, 24 * 7);
    // Some snapshots without a time line.
    std::vector<replay_snapshot> holes = every(day + 10 * 3600, 600, 6);
    // With 10:20 and 10:30 gone, a typed 10:20 goes to 10:10 (index 1), 10 minutes off, rather
    // than to 10:40, 20 minutes off.
    holes[2].local = holes[3].local = -1;
    std::vector<replay_snapshot> none = every(day, 600, 3);
    for (replay_snapshot &s : none)
        s.local = -1;

    // In night, 23:02:31 is 151 seconds past index 12 and 149 short of index 13, so 13 wins. An
    // undated time takes the day that puts it closest to the snapshot shown: from 23:00 on the
    // 26th, 06:10 is 16 h 50 min back but 7 h 10 min ahead, hence the 27th.
    const nearest_case cases[] = {
        {"exact", night, 0, "23:00", 12},
        {"between two: the nearer", night, 0, "23:02:31", 13},
        {"half way: the earlier", night, 0, "23:02:30", 12},
        {"after midnight, seen from before it", night, 12, "01:00", 36},
        {"before midnight, seen from after it", night, 40, "22:30", 6},
        {"past the end: the last", night, 0, "03:30", 48},
        {"before the start: the first", night, 30, "21:00", 0},
        {"dated, another day of the week", week, 10, "2026-12-27 14:05", 3 * 24 + 14},
        {"undated: the day shown", week, 3 * 24 + 9, "14:05", 3 * 24 + 14},
        {"undated late at night: the next morning is nearer", week, 2 * 24 + 23, "06:10", 3 * 24 + 6},
        {"dated before the file: the first", week, 50, "2026-01-01 12:00", 0},
        {"snapshots without a time are passed over", holes, 0, "10:20", 1},
        {"from a snapshot without a time", holes, 2, "10:50", 5},
        {"no snapshot has a time", none, 0, "10:00", -1},
        {"no snapshot at all", {}, 0, "10:00", -1},
    };
    for (const nearest_case &c : cases) {
        replay_when w;
        ASSERT_TRUE(parse_when(c.typed, w)) << c.name;
        EXPECT_EQ(nearest_snapshot(c.snaps, c.now, w), c.want) << c.name;
    }
}

} // namespace
