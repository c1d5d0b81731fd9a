// The calendar as capture files write it: dates "05-MAR-2024" with the
// month as three capitals, and the days of a civil date counted from 1970.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace pelk {

// January to December as a capture file's dates name them.
inline constexpr std::array<const char *, 12> month_names = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                             "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The month a name of month_names stands for, 1 to 12; 0 for any other text.
constexpr unsigned month_number(std::string_view name)
{
    for (size_t i = 0; i < month_names.size(); i++)
        if (name == month_names[i])
            return static_cast<unsigned>(i) + 1;
    return 0;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian; month 1 to 12).
constexpr int64_t days_from_civil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

} // namespace pelk
