#include "views/disk.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "screen/bars.h"
#include "screen/screen.h"
#include "views/verbose.h"

namespace pelk {

namespace {

// The name a panel row shows: at most its last 8 characters.
const char *shown_name(const char *name)
{
    size_t n = std::strlen(name);
    return n > 8 ? name + (n - 8) : name;
}

// The columns a system name takes on the screen (a control byte shows as ^X).
int display_width(const char *name)
{
    int w = 0;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(name); *c; c++)
        w += (*c >= 0x20 && *c < 0x7f) ? 1 : static_cast<int>(std::strlen(unctrl(*c)));
    return w;
}

// Writes a system name at (row, col) as "%-8s" (or "%8s" when right) would,
// its control bytes shown as ^X. The format around it left blanks for it.
void put_name(WINDOW *pad, int row, int col, const char *name, int width, bool right)
{
    int w = display_width(name);
    int at = (right && w < width) ? col + width - w : col;
    put_text(pad, row, at, name, std::max(col + width, at + w) - 1);
}

} // namespace

char disk_map_char(double busy)
{
    if (busy > 80)
        return '#';
    if (busy > 60)
        return 'X';
    if (busy > 40)
        return 'O';
    if (busy > 30)
        return 'o';
    if (busy > 20)
        return '+';
    if (busy > 10)
        return '-';
    if (busy > 5)
        return '.';
    return '_';
}

int disk_map_rows(int mapmax)
{
    return mapmax / 64 + 4;
}

int disk_panel_rows(const disk_fig &fig, int show_idle)
{
    int rows = 0;
    for (int i = 0; i < fig.disks; i++)
        if (show_idle || fig.rows[static_cast<size_t>(i)].busy >= 1.0)
            rows++;
    return rows + 2;
}

int disk_pad_rows(const disk_fig &fig)
{
    // Heading, column heading, a row per disk and the two rows under the
    // panel that its placement shows.
    return fig.disks + 4;
}

int disk_map_pad_rows(int mapmax)
{
    return std::max(24, disk_map_rows(mapmax) + 2);
}

void disk_map_paint(WINDOW *pad, const disk_fig &fig)
{
    // A blank grid each time: a disk that has gone leaves no stale cell.
    werase(pad);
    panel_heading(pad, "Disk %Busy Map");
    print_at(pad, 0, 20, "Key: #=80%% X=60%% O=40%% o=30%% +=20%% -=10%% .=5%% _=0%%");
    print_at(pad, 1, 0, "             hdisk(s)  1         2         3         4         5         6   ");
    print_at(pad, 2, 0, "             0123456789012345678901234567890123456789012345678901234567890123");
    print_at(pad, 3, 0, "hdisk0 to 63 ");
    for (int i = 0; i < fig.disks; i++) {
        const disk_row &r = fig.rows[static_cast<size_t>(i)];
        mvwaddch(pad, 3 + r.cell / 64, 13 + r.cell % 64, static_cast<chtype>(disk_map_char(r.busy)));
    }
}

namespace {

void bar_line(WINDOW *pad, int row, const disk_row &r, int colour)
{
    print_at(pad, row, 0, "%-8s %3.0f%% %6.1f %6.1f", "", r.busy, r.read, r.write);
    put_name(pad, row, 0, shown_name(r.name), 8, false);
    print_at(pad, row, 27, "|                                                  ");
    wmove(pad, row, 28);
    double busy = r.busy;   // 0 to 100
    double rate = r.read + r.write;
    if (busy <= 0 || rate <= 0.1) {
        bar_run(pad, 50, ' ', 0, colour);
        if (r.dk_time == 0)
            print_at(pad, row, 27, "| disk busy not available");
    } else {
        double readers = r.read * busy / rate;
        double writers = r.write * busy / rate;
        if (readers + writers > 100)
            readers = writers = 0;
        int w = 0, rd = 0;
        for (int j = 0; j < writers * 0.5; j++)
            w++;
        for (int j = 0; j < readers * 0.5; j++)
            rd++;
        bar_run(pad, w, 'W', 4, colour);
        bar_run(pad, rd, 'R', 6, colour);
        bar_run(pad, 50 - static_cast<int>(busy), ' ', 0, colour);
    }
    mvwaddch(pad, row, 28 + static_cast<int>(r.busy_peak * 0.5), '>');
    mvwaddch(pad, row, 77, '|');
}

} // namespace

void disk_paint(WINDOW *pad, const disk_fig &fig, int disk_mode, disk_show show_disk, int show_idle, int colour)
{
    werase(pad);
    panel_heading(pad, "Disk I/O");
    print_at(pad, 0, 15, "%s", disk_source_name(disk_mode));
    print_at(pad, 0, 40, "all data is Kbytes per second");
    if (show_disk == disk_show::stats)
        print_at(pad, 1, 0, "DiskName Busy    Read    Write       Xfers   Size  Peak%%  Peak-RW    InFlight ");
    else
        print_at(pad, 1, 0, "DiskName Busy  Read WriteKB|0          |25         |50          |75       100|");
    int row = 2;
    for (int i = 0; i < fig.disks; i++) {
        const disk_row &r = fig.rows[static_cast<size_t>(i)];
        if (!show_idle && r.busy < 1.0)
            continue;
        if (show_disk == disk_show::stats) {
            int inflight = r.inflight > 999999 ? 999999 : static_cast<int>(r.inflight);
            print_at(pad, row, 0, "%-8s %3.0f%% %8.1f %8.1fKB/s %6.1f %5.1fKB  %3.0f%% %9.1fKB/s %3d", "", r.busy,
                     r.read, r.write, r.xfers_per_sec, r.bsize, r.busy_peak, r.rate_peak, inflight);
            put_name(pad, row, 0, shown_name(r.name), 8, false);
        } else {
            bar_line(pad, row, r, colour);
        }
        row++;
    }
}

void disk_verbose_paint(WINDOW *padverb, const disk_fig &fig, int colour)
{
    verbose_status(padverb, 3, check_of(fig.top_busy, 40, 60), colour);
    // The name goes in with put_text; the format gets blanks of its width.
    int len = display_width(fig.top_name);
    std::string blanks(static_cast<size_t>(len), ' ');
    print_at(padverb, 3, 8, "-> Top Disk %8s %%busy %5.1f%%\t>40%%\t>60%%          ", blanks.c_str(), fig.top_busy);
    put_name(padverb, 3, 20, fig.top_name, std::max(8, len), true);
}

} // namespace pelk
