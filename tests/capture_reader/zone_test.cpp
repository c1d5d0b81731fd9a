// Local clock times of a capture file as epoch seconds in a named zone.
#include <gtest/gtest.h>

#include <cstdlib>

#include "capture_reader/capture_reader.h"
#include "capture_reader/zone.h"
#include "support/support.h"

namespace pelk::test {
namespace {

// A file of time lines alone, one at each local clock time given.
std::string timed_file(const std::vector<std::pair<std::string, std::string>> &clock_dates)
{
    std::string t;
    for (size_t i = 0; i < clock_dates.size(); ++i)
        t += "ZZZZ,T" + std::to_string(1000 + i) + "," + clock_dates[i].first + "," + clock_dates[i].second + "\n";
    return t;
}

TEST(capture_zone, local_clock_times_become_epoch_seconds_in_the_named_zone)
{
    struct zone_case {
        std::string zone;
        std::vector<std::pair<std::string, std::string>> clocks;
        std::vector<int64_t> want;
    };
    const int64_t mar1 = 1709294400;   // 2024-03-01T12:00:00Z
    const int64_t jul1 = 1719835200;   // 2024-07-01T12:00:00Z
    const int64_t oct27 = 1729987200;  // 2024-10-27T00:00:00Z
    const std::vector<zone_case> cases = {
        {"UTC", {{"12:00:00", "01-MAR-2024"}}, {mar1}},
        {"+05:30", {{"12:00:00", "01-MAR-2024"}}, {mar1 - 19800}},
        {"-03:00", {{"12:00:00", "01-MAR-2024"}}, {mar1 + 10800}},
        {"Europe/Berlin", {{"12:00:00", "01-MAR-2024"}, {"12:00:00", "01-JUL-2024"}}, {mar1 - 3600, jul1 - 7200}},
        // The night summer time ends: 02:00-02:59 comes twice; the second
        // 02:30 is an hour after the first, not the same instant.
        {"Europe/Berlin",
         {{"02:00:00", "27-OCT-2024"}, {"02:30:00", "27-OCT-2024"}, {"02:30:00", "27-OCT-2024"},
          {"03:00:00", "27-OCT-2024"}},
         {oct27, oct27 + 1800, oct27 + 5400, oct27 + 7200}},
        {"America/New_York", {{"07:00:00", "01-MAR-2024"}}, {mar1}},
    };
    scoped_env tz(std::vector<std::pair<std::string, std::string>>{{"TZ", "Asia/Tokyo"}});
    for (const zone_case &c : cases) {
        SCOPED_TRACE(c.zone + " " + c.clocks[0].first);
        capture_zone z;
        std::string error;
        ASSERT_TRUE(parse_zone(c.zone, z, error)) << error;
        EXPECT_EQ(snapshot_epochs(read_capture(timed_file(c.clocks)), z), c.want);
        EXPECT_STREQ(getenv("TZ"), "Asia/Tokyo");   // the environment is put back
    }
    // No zone named: the local one (TZ here).
    capture_zone local;
    std::string error;
    ASSERT_TRUE(parse_zone("", local, error));
    EXPECT_EQ(snapshot_epochs(read_capture(timed_file({{"21:00:00", "01-MAR-2024"}})), local),
              std::vector<int64_t>{mar1});

    for (const char *bad : {"Mars/Olympus", "../../etc/passwd", "+25:00", "+5", "Europe/Berlin;x"}) {
        capture_zone z;
        std::string why;
        EXPECT_FALSE(parse_zone(bad, z, why)) << bad;
        EXPECT_FALSE(why.empty());
    }
}

} // namespace
} // namespace pelk::test
