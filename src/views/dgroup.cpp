/*
 * Turns a text file of named disk lists into groups, then sums the figures of each group's disks
 * every interval for the screen or the capture file. Loading happens once, at start-up: the text
 * is cut into lines, and each line's words are looked up in the disk table, leaving a name and a
 * last known position for each disk. Each interval dgroup_area first refreshes the figures, which
 * also updates those positions, and then either writes capture lines or paints the panel. Groups,
 * figure rows and capture columns share one order, so an index means the same group in all three.
 */
#include "views/dgroup.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "capture/line.h"
#include "core/text.h"
#include "screen/screen.h"
#include "views/delta.h"
#include "views/disk.h"

namespace pelk {

namespace {

// The longest word a group file may hold.
constexpr size_t max_word = 1023;

// Past this many disk names a BBBG line continues on a new line.
constexpr int bbbg_names_per_line = 128;

// Plain ASCII ranges keep the answer independent of the locale, and a negative char is simply not
// a letter or digit.
bool is_alnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool word_char(char c)
{
    return is_alnum(c) || c == '-' || c == '/' || c == '_';
}

// The end of the word that begins at k.
size_t word_end(const std::string &line, size_t k)
{
    while (k < line.size() && word_char(line[k]))
        k++;
    return k;
}

// Where the next word begins after position k: the next letter or digit
// (a leading "-", "/" or "_" is passed over with the separator).
size_t next_word(const std::string &line, size_t k)
{
    while (k < line.size() && !is_alnum(line[k]))
        k++;
    return k;
}

// Adds one group from one line. For "web sda sdb sdx", with sdx not in the table, the group web
// gets two disks, sdx is reported and the disk total grows by 2. A group whose disks are all
// unknown is still added, with no members.
void load_line(const std::string &raw, int lineno, const disk_table &dk, dgroup_set &g, FILE *err)
{
    std::string line = raw;
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    size_t end = word_end(line, 0);
    // The group name has to start in the first column, so a blank line or one that begins with a
    // space or "#" ends up here.
    if (end == 0) {
        std::fprintf(err, "pelk: ignoring odd line in diskgroup file \"%s\"\n", shown_text(raw).c_str());
        return;
    }
    if (end > max_word) {
        std::fprintf(err, "pelk: diskgroup file line %d: group name longer than %zu characters, line ignored\n",
                     lineno, max_word);
        return;
    }
    disk_group grp;
    grp.name = line.substr(0, end);
    int hint = 0;
    for (size_t k = next_word(line, end); k < line.size(); k = next_word(line, end)) {
        end = word_end(line, k);
        if (end - k > max_word) {
            std::fprintf(err, "pelk: diskgroup file line %d: disk name longer than %zu characters refused\n",
                         lineno, max_word);
            continue;
        }
        std::string word = line.substr(k, end - k);
        int at = find_disk(dk, word.c_str(), hint);
        if (at < 0) {
            std::fprintf(err, "pelk: diskgroup file - failed to find disk=%s for group=%s disks known=%d\n",
                         shown_text(word).c_str(), shown_text(grp.name).c_str(), dk.disks);
            continue;
        }
        // The two vectors run in parallel: entry j of at belongs to entry j of disks, so both grow
        // together.
        grp.disks.push_back(word);
        grp.at.push_back(at);
    }
    g.dgroup_total_disks += static_cast<int>(grp.disks.size());
    g.groups.push_back(std::move(grp));
}

// The position of a group's disk in t: the last one if it still holds that
// name, else found by name (-1 when the disk has gone).
int locate(const disk_table &t, const std::string &name, int last)
{
    // The range is tested before the name because the table may have shrunk since the position was
    // stored.
    if (last >= 0 && last < t.disks && name == t.dk[static_cast<size_t>(last)].dk_name)
        return last;
    int hint = last;
    return find_disk(t, name.c_str(), hint);
}

float single(double v)
{
    return static_cast<float>(v);
}

} // namespace

void load_dgroup_text(const std::string &text, const disk_table &dk, dgroup_set &g, FILE *err)
{
    g.groups.clear();
    g.dgroup_total_disks = 0;
    size_t start = 0;
    int lineno = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t stop = nl == std::string::npos ? text.size() : nl + 1;
        load_line(text.substr(start, stop - start), ++lineno, dk, g, err);
        start = stop;
    }
    g.loaded = true;
}

int load_dgroup(const std::string &filename, const disk_table &dk, dgroup_set &g, FILE *err)
{
    if (g.loaded)
        return 0;
    std::ifstream in(filename, std::ios::binary);
    if (!in) {
        // errno is saved before the first message, since printing may change it. The stream need
        // not set it at all, hence the fallback to ENOENT.
        int e = errno;
        std::fprintf(err, "pelk: opening disk group file: %s\n", std::strerror(e ? e : ENOENT));
        std::fprintf(err, "pelk: failed to open %s\n", shown_text(filename).c_str());
        return exit_dgroup;
    }
    std::ostringstream text;
    text << in.rdbuf();
    load_dgroup_text(text.str(), dk, g, err);
    return 0;
}

// Adds up the raw changes of a group's disks and divides once at the end, so the block size is
// weighted by transfers: 100 KB in 10 transfers plus 100 KB in 90 gives 200 / 100 = 2 KB, not the
// mean of the two disks' sizes. Busy is averaged over all members, including those that have gone:
// one disk at 30 per cent and one gone give 15.
void dgroup_figures(dgroup_set &g, const disk_table &p, const disk_table &q, double seconds, dgroup_fig &fig)
{
    fig.rows.resize(g.groups.size());
    for (size_t k = 0; k < g.groups.size(); k++) {
        disk_group &grp = g.groups[k];
        dgroup_row &r = fig.rows[k];
        // The rows are reused from the last interval, so old sums and flags must be cleared first.
        r = dgroup_row{};
        r.disks = static_cast<int>(grp.disks.size());
        double busy = 0;
        uint64_t rkb = 0, wkb = 0, xfers = 0;
        for (size_t j = 0; j < grp.disks.size(); j++) {
            int now_at = locate(p, grp.disks[j], grp.at[j]);
            if (now_at < 0)
                continue;   // gone: counts as an idle member
            // Remembering the position lets locate succeed on its first comparison next time, as
            // long as the table keeps its order.
            grp.at[j] = now_at;
            const dsk_stat &now = p.dk[static_cast<size_t>(now_at)];
            int hint = now_at;
            int before_at = find_disk(q, now.dk_name, hint);
            if (before_at < 0)
                continue;   // no previous record: 0 for this interval
            disk_change c = disk_changes(now, q.dk[static_cast<size_t>(before_at)]);
            busy_share share = disk_busy_share(c.time, seconds);
            busy += share.percent;
            // One disk out of range marks the whole group, although the clamped percentages keep
            // the mean itself between 0 and 100.
            r.busy_out_of_range = r.busy_out_of_range || share.out_of_range;
            rkb += c.rkb;
            wkb += c.wkb;
            xfers += c.xfers;
        }
        r.busy_sum = busy;
        r.busy = r.disks ? r.busy_sum / r.disks : 0.0;
        r.read = finite_or_zero(per_second(static_cast<double>(rkb), seconds));
        r.write = finite_or_zero(per_second(static_cast<double>(wkb), seconds));
        r.xfers = finite_or_zero(per_second(static_cast<double>(xfers), seconds));
        r.size_kb = kb_per_transfer(rkb + wkb, xfers);
    }
}

// The rows are the heading, the column titles or the message, one per group and, when there are
// disks, the TOTALS line. Idle groups hidden by the paint are counted too, so the height does not
// change as they come and go.
int dgroup_panel_rows(const dgroup_set &g)
{
    int groups = static_cast<int>(g.groups.size());
    if (!g.loaded || g.dgroup_total_disks == 0)
        return groups + 2;
    return groups + 3;
}

void dgroup_paint(WINDOW *pad, const dgroup_set &g, const dgroup_fig &fig, int show_idle)
{
    werase(pad);
    panel_heading(pad, "Disk-Group-I/O");
    if (!g.loaded || g.dgroup_total_disks == 0) {
        print_at(pad, 1, 1, "No Disk Groups found use -g groupfile when starting pelk");
        return;
    }
    print_at(pad, 1, 1, "Name          Disks AvgBusy Read|Write-KB/s  TotalMB/s   xfers/s BlockSizeKB");
    float total_busy = 0, total_r = 0, total_w = 0, total_x = 0;
    int listed = 0;
    for (size_t k = 0; k < g.groups.size() && k < fig.rows.size(); k++) {
        const dgroup_row &r = fig.rows[k];
        // The TOTALS busy is the mean over every group disk.
        total_busy += single(r.busy_sum);
        total_r += single(r.read);
        total_w += single(r.write);
        total_x += single(r.xfers);
        // The totals are already added at this point, so a hidden group still counts in them. Only
        // the KB rates decide: a group with many transfers but under 1 KB/s each way is not
        // listed.
        if (!show_idle && r.read < 1 && r.write < 1)
            continue;
        print_at(pad, listed + 2, 1, "%-14s   %3d %5.1f%% %9.1f|%-9.1f %6.1f %9.1f %6.1f ", g.groups[k].name.c_str(),
                 r.disks, r.busy, r.read, r.write, (r.read + r.write) / 1024, r.xfers, r.size_kb);
        listed++;
    }
    // Dividing the summed busy by all disks weights each group by its size: one disk at 90 and
    // three disks adding up to 30 give 120 / 4 = 30 per cent, not the 50 that averaging the groups
    // would give.
    double mean_busy = g.dgroup_total_disks ? static_cast<double>(total_busy) / g.dgroup_total_disks : 0.0;
    // Groups counts the rows listed above, while the other figures cover hidden groups as well.
    print_at(pad, listed + 2, 1, "Groups=%2d TOTALS %3d %5.1f%% %9.1f|%-9.1f %6.1f %9.1f", listed,
             g.dgroup_total_disks, mean_busy, static_cast<double>(total_r), static_cast<double>(total_w),
             (static_cast<double>(total_r) + total_w) / 1024, static_cast<double>(total_x));
}

// One counter numbers all BBBG lines, continuations included, so the numbers stay unique. With no
// groups there is no BBBG line, but the five section headers are still written, without names.
void list_dgroup(capture_file &fp, const dgroup_set &g, const std::string &hostname)
{
    int n = 0;
    if (!g.groups.empty())
        out_printf(fp, "BBBG,%03d,User Defined Disk Groups Name,Disks\n", n++);
    for (const disk_group &grp : g.groups) {
        out_printf(fp, "BBBG,%03d,%s", n++, grp.name.c_str());
        for (size_t j = 0; j < grp.disks.size(); j++) {
            // With 130 disks, the first line takes 0 to 127 and the continuation starts at j = 128
            // with the last two.
            if (j > 0 && j % bbbg_names_per_line == 0)
                out_printf(fp, "\nBBBG,%03d,%s continued", n++, grp.name.c_str());
            out_printf(fp, ",%s", grp.disks[j].c_str());
        }
        out_printf(fp, "\n");
    }
    for (const section_def *def : {&section::group_busy, &section::group_read, &section::group_write,
                                   &section::group_size, &section::group_xfer}) {
        write_header_start(fp, *def, hostname);
        for (const disk_group &grp : g.groups)
            out_printf(fp, ",%s", grp.name.c_str());
        out_printf(fp, "\n");
    }
}

void dgroup_write(capture_file &fp, const dgroup_set &g, const dgroup_fig &fig, const char *tag, int show_rrd)
{
    struct dg_section {
        const section_def *def;
        double dgroup_row::*value;   // none for DGBUSY, a busy share
    };
    static constexpr dg_section secs[5] = {
        {&section::group_busy, nullptr},           {&section::group_read, &dgroup_row::read},
        {&section::group_write, &dgroup_row::write}, {&section::group_size, &dgroup_row::size_kb},
        {&section::group_xfer, &dgroup_row::xfers},
    };
    line_writer w{fp, show_rrd};
    for (const dg_section &s : secs) {
        w.begin(*s.def, tag);
        for (size_t k = 0; k < g.groups.size(); k++) {
            // A group without a figure row writes zeros, so that each line keeps as many values as
            // its header has names.
            dgroup_row r = k < fig.rows.size() ? fig.rows[k] : dgroup_row{};
            if (s.value)
                w.value(r.*s.value);
            else
                write_busy(w, busy_share{r.busy, r.busy_out_of_range});
        }
        w.end();
    }
}

// Figures come first because both outputs read g.fig. Without a loaded file the capture gets
// nothing and the panel shows its message. Past the capture branch out.scr is used untested, so a
// caller that gives no file must give a screen.
area_status dgroup_area(const interval &iv, dgroup_set &g, area_out out)
{
    if (g.loaded)
        dgroup_figures(g, iv.p.disk, iv.q.disk, reading_gap(iv.p.dk_at, iv.q.dk_at), g.fig);
    if (out.fp) {
        if (g.loaded)
            dgroup_write(*out.fp, g, g.fig, iv.tag, iv.set.show_rrd);
        return area_status::ok;
    }
    int groups = static_cast<int>(g.groups.size());
    WINDOW *pad = pad_sized(g.pad, groups + 5);
    dgroup_paint(pad, g, g.fig, iv.set.show_idle);
    panel_place(*out.scr, pad, dgroup_panel_rows(g));
    return area_status::ok;
}

namespace {

constexpr area_step<dgroup_set> dgroup_steps[] = {
    {"disk groups",
     [](const settings &set, const dgroup_set &) {
         // A capture run needs only the group file to turn the step on; an interactive run needs
         // the panel to be shown.
         return set.show_dgroup != 0 || (!set.interactive && set.dgroup_filename.has_value());
     },
     SRC_DISK, false, dgroup_area},
};

} // namespace

const area_def<dgroup_set> dgroup_record{
    .name = "disk groups",
    .steps = dgroup_steps,
    // The group file is read against the start-up disks, before any capture
    // output: a file that cannot be read ends the run here.
    .startup =
        [](area_context &ctx, dgroup_set &g) {
            if (!ctx.set.dgroup_filename)
                return area_goes_on;
            int status = load_dgroup(*ctx.set.dgroup_filename, ctx.p.disk, g, stderr);
            return status != 0 ? status : area_goes_on;
        },
    // The last header lines, after the top-process headers. The host name
    // may hold any byte: it is a field of these lines.
    .header_rank = 8,
    .headers =
        [](area_context &ctx, dgroup_set &g) {
            if (g.loaded)
                list_dgroup(*ctx.fp, g, capture_text(ctx.host.hostname));
        },
};

} // namespace pelk
