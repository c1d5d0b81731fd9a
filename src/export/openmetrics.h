// Capture files as OpenMetrics text with time stamps, for backfilling a
// Prometheus (promtool tsdb create-blocks-from openmetrics) or any store
// that reads that text. Every series carries the host and the run name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "export/figures.h"

namespace pelk {

struct export_file {
    std::string path;
    std::string host;
    std::string run;
    std::vector<int64_t> times;          // epoch seconds per snapshot, -1 where unknown
    std::vector<export_series> series;
};

// The time span of a file: its first and last known snapshot time.
struct time_span {
    int64_t first = -1, last = -1;
};
time_span file_span(const export_file &f);

// The message refusing two files of one host whose times overlap; empty
// when there is none.
std::string overlap_problem(const std::vector<export_file> &files);

struct openmetrics_count {
    size_t samples = 0;
    size_t series = 0;
    size_t left_out = 0;   // samples at or before the series' previous time
    std::string left_out_series;   // the series they are of: "pelk_x{host=...}", "... and 3 more series"
};

// Puts the files in host and time order and counts what write_openmetrics
// will write, so that an empty result is known before anything is written.
openmetrics_count prepare_openmetrics(std::vector<export_file> &files);

// Writes the prepared files: one family per metric name, each series in
// time order, ending with "# EOF". Returns false when writing failed.
bool write_openmetrics(const std::vector<export_file> &files, std::FILE *out);

} // namespace pelk
