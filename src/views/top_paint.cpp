// The "Top Processes" panel.
#include <cstdio>
#include <cstring>

#include "screen/screen.h"
#include "views/top.h"

namespace pelk {

namespace {

// Writes the numeric part of a row, then the name as text (control bytes
// as ^X), so a name can never move the cursor or drive the terminal.
void row_out(WINDOW *pad, int row, const char *numbers, const char *name)
{
    print_at(pad, row, 1, "%s", numbers);
    put_text(pad, row, 1 + static_cast<int>(std::strlen(numbers)), name, top_pad_cols - 1);
}

// Mode 1: ids, priority and state.
int paint_basic(WINDOW *pad, const top_view &view, const procs_table &p)
{
    char line[400];
    const auto &rows = view.rows;
    print_at(pad, 1, 1, "  PID      PPID  Pgrp Nice Prior Status    proc-Flag Command");
    for (size_t j = 0; j < rows.size(); j++) {
        const procsinfo &r = p.rec[static_cast<size_t>(rows[j].index)];
        char group[24];
        if (r.pi_pgrp == r.pi_pid)
            std::snprintf(group, sizeof group, "none");
        else
            std::snprintf(group, sizeof group, "%d", static_cast<int>(r.pi_pgrp));
        char state[16];
        const char *status = rows[j].time != 0 ? "Running " : get_state(r.pi_state, state);
        std::snprintf(line, sizeof line, "%7d %7d %6s %4d %4d %9s 0x%08x %1s ", static_cast<int>(r.pi_pid),
                      static_cast<int>(r.pi_ppid), group, static_cast<int>(r.pi_nice), static_cast<int>(r.pi_pri),
                      status, r.pi_flags, r.pi_tty_nr != 0 ? "F" : " ");
        row_out(pad, static_cast<int>(j) + 2, line, r.pi_comm);
    }
    return static_cast<int>(rows.size()) + 3;
}

// The two heading rows of modes 3 to 5, wide or narrow.
void paint_headings(WINDOW *pad, const top_choice &c, bool io, int cols)
{
    if (c.show_args) {
        print_at(pad, 1, 0, "  PID    %%CPU ResSize    Command                                            ");
        print_at(pad, 2, 1, "         Used      KB                                                        ");
    } else if (io && cols >= 120) {
        print_at(pad, 1, 0,
                 "  PID       %%CPU    Size     Res    Res     Res     Res    Shared    Faults        I/O Command");
        print_at(pad, 2, 1, "            Used      KB     Set    Text    Data     Lib    KB     Min   Maj     KB/s");
    } else if (io) {
        print_at(pad, 1, 0, "  PID    %%CPU  Size   Res   Res   Res   Res Shared   Faults     I/O Command");
        print_at(pad, 2, 1, "         Used    KB   Set  Text  Data   Lib    KB  Min  Maj   KB/s");
    } else if (cols >= 120) {
        print_at(pad, 1, 0, "  PID       %%CPU    Size     Res    Res     Res     Res    Shared    Faults  Command");
        print_at(pad, 2, 1, "            Used      KB     Set    Text    Data     Lib    KB     Min   Maj");
    } else {
        print_at(pad, 1, 0, "  PID    %%CPU  Size   Res   Res   Res   Res Shared   Faults Command");
        print_at(pad, 2, 1, "         Used    KB   Set  Text  Data   Lib    KB  Min  Maj ");
    }
}

// Row j of modes 3 to 5.
void paint_row(WINDOW *pad, const top_view &view, const procs_table &p, size_t j, const top_choice &c, bool io,
               int cols)
{
    char line[400];
    const top_row &t = view.rows[j];
    const procsinfo &r = p.rec[static_cast<size_t>(t.index)];
    int row = static_cast<int>(j) + 3;
    using ull = unsigned long long;
    // The rate, or "-" when a reading could not see the process's I/O.
    char rate[24] = "-";
    if (t.io_known)
        std::snprintf(rate, sizeof rate, "%.1f", t.io);
    if (c.show_args) {
        std::snprintf(line, sizeof line, "%7d %5.1f %7llu ", static_cast<int>(r.pi_pid), t.cpu,
                      static_cast<ull>(t.res_kb));
        const char *args = j * top_args_room < view.args.size() ? view.args.data() + j * top_args_room : r.pi_comm;
        row_out(pad, row, line, args);
    } else {
        // The same columns, narrower below 120 columns of terminal.
        bool wide = cols >= 120;
        std::snprintf(line, sizeof line,
                      wide ? "%8d %7.1f %7llu %7llu %7llu %7llu %7llu %5llu %6d %6d "
                           : "%7d %5.1f %5llu %5llu %5llu %5llu %5llu %5llu %4d %4d ",
                      static_cast<int>(r.pi_pid), t.cpu, static_cast<ull>(t.size_kb), static_cast<ull>(t.res_kb),
                      static_cast<ull>(t.text_kb), static_cast<ull>(t.data_kb), static_cast<ull>(t.lib_kb),
                      static_cast<ull>(t.shared_kb), t.minflt, t.majflt);
        if (io)
            std::snprintf(line + std::strlen(line), sizeof line - std::strlen(line), wide ? "%8s " : "%6s ", rate);
        row_out(pad, row, line, r.pi_comm);
    }
}

} // namespace

int top_paint(WINDOW *pad, const top_view &view, const procs_table &p, int procs, const top_choice &c, int cols)
{
    werase(pad);
    panel_heading(pad, "Top Processes");
    print_at(pad, 0, 15, "Procs=%d mode=%d (1=Basic, 3=Perf 4=Size 5=I/O)", procs, static_cast<int>(c.mode));
    if (view.first_time) {
        print_at(pad, 1, 1, "please wait - information being collected");
        return 3;
    }
    if (c.mode == top_mode::basic)
        return paint_basic(pad, view, p);
    if (c.mode != top_mode::perf && c.mode != top_mode::size && c.mode != top_mode::io)
        return 3;
    // Mode 5 adds each process's I/O rate before its name.
    bool io = c.mode == top_mode::io && !c.show_args;
    paint_headings(pad, c, io, cols);
    for (size_t j = 0; j < view.rows.size(); j++)
        paint_row(pad, view, p, j, c, io, cols);
    // The entries examined less those the filter skipped (or that ended
    // before their sizes were read), under the heading.
    return static_cast<int>(view.rows.size()) + 3;
}

} // namespace pelk
