// Recorded figures in the base units of a metrics store: shares as ratios
// from 0 to 1, KB and MB as bytes. A recorded figure is a short decimal
// ("6.2"); what is worked out from it is rounded to the digits its inputs
// carry, so that 6.2 percent is written 0.062 and 2.1 + 4.1 is 6.2, never
// 0.062000000000000006 or 6.199999999999999.
#pragma once

namespace pelk {

enum class figure_unit {
    as_is,
    percent,     // to a ratio: / 100
    kilobytes,   // to bytes: * 1024
    megabytes,   // to bytes: * 1048576
};

// v, recorded in unit, in its base unit. A missing value stays missing.
double in_base_unit(double v, figure_unit unit);

// a + b, rounded to the decimals of the two.
double decimal_sum(double a, double b);

// The digits after the decimal point of the shortest text that reads back
// as v ("6.2": 1, "12": 0).
int decimals(double v);

} // namespace pelk
