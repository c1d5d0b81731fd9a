#include "export/units.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace pelk {

namespace {

// Integers up to this are exact in a double.
constexpr double exact_integers = 9007199254740992.0;   // 2^53

double power_of_ten(int k)
{
    double p = 1;
    for (int i = 0; i < k; ++i)
        p *= 10;
    return p;   // exact up to 10^22
}

// v / 10^shift, given that v has at most k decimals: the integer of v's
// digits divided once by a power of ten, which gives the double nearest to
// the decimal result.
double shifted(double v, int k, int shift)
{
    if (k < 0 || k + shift > 22)
        return v / power_of_ten(shift);
    double digits = std::round(v * power_of_ten(k));
    if (std::fabs(digits) >= exact_integers)
        return v / power_of_ten(shift);
    return digits / power_of_ten(k + shift);
}

} // namespace

int decimals(double v)
{
    if (!std::isfinite(v))
        return 0;
    char text[64];
    auto r = std::to_chars(text, text + sizeof text, v);
    std::string_view s(text, size_t(r.ptr - text));
    int exponent = 0;
    size_t e = s.find('e');
    if (e != std::string_view::npos) {
        exponent = std::atoi(std::string(s.substr(e + 1)).c_str());
        s = s.substr(0, e);
    }
    size_t point = s.find('.');
    int after = point == std::string_view::npos ? 0 : int(s.size() - point - 1);
    int k = after - exponent;
    return k < 0 ? 0 : k;
}

double in_base_unit(double v, figure_unit unit)
{
    if (std::isnan(v))
        return v;
    switch (unit) {
    case figure_unit::percent:
        return shifted(v, decimals(v), 2);
    case figure_unit::kilobytes:
        return v * 1024;      // a power of two: exact
    case figure_unit::megabytes:
        return v * 1048576;
    case figure_unit::as_is:
        break;
    }
    return v;
}

double decimal_sum(double a, double b)
{
    int k = std::max(decimals(a), decimals(b));
    if (k > 15)
        return a + b;
    double p = power_of_ten(k);
    double digits = std::round(a * p) + std::round(b * p);
    if (std::fabs(digits) >= exact_integers)
        return a + b;
    return digits / p;
}

} // namespace pelk
