// The terminal frame: the library's start and end, colours, the pads of the
// panels, the title line, the welcome banner, the help panel, and the rule
// that stacks the visible panels down the screen.
#pragma once

#include <ctime>

#include <curses.h>

#include "core/settings.h"
#include "core/store.h"

namespace pelk {

struct screen {
    SCREEN *term = nullptr;      // the terminal library's screen, while started
    WINDOW *padhelp = nullptr;
    WINDOW *padverb = nullptr;
    WINDOW *padcpu = nullptr;
    WINDOW *padlong = nullptr;
    WINDOW *padsmp = nullptr;
    WINDOW *padmem = nullptr;
    WINDOW *padlarge = nullptr;
    WINDOW *padpage = nullptr;
    WINDOW *padker = nullptr;
    int x = 0;                   // the screen row where the next panel starts
    int welcome = 1;             // the welcome banner is still wanted
    int pelk_env = 0;            // the PELK variable was set at start-up
    int clear_pending = 0;       // clear the whole main screen at the next update
    int quit = 0;                // a quit key was pressed
    int use_env = 1;             // the PELK variable is still to be applied
};

// Where a panel of rows rows, placed at running row x, lands on a terminal
// of lines x cols: the screen rectangle (inclusive) and the warning.
struct placement {
    bool visible = false;        // some part of the pad shows
    int top = 0, left = 1, bottom = 0, right = 0;
    int next_x = 0;              // the running row after the panel
    bool warn = false;           // "Warning: Some Statistics may not shown"
};
placement place(int x, int rows, int lines, int cols, int pad_rows, int pad_cols);

// Starts the terminal library on the terminal and creates the pads; pads
// that list CPUs are sized for cpus. Returns false with a message on
// standard error when the terminal cannot be used.
bool screen_start(screen &scr, settings &set, int cpus);

// Restores the terminal.
void screen_end(screen &scr);

// After a terminal resize: restart the library's mode, colours and clear.
void screen_resize(screen &scr, settings &set);

// Colour pairs 0 to 7, when colour is on and the terminal has colours.
void colour_setup(settings &set);

// Row 0 of a panel: a horizontal line and the highlighted title.
void panel_heading(WINDOW *pad, const char *title);

// Puts a drawn pad on the screen at the running row and advances it.
void panel_place(screen &scr, WINDOW *pad, int rows);

// The steps of every interval.
void title_step(screen &scr, const store &st, const std::tm &now, const char *hostname);
void welcome_step(screen &scr, const settings &set);
void help_step(screen &scr);
void end_of_interval(screen &scr, const settings &set);

} // namespace pelk
