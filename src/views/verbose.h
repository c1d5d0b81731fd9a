// The verbose panel's traffic-light checks: a status word, then the checked
// resource, its value and the two thresholds. This unit holds the status
// words (shared by every check row) and the CPU check of row 2.
#pragma once

#include <curses.h>

#include "sources/proc_cpu.h"
#include "views/area.h"

namespace pelk {

enum class check_level { ok, warning, danger };

// danger above danger, warning above warn, else ok (a value equal to a
// threshold is still below it).
check_level check_of(double value, double warn, double danger);

// Columns 0 to 6 of row: " DANGER" in red, "Warning" in yellow or
// "     OK" in green (pairs 1, 3 and 2); without colour when colour is 0.
void verbose_status(WINDOW *pad, int row, check_level level, int colour);

// Busy share of the machine between two readings, in per cent:
// (user + sys) / (user + sys + wait + idle); 0 when no tick passed. A counter
// that went back counts 0.
double verbose_cpu_busy(const cpu_stat &now, const cpu_stat &before);

// Row 2 of the verbose pad.
void verbose_cpu_paint(WINDOW *pad, double busy, int colour);

// The step of the CPU check (screen only): the machine's busy share between
// the two readings of /proc/stat, into the verbose pad padverb.
area_status verbose_cpu_area(const interval &iv, WINDOW *padverb, area_out out);

} // namespace pelk
