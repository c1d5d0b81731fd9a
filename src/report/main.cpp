// pelk-report FILE [-o report.html]: a capture file as one HTML page of charts.
// Exit status 0 when a report was written, 1 when none could be, 2 for bad usage.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "capture_reader/output_file.h"
#include "report/report.h"

int main(int argc, char **argv)
{
    pelk::remove_temporaries_on_signal();
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        return pelk::report::report_main(args, stdout, stderr);
    } catch (const std::exception &e) {
        // Out of memory, most likely: the page half made is removed on the way out.
        std::fprintf(stderr, "pelk-report: %s; no report written\n", e.what());
        return 1;
    }
}
