#include "sources/proc_cpu.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "sources/parse.h"

namespace pelk {

namespace {

// The kernel number of a per-CPU line ("cpu12 ..." gives 12), or -1 when the
// line is not one (a number beyond int is garbage, not a CPU to wrap onto
// another's record).
int cpu_number(const char *line)
{
    if (std::strncmp(line, "cpu", 3) != 0 || !std::isdigit(static_cast<unsigned char>(line[3])))
        return -1;
    const char *s = line + 3;
    int64_t id = 0;
    if (!scan_i64(s, id) || id > std::numeric_limits<int>::max())
        return -1;
    return static_cast<int>(id);
}

// a + b, held at the ends of the 64-bit range: garbage near 2^63 must not
// overflow.
int64_t saturating_add(int64_t a, int64_t b)
{
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

// A seconds or load figure as a float, or 0 when the text held none that a
// float can carry ("nan", "inf", 1e40): such a value must never reach a
// conversion to an integer or the screen.
float finite_float(double v)
{
    if (!std::isfinite(v) || v >= static_cast<double>(FLT_MAX) || v <= -static_cast<double>(FLT_MAX))
        return 0;
    return static_cast<float>(v);
}

// Reads up to eight tick values after the label; returns how many it found,
// or -1 when the line holds no text at all.
int scan_ticks(const char *line, int64_t v[8])
{
    for (int i = 0; i < 8; i++)
        v[i] = 0;
    if (*skip_blanks(line) == '\0')
        return -1;
    const char *s = skip_word(line);
    int n = 0;
    while (n < 8 && scan_i64(s, v[n]))
        n++;
    return n;
}

// Stores the values of one CPU line: user, nice, sys, idle, iowait, irq,
// softirq, steal, as many as the kernel prints.
void store_ticks(const char *line, cpu_stat &c)
{
    int64_t v[8];
    scan_ticks(line, v);
    c.user = saturating_add(v[0], v[1]);
    c.nice = v[1];
    c.sys = v[2];
    c.idle = v[3];
    c.wait = v[4];
    c.irq = v[5];
    c.softirq = v[6];
    c.steal = v[7];
    c.online = 1;
}

void clear_ticks(cpu_stat &c)
{
    c.user = c.sys = c.wait = c.idle = c.irq = c.softirq = c.steal = c.nice = 0;
    c.online = 0;
}

// A "label number" line: stores the number when the label matches.
void take_counter(const char *line, const char *label, int64_t &field)
{
    if (!starts_with_word(line, label))
        return;
    const char *s = skip_word(line);
    int64_t v;
    if (scan_i64(s, v))
        field = v;
}

} // namespace

void count_cpus(const proc_file &stat, cpu_reader &rd)
{
    rd.cpus = rd.max_cpus = 1;
    rd.cpu_ids.clear();
    // Up to and including line[lines]: a file without a final newline
    // still ends with a whole line.
    for (int k = 1; k <= stat.lines; k++) {
        int id = cpu_number(line_at(stat, k));
        if (id < 0)
            break;
        rd.cpu_ids.push_back(id);
        rd.cpus = rd.max_cpus = k;
    }
}

void proc_cpu(const proc_file &stat, cpu_reader &rd, cpu_stat &total, std::vector<cpu_stat> &cpuN)
{
    const char *first = line_at(stat, 0);
    if (rd.first) {
        int64_t v[8];
        rd.stat8 = scan_ticks(first, v);
        rd.first = false;
    }
    if (std::strncmp(first, "cpu", 3) == 0 && cpu_number(first) < 0)
        store_ticks(first, total);
    else
        clear_ticks(total);
    total.online = 1;

    for (cpu_stat &c : cpuN)
        clear_ticks(c);

    // Per-CPU lines, matched to the records by the kernel's CPU number.
    // They normally stand in order, so the expected record is tried first.
    int k = 1;
    size_t next = 0;
    for (; k <= stat.lines; k++) {
        const char *line = line_at(stat, k);
        int id = cpu_number(line);
        if (id < 0)
            break;
        size_t slot = rd.cpu_ids.size();
        if (next < rd.cpu_ids.size() && rd.cpu_ids[next] == id) {
            slot = next;
        } else {
            for (size_t j = 0; j < rd.cpu_ids.size(); j++) {
                if (rd.cpu_ids[j] == id) {
                    slot = j;
                    break;
                }
            }
        }
        if (slot < rd.cpu_ids.size() && slot < cpuN.size()) {
            store_ticks(line, cpuN[slot]);
            next = slot + 1;
        }
    }
    // A kernel that lists no per-CPU lines has one CPU: the total.
    if (rd.cpu_ids.empty() && !cpuN.empty()) {
        cpu_stat &c = cpuN[0];
        c.user = total.user;
        c.sys = total.sys;
        c.wait = total.wait;
        c.idle = total.idle;
        c.irq = total.irq;
        c.softirq = total.softirq;
        c.steal = total.steal;
        c.nice = total.nice;
        c.online = 1;
    }

    // The single-value lines, found by their labels wherever the kernel
    // puts them (older kernels print "page", "swap" and "disk_io" among them).
    total.intr = total.ctxt = total.btime = total.procs = total.running = total.blocked = -1;
    for (; k <= stat.lines; k++) {
        const char *line = line_at(stat, k);
        switch (line[0]) {
        case 'i':
            take_counter(line, "intr", total.intr);
            break;
        case 'c':
            take_counter(line, "ctxt", total.ctxt);
            break;
        case 'b':
            take_counter(line, "btime", total.btime);
            break;
        case 'p':
            take_counter(line, "processes", total.procs);
            take_counter(line, "procs_running", total.running);
            take_counter(line, "procs_blocked", total.blocked);
            break;
        default:
            break;
        }
    }
}

void proc_kernel(const proc_file &uptime, const proc_file &loadavg, cpu_stat &total)
{
    total.uptime = total.idletime = 0;
    const char *up = line_at(uptime, 0);
    double v = 0;
    const char *s = up;
    if (scan_double(s, v))
        total.uptime = finite_float(v);
    const char *space = std::strchr(up, ' ');
    if (space) {
        s = space + 1;
        if (scan_double(s, v))
            total.idletime = finite_float(v);
    }

    total.mins1 = total.mins5 = total.mins15 = 0;
    float *mins[3] = {&total.mins1, &total.mins5, &total.mins15};
    s = line_at(loadavg, 0);
    for (float *m : mins) {
        if (!scan_double(s, v))
            break;
        *m = finite_float(v);
    }
}

} // namespace pelk
