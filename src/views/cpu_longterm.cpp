/*
 * Keeps a ring of past CPU shares and draws it as a 72-column graph. With a screen, longterm_area
 * works out the interval's shares, saves them in the ring and only then draws, so the newest
 * column is in the picture; without one the ring is left untouched. The position written next also
 * serves as the cursor column and, until the ring wraps, as the count of filled slots to average.
 */
#include "views/cpu.h"

#include "screen/bars.h"
#include "screen/screen.h"
#include "views/delta.h"

namespace pelk {

void plot_save(cpu_view &view, double user, double kernel, double iowait, double idle)
{
    view.cpu_snap[view.next_cpu_snap] = cpu_snap_slot{user, kernel, iowait, idle};
    view.next_cpu_snap++;
    if (view.next_cpu_snap >= cpu_snap_slots) {
        view.next_cpu_snap = 0;
        view.cpu_snap_all = 1;
    }
}

int snap_average(const cpu_view &view)
{
    int count = view.cpu_snap_all ? cpu_snap_slots : view.next_cpu_snap;
    if (count == 0)
        return 0;
    int total = 0;
    // The running total is cut to a whole number at each slot: two slots of 10.6 per cent busy
    // give 10, then 20, and an average of 10.
    for (int s = 0; s < count; s++)
        total = int_or_zero(total + view.cpu_snap[s].user + view.cpu_snap[s].kernel);
    return total / count;
}

void snap_clear(cpu_view &view)
{
    for (cpu_snap_slot &slot : view.cpu_snap)
        slot = cpu_snap_slot{};
    view.next_cpu_snap = 0;
    view.cpu_snap_all = 0;
}

void plot_snap(WINDOW *pad, const cpu_view &view, int colour)
{
    static constexpr const char *frame = "+-------------------------------------------------------------------------+";
    print_at(pad, 0, 0, " CPU %s", frame);
    print_at(pad, 1, 0, "100%%-|");
    for (int r = 2; r <= 20; r++)
        print_at(pad, r, 1, "%2d%%-|", (21 - r) * 5);
    print_at(pad, 21, 4, " %s", frame);
    for (int s = 0; s < cpu_snap_slots; s++) {
        const cpu_snap_slot &slot = view.cpu_snap[s];
        double u = slot.user * 20 / 100;
        double us = (slot.user + slot.kernel) * 20 / 100;
        double usw = (slot.user + slot.kernel + slot.iowait) * 20 / 100;
        for (int j = 0; j < 20; j++) {
            wmove(pad, 20 - j, 6 + s);
            // A cell stands for 5 per cent and is filled when its middle lies below the share: 12
            // per cent user gives u = 2.4, so cells 0 and 1 are drawn and cell 2 is not.
            if (j + 0.5 < u)
                bar_run(pad, 1, 'U', 2, colour);
            else if (j + 0.5 < us)
                bar_run(pad, 1, 's', 3, colour);
            else if (j + 0.5 < usw)
                bar_run(pad, 1, 'w', 5, colour);
            else
                waddch(pad, ' ');
        }
    }
    // Once the ring has wrapped, the cursor covers the oldest column, the one overwritten next.
    int cursor = view.next_cpu_snap + 6;
    for (int r = 20; r >= 1; r--)
        mvwaddch(pad, r, cursor, '|');
    // An average of 50 lands on row 11, labelled 50%.
    mvwaddch(pad, 21 - snap_average(view) / 5, cursor, '+');
    if (view.dotline) {
        for (int col = 6; col <= 77; col++)
            mvwaddch(pad, 21 - 2 * view.dotline, col, '+');
    }
}

area_status longterm_area(const interval &iv, cpu_view &view, area_out out)
{
    if (!out.scr)
        return area_status::ok;
    cpu_pct t = cpu_percent(iv.p.cpu_total, iv.q.cpu_total);
    plot_save(view, t.user, t.sys, t.wait, t.idle);
    WINDOW *pad = pad_sized(view.padlong, 24);   // the 22 rows it claims and the two under them
    plot_snap(pad, view, iv.set.colour);
    view.dotline = 0;   // the level line shows for one interval
    panel_place(*out.scr, pad, 22);
    return area_status::ok;
}

} // namespace pelk
