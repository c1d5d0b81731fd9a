// Recorded figures in base units: the shortest text of each reads as the
// decimal the recorder wrote, shifted, never as a neighbour of it
// (33.3 percent is 0.333, not 0.33299999999999996).
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>

#include "capture_reader/capture_reader.h"
#include "export/units.h"

namespace pelk {
namespace {

// Gives the shortest digits that parse back to exactly this double, because to_chars is called
// without a precision. Comparing texts is therefore as strict as comparing the doubles, and a
// value one step off shows up as a long tail of digits.
std::string text_of(double v)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

TEST(export_units, base_units_read_back_as_the_recorded_decimals)
{
    struct unit_case {
        double recorded;
        figure_unit unit;
        const char *text;
    };
    const figure_unit pct = figure_unit::percent, kb = figure_unit::kilobytes, mb = figure_unit::megabytes;
    // Kilobytes and megabytes scale by 1024, so 1.5 gives 1536 and 7954.1 * 1048576 gives
    // 8340478361.6.
    for (const unit_case &c : std::vector<unit_case>{
             {33.3, pct, "0.333"},       {0.7, pct, "0.007"},          {6.2, pct, "0.062"},
             {100.0, pct, "1"},          {0.0, pct, "0"},              {12.345, pct, "0.12345"},
             {1e-7, pct, "1e-09"},       {1.5, kb, "1536"},            {7954.1, mb, "8340478361.6"},
             {12.0, figure_unit::as_is, "12"},
         }) {
        EXPECT_EQ(text_of(in_base_unit(c.recorded, c.unit)), c.text) << c.recorded;
    }
    // A missing figure must stay NaN through the conversion; isnan is needed because NaN equals
    // nothing, itself included.
    EXPECT_TRUE(std::isnan(in_base_unit(capture_missing, pct)));

    struct sum_case {
        double a, b;
        const char *text;
    };
    // Plain addition would fail here: 0.1 + 0.2 in doubles prints as 0.30000000000000004.
    for (const sum_case &c : std::vector<sum_case>{{2.1, 4.1, "6.2"}, {0.1, 0.2, "0.3"}, {10, 0.25, "10.25"},
                                                   {99.9, 0.1, "100"}})
        EXPECT_EQ(text_of(decimal_sum(c.a, c.b)), c.text) << c.a << " + " << c.b;
    EXPECT_EQ(decimals(6.2), 1);
    // The shortest text of 1e-7 has an exponent and no decimal point, yet seven places must be
    // counted.
    EXPECT_EQ(decimals(1e-7), 7);
    EXPECT_EQ(decimals(12), 0);
}

} // namespace
} // namespace pelk
