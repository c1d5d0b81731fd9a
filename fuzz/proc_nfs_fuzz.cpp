// Feeds arbitrary bytes to the NFS parser: the text before the first NUL is
// the client file, the rest the server file. Two readings (the second with
// every counter one higher) go through the figures and the four NFS lines
// in both forms; each data line must match its header's field count.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "capture/capture_file.h"
#include "sources/proc_nfs.h"
#include "support/fuzz_support.h"
#include "views/nfs.h"

using namespace pelk;
using namespace pelk::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    const char *nul = static_cast<const char *>(std::memchr(text, '\0', size));
    size_t first = nul ? static_cast<size_t>(nul - text) : size;
    proc_file client, server;
    proc_set_text(client, text, first);
    if (nul)
        proc_set_text(server, nul + 1, size - first - 1);
    nfs_stat before;
    parse_nfs(client, server, before);
    nfs_stat now = before;
    for (uint64_t &c : now.v2c)
        c++;
    for (uint64_t &c : now.v3s)
        c--;   // some went back: rate 0

    nfs_fig fig = nfs_figures(now, before, 1.0);
    capture_file header;
    nfs_write_headers(header);
    std::vector<std::string_view> heads = lines_of(pending(header));
    for (int rrd = 0; rrd < 2; rrd++) {
        capture_file fp;
        nfs_write(fp, fig, "T0001", rrd);
        std::vector<std::string_view> lines = lines_of(pending(fp));
        if (lines.size() != 4 || heads.size() != 4)
            std::abort();
        for (size_t i = 0; i < 4; i++)
            if (count_fields(lines[i], rrd ? ':' : ',') != count_fields(heads[i], ',') - (rrd ? 1 : 0))
                std::abort();
    }
    return 0;
}
