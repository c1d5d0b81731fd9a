// The extra files of the processes the view lists: statm and the command
// line, read after the listing into the same table.
#include <cstddef>

#include "sources/proc_pid_files.h"
#include "sources/proc_procs.h"

namespace pelk {

namespace {

// Where each command line goes: t.cmd_room bytes for every process that
// wants one, in the order of t.details.
void make_cmdline_room(procs_table &t)
{
    size_t need = 0;
    for (const proc_detail &d : t.details)
        need += d.want_cmdline ? t.cmd_room : 0;
    if (t.cmdlines.size() < need)
        t.cmdlines.resize(need);
}

} // namespace

void proc_details(sources &src, procs_reader &rd, procs_table &t)
{
    if (t.details.empty() || !procs_open_dir(src, rd))
        return;
    make_cmdline_room(t);
    size_t at = 0;
    for (proc_detail &d : t.details) {
        d.statm_ok = false;
        d.cmd_len = -1;
        if (d.index < 0 || d.index >= t.filled)
            continue;
        const procsinfo &r = t.rec[static_cast<size_t>(d.index)];
        char path[48];
        if (d.want_statm) {
            pid_path(path, r.pi_pid, "statm");
            char text[256];
            ssize_t n = pid_read(rd, path, text, sizeof text);
            d.statm_ok = n > 0 && parse_statm(text, static_cast<size_t>(n), d.statm);
            if (!d.statm_ok)
                pid_failed(rd, path);
        }
        if (d.want_cmdline && t.cmd_room > 0) {
            pid_path(path, r.pi_pid, "cmdline");
            char text[4096];
            ssize_t n = pid_read(rd, path, text, sizeof text);
            if (n >= 0) {
                d.cmd_at = at;
                d.cmd_len = static_cast<long>(
                    parse_cmdline(text, static_cast<size_t>(n), r.pi_comm, t.cmdlines.data() + at, t.cmd_room));
                at += t.cmd_room;
            }
        }
    }
    procs_end_reading(src, rd);
}

} // namespace pelk
