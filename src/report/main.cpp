// pelk-report FILE [-o report.html]: a capture file as one HTML page of charts.
// Exit status 0 when a report was written, 1 when none could be, 2 for bad usage.
#include <cstdio>
#include <string>
#include <vector>

#include "report/report.h"

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return pelk::report::report_main(args, stdout, stderr);
}
