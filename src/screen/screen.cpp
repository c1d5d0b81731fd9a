#include "screen/screen.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Last: it defines macros named after terminal capabilities.
#include <term.h>

namespace pelk {

WINDOW *pad_sized(WINDOW *&pad, int rows, int cols)
{
    if (pad) {
        int have_rows = 0, have_cols = 0;
        getmaxyx(pad, have_rows, have_cols);
        if (have_rows >= rows && have_cols >= cols)
            return pad;
        delwin(pad);
    }
    pad = newpad(rows, cols);
    return pad;
}

void make_pads(screen &scr)
{
    scr.padhelp = newpad(help_rows + 2, pad_cols);
    scr.padverb = newpad(8, pad_cols);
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

bool screen_start(screen &scr, settings &set, const char *term, bool pelk_env)
{
    if (!term || !*term) {
        std::fprintf(stderr, "pelk: TERM is not set; the screen needs a terminal type\n");
        return false;
    }
    // The terminal type is looked up on its own first: the terminal library
    // keeps memory it never frees when its screen start fails.
    int found = 0;
    if (setupterm(term, STDOUT_FILENO, &found) != OK) {
        std::fprintf(stderr, "pelk: unknown terminal type \"%s\"\n", term);
        return false;
    }
    // Panels are placed by row and column; a terminal that cannot move its
    // cursor (a printing or "dumb" terminal) would show only a jumble.
    const char *cup = tigetstr("cup");
    bool addressable = cup && cup != reinterpret_cast<const char *>(-1);
    del_curterm(cur_term);
    if (!addressable) {
        std::fprintf(stderr, "pelk: terminal type \"%s\" cannot position the cursor\n", term);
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
    make_pads(scr);
    scr.pelk_env = pelk_env;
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
    scr.framed = 0;
    scr.blank_from = 1;
}

void panel_heading(WINDOW *pad, const char *title)
{
    if (wmove(pad, 0, 0) != ERR)
        whline(pad, ACS_HLINE, COLS - 2);
    wattron(pad, A_STANDOUT);
    print_at(pad, 0, 0, " %s ", title);
    wattroff(pad, A_STANDOUT);
}

int print_at(WINDOW *win, int row, int col, const char *fmt, ...)
{
    char text[1024];   // wider than the widest pad
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return mvwaddstr(win, row, col, text);
}

int put_text(WINDOW *win, int row, int col, const char *text, int last_col)
{
    if (wmove(win, row, col) == ERR)
        return 0;
    int at = col;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c; c++) {
        if (*c >= 0x20 && *c < 0x7f) {
            if (at > last_col)
                break;
            waddch(win, *c);
            at++;
            continue;
        }
        // Tab, newline and the like would move the cursor; other bytes
        // could reach the terminal as control sequences.
        const char *shown = unctrl(*c);
        int width = static_cast<int>(std::strlen(shown));
        if (at + width - 1 > last_col)
            break;
        waddstr(win, shown);
        at += width;
    }
    return at - col;
}

int panel_place(screen &scr, WINDOW *pad, int rows)
{
    int pad_rows = 0, pad_width = 0;
    getmaxyx(pad, pad_rows, pad_width);
    placement pl = place(scr.x, rows, LINES, COLS, pad_rows, pad_width);
    int result = OK;
    if (pl.visible)
        result = pnoutrefresh(pad, 0, 0, pl.top, pl.left, pl.bottom, pl.right);
    scr.x = pl.next_x;
    if (pl.warn)
        put_text(stdscr, LINES - 1, 10, "Warning: Some Statistics may not be shown", COLS - 2);
    return result;
}

void title_step(screen &scr, const title_facts &t)
{
    if (scr.clear_pending) {
        clear();
        scr.clear_pending = 0;
        scr.framed = 0;
        scr.blank_from = 1;
    }
    // The border once, and then only the title row and the bottom row
    // (which the placement warning writes on): drawing the whole frame every
    // interval would touch every row of the screen, so the library would
    // copy and compare every cell of every panel again.
    if (!scr.framed) {
        box(stdscr, 0, 0);
        scr.framed = 1;
    } else {
        mvwhline(stdscr, 0, 1, ACS_HLINE, COLS - 2);
        mvwhline(stdscr, LINES - 1, 1, ACS_HLINE, COLS - 2);
    }
    // Every field stops short of the right border: on a narrow terminal a
    // field must not wrap onto the rows below.
    const int last = COLS - 2;
    char text[64];
    put_text(stdscr, 0, 1, "pelk", last);
    put_text(stdscr, 0, 6, version, last);
    if (t.help_hint)
        put_text(stdscr, 0, 15, "[H for help]", last);
    int used = put_text(stdscr, 0, 30, "Hostname=", last);
    put_text(stdscr, 0, 30 + used, t.hostname, last);
    std::snprintf(text, sizeof text, "Refresh=%2.0fsecs ", t.refresh);
    put_text(stdscr, 0, 52, text, last);
    std::snprintf(text, sizeof text, "%02d:%02d.%02d", t.now.tm_hour, t.now.tm_min, t.now.tm_sec);
    put_text(stdscr, 0, 70, text, last);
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
    // Into the virtual screen now, so the verbose pad placed later in the
    // interval is not covered again by these rows at the final update.
    wnoutrefresh(stdscr);
    scr.x = 18;
}

void verbose_step(screen &scr)
{
    // The frame only: the check rows come from the CPU and disk areas, and
    // the pad is placed under the title at the end of the interval.
    panel_heading(scr.padverb, "Verbose Mode");
    print_at(scr.padverb, 1, 0, " Code    Resource            Stats   Now\tWarn\tDanger ");
    scr.x += 6;
}

void help_step(screen &scr)
{
    WINDOW *pad = scr.padhelp;
    panel_heading(pad, "HELP");
    static constexpr const char *rows[] = {
        "key  --- statistics which toggle on/off ---",
        "h = This help information        Z = raw CPU ticks",
        "r = Resources: machine type, processors, cache, OS and kernel, host name",
        "t = Top Process Stats 1=basic 3=CPU 4=Size 5=I/O   T = Top on/off",
        "    u = shows command arguments (hit twice to refresh)",
        "c = CPU by processor             l = longer term CPU averages",
        "m = Memory and Swap  stats       j = JFS Usage Stats",
        "n = Network stats                N = NFS",
        "d = Disk I/O Graphs D=Stats      o = Disks %Busy Map",
        "k = Kernel stats & loadavg       V = Virtual Memory",
        "g = User Defined Disk Groups [start pelk with -g <filename>]",
        "v = Verbose Simple Checks - OK/Warnings/Danger",
        "b = black & white mode           L = Large (Huge) Page Stats",
        "--- controls ---",
        "+ and - = double or half the screen refresh time",
        "q = quit                     space = refresh screen now",
        ". = Minimum Mode =display only busy disks and processes",
        "0 = reset peak counts to zero (peak = \">\")",
        "6-9 = a 60, 70, 80 or 90% level line in the long term CPU graph",
        "pelk - a performance monitor for Linux",
    };
    int row = 1;
    for (const char *text : rows)
        mvwaddstr(pad, row++, 5, text);
    panel_place(scr, pad, help_rows);
}

void end_of_interval(screen &scr, const settings &set)
{
    if (set.show_verbose) {
        int saved = scr.x;
        scr.x = 1;
        panel_place(scr, scr.padverb, 4);
        scr.x = saved;
    }
    if (scr.x < LINES - 2) {
        mvwhline(stdscr, scr.x, 1, ACS_HLINE, COLS - 2);
        // Below the rule nothing is shown: a rule or rows left from an
        // interval whose panels reached further down (a list that shrank)
        // go. The last panel's pad reaches the row under the rule; rows
        // below that are blanked only where an earlier interval left
        // something, since a row written again is compared again.
        int last = std::min(LINES - 2, std::max(scr.x + 2, scr.blank_from) - 1);
        for (int r = scr.x + 1; r <= last; r++)
            mvwhline(stdscr, r, 1, ' ', COLS - 2);
        scr.blank_from = scr.x + 1;
    } else {
        scr.blank_from = LINES - 1;
    }
    move(0, 0);
    wnoutrefresh(stdscr);
    doupdate();
}

} // namespace pelk
