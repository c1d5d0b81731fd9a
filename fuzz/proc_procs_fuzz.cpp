// Fuzz target of the process readers: the bytes are taken as a stat line, a
// statm line, an io file, a schedstat line and a command line; two stat
// readings of the same bytes (the second with more CPU time) go through
// pairing, the sizes and command line of the listed process, and the TOP
// and UARG lines: every line ends, a TOP line holds its 14 fields and no
// nan or inf.
#include <cstdint>
#include <cstring>
#include <string>

#include "capture/capture_file.h"
#include "sources/proc_procs.h"
#include "views/top.h"

using namespace pelk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    statm_info m;
    parse_statm(text, size, m);
    parse_io(text, size);
    parse_schedstat(text, size);
    char cmd[256];
    size_t n = parse_cmdline(text, size, "comm", cmd, sizeof cmd);
    if (n >= sizeof cmd || cmd[n] != '\0')
        __builtin_trap();

    procs_table q, p;
    procs_size(q, 1);
    procs_size(p, 1);
    if (!parse_stat(text, size, q.rec[0]))
        return 0;
    if (std::strlen(q.rec[0].pi_comm) > 63)
        __builtin_trap();
    q.filled = 1;
    q.rec[0].pi_read_at = 10.0;
    p.rec[0] = q.rec[0];
    p.rec[0].pi_utime += 50;
    p.rec[0].pi_minflt += 7;
    p.rec[0].pi_read_at = 11.0;
    p.filled = 1;

    settings set;
    set.interactive = 0;
    top_view view;
    int pairs = top_figures(p, q, top_mode::perf, view.top);
    if (pairs != 1)
        __builtin_trap();
    top_choice c = top_choice_from(set);
    top_select(view.top, pairs, p, q, c, view.rows);
    // The listed process's statm and command line, as the reader leaves
    // them in the snapshot: sizes (whatever of them parsed) and a UARG line
    // from the same bytes.
    proc_detail d;
    d.statm_ok = true;
    d.statm = m;
    d.cmd_len = static_cast<long>(n);
    p.details = {d};
    p.cmd_room = sizeof cmd;
    p.cmdlines.assign(cmd, cmd + sizeof cmd);
    top_sizes(p, view.rows);
    capture_file fp;
    top_write(fp, view, p, "T0002", 1);
    std::string lines(pending(fp));
    size_t start = 0;
    while (start < lines.size()) {
        size_t end = lines.find('\n', start);
        if (end == std::string::npos)
            __builtin_trap();   // every line ends, a name never splits one
        std::string line = lines.substr(start, end - start);
        // The figures are the fields before the name, which may hold anything.
        size_t at = 0;
        for (int k = 0; k < 13 && at != std::string::npos; k++)
            at = line.find(',', at + 1);
        if (line.rfind("UARG,", 0) == 0) {
            start = end + 1;
            continue;
        }
        if (line.rfind("TOP,", 0) != 0 || at == std::string::npos)
            __builtin_trap();
        if (line.find(',', at + 1) != std::string::npos)
            __builtin_trap();   // a name never adds a field
        std::string figures = line.substr(0, at);
        if (figures.find("nan") != std::string::npos || figures.find("inf") != std::string::npos)
            __builtin_trap();
        start = end + 1;
    }
    return 0;
}
