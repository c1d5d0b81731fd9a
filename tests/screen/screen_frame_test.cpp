#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "run_state.h"
#include "support/run_support.h"
#include "screen/screen.h"
#include "support/terminal.h"

using namespace pelk;
using namespace pelk::test;

namespace {

std::tm clock_at(int h, int m, int s)
{
    std::tm t{};
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    return t;
}

// The title of a run at its store's interval.
title_facts title_of(const store &st, const std::tm &now, const char *hostname)
{
    return title_facts{hostname, now, st.elapsed, st.flash_on != 0};
}

std::unique_ptr<run_state> screen_run(int cpus = 4)
{
    auto s = std::make_unique<run_state>();
    make_pads(s->scr);
    make_view_pads(*s, cpus);
    s->st.elapsed = 2.0;
    return s;
}

bool all_blank(const std::string &text)
{
    return text.find_first_not_of(' ') == std::string::npos;
}

// The horizontal line character of the terminal library, as a cell reads.
char hline_char()
{
    return static_cast<char>(ACS_HLINE & A_CHARTEXT);
}

} // namespace

TEST(screen_frame, title_line_fields_at_their_columns)
{
    test_terminal term(24, 100);
    auto s = screen_run();
    s->st.flash_on = 1;
    s->st.elapsed = 2.6;   // a late wake-up in a 2-second interval
    title_step(s->scr, title_of(s->st, clock_at(9, 5, 7), "myhost"));
    EXPECT_EQ(cells(stdscr, 0, 1, 4), "pelk");
    EXPECT_EQ(cells(stdscr, 0, 6, 3), "12a");
    EXPECT_EQ(cells(stdscr, 0, 15, 12), "[H for help]");
    EXPECT_EQ(cells(stdscr, 0, 30, 15), "Hostname=myhost");
    EXPECT_EQ(cells(stdscr, 0, 52, 15), "Refresh= 3secs ");
    EXPECT_EQ(cells(stdscr, 0, 70, 8), "09:05.07");
    EXPECT_EQ(s->scr.x, 1);

    // The hint shows in every other interval only.
    s->st.flash_on = 0;
    title_step(s->scr, title_of(s->st, clock_at(9, 5, 9), "myhost"));
    EXPECT_EQ(cells(stdscr, 0, 15, 12), std::string(12, hline_char()));
    EXPECT_EQ(cells(stdscr, 0, 70, 8), "09:05.09");
}

// A host name reaches the screen as text: control bytes are shown, never
// sent, and a long name never wraps onto the rows below.
TEST(screen_frame, title_shows_names_as_text_and_stops_at_the_border)
{
    test_terminal term(10, 60);
    auto s = screen_run();
    title_step(s->scr, title_of(s->st, clock_at(1, 2, 3), "a\tb\nc\x1b"));
    EXPECT_EQ(cells(stdscr, 0, 30, 18), "Hostname=a^Ib^Jc^[");
    EXPECT_TRUE(all_blank(cells(stdscr, 1, 1, 58)));

    s->scr.clear_pending = 1;
    title_step(s->scr, title_of(s->st, clock_at(1, 2, 3), "a-host-name-much-longer-than-the-title-has-room-for"));
    EXPECT_TRUE(all_blank(cells(stdscr, 1, 1, 58))) << cells(stdscr, 1);
    EXPECT_EQ(cells(stdscr, 0, 52, 7), "Refresh");
    // The right border survives.
    EXPECT_EQ(mvwinch(stdscr, 0, 59) & A_CHARTEXT, ACS_URCORNER & A_CHARTEXT);
}

TEST(screen_frame, put_text_cuts_at_the_last_column)
{
    test_terminal term(5, 40);
    WINDOW *pad = newpad(3, 40);
    // A shown control byte that would not fit whole is left out.
    const struct {
        const char *text;
        int last;
        const char *want;
        int used;
    } cases[] = {
        {"abcdef", 3, "abcd", 4},
        {"ab\x01", 3, "ab^A", 4},
        {"abc\x01", 3, "abc ", 3},
        {"\x7f\x80", 39, "^?~@", 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        werase(pad);
        EXPECT_EQ(put_text(pad, 1, 0, c.text, c.last), c.used);
        EXPECT_EQ(cells(pad, 1, 0, 4), c.want);
    }
    EXPECT_EQ(put_text(pad, 7, 0, "off the pad", 39), 0);
    delwin(pad);
}

TEST(screen_frame, welcome_banner_rows)
{
    test_terminal term(30, 100);
    auto s = screen_run();
    s->set.colour = 1;
    colour_setup(s->set);
    ASSERT_EQ(s->set.colour, 1);
    title_step(s->scr, title_of(s->st, clock_at(0, 0, 0), "h"));
    welcome_step(s->scr, s->set);
    EXPECT_EQ(s->scr.x, 18);   // the first panel starts under the banner

    EXPECT_EQ(cells(stdscr, 2, 3, 30), std::string(30, '-'));
    EXPECT_EQ(cells(stdscr, 9, 3, 30), std::string(30, '-'));
    EXPECT_EQ(cells(stdscr, 3, 3, 30), cells(stdscr, 8, 3, 30));
    std::string letters;
    for (int r = 3; r <= 8; r++)
        letters += cells(stdscr, r, 3, 30);
    EXPECT_EQ(letters.find_first_not_of("# "), std::string::npos);
    EXPECT_GT(std::count(letters.begin(), letters.end(), '#'), 40);
    EXPECT_EQ(cell_pair(stdscr, 2, 3), 2);
    EXPECT_EQ(cell_pair(stdscr, 5, 5), 2);
    EXPECT_EQ(cell_pair(stdscr, 2, 40), 0);   // normal again after the banner

    const struct {
        int row, col;
        const char *text;
    } lines[] = {
        {2, 40, "For help type H or ..."},
        {3, 40, " pelk -?  - hint"},
        {4, 40, " pelk -h  - full"},
        {6, 40, "To start the same way every time"},
        {7, 40, " set the PELK ksh variable"},
        {11, 3, "Use these keys to toggle statistics on/off:"},
        {12, 3, "   c = CPU        l = CPU Long-term   - = Faster screen updates"},
        {13, 3, "   m = Memory     j = Filesystems     + = Slower screen updates"},
        {14, 3, "   d = Disks      n = Network         V = Virtual Memory"},
        {15, 3, "   r = Resource   N = NFS             v = Verbose hints"},
        {16, 3, "   k = kernel     t = Top-processes   . = only busy disks/procs"},
        {17, 3, "   h = more options                   q = Quit"},
    };
    for (const auto &l : lines)
        EXPECT_EQ(cells(stdscr, l.row, l.col, static_cast<int>(std::strlen(l.text))), l.text) << "row " << l.row;

    // Without colour the same characters, without attributes.
    werase(stdscr);
    s->set.colour = 0;
    welcome_step(s->scr, s->set);
    EXPECT_EQ(cells(stdscr, 2, 3, 30), std::string(30, '-'));
    EXPECT_EQ(cell_pair(stdscr, 2, 3), 0);
}

// Every key of the command table is named, each row fits an 80-column
// terminal, and the credit closes the panel.
TEST(screen_frame, help_panel_names_every_key_in_80_columns)
{
    test_terminal term(30, 100);
    auto s = screen_run();
    s->scr.x = 1;
    help_step(s->scr);
    EXPECT_EQ(s->scr.x, 22);
    WINDOW *pad = s->scr.padhelp;
    EXPECT_EQ(cells(pad, 0, 0, 6), " HELP ");
    const char *rows[] = {
        "key  --- statistics which toggle on/off ---",
        "h = This help information        Z = raw CPU ticks",
        nullptr,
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
        nullptr,
    };
    for (int i = 0; i < 20; i++) {
        int row = i + 1;
        EXPECT_TRUE(all_blank(cells(pad, row, 0, 5))) << "row " << row;
        EXPECT_LE(row_text(pad, row).size(), 78u) << "row " << row;
        if (rows[i]) {
            EXPECT_EQ(row_text(pad, row).substr(5), rows[i]) << "row " << row;
        } else {
            EXPECT_FALSE(all_blank(cells(pad, row, 5))) << "row " << row;
        }
    }
    EXPECT_EQ(cells(pad, 3, 5, 4), "r = ");
    EXPECT_TRUE(all_blank(cells(pad, 21, 0)));
}

TEST(screen_frame, panel_heading_is_a_highlighted_title_on_a_line)
{
    test_terminal term(24, 100);
    WINDOW *pad = newpad(5, 150);
    panel_heading(pad, "Memory Stats");
    EXPECT_EQ(cells(pad, 0, 0, 14), " Memory Stats ");
    EXPECT_TRUE(mvwinch(pad, 0, 0) & A_STANDOUT);
    EXPECT_TRUE(mvwinch(pad, 0, 13) & A_STANDOUT);
    EXPECT_FALSE(mvwinch(pad, 0, 14) & A_STANDOUT);
    // The line runs COLS - 2 characters from column 0.
    EXPECT_EQ(cells(pad, 0, 14, 98 - 14), std::string(98 - 14, hline_char()));
    EXPECT_EQ(cells(pad, 0, 98, 1), " ");
    delwin(pad);
}

// The rectangle on a 24-row terminal, read back from the virtual screen.
TEST(screen_frame, panel_place_cuts_at_the_bottom_and_warns)
{
    test_terminal term(24, 80);
    auto s = screen_run();
    WINDOW *pad = view<memory_view>(*s).padmem;
    for (int r = 0; r < 20; r++)
        mvwaddstr(pad, r, 0, std::string(100, static_cast<char>('A' + r)).c_str());
    werase(stdscr);
    wnoutrefresh(stdscr);

    s->scr.x = 2;
    EXPECT_EQ(panel_place(s->scr, pad, 5), OK);
    EXPECT_EQ(s->scr.x, 7);
    EXPECT_EQ(cells(newscr, 2, 1, 78), std::string(78, 'A'));
    EXPECT_EQ(cells(newscr, 8, 1, 78), std::string(78, 'G'));   // the two rows under the panel
    EXPECT_TRUE(all_blank(cells(newscr, 9, 0)));
    EXPECT_TRUE(all_blank(cells(stdscr, 23, 0)));   // it fits: no warning

    s->scr.x = 20;
    EXPECT_EQ(panel_place(s->scr, pad, 10), OK);
    EXPECT_EQ(s->scr.x, 30);
    EXPECT_EQ(cells(newscr, 20, 1, 3), "AAA");
    EXPECT_EQ(cells(newscr, 22, 1, 3), "CCC");
    EXPECT_EQ(cells(newscr, 23, 1, 3), "   ");   // cut at LINES - 2
    EXPECT_EQ(cells(stdscr, 23, 10, 41), "Warning: Some Statistics may not be shown");
    EXPECT_EQ(cells(newscr, 2, 0, 1), " ");   // column 0 is the border's
}

// The main loop's order for one interval with the banner and the verbose
// panel: the verbose pad ends up under the title even where the banner
// stood, and the rule closes the screen under the last panel.
TEST(screen_frame, end_of_interval_puts_verbose_over_the_banner_and_draws_the_rule)
{
    test_terminal term(40, 100);
    auto s = screen_run();
    s->set.show_verbose = 1;
    title_step(s->scr, title_of(s->st, clock_at(0, 0, 0), "h"));
    welcome_step(s->scr, s->set);
    verbose_step(s->scr);
    EXPECT_EQ(s->scr.x, 24);
    kernel_paint(view<kernel_view>(*s).padker, kernel_fig{});
    panel_place(s->scr, view<kernel_view>(*s).padker, 5);
    end_of_interval(s->scr, s->set);
    EXPECT_EQ(s->scr.x, 29);

    EXPECT_EQ(cells(curscr, 1, 1, 14), " Verbose Mode ");
    EXPECT_EQ(cells(curscr, 2, 1, 63), " Code    Resource            Stats   Now        Warn    Danger ");
    for (int r = 3; r <= 6; r++)
        EXPECT_TRUE(all_blank(cells(curscr, r, 1, 98))) << "row " << r;
    EXPECT_EQ(cells(curscr, 9, 3, 30), std::string(30, '-')) << "the banner below the pad";
    EXPECT_EQ(cells(curscr, 24, 1, 14), " Kernel Stats ");
    EXPECT_EQ(cells(curscr, 29, 1, 98), std::string(98, hline_char()));
    EXPECT_TRUE(all_blank(cells(curscr, 30, 1, 98)));
}

// A panel that shrinks (fewer processes, an interface gone) leaves neither
// its old rule nor its old rows below the new one.
TEST(screen_frame, nothing_stays_below_the_rule_when_panels_shrink)
{
    test_terminal term(40, 100);
    auto s = screen_run();
    WINDOW *pad = newpad(60, 100);
    // Growing and shrinking, past the foot of the screen (the warning) and
    // back: the frame is drawn once, so its bottom row must come back too.
    for (int rows : {20, 8, 8, 4, 50, 12, 6}) {
        SCOPED_TRACE(rows);
        title_step(s->scr, title_of(s->st, clock_at(0, 0, 0), "h"));
        werase(pad);
        for (int r = 0; r < rows; r++)
            mvwaddstr(pad, r, 0, "row of the panel");
        panel_place(s->scr, pad, rows);
        end_of_interval(s->scr, s->set);
        EXPECT_EQ(mvwinch(curscr, 39, 0) & A_CHARTEXT, ACS_LLCORNER & A_CHARTEXT);
        if (rows >= 38) {
            EXPECT_EQ(cells(curscr, 39, 10, 9), "Warning: ");
            continue;
        }
        EXPECT_EQ(cells(curscr, 39, 1, 98), std::string(98, hline_char()));
        EXPECT_EQ(cells(curscr, rows, 1, 16), "row of the panel");
        EXPECT_EQ(cells(curscr, rows + 1, 1, 98), std::string(98, hline_char()));   // the rule under the panel
        for (int r = rows + 2; r <= 38; r++)
            EXPECT_TRUE(all_blank(cells(curscr, r, 1, 98))) << "row " << r << ": " << cells(curscr, r, 1, 98);
    }
    delwin(pad);
}

TEST(screen_frame, no_rule_when_the_last_panel_reaches_the_foot)
{
    test_terminal term(24, 80);
    auto s = screen_run();
    title_step(s->scr, title_of(s->st, clock_at(0, 0, 0), "h"));
    s->scr.x = 22;   // x == LINES - 2
    end_of_interval(s->scr, s->set);
    EXPECT_TRUE(all_blank(cells(curscr, 22, 1, 78)));
}

// A key that changes what is shown clears the whole screen at the next
// interval, so the banner and panels switched off vanish.
TEST(screen_frame, a_pending_clear_empties_the_screen_at_the_next_title)
{
    test_terminal term(24, 80);
    auto s = screen_run();
    title_step(s->scr, title_of(s->st, clock_at(0, 0, 0), "h"));
    welcome_step(s->scr, s->set);
    end_of_interval(s->scr, s->set);
    ASSERT_EQ(cells(curscr, 11, 3, 9), "Use these");
    s->scr.clear_pending = 1;
    title_step(s->scr, title_of(s->st, clock_at(0, 0, 2), "h"));
    end_of_interval(s->scr, s->set);
    EXPECT_EQ(s->scr.clear_pending, 0);
    EXPECT_TRUE(all_blank(cells(curscr, 11, 1, 78)));
    EXPECT_EQ(cells(curscr, 0, 1, 4), "pelk");
}

TEST(screen_frame, terminal_without_colours_keeps_colour_off)
{
    test_terminal term(24, 80, "vt100");
    settings set;
    colour_setup(set);
    EXPECT_EQ(set.colour, 0);
    // Key b turns it on again: pairs never defined, drawing still works.
    set.colour = 1;
    auto s = screen_run();
    welcome_step(s->scr, set);
    end_of_interval(s->scr, set);
    EXPECT_EQ(cells(curscr, 2, 3, 30), std::string(30, '-'));
}

// A whole interval of every built panel on terminals far too small for
// them: panels are cut, the warning is written where it fits, and nothing
// fails (the sanitizer build checks the memory side).
TEST(screen_frame, tiny_terminals_cut_panels_and_warn)
{
    for (auto [lines, cols] : {std::pair{1, 1}, {1, 80}, {24, 1}, {2, 2}, {3, 12}, {5, 20}, {8, 80}, {24, 80}}) {
        SCOPED_TRACE(testing::Message() << lines << "x" << cols);
        test_terminal term(lines, cols);
        auto s = screen_run(4);
        s->set.show_verbose = 1;
        cpu_fig fig;
        fig.cpu.assign(4, cpu_pct{50, 20, 5, 25});
        fig.ticks.assign(4, cpu_ticks{});
        std::vector<double> peaks(5, 80.0);
        title_step(s->scr, title_of(s->st, clock_at(0, 0, 0), "a-long-host-name"));
        welcome_step(s->scr, s->set);
        verbose_step(s->scr);
        help_step(s->scr);
        plot_snap(view<cpu_view>(*s).padlong, view<cpu_view>(*s), 1);
        EXPECT_EQ(panel_place(s->scr, view<cpu_view>(*s).padlong, 22), OK);
        cpu_paint(view<cpu_view>(*s).padsmp, view<cpu_view>(*s), fig, peaks, 0, 1);
        EXPECT_EQ(panel_place(s->scr, view<cpu_view>(*s).padsmp, 10), OK);
        memory_paint(view<memory_view>(*s).padmem, mem_fig{});
        EXPECT_EQ(panel_place(s->scr, view<memory_view>(*s).padmem, 10), OK);
        end_of_interval(s->scr, s->set);
        if (cols >= 20) {
            EXPECT_EQ(cells(curscr, lines - 1, 10, 9), "Warning: ");
        }
    }
}
