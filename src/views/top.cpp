#include "views/top.h"

#include <algorithm>
#include <cstring>

#include "core/text.h"
#include "screen/screen.h"
#include "views/delta.h"

namespace pelk {

namespace {

// A share of one CPU in percent from ticks over seconds.
double cpu_percent(uint64_t ticks, double seconds, long hz)
{
    if (hz <= 0)
        return 0.0;
    return finite_or_zero(per_second(static_cast<double>(ticks) * 100.0 / static_cast<double>(hz), seconds));
}

// The minimum mode's stop: the first entry below the mode's threshold ends
// the list, unless a command filter chooses the processes instead.
bool below_threshold(const top_choice &c, double cpu, double io)
{
    if (c.show_all || (c.set && c.set->cmdfound != 0))
        return false;
    switch (c.mode) {
    case 1:
    case 3: return cpu < c.threshold;
    case 5: return io < c.io_threshold;
    default: return false;
    }
}

} // namespace

top_choice top_choice_from(const settings &set)
{
    top_choice c;
    c.mode = set.show_topmode;
    c.show_all = set.show_all;
    c.show_args = set.show_args;
    c.cursed = set.cursed;
    c.threshold = set.ignore_procdisk_threshold;
    c.set = &set;
    return c;
}

int cmdcheck(const settings &set, const char *cmd)
{
    for (int k = 0; k < set.cmdfound && k < 64; k++) {
        const auto &name = set.cmdlist[k];
        if (!name || name->empty())
            continue;
        if (std::strncmp(name->c_str(), cmd, name->size()) == 0)
            return 1;
    }
    return 0;
}

int top_figures(const procs_table &p, const procs_table &q, double seconds, int mode,
                std::vector<topper> &out)
{
    size_t np = std::min(static_cast<size_t>(std::max(p.filled, 0)), p.rec.size());
    size_t nq = std::min(static_cast<size_t>(std::max(q.filled, 0)), q.rec.size());
    if (out.size() < np)
        out.resize(np + 128);
    int m = 0;
    // Both tables are in pid order: one merge pairs them. A pid whose start
    // time differs is another process that took the id: no pair, so it is
    // listed from its second interval on, like any new process.
    size_t j = 0;
    for (size_t i = 0; i < np; i++) {
        const procsinfo &now = p.rec[i];
        while (j < nq && q.rec[j].pi_pid < now.pi_pid)
            j++;
        if (j == nq)
            break;
        const procsinfo &was = q.rec[j];
        if (was.pi_pid != now.pi_pid || was.pi_start_time != now.pi_start_time)
            continue;
        topper &t = out[static_cast<size_t>(m++)];
        t.index = static_cast<int>(i);
        t.other = static_cast<int>(j);
        t.time = static_cast<int64_t>(delta_or_zero(now.pi_utime + now.pi_stime, was.pi_utime + was.pi_stime));
        t.size = static_cast<double>(std::max<int64_t>(now.pi_rss, 0));
        t.io = finite_or_zero(
            per_second(static_cast<double>(delta_known(now.io_bytes, was.io_bytes)) / 1024.0, seconds));
    }
    auto by_cpu = [&p](const topper &a, const topper &b) {
        return a.time != b.time ? a.time > b.time : p.rec[a.index].pi_pid < p.rec[b.index].pi_pid;
    };
    auto by_size = [&p](const topper &a, const topper &b) {
        return a.size != b.size ? a.size > b.size : p.rec[a.index].pi_pid < p.rec[b.index].pi_pid;
    };
    if (mode == 4)
        std::sort(out.begin(), out.begin() + m, by_size);
    else
        std::sort(out.begin(), out.begin() + m, by_cpu);
    return m;
}

int top_select(const std::vector<topper> &top, int m, const procs_table &p, const procs_table &q,
               double seconds, long hz, const top_choice &c, std::vector<top_row> &rows)
{
    rows.clear();
    if (c.mode != 1 && c.mode != 3 && c.mode != 4 && c.mode != 5)
        return 0;
    if (!c.cursed && c.mode == 1)
        return 0;
    bool filter = c.set && c.set->cmdfound != 0;
    int skipped = 0;
    int j = 0;
    for (; j < m; j++) {
        const topper &t = top[static_cast<size_t>(j)];
        const procsinfo &now = p.rec[static_cast<size_t>(t.index)];
        const procsinfo &was = q.rec[static_cast<size_t>(t.other)];
        double cpu = cpu_percent(static_cast<uint64_t>(t.time), seconds, hz);
        if (below_threshold(c, cpu, t.io))
            break;
        if (c.cursed) {
            if (c.mode == 1) {
                if (j + 2 > c.room)
                    break;
            } else {
                if ((j - skipped) + 3 > c.room)
                    break;
                if (filter && !cmdcheck(*c.set, now.pi_comm)) {
                    skipped++;
                    continue;
                }
            }
        } else if (filter ? !cmdcheck(*c.set, now.pi_comm) : !(cpu > c.threshold)) {
            continue;
        }
        top_row r;
        r.index = t.index;
        r.time = t.time;
        r.cpu = cpu;
        r.usr = cpu_percent(delta_or_zero(now.pi_utime, was.pi_utime), seconds, hz);
        r.sys = cpu_percent(delta_or_zero(now.pi_stime, was.pi_stime), seconds, hz);
        r.io = t.io;
        r.minflt = int_or_zero(per_second(static_cast<double>(delta_or_zero(now.pi_minflt, was.pi_minflt)), seconds));
        r.majflt = int_or_zero(per_second(static_cast<double>(delta_or_zero(now.pi_majflt, was.pi_majflt)), seconds));
        rows.push_back(r);
    }
    return j;
}

void top_memory(procs_reader &rd, const procs_table &p, long page_kb, std::vector<top_row> &rows)
{
    size_t kept = 0;
    for (top_row &r : rows) {
        statm_info m;
        if (!proc_statm(rd, p.rec[static_cast<size_t>(r.index)].pi_pid, m))
            continue;   // ended since its stat was read: left out
        uint64_t k = static_cast<uint64_t>(page_kb);
        r.size_kb = m.statm_size * k;
        r.res_kb = m.statm_resident * k;
        r.text_kb = m.statm_trs * k;
        r.data_kb = m.statm_drs * k;
        r.lib_kb = m.statm_lrs * k;
        r.shared_kb = m.statm_share * k;
        rows[kept++] = r;
    }
    rows.resize(kept);
}

void top_write_header(capture_file &fp)
{
    out_printf(fp, "TOP,%%CPU Utilisation\n");
    out_printf(fp, "TOP,+PID,Time,%%CPU,%%Usr,%%Sys,Size,ResSet,ResText,ResData,ShdLib,MajorFault,MinorFault,"
                   "Command\n");
}

namespace {

// Keeps the UARG records of processes that are still in the table (both
// in pid order), so the record stays as small as the process table.
void uarg_prune(top_view &view, const procs_table &p)
{
    view.uarg_next.clear();
    size_t i = 0;
    for (const uarg_key &k : view.uarg_done) {
        while (i < static_cast<size_t>(p.filled) && p.rec[i].pi_pid < k.pid)
            i++;
        if (i < static_cast<size_t>(p.filled) && p.rec[i].pi_pid == k.pid && p.rec[i].pi_start_time == k.start)
            view.uarg_next.push_back(k);
    }
    view.uarg_done.swap(view.uarg_next);
}

void uarg_write(capture_file &fp, top_view &view, const procsinfo &r, const char *tag)
{
    uarg_key key{r.pi_pid, r.pi_start_time};
    if (r.pi_pid == 0 || std::binary_search(view.uarg_done.begin(), view.uarg_done.end(), key))
        return;
    char cmd[4096];
    if (!view.reader || proc_cmdline(*view.reader, r.pi_pid, r.pi_comm, cmd, sizeof cmd) < 0)
        return;   // ended: tried again if it is listed again
    if (view.arg_first_time) {
        out_printf(fp, "UARG,+Time,PID,ProgName,FullCommand\n");
        view.arg_first_time = 0;
    }
    char name[64];
    capture_text(r.pi_comm, name, sizeof name);
    capture_text(cmd, cmd, sizeof cmd, field_rule::last_field);
    out_printf(fp, "UARG,%s,%07d,%s,%s\n", tag, static_cast<int>(r.pi_pid), name, cmd);
    view.uarg_new.push_back(key);
}

} // namespace

void top_write(capture_file &fp, top_view &view, const procs_table &p, const char *tag, int show_args)
{
    if (show_args) {
        uarg_prune(view, p);
        view.uarg_new.clear();
    }
    for (const top_row &r : view.rows) {
        const procsinfo &pi = p.rec[static_cast<size_t>(r.index)];
        char name[64];
        capture_text(pi.pi_comm, name, sizeof name, field_rule::last_field);
        out_printf(fp, "TOP,%07d,%s,%.1f,%.1f,%.1f,%llu,%llu,%llu,%llu,%llu,%d,%d,%s\n", static_cast<int>(pi.pi_pid),
                   tag, r.cpu, r.usr, r.sys, static_cast<unsigned long long>(r.size_kb),
                   static_cast<unsigned long long>(r.res_kb), static_cast<unsigned long long>(r.text_kb),
                   static_cast<unsigned long long>(r.data_kb), static_cast<unsigned long long>(r.shared_kb),
                   r.majflt, r.minflt, name);
        if (show_args)
            uarg_write(fp, view, pi, tag);
    }
    if (show_args && !view.uarg_new.empty()) {
        std::sort(view.uarg_new.begin(), view.uarg_new.end());
        view.uarg_next.clear();
        std::merge(view.uarg_done.begin(), view.uarg_done.end(), view.uarg_new.begin(), view.uarg_new.end(),
                   std::back_inserter(view.uarg_next));
        view.uarg_done.swap(view.uarg_next);
    }
}

area_status top_area(const interval &iv, top_view &view, area_out out)
{
    const procs_table &p = iv.p.procs;
    const procs_table &q = iv.q.procs;
    long hz = view.reader ? view.reader->ticks : 100;
    long page_kb = view.reader ? view.reader->page_kb : 4;
    // The seconds between the two readings compared; a table read before
    // the previous interval (the area was off) still gives true rates.
    double seconds = iv.p.procs_at.mono - iv.q.procs_at.mono;
    int m = top_figures(p, q, seconds, iv.set.show_topmode, view.top);
    top_choice c = top_choice_from(iv.set);
    if (out.scr)
        c.room = LINES + 2 - out.scr->x;
    if (!(out.scr && view.first_time))
        top_select(view.top, m, p, q, seconds, hz, c, view.rows);
    else
        view.rows.clear();
    if (view.reader && c.mode != 1)
        top_memory(*view.reader, p, page_kb, view.rows);
    if (!out.scr) {
        if (out.fp)
            top_write(*out.fp, view, p, iv.tag, iv.set.show_args);
        return area_status::ok;
    }

    if (c.show_args && c.mode != 1) {
        view.args.resize(std::max(view.args.size(), view.rows.size() * top_args_room));
        for (size_t k = 0; k < view.rows.size(); k++) {
            const procsinfo &pi = p.rec[static_cast<size_t>(view.rows[k].index)];
            char *slot = view.args.data() + k * top_args_room;
            if (!view.reader || proc_cmdline(*view.reader, pi.pi_pid, pi.pi_comm, slot, top_args_room) < 0)
                std::snprintf(slot, top_args_room, "%s", pi.pi_comm);
        }
    }
    WINDOW *pad = pad_sized(view.pad, std::max(static_cast<int>(view.rows.size()) + 4, pad_list_rows), top_pad_cols);
    int rows = top_paint(pad, view, p, p.filled, c, COLS);
    view.first_time = 0;
    panel_place(*out.scr, pad, rows);
    return area_status::ok;
}

} // namespace pelk
