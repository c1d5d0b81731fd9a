/*
 * Turns two readings of the CPU tick counters into a busy percentage, grades it against 80 and 90
 * and paints it on row 2 of the verbose pad. The area step takes the readings from the interval,
 * reduces them to one number and hands that to the painter, which prints the row before the status
 * word goes over its left edge. Nothing is kept between calls.
 */
#include "views/verbose.h"

#include <algorithm>

#include "screen/screen.h"
#include "views/delta.h"

namespace pelk {

check_level check_of(double value, double warn, double danger)
{
    // Danger is tested first because a value above it normally exceeds warn as well. With 80 and
    // 90, a busy value of exactly 90.0 fails here and becomes a warning.
    if (value > danger)
        return check_level::danger;
    if (value > warn)
        return check_level::warning;
    return check_level::ok;
}

void verbose_status(WINDOW *pad, int row, check_level level, int colour)
{
    // Traffic-light colours: the pairs are the standard colours by number.
    const char *word = "     OK";
    int pair = 2;   // green
    if (level == check_level::danger) {
        word = " DANGER";
        pair = 1;   // red
    } else if (level == check_level::warning) {
        word = "Warning";
        pair = 3;   // yellow
    }
    if (colour)
        wattrset(pad, COLOR_PAIR(pair));
    mvwaddstr(pad, row, 0, word);
    if (colour)
        wattrset(pad, A_NORMAL);
}

double verbose_cpu_busy(const cpu_stat &now, const cpu_stat &before)
{
    // A negative count is raised to 0 before the cast, since -1 as an unsigned number would be
    // enormous.
    uint64_t user = delta_or_zero(static_cast<uint64_t>(std::max<int64_t>(now.user, 0)),
                                  static_cast<uint64_t>(std::max<int64_t>(before.user, 0)));
    uint64_t sys = delta_or_zero(static_cast<uint64_t>(std::max<int64_t>(now.sys, 0)),
                                 static_cast<uint64_t>(std::max<int64_t>(before.sys, 0)));
    uint64_t wait = delta_or_zero(static_cast<uint64_t>(std::max<int64_t>(now.wait, 0)),
                                  static_cast<uint64_t>(std::max<int64_t>(before.wait, 0)));
    uint64_t idle = delta_or_zero(static_cast<uint64_t>(std::max<int64_t>(now.idle, 0)),
                                  static_cast<uint64_t>(std::max<int64_t>(before.idle, 0)));
    double busy = static_cast<double>(user) + static_cast<double>(sys);
    double total = busy + static_cast<double>(wait) + static_cast<double>(idle);
    if (!(total > 0))
        return 0.0;
    // 100 * busy first: whole tick counts then give exact tenths (90.0 is 90.0).
    return finite_or_zero(100.0 * busy / total);
}

void verbose_cpu_paint(WINDOW *pad, double busy, int colour)
{
    // The leading blanks leave columns 0 to 6 free, so the status word must be written after this
    // text.
    print_at(pad, 2, 0, "        -> CPU               %%busy %5.1f%%\t>80%%\t>90%%          ", busy);
    verbose_status(pad, 2, check_of(busy, 80, 90), colour);
}

area_status verbose_cpu_area(const interval &iv, WINDOW *padverb, area_out out)
{
    if (!out.scr || !padverb)
        return area_status::ok;
    verbose_cpu_paint(padverb, verbose_cpu_busy(iv.p.cpu_total, iv.q.cpu_total), iv.set.colour);
    return area_status::ok;
}

} // namespace pelk
