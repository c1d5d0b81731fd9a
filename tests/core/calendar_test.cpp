// The calendar of capture files' dates.
#include <gtest/gtest.h>

#include "core/calendar.h"

using namespace pelk;

TEST(calendar, month_names_and_days_of_civil_dates)
{
    for (unsigned m = 1; m <= 12; m++)
        EXPECT_EQ(month_number(month_names[m - 1]), m);
    EXPECT_EQ(month_number("Jan"), 0u);
    EXPECT_EQ(month_number("JANUARY"), 0u);
    EXPECT_EQ(month_number(""), 0u);

    static_assert(days_from_civil(1970, 1, 1) == 0);
    EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
    EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);   // after a leap day of a year divisible by 400
    EXPECT_EQ(days_from_civil(2024, 2, 29), 19782);
    EXPECT_EQ(days_from_civil(2100, 3, 1), 47541);   // 2100 has no leap day
}
