// The terminal frame: the library's start and end, colours, the pads of the
// panels, the title line, the welcome banner, the help panel, and the rule
// that stacks the visible panels down the screen.
#pragma once

#include <ctime>

#include <curses.h>

#include "core/settings.h"
#include "screen/place.h"

namespace pelk {

struct screen {
    SCREEN *term = nullptr;      // the terminal library's screen, while started
    WINDOW *padhelp = nullptr;
    WINDOW *padverb = nullptr;
    int x = 0;                   // the screen row where the next panel starts
    int welcome = 1;             // the welcome banner is still wanted
    int pelk_env = 0;            // the PELK variable was set at start-up
    int clear_pending = 0;       // clear the whole main screen at the next update
    int framed = 0;              // the border around the screen stands in stdscr
    int blank_from = 1;          // the rows of stdscr from this one down are blank
    int quit = 0;                // a quit key was pressed
};

// Pad sizes. The statistic panels own their pads; a pad has room for the
// rows its panel claims plus the two rows under the panel that its
// placement shows, and no more: every interval erases the whole pad.
inline constexpr int pad_cols = 150;
inline constexpr int help_rows = 21;         // the help panel: its heading and 20 rows of keys

// A pad of at least rows x cols: created when pad is null, made again
// larger when it is smaller (growth is rare; nothing is allocated when the
// pad fits). Returns pad.
WINDOW *pad_sized(WINDOW *&pad, int rows, int cols = pad_cols);

// Starts the terminal library on the terminal and creates the frame's pads
// (help, verbose). Returns false with a one-line message on standard error
// when the terminal cannot be used (no or unknown TERM). term and pelk_env
// come from the host's environment.
bool screen_start(screen &scr, settings &set, const char *term, bool pelk_env);

// Creates the frame's pads on the current terminal.
void make_pads(screen &scr);

// Restores the terminal.
void screen_end(screen &scr);

// After a terminal resize: restart the library's mode, colours and clear.
void screen_resize(screen &scr, settings &set);

// Colour pairs 0 to 7, when colour is on and the terminal has colours.
void colour_setup(settings &set);

// Row 0 of a panel: a horizontal line and the highlighted title.
void panel_heading(WINDOW *pad, const char *title);

// Puts a drawn pad on the screen at the running row and advances it.
// Returns the terminal library's result of the copy (OK when nothing shows).
int panel_place(screen &scr, WINDOW *pad, int rows);

// mvwprintw without its fault: the terminal library formats into a buffer
// sized by the screen (rows x columns) and, on a terminal smaller than the
// text, reuses its argument list and crashes. This formats into a buffer of
// its own and writes the text with waddstr, with the same result otherwise.
int print_at(WINDOW *win, int row, int col, const char *fmt, ...) __attribute__((format(printf, 4, 5)));

// Writes text at (row, col) of win and stops before it would pass column
// last_col. Bytes that are not printable are shown the library's way (^X,
// M-x), so names from the system never send raw control bytes to the
// terminal and never move the cursor. Returns the columns written.
int put_text(WINDOW *win, int row, int col, const char *text, int last_col);

// The steps of every interval.
// What the title line shows.
struct title_facts {
    const char *hostname = "";
    std::tm now{};               // local time of the interval
    double refresh = 0;          // seconds between the two snapshots
    bool help_hint = false;      // "[H for help]", drawn every other interval
};
void title_step(screen &scr, const title_facts &t);
void welcome_step(screen &scr, const settings &set);
void verbose_step(screen &scr);
void help_step(screen &scr);
void end_of_interval(screen &scr, const settings &set);

} // namespace pelk
