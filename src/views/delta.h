// The difference rules every view uses: a counter's change between two
// readings, the rate over the seconds between them, and unit conversion.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace pelk {

// current - previous, saturated at the ends of the 64-bit range, so counters
// near 2^63 (or garbage) never overflow.
inline int64_t delta(int64_t now, int64_t before)
{
    int64_t d = 0;
    if (__builtin_sub_overflow(now, before, &d))
        return now > before ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return d;
}

// The change of a counter that only grows: 0 when it went back (a reset, a
// device registered again, a process id reused).
inline uint64_t delta_or_zero(uint64_t now, uint64_t before)
{
    return now >= before ? now - before : 0;
}

// The change of a counter that may be missing from either reading (-1):
// 0 unless both readings hold it, and 0 when it went back.
inline int64_t delta_known(int64_t now, int64_t before)
{
    if (now < 0 || before < 0 || now < before)
        return 0;
    return now - before;
}

// count per second over seconds; 0 when no time passed (or none is known).
inline double per_second(double count, double seconds)
{
    if (!(seconds > 0))
        return 0.0;
    return count / seconds;
}

// Kilobytes as megabytes.
inline double mb(int64_t kb)
{
    return static_cast<double>(kb) * 0.0009765625;
}

// A figure fit for the screen and the capture file: non-finite values
// (a division by zero, a counter of garbage) become 0.
inline double finite_or_zero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

// A float converted to int only when it fits; otherwise 0.
inline int int_or_zero(double v)
{
    if (!std::isfinite(v) || v >= 2147483647.0 || v <= -2147483648.0)
        return 0;
    return static_cast<int>(v);
}

} // namespace pelk
