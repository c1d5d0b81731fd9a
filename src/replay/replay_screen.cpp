/*
 * Draws one snapshot of a capture on the curses screen. replay_paint writes the title, then runs
 * the steps of the panels switched on, handing them one shared frame of references. A panel step
 * either paints its pad from the rebuilt figures and gives it to panel_place with the rows to
 * show, or calls absent for one line on what the file lacks. The steps share the screen state in
 * scr, so their order matters: the process list comes last and takes its room from what is left.
 * Pads and view states live in replay_pads and outlast a draw.
 */
#include "replay/replay_screen.h"

#include <cstring>
#include <string>

#include "views/verbose.h"
#include "views/vm.h"

namespace pelk {

namespace {

// What a panel's step gets.
struct frame {
    // Mostly references, so a frame must not outlive the replay_paint call that builds it. The
    // braces there fill the fields by position: a field moved here must move there too.
    screen &scr;
    const settings &set;
    const replay_store &st;
    const replay_panels &panels;
    replay_figs &figs;
    size_t snap;
    replay_pads &pads;
};

// A panel whose sections the file lacks: its heading and why, one row.
void absent(frame &f, const char *title, const char *why)
{
    // Missing panels share this one pad, and each call erases what the one before wrote. That
    // works only because panel_place is called before the next step reuses the pad.
    WINDOW *pad = pad_sized(f.pads.absent, 3);
    werase(pad);
    panel_heading(pad, title);
    std::string text = std::string(" (") + why + ") ";
    // The reason starts two columns after the title's length: "Disk I/O" has eight characters, so
    // it begins in column 10.
    put_text(pad, 0, static_cast<int>(std::strlen(title)) + 2, text.c_str(), getmaxx(pad) - 1);
    panel_place(f.scr, pad, 1);
}

void resources_step(frame &f)
{
    // absent returns void, so this return prints the line and leaves the step at once; the other
    // steps use the same form.
    if (!f.panels.resources)
        return absent(f, "Linux and Processor Details", "the file has no header block or configuration lines");
    WINDOW *pad = pad_sized(f.pads.resources, resources_rows + 2);
    resources_paint(pad, f.figs.resources);
    panel_place(f.scr, pad, resources_rows);
}

void longterm_step(frame &f)
{
    if (!f.panels.machine)
        return absent(f, "Long-Term CPU", "the file has no CPU_ALL lines");
    WINDOW *pad = pad_sized(f.pads.longterm, 24);
    plot_snap(pad, f.figs.cpu, f.set.colour);
    panel_place(f.scr, pad, 22);
}

void cpu_step(frame &f)
{
    // Raw ticks and shares come from different sections, so the test follows the display mode.
    // With show_raw on, a file that has CPU lines but no CPUTICKS lines still gets the one-line
    // notice, which names the key that leads back to the shares.
    if (f.set.show_raw ? !f.panels.ticks : !f.panels.cpu)
        return absent(f, "CPU Utilisation", f.set.show_raw ? "the file has no CPUTICKS lines (key Z shows shares)"
                                                            : "the file has no CPU lines");
    const cpu_fig &fig = f.figs.cpu.fig;
    int cpus = static_cast<int>(fig.cpu.size());
    WINDOW *pad = pad_sized(f.pads.cpu, smp_pad_rows(cpus));
    werase(pad);
    cpu_paint(pad, f.figs.cpu, fig, f.figs.cpu.cpu_peak, f.set.show_raw, f.set.colour);
    // One processor takes 5 rows and four take 10: beyond the row for each, a machine with several
    // needs two rows more than a machine with one.
    panel_place(f.scr, pad, cpus > 1 ? cpus + 6 : cpus + 4);
}

void memory_step(frame &f)
{
    if (!f.panels.mem)
        return absent(f, "Memory Stats", "the file has no MEM lines");
    WINDOW *pad = pad_sized(f.pads.mem, 20);
    memory_paint(pad, f.figs.mem);
    panel_place(f.scr, pad, 10);
}

void huge_step(frame &f)
{
    if (!f.panels.huge)
        return absent(f, "Large (Huge) Page Stats", "the file has no HUGEPAGES lines");
    WINDOW *pad = pad_sized(f.pads.huge, 20);
    huge_paint(pad, f.figs.huge, f.figs.huge_peak);
    panel_place(f.scr, pad, 4);
}

void vm_step(frame &f)
{
    if (!f.panels.vm)
        return absent(f, "Virtual-Memory", "the file has no VM lines");
    WINDOW *pad = pad_sized(f.pads.vm, 20);
    // The view is kept from draw to draw, so its first-interval mark is cleared before each paint
    // and not just once.
    f.pads.vm_state.first_time = 0;
    vm_paint(pad, f.pads.vm_state, f.figs.vm, true);
    panel_place(f.scr, pad, 11);
}

void kernel_step(frame &f)
{
    if (!f.panels.kernel)
        return absent(f, "Kernel Stats", "the file has no PROC lines");
    WINDOW *pad = pad_sized(f.pads.kernel, 5);
    kernel_paint(pad, f.figs.kernel);
    panel_place(f.scr, pad, 5);
}

void nfs_step(frame &f)
{
    if (!f.panels.nfs)
        return absent(f, "Network Filesystem (NFS) I/O", "the file has no NFS lines");
    WINDOW *pad = pad_sized(f.pads.nfs, 26);
    // nfs_paint returns the number of rows to show, so painting happens while the arguments are
    // worked out, before the pad is placed.
    panel_place(f.scr, pad, nfs_paint(pad, f.figs.nfs));
}

void net_step(frame &f)
{
    if (!f.panels.net)
        return absent(f, "Network I/O", "the file has no NET lines");
    // Two rows besides the interfaces: three interfaces show five rows, on a pad of seven.
    int rows = static_cast<int>(f.figs.net.ifs.size()) + 2;
    WINDOW *pad = pad_sized(f.pads.net, rows + 2);
    net_paint(pad, f.figs.net, f.figs.net_peaks);
    panel_place(f.scr, pad, rows);
}

// The error counters are not in the file: their panel, which key n shows
// for three intervals live, says so for three draws.
void neterror_step(frame &f)
{
    if (f.pads.neterror <= 0)
        return;
    // Counts draws, not seconds or snapshots: set to 3, the notice appears in the next three
    // paints, whatever caused them, and then stops.
    f.pads.neterror--;
    absent(f, "Network Error Counters", "the file holds no error counters");
}

void jfs_step(frame &f)
{
    if (!f.panels.jfs)
        return absent(f, "Filesystems", "the file has no JFSFILE lines");
    int rows = static_cast<int>(f.figs.fs_table.size()) + 2;
    WINDOW *pad = pad_sized(f.pads.fs, rows + 2);
    jfs_paint(pad, f.figs.fs_table, f.figs.fs);
    panel_place(f.scr, pad, rows);
}

void map_step(frame &f)
{
    if (!f.panels.disks)
        return absent(f, "Disk %Busy Map", "the file has no DISKBUSY lines");
    WINDOW *pad = pad_sized(f.pads.map, disk_map_pad_rows(f.figs.mapmax));
    disk_map_paint(pad, f.figs.disk);
    panel_place(f.scr, pad, disk_map_rows(f.figs.mapmax));
}

void disk_step(frame &f)
{
    if (!f.panels.disks)
        return absent(f, "Disk I/O", "the file has no DISKBUSY lines");
    WINDOW *pad = pad_sized(f.pads.disk, disk_pad_rows(f.figs.disk));
    disk_paint(pad, f.figs.disk, DISK_NONE, f.set.show_disk, f.set.show_idle, f.set.colour);
    // The pad is sized without regard to show_idle, while the rows placed depend on it, so
    // switching idle disks changes what is shown and not the pad's size.
    panel_place(f.scr, pad, disk_panel_rows(f.figs.disk, f.set.show_idle));
}

void groups_step(frame &f)
{
    if (!f.panels.groups)
        return absent(f, "Disk-Group-I/O", "the file has no DGBUSY lines");
    dgroup_set &g = f.figs.groups;
    WINDOW *pad = pad_sized(f.pads.groups, static_cast<int>(g.groups.size()) + 5);
    dgroup_paint(pad, g, g.fig, f.set.show_idle);
    panel_place(f.scr, pad, dgroup_panel_rows(g));
}

void top_step(frame &f)
{
    if (!f.panels.top)
        return absent(f, "Top Processes", "the file has no TOP lines");
    replay_pads &p = f.pads;
    // The list is fitted to the room under the panels placed so far, so this must be read after
    // they have run. With LINES at 50 and scr.x at 30, room is 22.
    int room = LINES + 2 - f.scr.x;
    // This call fills top_state and procs, which the pad size and top_paint below depend on. When
    // it returns false the step ends with the notice and uses neither.
    if (!replay_top_rows(f.st, f.snap, f.set, room, p.top_state, p.procs))
        return absent(f, "Top Processes", "its TOP lines hold modes 3 (key 3) and 4 (key 4)");
    top_choice c = top_choice_from(f.set);
    c.show_args = f.set.show_args;
    // Counts the snapshot's TOP rows in the store, not the rows chosen for the room, which are in
    // top_state.
    int count = static_cast<int>(f.st.top_end(f.snap) - f.st.top_begin(f.snap));
    WINDOW *pad = pad_sized(p.top, static_cast<int>(p.top_state.rows.size()) + 5, top_pad_cols);
    panel_place(f.scr, pad, top_paint(pad, p.top_state, p.procs, count, c, COLS));
}

// Under the help panel: the keys that move through the file.
void replay_keys_step(frame &f)
{
    WINDOW *pad = pad_sized(f.pads.keys, 5);
    werase(pad);
    panel_heading(pad, "Replay");
    mvwaddstr(pad, 1, 5, "Left/Right = a snapshot back/on   PgUp/PgDn = ten   Home/End = first/last");
    mvwaddstr(pad, 2, 5, "space = play/pause   + and - = faster/slower   / and a time (14:05) = go there");
    panel_place(f.scr, pad, 3);
}

} // namespace

void replay_title(screen &scr, const replay_title_facts &t)
{
    // The live title's frame and clearing, then the replay's own fields.
    title_step(scr, title_facts{t.host.c_str(), std::tm{}, 0, false});
    // Covers what title_step wrote in the top row from column 1 to COLS - 2, leaving the two
    // corner columns alone.
    mvwhline(stdscr, 0, 1, ACS_HLINE, COLS - 2);
    const int last = COLS - 2;
    int col = 1;
    auto field = [&](const std::string &text) {
        // An empty text is dropped together with its two blanks, so a replay that is not playing
        // leaves no gap.
        if (text.empty())
            return;
        col += put_text(stdscr, 0, col, text.c_str(), last);
        col += put_text(stdscr, 0, col, "  ", last);
    };
    field(std::string("pelk ") + version);
    field("Hostname=" + t.host);
    field(t.when);
    field(t.position);
    if (t.damaged > 0)
        field(std::to_string(t.damaged) + (t.damaged == 1 ? " damaged line skipped" : " damaged lines skipped"));
    field(t.playing);
    // Copies stdscr to curses' virtual screen without updating the terminal. It comes before the
    // panels are placed, so that the empty part of stdscr does not go over them.
    wnoutrefresh(stdscr);
}

void replay_paint(screen &scr, const settings &set, const replay_store &st, const replay_panels &panels,
                  replay_figs &figs, size_t snap, replay_pads &pads, const replay_title_facts &title,
                  const std::string &bottom)
{
    replay_title(scr, title);
    if (scr.welcome && !scr.pelk_env)
        welcome_step(scr, set);
    frame f{scr, set, st, panels, figs, snap, pads};
    if (set.show_verbose)
        verbose_step(scr);
    if (set.show_help) {
        help_step(scr);
        replay_keys_step(f);
    }
    if (set.show_resources)
        resources_step(f);
    if (set.show_longterm)
        longterm_step(f);
    if (set.show_smp)
        cpu_step(f);
    if (set.show_memory)
        memory_step(f);
    if (set.show_large)
        huge_step(f);
    if (set.show_vm)
        vm_step(f);
    if (set.show_kernel)
        kernel_step(f);
    if (set.show_nfs)
        nfs_step(f);
    if (set.show_net)
        net_step(f);
    // Called without a test of the settings: the step looks at its own countdown and returns at
    // once when that has run out.
    neterror_step(f);
    if (set.show_jfs)
        jfs_step(f);
    if (set.show_diskmap)
        map_step(f);
    if (set.show_disk != disk_show::off)
        disk_step(f);
    if (set.show_dgroup)
        groups_step(f);
    if (set.show_top)
        top_step(f);
    // These lines go into scr.padverb, so they need the verbose_step call made above under the
    // same setting. Each part also needs its own sections: without CPU_ALL lines the processor
    // part is left out, and the disk part can still appear.
    if (set.show_verbose) {
        if (panels.machine)
            verbose_cpu_paint(scr.padverb, figs.busy, set.colour);
        if (panels.disks)
            disk_verbose_paint(scr.padverb, figs.disk, set.colour);
    }
    // The rule is drawn first and the text over it, so a short message leaves nothing of a longer
    // one behind it.
    if (!bottom.empty()) {
        mvwhline(stdscr, LINES - 1, 1, ACS_HLINE, COLS - 2);
        put_text(stdscr, LINES - 1, 2, bottom.c_str(), COLS - 2);
    }
    end_of_interval(scr, set);
}

} // namespace pelk
