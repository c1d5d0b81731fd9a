#include "screen/screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace pelk {

namespace {

constexpr int pad_cols = 150;

WINDOW *make_pad(int rows, int cols)
{
    return newpad(rows, cols);
}

} // namespace

placement place(int x, int rows, int lines, int cols, int pad_rows, int pad_cols_)
{
    placement pl;
    pl.top = x;
    pl.left = 1;
    pl.bottom = (x + rows + 2 > lines) ? lines - 2 : x + rows + 1;
    pl.right = cols - 2;
    // The rectangle never shows more than the pad holds.
    pl.bottom = std::min(pl.bottom, x + pad_rows - 1);
    pl.right = std::min(pl.right, pl.left + pad_cols_ - 1);
    pl.visible = pl.top >= 0 && pl.top <= pl.bottom && pl.left <= pl.right && pl.bottom < lines && pl.right < cols;
    pl.next_x = x + rows;
    pl.warn = pl.next_x + 4 > lines;
    return pl;
}

void colour_setup(settings &set)
{
    if (set.colour)
        set.colour = has_colors() ? 1 : 0;
    if (!set.colour)
        return;
    start_color();
    init_pair(0, COLOR_WHITE, COLOR_BLACK);
    for (short n = 1; n <= 7; n++)
        init_pair(n, n, COLOR_BLACK);
}

bool screen_start(screen &scr, settings &set, int cpus)
{
    const char *term = std::getenv("TERM");
    if (!term || !*term) {
        std::fprintf(stderr, "pelk: TERM is not set; the screen needs a terminal type\n");
        return false;
    }
    scr.term = newterm(term, stdout, stdin);
    if (!scr.term) {
        std::fprintf(stderr, "pelk: unknown terminal type \"%s\"\n", term);
        return false;
    }
    set_term(scr.term);
    cbreak();
    move(0, 0);
    refresh();
    colour_setup(set);
    clear();
    int cpu_rows = std::max(256, cpus + 8);
    scr.padhelp = make_pad(24, pad_cols);
    scr.padverb = make_pad(8, pad_cols);
    scr.padcpu = make_pad(20, pad_cols);
    scr.padlong = make_pad(std::max(24, 0), pad_cols);
    scr.padsmp = make_pad(cpu_rows, pad_cols);
    scr.padmem = make_pad(20, pad_cols);
    scr.padlarge = make_pad(20, pad_cols);
    scr.padpage = make_pad(20, pad_cols);
    scr.padker = make_pad(5, pad_cols);
    scr.pelk_env = std::getenv("PELK") != nullptr;
    return true;
}

void screen_end(screen &scr)
{
    if (!scr.term)
        return;
    nocbreak();
    endwin();
}

void screen_resize(screen &scr, settings &set)
{
    if (!scr.term)
        return;
    endwin();
    refresh();
    cbreak();
    colour_setup(set);
    clear();
}

void panel_heading(WINDOW *pad, const char *title)
{
    if (wmove(pad, 0, 0) != ERR)
        whline(pad, ACS_HLINE, COLS - 2);
    wmove(pad, 0, 0);
    wattron(pad, A_STANDOUT);
    wprintw(pad, " %s ", title);
    wattroff(pad, A_STANDOUT);
}

void panel_place(screen &scr, WINDOW *pad, int rows)
{
    int pad_rows = 0, pad_cols_ = 0;
    getmaxyx(pad, pad_rows, pad_cols_);
    placement pl = place(scr.x, rows, LINES, COLS, pad_rows, pad_cols_);
    if (pl.visible)
        pnoutrefresh(pad, 0, 0, pl.top, pl.left, pl.bottom, pl.right);
    scr.x = pl.next_x;
    if (pl.warn)
        mvwaddstr(stdscr, LINES - 1, 10, "Warning: Some Statistics may not shown");
}

void title_step(screen &scr, const store &st, const std::tm &now, const char *hostname)
{
    if (scr.clear_pending) {
        clear();
        scr.clear_pending = 0;
    }
    box(stdscr, 0, 0);
    mvaddstr(0, 1, "pelk");
    mvprintw(0, 6, "%s", version);
    if (st.flash_on)
        mvaddstr(0, 15, "[H for help]");
    mvprintw(0, 30, "Hostname=%s", hostname);
    mvprintw(0, 52, "Refresh=%2.0fsecs ", st.elapsed);
    mvprintw(0, 70, "%02d:%02d.%02d", now.tm_hour, now.tm_min, now.tm_sec);
    wnoutrefresh(stdscr);
    scr.x = 1;
}

void welcome_step(screen &scr, const settings &set)
{
    // The program's name in large letters between two rules.
    static constexpr const char *banner[8] = {
        "------------------------------",
        "                              ",
        "  #####  ###### #      #   #  ",
        "  #    # #      #      #  #   ",
        "  #####  ####   #      ####   ",
        "  #      ###### ###### #   #  ",
        "                              ",
        "------------------------------",
    };
    if (set.colour)
        attrset(COLOR_PAIR(2));
    for (int r = 0; r < 8; r++)
        mvaddstr(2 + r, 3, banner[r]);
    attrset(A_NORMAL);
    mvaddstr(2, 40, "For help type H or ...");
    mvaddstr(3, 40, " pelk -?  - hint");
    mvaddstr(4, 40, " pelk -h  - full");
    mvaddstr(6, 40, "To start the same way every time");
    mvaddstr(7, 40, " set the PELK ksh variable");
    mvaddstr(11, 3, "Use these keys to toggle statistics on/off:");
    mvaddstr(12, 3, "   c = CPU        l = CPU Long-term   - = Faster screen updates");
    mvaddstr(13, 3, "   m = Memory     j = Filesystems     + = Slower screen updates");
    mvaddstr(14, 3, "   d = Disks      n = Network         V = Virtual Memory");
    mvaddstr(15, 3, "   r = Resource   N = NFS             v = Verbose hints");
    mvaddstr(16, 3, "   k = kernel     t = Top-processes   . = only busy disks/procs");
    mvaddstr(17, 3, "   h = more options                   q = Quit");
    scr.x = 18;
}

void help_step(screen &scr)
{
    WINDOW *pad = scr.padhelp;
    panel_heading(pad, "HELP");
    static constexpr const char *rows[] = {
        "key  --- statistics which toggle on/off ---",
        "h = This help information",
        "r = Resources: machine type, processors, cache, OS and kernel, host name",
        "t = Top Process Stats 1=basic 3=CPU",
        "    u = shows command arguments (hit twice to refresh)",
        "c = CPU by processor             l = longer term CPU averages",
        "m = Memory and Swap  stats       j = JFS Usage Stats",
        "n = Network stats                N = NFS",
        "d = Disk I/O Graphs D=Stats      o = Disks %Busy Map",
        "k = Kernel stats & loadavg       V = Virtual Memory",
        "g = User Defined Disk Groups [start pelk with -g <filename>]",
        "v = Verbose Simple Checks - OK/Warnings/Danger",
        "b = black & white mode",
        "--- controls ---",
        "+ and - = double or half the screen refresh time",
        "q = quit                     space = refresh screen now",
        ". = Minimum Mode =display only busy disks and processes",
        "0 = reset peak counts to zero (peak = \">\")",
        "pelk - a performance monitor for Linux",
    };
    int row = 1;
    for (const char *text : rows)
        mvwaddstr(pad, row++, 5, text);
    panel_place(scr, pad, 20);
}

void end_of_interval(screen &scr, const settings &set)
{
    if (set.show_verbose) {
        int saved = scr.x;
        scr.x = 1;
        panel_place(scr, scr.padverb, 4);
        scr.x = saved;
    }
    if (scr.x < LINES - 2)
        mvwhline(stdscr, scr.x, 1, ACS_HLINE, COLS - 2);
    move(0, 0);
    wnoutrefresh(stdscr);
    doupdate();
}

} // namespace pelk
