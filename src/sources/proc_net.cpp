#include "sources/proc_net.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "core/text.h"
#include "sources/parse.h"

namespace pelk {

namespace {

// The counter columns in the kernel's order; the two not kept (received
// compressed and multicast) have no field.
constexpr uint64_t net_stat::*columns[net_values] = {
    &net_stat::if_ibytes, &net_stat::if_ipackets, &net_stat::if_ierrs,  &net_stat::if_idrop,
    &net_stat::if_ififo,  &net_stat::if_iframe,   nullptr,              nullptr,
    &net_stat::if_obytes, &net_stat::if_opackets, &net_stat::if_oerrs,  &net_stat::if_odrop,
    &net_stat::if_ofifo,  &net_stat::if_ocolls,   &net_stat::if_ocarrier,
};

void copy_name(char (&to)[68], const char *from, size_t n)
{
    n = std::min(n, sizeof to - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

} // namespace

void parse_net_dev(const proc_file &dev, std::vector<net_stat> &ifnets, net_fault &fault)
{
    ifnets.clear();
    fault = net_fault{};
    // Lines 0 and 1 are the two heading lines. line[lines] is a last line
    // without a newline, if any.
    for (int k = 2; k <= dev.lines; k++) {
        const char *line = skip_blanks(line_at(dev, k));
        if (!*line)
            continue;
        // The name is everything before the last ':', so an alias such as
        // "ibr10:30" keeps its colon and cannot shift the counters. A line
        // without one (garbled) is taken as a name word and counters.
        const char *end = line + std::strlen(line);
        const char *colon = std::strrchr(line, ':');
        const char *name_end = colon;
        const char *s = colon ? colon + 1 : nullptr;
        if (!colon) {
            name_end = line;
            while (*name_end && !is_blank(*name_end))
                name_end++;
            s = name_end;
        }
        const char *trim = name_end;
        while (trim > line && is_blank(trim[-1]))
            trim--;
        net_stat &n = ifnets.emplace_back();
        copy_name(n.if_name, line, static_cast<size_t>(trim - line));
        int got = 0;
        for (uint64_t net_stat::*field : columns) {
            uint64_t v = 0;
            if (!scan_counter(s, end, v))
                break;
            if (field)
                n.*field = v;
            got++;
        }
        if (got < net_values) {
            if (fault.lines++ == 0) {
                fault.values = got + 1;
                std::snprintf(fault.line, sizeof fault.line, "%s", line);
            }
        }
    }
}

void net_reader_init(const sources &src, net_reader &rd)
{
    proc_file_init(src, rd.dev, "/proc/net/dev");
    rd.fault_shown = false;
}

bool proc_net(sources &src, net_reader &rd, std::vector<net_stat> &ifnets)
{
    if (!file_refresh(src, rd.dev, "failed to open - %s")) {
        ifnets.clear();
        return false;
    }
    net_fault fault;
    parse_net_dev(rd.dev, ifnets, fault);
    if (fault.lines && !rd.fault_shown) {
        // The line is the kernel's text: its control characters are shown
        // escaped, never sent to the terminal.
        char msg[600];
        std::snprintf(msg, sizeof msg, "sscanf wanted 16 returned = %d line=%s", fault.values,
                      shown_text(fault.line).c_str());
        file_failed(src, rd.dev, msg);
    }
    rd.fault_shown = fault.lines > 0;
    return true;
}

} // namespace pelk
