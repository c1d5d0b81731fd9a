// Long series reduced for display: buckets of snapshots that keep their
// mean and their maximum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "report/series.h"

using namespace pelk::report;

namespace {

constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(report_series, buckets_keep_mean_and_max)
{
    // Every snapshot its own bucket when there is room.
    EXPECT_EQ(bucket_starts(3, 10), (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(bucket_starts(10, 4), (std::vector<size_t>{0, 2, 5, 7}));
    EXPECT_TRUE(bucket_starts(0, 4).empty());

    reduced_series r = reduce({1, 3, nan_v, 8, nan_v, nan_v, 2, 2, 2, 10}, bucket_starts(10, 4));
    ASSERT_EQ(r.mean.size(), 4u);
    EXPECT_EQ(r.mean[0], 2);
    EXPECT_EQ(r.max[0], 3);
    EXPECT_EQ(r.mean[1], 8);   // absent values do not count
    EXPECT_EQ(r.max[1], 8);
    EXPECT_EQ(r.mean[2], 2);
    EXPECT_EQ(r.max[3], 10);

    // A one-snapshot spike in a week of 10-second snapshots survives the
    // reduction to a thousand points as its bucket's maximum.
    std::vector<double> week(60480, 5.0);
    week[31337] = 99.0;
    std::vector<size_t> starts = bucket_starts(week.size(), 1000);
    reduced_series w = reduce(week, starts);
    EXPECT_EQ(w.mean.size(), 1000u);
    EXPECT_EQ(*std::max_element(w.max.begin(), w.max.end()), 99.0);
    EXPECT_LT(*std::max_element(w.mean.begin(), w.mean.end()), 7.0);

    EXPECT_TRUE(std::isnan(reduce({nan_v, nan_v}, {0}).mean[0]));
}
