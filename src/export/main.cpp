// pelk-export: capture files into rrdtool databases and into OpenMetrics
// text for Prometheus (export.h).
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "capture_reader/output_file.h"
#include "export/export.h"

int main(int argc, char **argv)
{
    pelk::remove_temporaries_on_signal();
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        return pelk::export_main(args, stdout, stderr);
    } catch (const std::exception &e) {
        // Out of memory, most likely: what was half made is removed on the way out.
        std::fprintf(stderr, "pelk-export: %s; nothing written\n", e.what());
        return 1;
    }
}
