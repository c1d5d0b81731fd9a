// Mount-table text into the filesystem table, then through the figures and
// the JFSFILE header and data lines, in both capture forms. Every data line
// must have as many fields as the header and hold no nan or inf. The same
// text as the kernel's list of mounts: its mount points sorted and each
// once, each one found mounted, and no path local that is not mounted.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "capture/capture_file.h"
#include "sources/jfs.h"
#include "views/jfs.h"

#include "support/fuzz_support.h"

using namespace pelk;
using namespace pelk::fuzz;

namespace {

std::string_view line_of(std::string_view text, size_t k)
{
    size_t at = 0;
    for (size_t i = 0; i < k; i++) {
        at = text.find('\n', at);
        if (at == std::string_view::npos)
            return {};
        at++;
    }
    size_t end = text.find('\n', at);
    return text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    proc_file f;
    proc_set_text(f, reinterpret_cast<const char *>(data), size);
    std::vector<jfs> table;
    jfs_parse(f, table);

    // Answers made from the input's bytes, so every kind of answer occurs.
    std::vector<jfs_space> space(table.size());
    for (size_t i = 0; i < table.size(); i++) {
        uint8_t b = size ? data[i % size] : 0;
        space[i].status = static_cast<jfs_status>(b % 6);
        space[i].f_blocks = (b & 0x20) ? 0 : static_cast<uint64_t>(b) * 1000003u;
        space[i].f_bfree = (b & 0x40) ? UINT64_MAX : static_cast<uint64_t>(b) * 77u;
        space[i].f_bavail = (b & 0x10) ? UINT64_MAX : static_cast<uint64_t>(b) * 31u;
        space[i].f_frsize = (b & 0x80) ? 65536 : 1024;
    }
    mount_set live;
    proc_set_text(live.mounts, reinterpret_cast<const char *>(data), size);
    mount_set_parse(live.mounts, live.points);
    live.known = true;
    for (size_t i = 1; i < live.points.size(); i++)
        if (!(live.points[i - 1].path < live.points[i].path))
            std::abort();
    for (const mount_point &m : live.points)
        if (!mount_set_has(live, m.path))
            std::abort();
    for (const jfs &e : table) {
        if (mount_set_local(live, e.name) && !mount_set_has(live, e.name))
            std::abort();
        if (!mount_set_has(live, e.name))
            std::abort();   // every entry of the table is a mount point of the same text
    }

    jfs_fig fig;
    jfs_figures(table, space, fig);
    for (int rrd = 0; rrd <= 1; rrd++) {
        capture_file fp;
        jfs_view view;
        jfs_write_header(fp, view, table, space, "host");
        jfs_write(fp, view, fig, rrd ? "1709633707" : "T0001", rrd);
        std::string text(pending(fp));
        std::string_view header = line_of(text, 0), line = line_of(text, 1);
        if (count_fields(header, ',') != 2 + view.columns.size())
            std::abort();
        size_t want = rrd ? 1 + view.columns.size() : 2 + view.columns.size();
        if (count_fields(line, rrd ? ':' : ',') != want)
            std::abort();
        if (line.find("nan") != std::string_view::npos || line.find("inf") != std::string_view::npos)
            std::abort();
        if (line_of(text, 2).size() != 0 || text.back() != '\n')
            std::abort();
    }
    return 0;
}
