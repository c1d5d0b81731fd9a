// Feeds arbitrary bytes to the /proc/net/dev parser as two readings (split
// at the first NUL byte, or the same text twice), then through the figures
// and the NET and NETPACKET lines, in both forms. Every data line must have
// as many fields as its header and hold no nan or inf.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture_file.h"
#include "sources/proc_net.h"
#include "views/net.h"

#include "support/fuzz_support.h"

using namespace pelk;
using namespace pelk::fuzz;

namespace {

std::vector<net_stat> parse(const char *text, size_t n)
{
    proc_file f;
    proc_set_text(f, text, n);
    std::vector<net_stat> ifnets;
    net_fault fault;
    parse_net_dev(f, ifnets, fault);
    for (const net_stat &s : ifnets)
        if (std::memchr(s.if_name, '\0', sizeof s.if_name) == nullptr)
            std::abort();
    return ifnets;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    const char *nul = static_cast<const char *>(std::memchr(text, '\0', size));
    size_t first = nul ? static_cast<size_t>(nul - text) : size;
    std::vector<net_stat> before = parse(text, first);
    std::vector<net_stat> now = nul ? parse(nul + 1, size - first - 1) : before;

    net_view view;
    net_set_columns(view, before);
    net_fig fig = net_figures(now, before, 2.0);
    if (fig.ifs.size() != now.size())
        std::abort();
    net_peaks_update(view, fig, true);
    if (view.peaks.size() != now.size())
        std::abort();

    capture_file header;
    net_write_header(header, view, "run");   // both header lines, each closed
    std::vector<std::string_view> heads = lines_of(pending(header));
    if (heads.size() != 2)
        std::abort();
    for (int rrd = 0; rrd < 2; rrd++) {
        capture_file fp;
        net_write(fp, view, fig, "T0001", rrd);
        std::string_view out = pending(fp);
        if (out.find("nan") != std::string_view::npos || out.find("inf") != std::string_view::npos)
            std::abort();
        std::vector<std::string_view> lines = lines_of(out);
        // An rrd update without a value cannot run: with no columns the rrd
        // form writes no line at all.
        if (rrd && view.columns.empty()) {
            if (!lines.empty())
                std::abort();
            continue;
        }
        if (lines.size() != 2)
            std::abort();
        for (size_t i = 0; i < 2; i++) {
            // The rrd form: "rrdtool update x.rrd tag" and one ":value" per column.
            size_t want = rrd ? 2 * view.columns.size() + 1 : count_fields(heads[i], ',');
            if (count_fields(lines[i], rrd ? ':' : ',') != want)
                std::abort();
        }
    }
    return 0;
}
