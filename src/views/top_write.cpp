#include "views/top.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "capture/line.h"
#include "core/text.h"

namespace pelk {

void top_write_header(capture_file &fp)
{
    // The title on a line of its own, then the columns.
    write_header_start(fp, section::top, "");
    out_printf(fp, "\nTOP,%.*s\n", static_cast<int>(section::top.columns.size()), section::top.columns.data());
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

void uarg_write(capture_file &fp, top_view &view, const procs_table &p, const procsinfo &r, const char *cmdline,
                const char *tag)
{
    if (uarg_written(view, r) || !cmdline)
        return;   // written before, or ended: tried again if it is listed again
    if (view.arg_first_time) {
        // A header of columns only: the section has no title.
        out_printf(fp, "UARG,%.*s\n", static_cast<int>(section::uarg.columns.size()), section::uarg.columns.data());
        view.arg_first_time = 0;
    }
    char name[64];
    capture_text(r.pi_comm, name, sizeof name);
    char cmd[uarg_cmd_room];
    capture_text(std::string_view(cmdline, strnlen(cmdline, p.cmd_room)), cmd, sizeof cmd, field_rule::last_field);
    out_printf(fp, "%.*s,%s,%07d,%s,%s\n", static_cast<int>(section::uarg.tag.size()), section::uarg.tag.data(), tag,
               static_cast<int>(r.pi_pid), name, cmd);
    view.uarg_new.push_back(uarg_key{r.pi_pid, r.pi_start_time});
}

} // namespace

void top_write(capture_file &fp, top_view &view, const procs_table &p, const char *tag, int show_args)
{
    if (show_args) {
        uarg_prune(view, p);
        view.uarg_new.clear();
    }
    size_t cursor = 0;
    for (const top_row &r : view.rows) {
        const procsinfo &pi = p.rec[static_cast<size_t>(r.index)];
        char name[64];
        capture_text(pi.pi_comm, name, sizeof name);
        out_printf(fp, "%.*s,%07d,%s,%.1f,%.1f,%.1f,%llu,%llu,%llu,%llu,%llu,%d,%d,%s\n",
                   static_cast<int>(section::top.tag.size()), section::top.tag.data(), static_cast<int>(pi.pi_pid),
                   tag, r.cpu, r.usr, r.sys, static_cast<unsigned long long>(r.size_kb),
                   static_cast<unsigned long long>(r.res_kb), static_cast<unsigned long long>(r.text_kb),
                   static_cast<unsigned long long>(r.data_kb), static_cast<unsigned long long>(r.shared_kb),
                   r.majflt, r.minflt, name);
        if (show_args)
            uarg_write(fp, view, p, pi, cmdline_of(p, detail_of(p, cursor, r.index)), tag);
    }
    if (show_args && !view.uarg_new.empty()) {
        std::sort(view.uarg_new.begin(), view.uarg_new.end());
        view.uarg_next.clear();
        std::merge(view.uarg_done.begin(), view.uarg_done.end(), view.uarg_new.begin(), view.uarg_new.end(),
                   std::back_inserter(view.uarg_next));
        view.uarg_done.swap(view.uarg_next);
    }
}

} // namespace pelk
